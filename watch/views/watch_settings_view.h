#pragma once
// The two watched-folder boxes of the settings window:
// - WatchConvertSettingsView, at the end of the save page: the folder whose
//   new PDFs are converted where they lie (user defaults "変換で見張るフォルダ");
// - WatchFolderSettingsView, on the Obsidian page: the folder whose new PDFs
//   are filed into the vault (obsidian.json "見張るフォルダ"); it needs a vault.
// Each shows the folder, lets the user choose, change or stop watching,
// refuses folders that overlap the vault (and, for conversion, the originals
// folder), stores the choice with a fresh ledger (so the PDFs already there
// are left alone), and offers to open the application at login (an XDG
// autostart entry). The switch always shows what the entry file says.

#include "conversion/views/settings_page_parts.h"

#include <functional>
#include <optional>

class AppSettings;
class QCheckBox;
class QPushButton;

namespace WatchPageTexts {
inline const QString convertTitle = QStringLiteral("フォルダを見張って自動で変換する");
inline const QString convertIntro = QStringLiteral(
    "スキャナーがPDFを保存するフォルダを選ぶと、そこに新しく届いたPDFを、自動で検索できるPDFに変換します。"
    "Obsidian を使っていなくても使えます。");
inline const QString archiveTitle = QStringLiteral("フォルダを見張って自動で入れる");
inline const QString archiveIntro = QStringLiteral(
    "スキャナーがPDFを保存するフォルダを選ぶと、そこに新しく届いたPDFを、自動でObsidian書庫に入れます。"
    "どのメーカーのスキャナーでも使えます。");
inline const QString folderLabel = QStringLiteral("見張るフォルダ：");
inline const QString notWatching = QStringLiteral("見張らない");
inline const QString choose = QStringLiteral("選ぶ…");
inline const QString change = QStringLiteral("変更…");
inline const QString stop = QStringLiteral("見張らない");
inline const QString convertBullets[] = {
    QStringLiteral("・出来上がりは、同じフォルダに「<元の名前>_orisca.pdf」で保存します。上で「元のPDFと置き換える」を選んでいても、"
                   "見張りでは置き換えません（元のPDFは動かしません）。"),
    QStringLiteral("・選んだときにフォルダに在ったPDFは変換しません。そのあとに届いたPDFだけを変換します。"),
    QStringLiteral("・紙の種類と「テキスト(.txt)も書き出す」は、そのとき画面で選んでいるものを使います。"),
    QStringLiteral("・見張るのは、オリスカを開いている間です。閉じている間に届いたPDFは、次に開いたときに変換します。"),
    QStringLiteral("・フォルダの中のフォルダは見ません。"),
};
inline const QString archiveBullets[] = {
    QStringLiteral("・選んだときにフォルダに在ったPDFは入れません。そのあとに届いたPDFだけを入れます。"),
    QStringLiteral("・元のPDFは動かしません（Obsidian書庫には複製が入ります）。"),
    QStringLiteral("・見張るのは、オリスカを開いている間です。閉じている間に届いたPDFは、次に開いたときに入れます。"),
    QStringLiteral("・フォルダの中のフォルダは見ません。"),
};
inline const QString vaultFirst = QStringLiteral("先に、上で保管庫を選んでください。");
inline const QString relayTwice = QStringLiteral(
    "このパソコンでは、ScanSnap のボタン（ミルテ）もObsidian書庫に入れています。"
    "ScanSnap の保存先を見張ると、同じ紙のノートが2つできます。");
inline const QString launchAtLogin = QStringLiteral("パソコンの起動時にオリスカを開く");
inline const QString launchCaption =
    QStringLiteral("入れておくと、パソコンを起動したときにオリスカが開いて、すぐに見張りを始めます。");
inline const QString launchFailed = QStringLiteral("起動時に開く設定を変えられませんでした。");
inline const QString chooserMessage = QStringLiteral("スキャナーがPDFを保存するフォルダを選びます。");
inline const QString chooserPrompt = QStringLiteral("このフォルダを見張る");
} // namespace WatchPageTexts

