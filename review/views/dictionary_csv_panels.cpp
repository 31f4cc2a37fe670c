/*
 * Shows the modal dialogs of the CSV exchange and turns their outcomes into plain values. The two
 * choosers differ in their set-up and share runFileDialog, which remembers a folder only after a
 * file was accepted, so a cancelled dialog changes nothing there.
 */
#include "review/views/dictionary_csv_panels.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace {

std::optional<QString> runFileDialog(QFileDialog& dialog)
{
    // Qt's own dialog: the same look and Japanese texts on every desktop.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // The list is tested as well, because constFirst() must not be called on an empty one.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    const QString file = dialog.selectedFiles().constFirst();
    rememberCSVFolder(file);
    return file;
}

} // namespace

std::optional<QString> chooseCSVToImport(QWidget* parent)
{
    QFileDialog dialog(parent, DictionaryEditorTexts::importPanelMessage, csvPanelFolder());
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({QStringLiteral("CSV・テキスト (*.csv *.txt)"), QStringLiteral("すべてのファイル (*)")});
    dialog.setLabelText(QFileDialog::Accept, DictionaryEditorTexts::importPanelButton);
    return runFileDialog(dialog);
}

std::optional<QString> chooseCSVExportFile(QWidget* parent, const QString& defaultName)
{
    QFileDialog dialog(parent, DictionaryEditorTexts::exportPanelMessage, csvPanelFolder());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Allows a name that does not exist yet, which ExistingFile would refuse.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QStringLiteral("CSV (*.csv)"));
    // Added only when the typed name has no suffix: "words" becomes "words.csv".
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    dialog.selectFile(defaultName);
    dialog.setLabelText(QFileDialog::Accept, DictionaryEditorTexts::exportPanelButton);
    return runFileDialog(dialog);
}

CSVImportMode askCSVImportMode(QWidget* parent, qsizetype current, qsizetype incoming)
{
    QMessageBox box(QMessageBox::Question, DictionaryEditorTexts::modeQuestion, DictionaryEditorTexts::modeQuestion,
                    QMessageBox::NoButton, parent);
    box.setInformativeText(DictionaryEditorTexts::modeDetail(current, incoming));
    QPushButton* merge = box.addButton(DictionaryEditorTexts::modeMerge, QMessageBox::AcceptRole);
    QPushButton* replace = box.addButton(DictionaryEditorTexts::modeReplace, QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(DictionaryEditorTexts::modeCancel, QMessageBox::RejectRole);
    box.setDefaultButton(merge);
    // Named explicitly, so that Escape and closing the window both count as a click on cancel.
    box.setEscapeButton(cancel);
    box.exec();
    // With custom buttons the return value of exec() does not tell which one was pressed, so the
    // clicked button is compared instead. Anything but the two explicit choices counts as cancel.
    if (box.clickedButton() == merge)
        return CSVImportMode::merge;
    if (box.clickedButton() == replace)
        return CSVImportMode::replace;
    return CSVImportMode::cancel;
}

void showDictionaryAlert(QWidget* parent, const QString& message)
{
    QMessageBox box(QMessageBox::Information, DictionaryEditorTexts::title, message, QMessageBox::NoButton, parent);
    box.addButton(DictionaryEditorTexts::ok, QMessageBox::AcceptRole);
    box.exec();
}
