/*
 * Holds two stored choices, the naming in keep_ and the folders in placement_, and refresh() draws
 * the whole box from them. An empty placement_ means year folders; otherwise it carries a note
 * path and a PDF path, both relative to vault_. A picked folder first passes
 * chooseFolderInVault(), which turns it into such a relative path or refuses it, and only then
 * reaches savePlacement(). Both setters that write catch failures, put the text in notice_ and
 * refresh, so the radios return to the last values read.
 */
#include "archive/views/archive_layout_settings_view.h"

#include "archive/relay_application.h"
#include "conversion/views/folder_choosers.h"
#include "engine_bridge/engine_errors.h"

#include <QButtonGroup>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Names compared as Unicode under canonical equivalence, case-sensitively.
bool sameName(const QString& a, const QString& b)
{
    // For example, が as one code point equals か followed by the combining mark U+3099, while Vault
    // and vault stay different.
    return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

// A folder name that may stand below the vault: no leading "." and none of
// the characters that break a note link.
bool acceptableName(const QString& name)
{
    if (name.startsWith(QLatin1Char('.')))
        return false;
    const QSet<QChar>& refused = ObsidianArchive::linkBreakingCharacters();
    return std::none_of(name.begin(), name.end(), [&](QChar c) { return refused.contains(c); });
}

} // namespace

// The folder dialog sits behind chooser_, so setFolderChooser() can replace it;
// chooseFolderInVault() checks the answer of either one in the same way.
ArchiveLayoutSettingsView::ArchiveLayoutSettingsView(const QString& vault, QWidget* parent)
    : SettingsBox(parent), vault_(vault), chooser_([](const QString& start, QWidget* owner) {
          return ::chooseFolder(start, ArchiveLayoutTexts::chooserMessage, ArchiveLayoutTexts::chooserPrompt, true,
                                owner);
      })
{
    using namespace ArchiveLayoutTexts;
    setObjectName(QStringLiteral("archiveLayoutSettings"));
    const std::optional<QJsonObject> stored = ObsidianArchive::loadSettings();
    keep_ = ObsidianArchive::keepsOriginalNames(stored);
    placement_ = ObsidianArchive::placement(stored);

    column()->addWidget(settingsText(title, SettingsLook::boxTitleFont(), Tone::primary, this));
    column()->addWidget(settingsText(namingTitle, SettingsLook::subTitleFont(), Tone::primary, this));
    auto* namingRadios = new QVBoxLayout;
    namingRadios->setSpacing(6);
    // The index follows the order of the labels: 0 renames from the title, 1 keeps the names.
    // refresh() passes the same numbers to checkRadio(), so reordering the labels means changing
    // both places.
    naming_ = radioGroup({renameFromTitle, keepNames}, namingRadios, this,
                         [this](int index) { setKeepOriginalNames(index == 1); });
    column()->addLayout(namingRadios);
    namingCaption_ = settingsCaption({}, this);
    column()->addWidget(namingCaption_);
    relay_ = settingsCaption(ArchiveLayoutTexts::relayLine, this);
    column()->addWidget(relay_);

    column()->addSpacing(4);
    column()->addWidget(settingsText(placeTitle, SettingsLook::subTitleFont(), Tone::primary, this));
    auto* placeRadios = new QVBoxLayout;
    placeRadios->setSpacing(6);
    // Here 0 is year folders and 1 the chosen folder, again matched in refresh().
    place_ = radioGroup({yearFolders, ArchiveLayoutTexts::chosenFolder}, placeRadios, this,
                        [this](int index) { setUseChosenFolder(index == 1); });
    column()->addLayout(placeRadios);
    note_ = makeFolderLine(noteFolder, [this] { chooseNoteFolder(); });
    pdf_ = makeFolderLine(pdfFolder, [this] { choosePDFFolder(); });
    note_.choose->setObjectName(QStringLiteral("chooseNoteFolder"));
    pdf_.choose->setObjectName(QStringLiteral("choosePDFFolder"));
    chosenCaption_ = settingsCaption(ArchiveLayoutTexts::chosenCaption, this);
    yearCaption_ = settingsCaption(ArchiveLayoutTexts::yearCaption, this);
    column()->addWidget(chosenCaption_);
    column()->addWidget(yearCaption_);
    noticeLabel_ = settingsWarning({}, this);
    column()->addWidget(noticeLabel_);
    column()->addWidget(settingsCaption(fromNowOn, this));
    refresh();
}

// Adds one folder line to the column and returns pointers to its parts. Everything but the label
// and its row is reached through them later; the widgets belong to line.block, so hiding that
// block hides the path, the button and the warning together.
ArchiveLayoutSettingsView::FolderLine ArchiveLayoutSettingsView::makeFolderLine(const QString& label,
                                                                                std::function<void()> choose)
{
    FolderLine line;
    line.block = new QWidget(this);
    auto* stack = new QVBoxLayout(line.block);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    FolderRow row = makeFolderRow(label, SettingsLook::monoFont(), line.block);
    line.path = row.path;
    line.choose = settingsButton(ArchiveLayoutTexts::choose, line.block);
    row.layout->addWidget(line.choose);
    stack->addLayout(row.layout);
    line.missing = settingsWarning(ArchiveLayoutTexts::missingFolder, line.block);
    stack->addWidget(line.missing);
    connect(line.choose, &QPushButton::clicked, this, std::move(choose));
    column()->addWidget(line.block);
    return line;
}

void ArchiveLayoutSettingsView::setVault(const QString& vault)
{
    // The stored paths are relative and stay as they are; refresh() looks for the same folders
    // under the new vault.
    vault_ = vault;
    refresh();
}

