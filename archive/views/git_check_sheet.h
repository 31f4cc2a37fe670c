#pragma once
// The Git check sheet: shown once before anything goes into a vault that
// lies in a Git repository with push destinations the user has not
// confirmed. It lists where the repository pushes to, explains that a private
// repository is fine and a public one is not, offers the GitHub page of each
// GitHub destination, and lets the user confirm or stop. It keeps no state:
// everything follows from the Git state it was made with.

#include "archive/git_vault.h"

#include <QDialog>
#include <QList>
#include <QUrl>

#include <functional>

class FieldSheet;
class ViewHost;
class QPushButton;

namespace GitCheckTexts {
inline const QString title = QStringLiteral("この保管庫は Git で管理されています");
inline const QString destinations = QStringLiteral(
    "オリスカが入れるノートとPDFも、ほかのノートと同じように Git に入ります。"
    "この保管庫は、次の場所へ送る（push する）設定になっています。");
inline const QString unreadable = QStringLiteral(
    "オリスカが入れるノートとPDFも、ほかのノートと同じように Git に入ります。"
    "この保管庫には送り先（push する先）の設定がありそうですが、オリスカでは読み取れませんでした。");
inline const QString privateIsFine = QStringLiteral(
    "送り先が非公開（Private）のリポジトリなら、見られるのは、ご本人と、ご本人が招いた人だけです。"
    "いつものノートと同じ扱いなので、そのまま入れて大丈夫です。");
inline const QString publicWarning = QStringLiteral(
    "公開（Public）のリポジトリだと、入れたPDFをだれでも見られます。"
    "請求書のように人に見せない書類も入るので、公開のリポジトリなら「やめる」を押してください。"
    "そのときは、Git の外にあるフォルダを、設定（Ctrl+,）の「Obsidian書庫」で選んでください。");
inline const QString howOnGitHub = QStringLiteral(
    "確かめ方：ブラウザで GitHub のこのリポジトリを開くと、名前の横に「Private」か「Public」と出ています。");
inline const QString howElsewhere =
    QStringLiteral("確かめ方：送り先のサービスやフォルダで、ほかの人に公開していないかをご確認ください。");
inline const QString once = QStringLiteral(
    "確かめるのは、この1回だけです。送り先が変わったときだけ、もう一度お聞きします。"
    "設定（Ctrl+,）の「Obsidian書庫」で、いつでも取り消せます。");
inline const QString stop = QStringLiteral("やめる");
inline const QString confirmPrivate = QStringLiteral("非公開（Private）なので入れる");
inline const QString confirmOther = QStringLiteral("公開していないので入れる");
// "GitHub で開いて確かめる（owner/repository）"
QString openOnGitHub(const QUrl& page);
} // namespace GitCheckTexts

class GitCheckSheet : public QDialog {
    Q_OBJECT
public:
    // `入れる` runs when the user confirms, `やめる` when the user stops
    // (the button, Escape or closing the sheet); each runs at most once.
    GitCheckSheet(const Git保管庫::様子& 様子, std::function<void()> 入れる, std::function<void()> やめる,
                  QWidget* parent = nullptr);

    QPushButton* confirmButton() const { return confirm_; }
    QPushButton* stopButton() const { return stop_; }
    // The GitHub buttons, in destination order, and the pages they open.
    const QList<QPushButton*>& gitHubButtons() const { return gitHubButtons_; }
    const QList<QUrl>& gitHubPages() const { return gitHubPages_; }
    // The destinations listed (none when they could not be read).
    QStringList listedDestinations() const;

    // Opens a page in the browser; tests replace it.
    static std::function<void(const QUrl&)>& pageOpener();

protected:
    void reject() override;

private:
    void answer(bool confirmed);

    std::function<void()> 入れる_;
    std::function<void()> やめる_;
    bool answered_ = false;
    QPushButton* confirm_ = nullptr;
    QPushButton* stop_ = nullptr;
    QList<QPushButton*> gitHubButtons_;
    QList<QUrl> gitHubPages_;
    QStringList listed_;
};

// Presents the job-list model's Git check requests over the main window:
// confirming answers finishGitCheck(request, true), stopping (or closing
// the sheet) answers false.
FieldSheet* installGitCheckSheet(ViewHost& host);
