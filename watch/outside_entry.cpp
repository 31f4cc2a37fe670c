#include "watch/outside_entry.h"

#include "engine_bridge/engine_errors.h"

#include <QDir>
#include <QGuiApplication>
#include <QWindow>

namespace {

// The alert the last delivery left, while it may still be waiting.
std::optional<QString>& 前の届けの知らせ()
{
    static std::optional<QString> text;
    return text;
}

} // namespace

namespace 外からの入口 {

namespace {

QList<届け物>& queue()
{
    static QList<届け物> items;
    return items;
}

std::function<入口の相手*()>& finder()
{
    static std::function<入口の相手*()> find;
    return find;
}

入口の相手* livingModel()
{
    const auto& find = finder();
    return find ? find() : nullptr;
}

bool isLocalAbsoluteFile(const QUrl& url)
{
    if (!url.isValid() || !url.isLocalFile())
        return false;
    // file://otherhost/... names a file on another machine.
    if (!url.host().isEmpty() && url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
        return false;
    const QString path = url.path(QUrl::FullyDecoded);
    return !path.isEmpty() && QDir::isAbsolutePath(path) && !path.contains(QChar(0));
}

} // namespace

void 相手の探し方を決める(std::function<入口の相手*()> find)
{
    finder() = std::move(find);
}

QList<QUrl> ファイルだけ(const QList<QUrl>& urls)
{
    QList<QUrl> kept;
    for (const QUrl& url : urls)
        if (isLocalAbsoluteFile(url))
            kept.append(QUrl::fromLocalFile(url.path(QUrl::FullyDecoded))); // drops a "localhost" host
    return kept;
}

void 届ける(const QList<QUrl>& urls, bool 始める)
{
    const QList<QUrl> files = ファイルだけ(urls);
    if (files.isEmpty())
        return;
    if (入口の相手* model = livingModel()) {
        渡す(files, 始める, *model, 今始められるか, [](入口の相手& m) { m.startRun(); });
        return;
    }
    queue().append(届け物{files, 始める});
}

void 溜まった分を渡す(入口の相手& model, const 始めてよいかの問い& canStart, const 始める動作& start)
{
    const QList<届け物> taken = std::exchange(queue(), {});
    for (const 届け物& item : taken)
        渡す(item.urls, item.始める, model, canStart, start);
}

void 渡す(const QList<QUrl>& urls, bool 始める, 入口の相手& model, const 始めてよいかの問い& canStart,
         const 始める動作& start)
{
    // The alert the previous delivery left is about that delivery only: a
    // new one takes it down instead of waiting behind it.
    std::optional<QString>& earlier = 前の届けの知らせ();
    if (earlier && model.alertText() == earlier)
        model.clearAlertMessage();
    earlier.reset();
    const bool hadAlert = model.alertMessageがある();
    const bool 待っていた = model.hasRunnableJobs();
    // A large add lands a moment later: what follows it waits for its rows.
    model.addFiles(urls, [&model, urlCount = urls.size(), 始める, 待っていた, hadAlert, canStart, start](qsizetype added) {
        const bool startNow = 始める && added > 0 && !待っていた && canStart && canStart(model);
        // An alert this delivery's own add raised (a refused file) is ours.
        const auto keepOwnAlert = [&model, hadAlert] {
            if (!hadAlert)
                前の届けの知らせ() = model.alertText();
        };

        writeDiagnostic(QStringLiteral("外からの入口: %1件が届き、%2行を足した（変換を始める=%3）")
                            .arg(urlCount)
                            .arg(added)
                            .arg(startNow ? QStringLiteral("true") : QStringLiteral("false")));
        窓を前に出す();

        if (startNow) {
            if (start)
                start(model);
            return;
        }
        if (!始める) {
            keepOwnAlert();
            return;
        }
        switch (知らせを選ぶ(added, 待っていた, model)) {
        case 知らせ::一覧にある:
            model.setAlertMessage(一覧にある知らせ);
            break;
        case 知らせ::ほかが待っている:
            model.setAlertMessage(ほかが待つ知らせ);
            break;
        case 知らせ::なし:
            break;
        }
        keepOwnAlert();
    });
}

bool 今始められるか(const 入口の相手& model)
{
    return !model.isPresentingSheet() && !model.予定の確認中がある() && !model.alertMessageがある()
        && model.engineAvailable() && model.hasRunnableJobs() && !model.isRunning()
        && !model.hasUntitledPhotoJob();
}

知らせ 知らせを選ぶ(qsizetype 足した行, bool 待っていた, const 入口の相手& model)
{
    if (model.isRunning() || model.isPresentingSheet())
        return 知らせ::なし;
    if (model.予定の確認中がある())
        return 知らせ::なし;
    if (model.alertMessageがある())
        return 知らせ::なし;
    if (足した行 <= 0)
        return 知らせ::一覧にある;
    if (待っていた)
        return 知らせ::ほかが待っている;
    return 知らせ::なし;
}

void 窓を前に出す()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    // A widget window's platform window is named after the widget ("main" →
    // "mainWindow"); a plain QWindow may carry the name itself.
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        const QString name = window->objectName();
        if (name != QLatin1String("main") && name != QLatin1String("mainWindow"))
            continue;
        if (window->windowStates() & Qt::WindowMinimized)
            window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
        if (!window->isVisible())
            window->show();
        window->raise();
        window->requestActivate();
        return;
    }
}

const QList<届け物>& 溜まり()
{
    return queue();
}

} // namespace 外からの入口
