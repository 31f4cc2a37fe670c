#pragma once
// The dictionary editor: a sheet over the main window in which the user
// switches the dictionary on or off for conversions, adds pairs (several
// wrong forms at once), edits and deletes them in a list that warns about
// risky or useless entries, exchanges the dictionary as CSV and shows the
// file in the file manager. Every change is written by the store at once;
// there is no save button. The entries are read again each time it appears.

#include "review/dictionary_editor_rules.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>

class AppSettings;
class DictionaryRowList;
class DictionaryStore;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

class DictionaryEditorView : public QDialog {
    Q_OBJECT
public:
    // `onClose` runs when "閉じる" or Escape closes the sheet.
    DictionaryEditorView(DictionaryStore& store, AppSettings& settings, std::function<void()> onClose,
                         QWidget* parent = nullptr);

    // The add row's action: adds the typed pairs and empties both fields
    // when at least one was added.
    void add();
    bool canAdd() const;
    // "CSV読み込み" and "CSV書き出し".
    void importFromCSV();
    void exportToCSV();
    // Creates the file when it is missing and shows it in the file manager.
    void revealFile();

    // The dialogs the CSV flows use; tests replace them. Defaults: the file
    // choosers, question and alert of dictionary_csv_panels.h.
    std::function<std::optional<QString>(QWidget*)> chooseImportFile;
    std::function<std::optional<QString>(QWidget*, const QString& defaultName)> chooseExportFile;
    std::function<CSVImportMode(QWidget*, qsizetype current, qsizetype incoming)> askImportMode;
    std::function<void(QWidget*, const QString& message)> showAlert;

    // --- Widgets, for tests ---
    QLabel* countLabel() const { return count_; }
    QPushButton* closeButton() const { return close_; }
    QCheckBox* enabledSwitch() const { return enabled_; }
    QLabel* offNote() const { return offNote_; }
    QPushButton* importButton() const { return import_; }
    QPushButton* exportButton() const { return export_; }
    QLineEdit* newWrongField() const { return newWrong_; }
    QLineEdit* newRightField() const { return newRight_; }
    QPushButton* addButton() const { return add_; }
    QLabel* addWarningLabel() const { return addWarning_; }
    DictionaryRowList* rowList() const { return rows_; }
    QWidget* emptyState() const { return empty_; }
    QLabel* statusLabel() const { return status_; }
    QPushButton* revealButton() const { return reveal_; }

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    QWidget* buildHeader();
    QWidget* buildSwitchSection();
    QWidget* buildAddSection();
    QWidget* buildEmptyState();
    QWidget* buildFooter();
    void refreshEntries();
    void refreshStatus();
    void refreshSwitch();
    void refreshAddRow();
    void editEntry(const QUuid& id, bool wrongSide, const QString& text);

    DictionaryStore& store_;
    AppSettings& settings_;
    std::function<void()> onClose_;

    QLabel* count_ = nullptr;
    QPushButton* close_ = nullptr;
    QCheckBox* enabled_ = nullptr;
    QLabel* offNote_ = nullptr;
    QPushButton* import_ = nullptr;
    QPushButton* export_ = nullptr;
    QLineEdit* newWrong_ = nullptr;
    QLineEdit* newRight_ = nullptr;
    QPushButton* add_ = nullptr;
    QLabel* addWarning_ = nullptr;
    DictionaryRowList* rows_ = nullptr;
    QWidget* empty_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* reveal_ = nullptr;
};
