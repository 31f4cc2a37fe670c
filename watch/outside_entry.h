#pragma once
// Files handed in from outside the window: opened with the application
// (a second `orisca FILE…`, a file manager's "open with", the desktop entry)
// and the "オリスカで変換" request, which also asks for a run.
//
// Everything here runs on the GUI thread: the D-Bus adaptor and the
// application entry call it there. While the job-list model does not exist
// yet, deliveries wait in a process-wide queue that the main window drains
// when it is first shown.

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// What the outside entry needs of the job-list model. The model (or a small
// adapter around it) implements this; the entry never reaches further.
class 入口の相手 {
public:
    virtual ~入口の相手() = default;

    // Number of rows in the job list.
    virtual qsizetype 行の数() const = 0;
    // Some job would be taken by the next manual run.
    virtual bool hasRunnableJobs() const = 0;
    // Expands folders, skips listed files and appends rows; `whenAdded` is
    // called with the number of rows added once they are in the list (a
    // large add lands a moment later).
    virtual void addFiles(const QList<QUrl>& urls, std::function<void(qsizetype added)> whenAdded) = 0;
    // A preview, history, dictionary, usage, redaction or Git sheet is up.
    virtual bool isPresentingSheet() const = 0;
    // A calendar confirmation is shown.
    virtual bool 予定の確認中がある() const = 0;
    // An alert text waits to be read.
    virtual bool alertMessageがある() const = 0;
    virtual void setAlertMessage(const QString& text) = 0;
    // The alert text waiting to be read (none known by default), and taking
    // it down: an alert that an earlier delivery left (a missing file, a
    // file that is no PDF) does not hold up the next delivery.
    virtual std::optional<QString> alertText() const { return std::nullopt; }
    virtual void clearAlertMessage() {}
    virtual bool engineAvailable() const = 0;
    virtual bool isRunning() const = 0;
    virtual bool hasUntitledPhotoJob() const = 0;
    virtual void startRun() = 0;
};

namespace 外からの入口 {

using 始めてよいかの問い = std::function<bool(const 入口の相手&)>;
using 始める動作 = std::function<void(入口の相手&)>;

// One delivery waiting for the main window.
struct 届け物 {
    QList<QUrl> urls; // local absolute file URLs only, never empty
    bool 始める = false;

    bool operator==(const 届け物&) const = default;
};

// The notices a Services-style delivery can leave.
inline const QString 一覧にある知らせ = QStringLiteral("選んだPDFは、もう一覧に入っています。");
inline const QString ほかが待つ知らせ = QStringLiteral(
    "PDFを一覧に入れました。まだ変換していないPDFがほかにもあるので、変換は始めていません。\n"
    "「変換」を押すと、一覧のPDFをまとめて変換します。");

enum class 知らせ { 一覧にある, ほかが待っている, なし };

// How the living model is found (the application sets this when the model
// is made; while none is set, or it answers null, deliveries are queued).
void 相手の探し方を決める(std::function<入口の相手*()> find);

// Keeps the local absolute file URLs of `urls`, in order.
QList<QUrl> ファイルだけ(const QList<QUrl>& urls);

// Hands the files to the model at once, or queues them while none exists.
void 届ける(const QList<QUrl>& urls, bool 始める);

// Delivers every queued item, in arrival order, and empties the queue.
void 溜まった分を渡す(入口の相手& model, const 始めてよいかの問い& canStart, const 始める動作& start);

// The delivery itself.
void 渡す(const QList<QUrl>& urls, bool 始める, 入口の相手& model, const 始めてよいかの問い& canStart,
         const 始める動作& start);

// Whether a delivery may start a run now.
bool 今始められるか(const 入口の相手& model);

知らせ 知らせを選ぶ(qsizetype 足した行, bool 待っていた, const 入口の相手& model);

// Raises and activates the main window (the top-level window named "main").
void 窓を前に出す();

// The queue as it stands (for the main window's first show and for tests).
const QList<届け物>& 溜まり();

} // namespace 外からの入口
