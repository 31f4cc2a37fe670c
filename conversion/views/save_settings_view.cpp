/*
 * Lets the user pick the save mode and the originals folder, with AppSettings as the only store. A
 * click writes into the settings, their change notices call refresh(), and refresh() redraws the
 * radios, caption and folder row from the stored values. The replace mode is stored only while a
 * folder is set, so the folder is always asked for and stored before the mode.
 */
#include "conversion/views/save_settings_view.h"

#include "conversion/app_settings.h"
#include "conversion/views/folder_choosers.h"
#include "watch/watch_settings.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

// The leading :: is needed: inside the class the plain name finds the member chooseBackupFolder(),
// which itself calls chooser_.
SaveSettingsView::SaveSettingsView(AppSettings& settings, QWidget* parent)
    : SettingsPage(parent), settings_(settings),
      chooser_([](const std::optional<QString>& start, QWidget* owner) { return ::chooseBackupFolder(start, owner); })
{
    setObjectName(QStringLiteral("saveSettings"));
    // column() is nested in the content widget's layout, so its parent widget is that content, the
    // right parent for everything added here.
    QWidget* content = column()->parentWidget();
    column()->addWidget(settingsText(SaveSettingsTexts::title, SettingsLook::pageTitleFont(), Tone::primary, content));

    auto* radios = new QVBoxLayout;
    radios->setSpacing(6);
    // The order of the texts is the button index: it has to match allSaveModes, and refresh()
    // counts on replace being 1.
    picker_ = radioGroup({SaveSettingsTexts::newFile, SaveSettingsTexts::replace}, radios, content,
                         [this](int index) { setSaveMode(allSaveModes.at(index)); });
    column()->addLayout(radios);

    auto* box = new SettingsBox(content);
    caption_ = settingsCaption({}, box);
    box->column()->addWidget(caption_);
    folderRow_ = new QWidget(box);
    FolderRow row = makeFolderRow(SaveSettingsTexts::folderLabel, SettingsLook::bodyFont(), folderRow_);
    row.layout->setContentsMargins(0, 0, 0, 0);
    folderRow_->setLayout(row.layout);
    folderPath_ = row.path;
    QPushButton* change = settingsButton(SaveSettingsTexts::change, folderRow_);
    change->setObjectName(QStringLiteral("changeBackupFolder"));
    row.layout->addWidget(change);
    connect(change, &QPushButton::clicked, this, [this] { chooseBackupFolder(); });
    box->column()->addWidget(folderRow_);
    column()->addWidget(box);

    settings_.saveMode.subscribe(this, [this](SaveMode) { refresh(); });
    settings_.backupFolder.subscribe(this, [this](const std::optional<QString>&) { refresh(); });
    // The first fill: until here the caption and path are empty and no radio is checked.
    refresh();
}

void SaveSettingsView::setSaveMode(SaveMode mode)
{
    if (mode == SaveMode::replace && !settings_.backupFolder.get()) {
        // Opens at (and first creates) Documents/オリスカ/原本の控え.
        if (const std::optional<QString> chosen = chooser_(std::nullopt, this))
            settings_.backupFolder = chosen;
    }
    // Reads the setting again instead of the chooser's answer. Example: replace is clicked with no
    // folder set and the dialog is cancelled; the mode falls back to newFile, and refresh() moves
    // the radio from 1 back to 0.
    if (mode == SaveMode::replace && !settings_.backupFolder.get())
        mode = SaveMode::newFile;
    settings_.saveMode = mode;
    refresh(); // also when nothing changed: the radio shows the stored mode
}

void SaveSettingsView::chooseBackupFolder()
{
    // Cancelling keeps the folder stored before.
    if (const std::optional<QString> chosen = chooser_(settings_.backupFolder.get(), this))
        settings_.backupFolder = chosen;
}

void SaveSettingsView::addSection(QWidget* section)
{
    column()->addWidget(section);
}

void SaveSettingsView::refresh()
{
    const bool replace = settings_.saveMode.get() == SaveMode::replace;
    checkRadio(picker_, replace ? 1 : 0);
    caption_->setText(replace ? SaveSettingsTexts::replaceCaption : SaveSettingsTexts::newFileCaption);
    folderRow_->setVisible(replace);
    const std::optional<QString> folder = settings_.backupFolder.get();
    folderPath_->setFullText(folder ? abbreviatedPath(*folder) : SaveSettingsTexts::unset);
    // makeFolderRow() gives the path no tone, so it gets one here. Repeating this on each refresh
    // is harmless, since setTone() registers for appearance changes only once.
    setTone(folderPath_, Tone::secondary);
}
