/*
 * Runs the vault settings page: it stores the chosen folder, tracks the state of the Git
 * repository around it and redraws the widgets to match. Actions that save something end in
 * refreshGitState(), which rereads the Git state and then calls refresh() to redraw. A folder
 * whose push destinations are not yet acknowledged is not stored at once; it waits in git依頼_ while
 * a GitCheckSheet is open, and finishGitCheck() or cancelGitCheck() settles it. Errors from saving
 * are caught and kept in failure_, which the next redraw shows.
 */
#include "archive/views/obsidian_settings_view.h"

#include "archive/archive_runner.h"
#include "archive/obsidian_settings.h"
#include "archive/views/addressee_settings_view.h"
#include "archive/views/archive_layout_settings_view.h"
#include "archive/views/git_check_sheet.h"
#include "archive/views/property_names_settings_view.h"
#include "conversion/app_settings.h"
#include "conversion/views/folder_choosers.h"
#include "engine_bridge/engine_errors.h"
#include "watch/watch_settings.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

using namespace ObsidianSettingsTexts;

namespace {

// The Git state of a folder's repository: its root and destinations (the
// list holding only "?" when they cannot be read); none outside a repository.
std::optional<Git保管庫::様子> gitStateOf(const QString& folder)
{
    // The folder may lie below the repository root, so the root is looked up first and the
    // destinations are read from there.
    const std::optional<QString> root = Git保管庫::findRepositoryRoot(folder);
    if (!root)
        return std::nullopt;
    // An empty list means that no destinations are configured, while a failed read becomes a list
    // holding the marker. The two must stay apart, because only the empty list lets a folder
    // through without asking.
    return Git保管庫::様子{*root, Git保管庫::readRemotes(*root).value_or(QStringList{Git保管庫::unreadableMark})};
}

} // namespace

ObsidianSettingsView::ObsidianSettingsView(AppSettings& settings, QWidget* parent)
    : SettingsPage(parent), settings_(settings),
      chooser_([](const std::optional<QString>& start, QWidget* owner) { return chooseVaultFolder(start, owner); })
{
    setObjectName(QStringLiteral("obsidianSettings"));
    QWidget* content = column()->parentWidget();
    column()->addWidget(settingsText(title, SettingsLook::pageTitleFont(), Tone::primary, content));
    column()->addWidget(settingsCaption(intro, content));

    // The parts missing on this computer: shown instead of everything else.
    missingBox_ = new SettingsBox(content, 8);
    // The paragraph added next stays at index 0 of this box; refresh() removes and rebuilds
    // everything after it.
    missingBox_->setAttention(true);
    missingBox_->column()->addWidget(settingsParagraph(partsMissing, SettingsLook::bodyFont(), Tone::primary, missingBox_));
    column()->addWidget(missingBox_);

    body_ = new QWidget(content);
    auto* body = new QVBoxLayout(body_);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(SettingsLook::pageSpacing);

    FolderRow row = makeFolderRow(vaultLabel, SettingsLook::bodyFont(), body_);
    vaultPath_ = row.path;
    chooseButton_ = settingsButton(choose, body_);
    chooseButton_->setObjectName(QStringLiteral("chooseVault"));
    stopButton_ = settingsButton(stopUsing, body_);
    stopButton_->setObjectName(QStringLiteral("stopUsingVault"));
    row.layout->addWidget(chooseButton_);
    row.layout->addWidget(stopButton_);
    body->addLayout(row.layout);
    connect(chooseButton_, &QPushButton::clicked, this, [this] { chooseVault(); });
    // No folder means that the vault is no longer used.
    connect(stopButton_, &QPushButton::clicked, this, [this] { saveVault(std::nullopt); });

    gitBox_ = new SettingsBox(body_, 8);
    gitText_ = settingsParagraph({}, SettingsLook::bodyFont(), Tone::secondary, gitBox_);
    gitButton_ = settingsButton({}, gitBox_);
    gitButton_->setObjectName(QStringLiteral("gitCheck"));
    auto* gitButtonRow = new QHBoxLayout;
    gitButtonRow->addWidget(gitButton_);
    gitButtonRow->addStretch(1);
    gitBox_->column()->addWidget(gitText_);
    gitBox_->column()->addLayout(gitButtonRow);
    body->addWidget(gitBox_);
    // One button serves two purposes, chosen by the same flag that sets its label in refresh():
    // withdraw when confirmed, open the check sheet otherwise.
    connect(gitButton_, &QPushButton::clicked, this, [this] {
        if (git確かめ済み_)
            withdrawAcknowledgement();
        else if (git様子_)
            showGitCheck(*git様子_);
    });

    failureLabel_ = settingsWarning({}, body_);
    body->addWidget(failureLabel_);

    auto* note = new SettingsBox(body_);
    noteText_ = settingsParagraph({}, SettingsLook::bodyFont(), Tone::secondary, note);
    plainFilesText_ = settingsCaption(plainFiles, note);
    note->column()->addWidget(noteText_);
    note->column()->addWidget(plainFilesText_);
    body->addWidget(note);

    propertyNames_ = new PropertyNamesSettingsView(body_);
    body->addWidget(propertyNames_);
    // An empty holder keeps the place between property names and addressees until
    // setWatchSection() fills it, and stays hidden so that it leaves no gap.
    watchSlot_ = new QWidget(body_);
    auto* watch = new QVBoxLayout(watchSlot_);
    watch->setContentsMargins(0, 0, 0, 0);
    watchSlot_->hide();
    body->addWidget(watchSlot_);
    addressees_ = new AddresseeSettingsView(body_);
    body->addWidget(addressees_);
    column()->addWidget(body_);

    // Comes after all widgets are built, since refresh() uses them without null checks.
    settings_.obsidianVault.subscribe(this, [this](const std::optional<QString>&) { refresh(); });
    refreshGitState();
}

