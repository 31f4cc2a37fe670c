/*
 * Declares the page, its texts and the state that its redraws depend on. The vault path itself
 * lives in AppSettings; the page adds a snapshot of the Git state, the pending request with its
 * open sheet, and the last failure. A Git check takes two steps: a request is set and presented,
 * then finished or cancelled, and both endings clear it. The accessors expose this state and the
 * child widgets, which stay owned by the page.
 */
#pragma once
// The Obsidian settings page: choose, change or stop using the vault folder;
// whether it is Git-managed and where it pushes, with the one-time
// confirmation (ask, show, withdraw); what archiving puts into the vault;
// which archive parts are missing when it cannot work here; and the boxes
// for names and places, property names, the watched folder and addressee
// names. Its state is read from disk whenever it comes on screen and after
// every save.

#include "archive/git_vault.h"
#include "archive/views/git_check_sheet.h"
#include "conversion/views/settings_page_parts.h"

#include <QPointer>

#include <functional>
#include <optional>

class AddresseeSettingsView;
class AppSettings;
class ArchiveLayoutSettingsView;
class GitCheckSheet;
class PropertyNamesSettingsView;
class QPushButton;

namespace ObsidianSettingsTexts {
inline const QString tabTitle = QStringLiteral("Obsidian書庫");
inline const QString title = QStringLiteral("Obsidian書庫");
inline const QString intro = QStringLiteral(
    "読み取ったPDFを、Obsidianの保管庫にノート1つとして積みます。スキャンした紙のPDFも、メールで届いたPDFも、同じように入ります。"
    "ノートには要約とプロパティ（発行元・日付など）が付き、PDFも一緒に入ります。");
inline const QString vaultLabel = QStringLiteral("保管庫の場所：");
inline const QString unset = QStringLiteral("未設定");
// The same button reads this while no vault is set and the next text once one is.
inline const QString choose = QStringLiteral("選ぶ…");
inline const QString change = QStringLiteral("変更…");
inline const QString stopUsing = QStringLiteral("使わない");
inline const QString noVault = QStringLiteral(
    "保管庫を選ぶと、画面の「行き先」に『Obsidian書庫に入れる』が出ます。選ぶまでは今までどおり、このパソコンに保存します。");
inline const QString usableVault = QStringLiteral(
    "この保管庫の中に、ノート（名前.md）とPDF（名前.pdf）を1組で作ります。元のファイルは動かしません（複製が入ります）。"
    "名前と置き場所は、下で選べます。");
inline const QString plainFiles =
    QStringLiteral("★ふつうのフォルダとファイルなので、Obsidianをやめても中身はそのまま読めます。");
inline const QString vaultMissing = QStringLiteral(
    "この場所が見つかりません。フォルダを移した・外付けを外した、などが考えられます。Obsidian書庫に入れるにはもう一度選んでください。");
inline const QString gitLocalOnly = QStringLiteral(
    "この保管庫は Git で管理されています。送り先（push する先）の設定は無いので、このパソコンの中だけで使われています。そのまま入ります。");
inline const QString gitConfirmedUnreadable = QStringLiteral(
    "この保管庫は Git で管理されています（送り先の設定は読み取れませんでした）。入れてよいと確かめてあります。");
// Start of a sentence that refresh() completes with the destinations, joined by "、", and one of
// the two tails below, so the tails begin with a full stop.
inline const QString gitPushesTo = QStringLiteral("この保管庫は Git で管理されていて、次の場所へ送る設定です：");
inline const QString gitConfirmedTail = QStringLiteral("。入れてよいと確かめてあります。");
inline const QString gitUnconfirmedUnreadable = QStringLiteral(
    "この保管庫は Git で管理されていますが、送り先の設定を読み取れませんでした。入れる前に、1回だけ確かめが要ります。");
inline const QString gitUnconfirmedTail = QStringLiteral("。入れる前に、1回だけ確かめが要ります。");
inline const QString withdraw = QStringLiteral("確かめを取り消す");
inline const QString check = QStringLiteral("確かめる…");
inline const QString partsMissing =
    QStringLiteral("このパソコンでは Obsidian書庫の機能を動かせません（必要な部品が見つかりませんでした）。");
// Prefix for one missing part; the name of the part is appended directly.
inline const QString missingPart = QStringLiteral("・見つからない部品：");
inline const QString reinstall = QStringLiteral("アプリを入れ直すと直ることがあります。");
// This text and the next are passed to userMessage() along with the caught exception.
inline const QString vaultSaveFailed = QStringLiteral("保管庫の場所を保存できませんでした。");
inline const QString acknowledgementFailed = QStringLiteral("確かめたことを保存できませんでした。もう一度お試しください。");
} // namespace ObsidianSettingsTexts

