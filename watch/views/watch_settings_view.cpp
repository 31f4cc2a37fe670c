/*
 * Lets the user pick, change or drop a watched folder in two settings boxes that share one base
 * class. The base builds the common widgets and runs the flow: the chooser's answer goes through
 * refusal(), then saveFolder(), which ends in saved() or failed(). Each subclass supplies its own
 * store, its overlap rule and the parts below the folder row. What is on show is kept in folder_,
 * notice_ and 起動時に開く_; handlers change these first and then call refresh(), which brings the
 * widgets in line. A subclass has to create its own parts before its first refresh(), because
 * refreshOwnParts() uses them unchecked.
 */
#include "watch/views/watch_settings_view.h"

#include "archive/relay_application.h"
#include "conversion/app_settings.h"
#include "conversion/views/folder_choosers.h"
#include "engine_bridge/engine_errors.h"
#include "foundation/paths.h"
#include "watch/launch_at_login.h"
#include "watch/watch_settings.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

using namespace WatchPageTexts;

namespace {

// Where the folder dialog opens when no folder is watched yet.
QString defaultStart()
{
    // A documents folder that does not exist on disk gives way to the home folder, so the dialog
    // has a real place to open.
    const QString documents = Paths::documentsFolder();
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

// A column of bullet captions, without margins.
QWidget* bulletBlock(const QString* begin, const QString* end, QWidget* parent)
{
    auto* block = new QWidget(parent);
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(SettingsLook::boxSpacing);
    for (const QString* text = begin; text != end; ++text)
        column->addWidget(settingsCaption(*text, block));
    return block;
}

} // namespace

// WatchSettingsSection ----------------------------------------------------------

WatchSettingsSection::WatchSettingsSection(AppSettings& settings, const QString& title, const QString& intro,
                                           QWidget* parent)
    : SettingsBox(parent), settings_(settings),
      chooser_([](const std::optional<QString>& start, QWidget* owner) {
          // The leading :: picks the free function over the member of the same name. `start` is
          // the folder watched now, if there is one.
          return ::chooseFolder(start.value_or(defaultStart()), chooserMessage, chooserPrompt, true, owner);
      })
{
    column()->addWidget(settingsParagraph(title, SettingsLook::boxTitleFont(), Tone::primary, this));
    column()->addWidget(settingsCaption(intro, this));

    FolderRow row = makeFolderRow(folderLabel, SettingsLook::bodyFont(), this);
    path_ = row.path;
    chooseButton_ = settingsButton(choose, this);
    chooseButton_->setObjectName(QStringLiteral("chooseWatchFolder"));
    stopButton_ = settingsButton(stop, this);
    stopButton_->setObjectName(QStringLiteral("stopWatching"));
    row.layout->addWidget(chooseButton_);
    row.layout->addWidget(stopButton_);
    column()->addLayout(row.layout);
    connect(chooseButton_, &QPushButton::clicked, this, [this] { chooseFolder(); });
    // Stopping is a save of "no folder": it goes straight to the store, with no dialog and no
    // refusal check.
    connect(stopButton_, &QPushButton::clicked, this, [this] { saveFolder(std::nullopt); });

    noticeLabel_ = settingsWarning({}, this);
    column()->addWidget(noticeLabel_);

    // Stays empty here; each subclass fills it after this constructor, which keeps its parts above
    // the launch switch added next.
    below_ = new QVBoxLayout;
    below_->setContentsMargins(0, 0, 0, 0);
    below_->setSpacing(SettingsLook::boxSpacing);
    column()->addLayout(below_);

    launchBlock_ = new QWidget(this);
    auto* launch = new QVBoxLayout(launchBlock_);
    launch->setContentsMargins(0, 0, 0, 0);
    launch->setSpacing(SettingsLook::boxSpacing);
    auto* toggle = new SettingsSwitch(launchAtLogin, launchBlock_);
    launchSwitch_ = toggle->box();
    launchSwitch_->setObjectName(QStringLiteral("launchAtLogin"));
    launch->addWidget(toggle);
    launch->addWidget(settingsCaption(launchCaption, launchBlock_));
    column()->addWidget(launchBlock_);
    // Only the user's clicks: refresh() sets the box without coming here.
    connect(launchSwitch_, &QCheckBox::clicked, this, [this](bool on) { changeLaunchAtLogin(on); });

    // Only the field is set. A refresh() from this constructor would reach the base's empty
    // refreshOwnParts() instead of the subclass's, so the subclass constructors make that first
    // call.
    起動時に開く_ = isLaunchAtLoginOn();
}

void WatchSettingsSection::chooseFolder()
{
    const std::optional<QString> chosen = chooser_(folder_, this);
    // Cancelling changes nothing, and a notice already on show stays.
    if (!chosen)
        return;
    // A refused folder never reaches the store: folder_ keeps its value and the row still shows
    // it, with the reason below.
    if (const std::optional<QString> refused = refusal(*chosen)) {
        notice_ = refused;
        refresh();
        scrollIntoView(noticeLabel_);
        return;
    }
    saveFolder(chosen);
}

void WatchSettingsSection::saved(const std::optional<QString>& storedFolder)
{
    folder_ = storedFolder;
    notice_.reset();
    refresh();
}

// folder_ is left alone, so the row goes on showing the folder that was in force before the failed
// save.
void WatchSettingsSection::failed(const std::exception& error)
{
    notice_ = userMessage(error, WatchSettingsTexts::保存できない);
    refresh();
    // Comes after refresh(), which makes the label visible; while hidden it has no place in the
    // layout to scroll to.
    scrollIntoView(noticeLabel_);
}

void WatchSettingsSection::changeLaunchAtLogin(bool on)
{
    try {
        setLaunchAtLogin(on);
        // The notice is shared with the folder row, so a successful switch also clears an earlier
        // folder refusal.
        notice_.reset();
    } catch (const std::exception& error) {
        notice_ = userMessage(error, launchFailed);
    }
    // The real state, not the requested one.
    起動時に開く_ = isLaunchAtLoginOn();
    // The click has already flipped the box. If turning it on failed, the state read back is off,
    // and this call unchecks it again.
    refresh();
    if (notice_)
        scrollIntoView(noticeLabel_);
}

void WatchSettingsSection::showEvent(QShowEvent* event)
{
    SettingsBox::showEvent(event);
    // Both boxes follow the entry file: a change on the other page, in the
    // desktop's own settings or by hand shows when this one comes on screen.
    起動時に開く_ = isLaunchAtLoginOn();
    // Only the login state is read anew here; folder_ keeps what the last load or save gave it.
    refresh();
}

// With no folder the row reads 見張らない in the secondary tone, the button says 選ぶ… and the stop
// button is hidden. With one, it shows the shortened path, 変更… and the stop button.
void WatchSettingsSection::refresh()
{
    path_->setFullText(folder_ ? abbreviatedPath(*folder_) : notWatching);
    setTone(path_, folder_ ? Tone::primary : Tone::secondary);
    chooseButton_->setText(folder_ ? change : choose);
    stopButton_->setVisible(folder_.has_value());
    noticeLabel_->setText(notice_.value_or(QString()));
    noticeLabel_->setVisible(notice_.has_value());
    launchSwitch_->setChecked(起動時に開く_);
    // Runs last, so a subclass can still adjust shared widgets, as the vault box does with the
    // choose button.
    refreshOwnParts();
}

// WatchConvertSettingsView ------------------------------------------------------

WatchConvertSettingsView::WatchConvertSettingsView(AppSettings& settings, QWidget* parent)
    : WatchSettingsSection(settings, convertTitle, convertIntro, parent)
{
    setObjectName(QStringLiteral("watchConvertSettings"));
    bullets_ = bulletBlock(std::begin(convertBullets), std::end(convertBullets), this);
    below_->addWidget(bullets_);
    folder_ = 変換で見張るフォルダを読む();
    refresh();
}

// Asked only from chooseFolder(). A direct call to saveFolder() passes this check by, so its
// caller must bring a folder that may be watched.
std::optional<QString> WatchConvertSettingsView::refusal(const QString& chosen) const
{
    return 見張るフォルダを選べるか(chosen, settings_.obsidianVault.get(), settings_.backupFolder.get());
}

void WatchConvertSettingsView::saveFolder(const std::optional<QString>& folder)
{
    try {
        変換の見張るフォルダを保存する(folder);
    } catch (const std::exception& error) {
        failed(error);
        return;
    }
    // Reads the store again instead of reusing `folder`, so the box shows what was really kept.
    saved(変換で見張るフォルダを読む());
}

void WatchConvertSettingsView::refreshOwnParts()
{
    bullets_->setVisible(folder_.has_value());
    // The vault box has no such line: its switch stays up even when no folder is watched.
    launchBlock_->setVisible(folder_.has_value());
}

// WatchFolderSettingsView -------------------------------------------------------

WatchFolderSettingsView::WatchFolderSettingsView(AppSettings& settings, QWidget* parent)
    : WatchSettingsSection(settings, archiveTitle, archiveIntro, parent)
{
    setObjectName(QStringLiteral("watchFolderSettings"));
    vaultFirst_ = settingsCaption(vaultFirst, this);
    below_->addWidget(vaultFirst_);
    bullets_ = bulletBlock(std::begin(archiveBullets), std::end(archiveBullets), this);
    below_->addWidget(bullets_);
    relay_ = settingsWarning(relayTwice, this);
    below_->addWidget(relay_);
    folder_ = 書庫の見張るフォルダ();
    // The vault is chosen outside this box, so a change there has to redraw it: the choose button
    // and the hint above the bullets depend on it.
    settings_.obsidianVault.subscribe(this, [this](const std::optional<QString>&) { refresh(); });
    refresh();
}

std::optional<QString> WatchFolderSettingsView::refusal(const QString& chosen) const
{
    // The originals folder is only a matter for the conversion watcher.
    return 見張るフォルダを選べるか(chosen, settings_.obsidianVault.get(), std::nullopt);
}

void WatchFolderSettingsView::saveFolder(const std::optional<QString>& folder)
{
    try {
        書庫の見張るフォルダを保存する(folder);
    } catch (const std::exception& error) {
        failed(error);
        return;
    }
    saved(書庫の見張るフォルダ());
}

// Without a vault, a folder stored earlier can still be dropped: the choose button is disabled and
// the bullets are hidden, but refresh() has already shown the stop button because folder_ is set.
void WatchFolderSettingsView::refreshOwnParts()
{
    const bool vault = settings_.obsidianVault.get().has_value();
    chooseButton()->setEnabled(vault);
    vaultFirst_->setVisible(!vault);
    bullets_->setVisible(vault && folder_.has_value());
    relay_->setVisible(relayApplicationInstalled());
}

// Touches the message only; the folder and the login state are redrawn from the fields as they
// are, without being read again.
void WatchSettingsSection::forgetNotice()
{
    notice_.reset();
    refresh();
}