void ObsidianSettingsView::setWatchSection(QWidget* section)
{
    watchSlot_->layout()->addWidget(section);
    watchSlot_->show();
}

// A stored path alone is not enough: if the folder was moved or its drive unplugged, this is false
// although a vault is still set.
bool ObsidianSettingsView::vaultIsUsable() const
{
    const std::optional<QString>& vault = settings_.obsidianVault.get();
    return vault && QFileInfo(*vault).isDir();
}

void ObsidianSettingsView::refreshGitState()
{
    const std::optional<QString>& vault = settings_.obsidianVault.get();
    git様子_ = vault ? gitStateOf(*vault) : std::nullopt;
    // The acknowledgement is looked up for this root together with these destinations, not for the
    // vault path. Outside a repository the flag is false.
    git確かめ済み_ = git様子_
        && Git保管庫::isAcknowledged(git様子_->根, git様子_->送り先, ObsidianArchive::loadSettings());
    refresh();
}

void ObsidianSettingsView::chooseVault()
{
    // The chooser starts at the current vault, or at the home folder when none is set; a cancelled
    // choice changes nothing.
    const std::optional<QString> chosen = chooser_(settings_.obsidianVault.get().value_or(QDir::homePath()), this);
    if (!chosen)
        return;
    // Asks only when the folder is in a repository, has destinations and these are not
    // acknowledged. A repository without destinations is saved straight away; one whose
    // destinations are unreadable holds the marker, so its list is not empty and the sheet opens.
    if (const std::optional<Git保管庫::様子> state = gitStateOf(*chosen);
        state && !state->送り先.isEmpty()
        && !Git保管庫::isAcknowledged(state->根, state->送り先, ObsidianArchive::loadSettings())) {
        // Stored only after the user confirms in the sheet.
        git依頼_ = Git確かめの依頼{*state, Git確かめの依頼::保管庫にする{QUrl::fromLocalFile(*chosen), false}};
        presentGitCheck();
        return;
    }
    saveVault(chosen);
}

// Writes to disk before changing the setting in memory, so a failed write leaves the old vault in
// use and only the message is new. The Git state is reread on both paths.
void ObsidianSettingsView::saveVault(const std::optional<QString>& folder)
{
    try {
        ObsidianArchive::setVault(folder);
        // Cleared before the assignment because the subscription on this setting calls refresh(),
        // which would otherwise still show the old failure.
        failure_.reset();
        settings_.obsidianVault = folder;
    } catch (const std::exception& error) {
        failure_ = userMessage(error, vaultSaveFailed);
    }
    refreshGitState();
}

void ObsidianSettingsView::showGitCheck(const Git保管庫::様子& state)
{
    // This request carries no folder, so confirming it records the acknowledgement and leaves the
    // vault setting alone.
    git依頼_ = Git確かめの依頼{state, Git確かめの依頼::控えるだけ{}};
    presentGitCheck();
}

void ObsidianSettingsView::presentGitCheck()
{
    if (sheet_)
        sheet_->deleteLater();
    // Needs git依頼_ to be set. The callback keeps its own copy because finishGitCheck() clears the
    // member before it has finished using the request.
    const Git確かめの依頼 request = *git依頼_;
    sheet_ = new GitCheckSheet(
        request.様子, [this, request] { finishGitCheck(request, true); }, [this] { cancelGitCheck(); }, window());
    // The sheet deletes itself on closing, and sheet_, a QPointer, then becomes null by itself.
    sheet_->setAttribute(Qt::WA_DeleteOnClose);
    // Narrows the application-wide modality set by the sheet's constructor to this one window.
    sheet_->setWindowModality(Qt::WindowModal);
    sheet_->open();
}

// Settles the request in a fixed order: forget it, close the sheet, store the acknowledgement,
// then store the folder. The argument must not refer to git依頼_ itself, which is emptied on the
// first line.
void ObsidianSettingsView::finishGitCheck(const Git確かめの依頼& request, bool accepted)
{
    git依頼_.reset();
    // When called from the sheet's own callback, the sheet already counts as answered, so closing
    // it does not call back a second time.
    if (sheet_)
        sheet_->close();
    if (accepted) {
        try {
            Git保管庫::saveAcknowledgement(request.様子.根, request.様子.送り先);
            failure_.reset();
        } catch (const std::exception& error) {
            failure_ = userMessage(error, acknowledgementFailed);
        }
    }
    refreshGitState();
    // The folder is stored only once no failure stands: if the acknowledgement could not be
    // written, the vault stays as it was and the message remains on show.
    if (!failure_) {
        if (const auto* vault = std::get_if<Git確かめの依頼::保管庫にする>(&request.続き))
            saveVault(vault->url.toLocalFile());
    }
}