void ArchiveLayoutSettingsView::setKeepOriginalNames(bool keep)
{
    try {
        ObsidianArchive::setKeepOriginalNames(keep);
        // Reached only when the write did not throw, so a failure leaves keep_ at the value last
        // read.
        keep_ = ObsidianArchive::keepsOriginalNames(ObsidianArchive::loadSettings());
        notice_.reset();
    } catch (const std::exception& error) {
        notice_ = userMessage(error, ArchiveLayoutTexts::namingFailed);
    }
    refresh(); // a failure puts the radio back on the stored choice
}

void ArchiveLayoutSettingsView::setUseChosenFolder(bool chosen)
{
    if (!chosen) {
        savePlacement(std::nullopt);
        return;
    }
    // One pick serves both: choosing 書類 stores 書類 for notes and for PDFs, and the two folder
    // buttons can separate them afterwards.
    if (const std::optional<QString> folder = chooseFolderInVault(std::nullopt))
        savePlacement(ObsidianArchive::Placement{*folder, *folder});
    refresh(); // cancelled or refused: the radio stays on year folders
}

void ArchiveLayoutSettingsView::chooseNoteFolder()
{
    // With year folders there is no path to start from or to carry over, and placement_ must not
    // be dereferenced.
    if (!placement_)
        return;
    if (const std::optional<QString> folder = chooseFolderInVault(placement_->note))
        savePlacement(ObsidianArchive::Placement{*folder, placement_->pdf});
}

void ArchiveLayoutSettingsView::choosePDFFolder()
{
    if (!placement_)
        return;
    // The placement is stored as a pair, so the note folder is passed along unchanged: 書類 and 書類
    // become 書類 and 添付 after choosing 添付 here.
    if (const std::optional<QString> folder = chooseFolderInVault(placement_->pdf))
        savePlacement(ObsidianArchive::Placement{placement_->note, *folder});
}

std::optional<QString> ArchiveLayoutSettingsView::chooseFolderInVault(const std::optional<QString>& start)
{
    // Without a start folder the dialog opens at the vault itself.
    const QString from = start ? ObsidianArchive::folderURL(*start, vault_) : vault_;
    const std::optional<QString> chosen = chooser_(from, this);
    if (!chosen)
        return std::nullopt;
    // Compared component by component, not as text: /home/a/vault2 begins with the text
    // /home/a/vault, yet its last component differs and it is refused.
    const QStringList inside = ObsidianArchive::resolvedPathComponents(*chosen);
    const QStringList vault = ObsidianArchive::resolvedPathComponents(vault_);
    // The size test has to come first, because std::equal reads as many components of the chosen
    // path as the vault has.
    bool accepted = inside.size() >= vault.size()
        && std::equal(vault.begin(), vault.end(), inside.begin(), sameName);
    // Only the part below the vault is held to the naming rule, so a vault that itself lies under
    // a dotted folder is still usable. Choosing 紙/2026 inside the vault leaves those two
    // components; choosing the vault itself leaves none, which passes and gives an empty path.
    const QStringList below = accepted ? inside.mid(vault.size()) : QStringList();
    accepted = accepted && std::all_of(below.begin(), below.end(), acceptableName);
    if (!accepted) {
        // Callers get the same empty result for a refusal as for a cancelled dialog, and save
        // nothing in either case; the notice is what tells the user the difference.
        notice_ = ArchiveLayoutTexts::refusedFolder;
        refresh();
        return std::nullopt;
    }
    return below.join(QLatin1Char('/'));
}

void ArchiveLayoutSettingsView::savePlacement(const std::optional<ObsidianArchive::Placement>& placement)
{
    try {
        ObsidianArchive::setPlacement(placement);
        placement_ = ObsidianArchive::placement(ObsidianArchive::loadSettings());
        // The naming and the placement share notice_, so a success in one also clears a message
        // left by the other.
        notice_.reset();
    } catch (const std::exception& error) {
        notice_ = userMessage(error, ArchiveLayoutTexts::placementFailed);
    }
    refresh();
}

bool ArchiveLayoutSettingsView::folderExists(const QString& relative) const
{
    // A plain file at that path counts as missing too. The answer only drives the warning; the
    // stored path is not changed by it.
    return QFileInfo(ObsidianArchive::folderURL(relative, vault_)).isDir();
}

void ArchiveLayoutSettingsView::showEvent(QShowEvent* event)
{
    SettingsBox::showEvent(event);
    refresh(); // the folders and the relay application follow the disk
}

void ArchiveLayoutSettingsView::refresh()
{
    using namespace ArchiveLayoutTexts;
    checkRadio(naming_, keep_ ? 1 : 0);
    namingCaption_->setText(keep_ ? keepCaption : renameCaption);
    relay_->setVisible(relayApplicationInstalled());
    checkRadio(place_, placement_ ? 1 : 0);
    // No path and an empty path are different: the first hides the line, the second means the top
    // of the vault and is shown with its own wording.
    const auto show = [this](FolderLine& line, const std::optional<QString>& path) {
        line.block->setVisible(path.has_value());
        if (!path)
            return;
        line.path->setFullText(path->isEmpty() ? vaultTop : *path);
        line.missing->setVisible(!folderExists(*path));
    };
    // Wrapping the path in an optional keeps an empty string apart from having no placement at
    // all.
    show(note_, placement_ ? std::optional(placement_->note) : std::nullopt);
    show(pdf_, placement_ ? std::optional(placement_->pdf) : std::nullopt);
    chosenCaption_->setVisible(placement_.has_value());
    yearCaption_->setVisible(!placement_);
    noticeLabel_->setText(notice_.value_or(QString()));
    noticeLabel_->setVisible(notice_.has_value());
}

void ArchiveLayoutSettingsView::forgetNotice()
{
    notice_.reset();
    refresh();
}