// What both boxes share: the frame, the folder row, the notice, the bullets
// and the launch-at-login switch. The kinds differ in where the folder is
// stored, which folders it may not overlap and what is shown below the row.
class WatchSettingsSection : public SettingsBox {
    Q_OBJECT
public:
    // Drops the refusal or failure on show (the settings window opens anew).
    Q_INVOKABLE void forgetNotice();
    // The folder dialog: start folder (none: Documents) to the chosen folder,
    // or none when cancelled.
    using FolderChooser = std::function<std::optional<QString>(const std::optional<QString>& start, QWidget*)>;

    // Runs the chooser; a folder it accepts is checked, then saved.
    void chooseFolder();
    // Stores the folder (none: stop watching) with a fresh ledger; a failure
    // shows in the notice and keeps the earlier folder.
    virtual void saveFolder(const std::optional<QString>& folder) = 0;
    // The switch's action: writes or removes the autostart entry, then shows
    // the state read back from it.
    void changeLaunchAtLogin(bool on);

    void setFolderChooser(FolderChooser chooser) { chooser_ = std::move(chooser); }

    const std::optional<QString>& folder() const { return folder_; }
    const std::optional<QString>& notice() const { return notice_; }
    bool launchAtLoginShown() const { return 起動時に開く_; }

    ElidedLabel* folderPath() const { return path_; }
    QPushButton* chooseButton() const { return chooseButton_; }
    QPushButton* stopButton() const { return stopButton_; }
    QLabel* noticeLabel() const { return noticeLabel_; }
    QCheckBox* launchSwitch() const { return launchSwitch_; }
    QWidget* launchBlock() const { return launchBlock_; }
    QWidget* bullets() const { return bullets_; }

protected:
    WatchSettingsSection(AppSettings& settings, const QString& title, const QString& intro, QWidget* parent);

    // The refusal text for a chosen folder, or none when it may be watched.
    virtual std::optional<QString> refusal(const QString& chosen) const = 0;
    // Shows the kind's own parts; called after the shared ones are drawn.
    virtual void refreshOwnParts() {}
    void refresh();
    void showEvent(QShowEvent* event) override;

    // After a save: the folder read back from its store, no notice.
    void saved(const std::optional<QString>& storedFolder);
    void failed(const std::exception& error);

    AppSettings& settings_;
    std::optional<QString> folder_;
    std::optional<QString> notice_;
    bool 起動時に開く_ = false;

    QVBoxLayout* below_ = nullptr; // what the kind shows between the notice and the switch
    QWidget* bullets_ = nullptr;
    QWidget* launchBlock_ = nullptr;

private:
    FolderChooser chooser_;
    ElidedLabel* path_ = nullptr;
    QPushButton* chooseButton_ = nullptr;
    QPushButton* stopButton_ = nullptr;
    QLabel* noticeLabel_ = nullptr;
    QCheckBox* launchSwitch_ = nullptr;
};

// The conversion watcher's box on the save page. The switch shows only
// while a folder is watched.
class WatchConvertSettingsView : public WatchSettingsSection {
    Q_OBJECT
public:
    explicit WatchConvertSettingsView(AppSettings& settings, QWidget* parent = nullptr);
    void saveFolder(const std::optional<QString>& folder) override;

protected:
    std::optional<QString> refusal(const QString& chosen) const override;
    void refreshOwnParts() override;
};

// The vault watcher's box on the Obsidian page. Choosing waits for a vault;
// the relay application's double filing is warned about.
class WatchFolderSettingsView : public WatchSettingsSection {
    Q_OBJECT
public:
    explicit WatchFolderSettingsView(AppSettings& settings, QWidget* parent = nullptr);
    void saveFolder(const std::optional<QString>& folder) override;

    QLabel* vaultFirstLabel() const { return vaultFirst_; }
    QLabel* relayWarning() const { return relay_; }

protected:
    std::optional<QString> refusal(const QString& chosen) const override;
    void refreshOwnParts() override;

private:
    QLabel* vaultFirst_ = nullptr;
    QLabel* relay_ = nullptr;
};