// Leaves the stored vault and acknowledgement untouched; a folder waiting in the request is
// dropped with it.
void ObsidianSettingsView::cancelGitCheck()
{
    git依頼_.reset();
    if (sheet_)
        sheet_->close();
}

void ObsidianSettingsView::withdrawAcknowledgement()
{
    try {
        Git保管庫::saveAcknowledgement(std::nullopt, {});
        failure_.reset();
    } catch (const std::exception& error) {
        failure_ = userMessage(error, acknowledgementFailed);
    }
    refreshGitState();
}

void ObsidianSettingsView::showEvent(QShowEvent* event)
{
    SettingsPage::showEvent(event);
    refreshGitState(); // rebuilt from disk each time the page appears
}

// Redraws from the members and the vault setting without rereading the Git state, so code that
// changes something on disk has to go through refreshGitState() instead.
void ObsidianSettingsView::refresh()
{
    const bool tools = ObsidianArchive::toolsPresent();
    missingBox_->setVisible(!tools);
    body_->setVisible(tools);
    if (!tools) {
        // One line per missing part, in order, rebuilt each time.
        QVBoxLayout* box = missingBox_->column();
        // Removes index 1 repeatedly, since later items move up: with the heading, two parts and
        // the reinstall line, three passes leave only the heading. takeAt() hands over ownership,
        // so both the widget and its layout item are deleted here.
        while (box->count() > 1) {
            QLayoutItem* item = box->takeAt(1);
            delete item->widget();
            delete item;
        }
        for (const QString& part : ObsidianArchive::missingParts())
            box->addWidget(settingsParagraph(missingPart + part, SettingsLook::monoFont(), Tone::secondary, missingBox_));
        box->addWidget(settingsParagraph(reinstall, SettingsLook::bodyFont(), Tone::secondary, missingBox_));
        return;
    }

    const std::optional<QString>& vault = settings_.obsidianVault.get();
    const bool usable = vaultIsUsable();
    vaultPath_->setFullText(vault ? abbreviatedPath(*vault) : unset);
    setTone(vaultPath_, vault ? Tone::primary : Tone::secondary);
    chooseButton_->setText(vault ? change : choose);
    stopButton_->setVisible(vault.has_value());

    gitBox_->setVisible(usable && git様子_);
    if (usable && git様子_) {
        const QStringList& destinations = git様子_->送り先;
        const bool unreadable = destinations.contains(Git保管庫::unreadableMark);
        const QString list = destinations.join(QStringLiteral("、"));
        // Draws attention only where an answer is still due: destinations exist and are not
        // confirmed.
        gitBox_->setAttention(!destinations.isEmpty() && !git確かめ済み_);
        if (destinations.isEmpty()) {
            gitText_->setText(gitLocalOnly);
            setTone(gitText_, Tone::secondary);
            gitButton_->hide();
        } else if (git確かめ済み_) {
            // An unreadable list holds just the marker, so a fixed sentence replaces the joined
            // destinations.
            gitText_->setText(unreadable ? gitConfirmedUnreadable : gitPushesTo + list + gitConfirmedTail);
            setTone(gitText_, Tone::secondary);
            gitButton_->setText(withdraw);
            gitButton_->show();
        } else {
            gitText_->setText(unreadable ? gitUnconfirmedUnreadable : gitPushesTo + list + gitUnconfirmedTail);
            setTone(gitText_, Tone::warning);
            gitButton_->setText(check);
            gitButton_->show();
        }
    }

    failureLabel_->setText(failure_.value_or(QString()));
    failureLabel_->setVisible(failure_.has_value());

    if (!vault) {
        noteText_->setText(noVault);
        setTone(noteText_, Tone::secondary);
    } else if (usable) {
        noteText_->setText(usableVault);
        setTone(noteText_, Tone::secondary);
    } else {
        noteText_->setText(vaultMissing);
        setTone(noteText_, Tone::warning);
    }
    plainFilesText_->setVisible(usable);

    if (usable) {
        // The layout box needs a folder to be constructed, so it is made at the first usable vault
        // and reused afterwards; without a usable vault it is hidden, not destroyed. The cast
        // holds because the constructor gave body_ a QVBoxLayout, and inserting at the index of
        // propertyNames_ puts the box just above it.
        if (!layout_) {
            layout_ = new ArchiveLayoutSettingsView(*vault, body_);
            auto* body = static_cast<QVBoxLayout*>(body_->layout());
            body->insertWidget(body->indexOf(propertyNames_), layout_);
        } else {
            layout_->setVault(*vault);
        }
    }
    if (layout_)
        layout_->setVisible(usable);
}

void ObsidianSettingsView::forgetNotice()
{
    failure_.reset();
    refresh();
}
