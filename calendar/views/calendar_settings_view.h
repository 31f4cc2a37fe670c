#pragma once
// The calendar page of the settings window: whether dates found on a paper
// are offered for the calendar (AppSettings.予定を聞く), and, per target
// (events and reminders), the folder the calendar store writes into and the
// user's consent, which can be given or withdrawn here. Every change is
// stored at once; the page follows changes made elsewhere (the consent
// question of the confirmation sheet).

#include "calendar/drafts.h"
#include "conversion/views/settings_page_parts.h"

#include <functional>
#include <optional>

class AppSettings;
class CalendarStoreSettings;
class QCheckBox;
class QPushButton;

namespace CalendarSettingsTexts {
inline const QString tabTitle = QStringLiteral("予定");
inline const QString title = QStringLiteral("紙の予定をカレンダーやリマインダーに入れる");
inline const QString askSwitch = QStringLiteral("予定が書いてある紙は、カレンダーやリマインダーに入れるか聞く");
inline const QString explainWhat = QStringLiteral(
    "紙の種類を「書類」にして読んだ紙や、Obsidian書庫に入れたPDFに、予約の日・支払いの期限・工事の日などが書いてあると、"
    "「この紙の予定を、カレンダーかリマインダーに入れます」という窓が出ます。件名・日時・場所・メモを直してから、"
    "「この内容で入れる」を押したものだけが入ります。");
inline const QString explainCalendar = QStringLiteral(
    "・カレンダーは、予定が1件ずつ iCalendar のファイル（.ics）として、下の「予定のフォルダ」に入ります。"
    "このフォルダを読むカレンダーアプリ（khal など）や、カレンダーのサーバーへ届ける同期の道具（vdirsyncer など）を使うと、"
    "お使いのカレンダーに届きます。Google カレンダーにも、同期の道具で届けられます。");
inline const QString explainReminders = QStringLiteral(
    "・リマインダーは、同じように ToDo のファイルとして、下の「リマインダーのフォルダ」に入ります。");
inline const QString explainConsent = QStringLiteral(
    "・最初に「この内容で入れる」を押したときに、書き込んでよいかをオリスカが尋ねます。"
    "オリスカは予定を足すだけで、いまある予定やリマインダーを読むことはありません。");
inline const QString explainCheck = QStringLiteral(
    "・予定を見落とす紙や、日付を読み違える紙があります。入れる前に、原本と見比べてください。"
    "見つからなかった紙は、終わった行の「予定を手で足す…」から入れられます。");

inline const QString destinationsTitle = QStringLiteral("入れる先");
QString targetTitle(入れる先 先);  // "カレンダー", "リマインダー"
QString folderLabel(入れる先 先);  // "予定のフォルダ：", "リマインダーのフォルダ："
QString chooserMessage(入れる先 先);
inline const QString chooserPrompt = QStringLiteral("このフォルダにする");
inline const QString change = QStringLiteral("変更…");
inline const QString useDefault = QStringLiteral("はじめの場所に戻す");
inline const QString missingFolder =
    QStringLiteral("このフォルダが見つかりません。選び直すか、「はじめの場所に戻す」を押してください。");
inline const QString accessUndecided = QStringLiteral("書き込み：まだ許可していません（最初に入れるときに尋ねます）");
inline const QString accessGranted = QStringLiteral("書き込み：許可しています");
inline const QString accessDenied = QStringLiteral("書き込み：許可していません");
inline const QString accessRestricted = QStringLiteral("書き込み：管理者の設定で、使えないようになっています");
inline const QString grant = QStringLiteral("許可する");
inline const QString withdraw = QStringLiteral("許可を取り消す");
} // namespace CalendarSettingsTexts

class CalendarSettingsView : public SettingsPage {
    Q_OBJECT
public:
    using FolderChooser = std::function<std::optional<QString>(入れる先, const QString& start, QWidget*)>;

    CalendarSettingsView(AppSettings& settings, CalendarStoreSettings& store, QWidget* parent = nullptr);

    // "変更…" of a target: a chosen folder is stored; cancelling changes nothing.
    void chooseFolder(入れる先 先);
    // "はじめの場所に戻す".
    void useDefaultFolder(入れる先 先);
    // The consent button: grants, or withdraws a granted access.
    void toggleAccess(入れる先 先);

    void setFolderChooser(FolderChooser chooser) { chooser_ = std::move(chooser); }

    QCheckBox* askSwitch() const { return ask_; }
    struct TargetRow {
        ElidedLabel* path = nullptr;
        QLabel* missing = nullptr;
        QPushButton* change = nullptr;
        QPushButton* useDefault = nullptr;
        QLabel* access = nullptr;
        QPushButton* accessButton = nullptr;
    };
    const TargetRow& row(入れる先 先) const { return rows_[int(先)]; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    AppSettings& settings_;
    CalendarStoreSettings& store_;
    FolderChooser chooser_;
    QCheckBox* ask_ = nullptr;
    TargetRow rows_[2];
};