class ObsidianSettingsView : public SettingsPage {
    Q_OBJECT
public:
    // Drops the refusal or failure on show (the settings window opens anew).
    Q_INVOKABLE void forgetNotice();
    using VaultChooser = std::function<std::optional<QString>(const std::optional<QString>& start, QWidget*)>;

    // Keeps a reference to the settings, so they must outlive the page.
    explicit ObsidianSettingsView(AppSettings& settings, QWidget* parent = nullptr);

    // Rereads repository, destinations and acknowledgement, then redraws; call it after anything
    // that may have changed them.
    void refreshGitState();
    void chooseVault();
    // An empty optional stops using the vault. This stores without asking about Git; the question
    // belongs to chooseVault().
    void saveVault(const std::optional<QString>& folder);
    void showGitCheck(const Git保管庫::様子& state);
    void finishGitCheck(const Git確かめの依頼& request, bool accepted);
    void cancelGitCheck();
    void withdrawAcknowledgement();
    bool vaultIsUsable() const;

    // Puts the watched-folder box between the property names and the
    // addressee names.
    void setWatchSection(QWidget* section);

    // Replaces the folder dialog. Returning no value counts as cancelling.
    void setVaultChooser(VaultChooser chooser) { chooser_ = std::move(chooser); }

    const std::optional<QString>& failure() const { return failure_; }
    const std::optional<Git保管庫::様子>& gitState() const { return git様子_; }
    bool gitConfirmed() const { return git確かめ済み_; }
    // Holds a value only while a check waits for its answer.
    const std::optional<Git確かめの依頼>& gitRequest() const { return git依頼_; }
    GitCheckSheet* gitSheet() const { return sheet_; }

    ElidedLabel* vaultPath() const { return vaultPath_; }
    QPushButton* chooseButton() const { return chooseButton_; }
    QPushButton* stopButton() const { return stopButton_; }
    SettingsBox* gitBox() const { return gitBox_; }
    QLabel* gitText() const { return gitText_; }
    QPushButton* gitButton() const { return gitButton_; }
    QLabel* noteText() const { return noteText_; }
    SettingsBox* missingPartsBox() const { return missingBox_; }
    // Null until a usable vault has been shown for the first time.
    ArchiveLayoutSettingsView* layoutBox() const { return layout_; }
    PropertyNamesSettingsView* propertyNamesBox() const { return propertyNames_; }
    AddresseeSettingsView* addresseeBox() const { return addressees_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    // Requires git依頼_ to be set, as it is dereferenced without a check.
    void presentGitCheck();

    AppSettings& settings_;
    VaultChooser chooser_;
    // Shown until a later save succeeds or forgetNotice() drops it.
    std::optional<QString> failure_;
    // Empty without a vault or outside a repository. Inside one, an empty destination list means
    // that there is nowhere to push, and a list with the unreadable marker means that this could
    // not be determined.
    std::optional<Git保管庫::様子> git様子_;
    // Valid only together with git様子_: refreshGitState() sets both at once, and false can also
    // mean that there is no repository.
    bool git確かめ済み_ = false;
    std::optional<Git確かめの依頼> git依頼_;
    // Becomes null on its own when the sheet is deleted after closing.
    QPointer<GitCheckSheet> sheet_;

    SettingsBox* missingBox_ = nullptr;
    QWidget* body_ = nullptr;
    ElidedLabel* vaultPath_ = nullptr;
    QPushButton* chooseButton_ = nullptr;
    QPushButton* stopButton_ = nullptr;
    SettingsBox* gitBox_ = nullptr;
    QLabel* gitText_ = nullptr;
    QPushButton* gitButton_ = nullptr;
    QLabel* failureLabel_ = nullptr;
    QLabel* noteText_ = nullptr;
    QLabel* plainFilesText_ = nullptr;
    ArchiveLayoutSettingsView* layout_ = nullptr;
    PropertyNamesSettingsView* propertyNames_ = nullptr;
    // Keeps the position of the watched-folder box, which is handed in from outside.
    QWidget* watchSlot_ = nullptr;
    AddresseeSettingsView* addressees_ = nullptr;
};
