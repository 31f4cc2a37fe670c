/*
 * Asks the server for its newest version, judges the answer and shows the result in a message box.
 * UpdateCheckAction::check() starts run(), which awaits fetchLatestVersion(), gives the outcome
 * and our own version to status() and hands the result to present. During the fetch the reply's
 * handlers and the overall timer share one FetchState: the first of them to set its verdict
 * decides the outcome, whatever the reply reports when it finishes. A reply without an early
 * verdict is judged after it has finished, by status code, error, content type and body in that
 * order.
 */
#include "app/update_check.h"

#include "app/version.h"

#include "build_config.h"

#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include <qcoro/qcorosignal.h>

#include <memory>

namespace UpdateCheck {

namespace {

// A jar that neither hands out nor keeps any cookie.
class NoCookies : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

// Shared between the fetch and the reply's handlers, which may outlive the
// fetch by a moment (the manager is deleted later).
struct FetchState {
    // Holds at most maxReplyBytes + 1 bytes; the one extra byte is what shows that the limit was
    // passed.
    QByteArray body;
    // Each writer first checks that this is empty, so the first verdict stands. It is needed
    // because abort() ends the reply with an error, which alone would make an oversized body look
    // like a lost connection.
    std::optional<FetchOutcome> verdict; // decided before the reply finished
    qint64 discarded = 0;                // body bytes of a reply already judged
};

// Gives 0 when no response head has arrived; the fetch uses that to tell a transport failure from
// an answer with a bad status.
int statusCode(QNetworkReply* reply)
{
    const QVariant v = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return v.isValid() ? v.toInt() : 0;
}

// Takes what has arrived, stopping at the first byte over the limit.
void drain(QNetworkReply* reply, FetchState& state)
{
    while (!state.verdict && reply->bytesAvailable() > 0) {
        // Inside the loop the body is still within the limit, so room is at least 1. With 65,536
        // bytes held exactly one more is read, and that byte settles the verdict.
        const qsizetype room = maxReplyBytes + 1 - state.body.size();
        state.body.append(reply->read(room));
        if (state.body.size() > maxReplyBytes) {
            // The verdict has to be in place before abort(), which makes the reply finish and so
            // can let the waiting fetch go on to read it.
            state.verdict = FetchOutcome::unusableReply();
            reply->abort();
        }
    }
}

// Text that does not parse, an array or a bare value gives none; an empty object is still an
// object and is returned.
std::optional<QJsonObject> replyObject(const QByteArray& body)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

} // namespace

Client Client::standard()
{
    Client c;
    c.host = QString::fromUtf8(BuildConfig::updateServerHost);
    return c;
}

bool isUsableReply(const std::optional<QString>& contentType, const QByteArray& body)
{
    // A missing header becomes an empty type, which fails the prefix test below.
    QString type = contentType.value_or(QString());
    qsizetype from = 0;
    qsizetype to = type.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (from < to && blank(type.at(from)))
        ++from;
    while (to > from && blank(type.at(to - 1)))
        --to;
    type = type.mid(from, to - from).toLower();
    // Testing the beginning alone lets parameters through, as in "application/json;
    // charset=utf-8".
    if (!type.startsWith(QLatin1String("application/json")))
        return false;
    if (body.isEmpty() || body.size() > maxReplyBytes)
        return false;
    const auto object = replyObject(body);
    // The presence of the key is enough here. {"version": 3} passes this test and is refused by
    // versionInReply(), which wants a string.
    return object && object->contains(QLatin1String("version"));
}

std::optional<QString> versionInReply(const QByteArray& body)
{
    const auto object = replyObject(body);
    if (!object)
        return std::nullopt;
    const QJsonValue v = object->value(QLatin1String("version"));
    if (!v.isString())
        return std::nullopt;
    return validVersion(v.toString());
}

QCoro::Task<FetchOutcome> fetchLatestVersion(Client client)
{
    if (client.host.isEmpty())
        co_return FetchOutcome::unusableReply();
    QUrl url;
    url.setScheme(client.scheme);
    // Strict mode rejects a malformed host instead of repairing it; the test for a valid URL below
    // then ends the fetch before any request is made.
    url.setHost(client.host, QUrl::StrictMode);
    if (client.port >= 0)
        url.setPort(client.port);
    url.setPath(QStringLiteral("/latest.json"));
    if (!url.isValid() || url.host().isEmpty())
        co_return FetchOutcome::unusableReply();

    QNetworkRequest request(url);
    // A redirect is left as the final reply, so its 3xx status fails the test for 200 like any
    // other wrong status.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // This time-out starts again whenever data moves. A server sending a few bytes every ten
    // seconds would never trip it at 15 s, which is why the overall timer below exists.
    request.setTransferTimeout(client.requestTimeoutMs);
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("User-Agent", "Orisca");
    request.setRawHeader("Accept-Language", "*");

    // One manager per check; it owns the reply and the timer and is deleted
    // later, never from inside one of their signals.
    auto* manager = new QNetworkAccessManager;
    // The manager takes ownership of the jar.
    manager->setCookieJar(new NoCookies);
    manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // Status, headers and the rest of the body are read after the reply has finished, so it must
    // not delete itself then; it goes with the manager.
    manager->setAutoDeleteReplies(false);

    auto state = std::make_shared<FetchState>();
    state->body.reserve(1024);
    QNetworkReply* reply = manager->get(request);
    // Qt stops taking data from the connection while this much lies unread, so a huge body cannot
    // pile up in memory. The extra byte keeps an overrun visible to drain().
    reply->setReadBufferSize(maxReplyBytes + 1);

    // A head other than 200 decides the outcome; its body is read and thrown
    // away (so the reply can end by itself), but no more than the limit.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, manager, [reply, state] {
        const int code = statusCode(reply);
        // Code 0 is left undecided here; it is judged after the reply has finished.
        if (code != 0 && code != 200 && !state->verdict)
            state->verdict = FetchOutcome::unusableReply();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, manager, [reply, state] {
        if (!state->verdict) {
            drain(reply, *state);
            return;
        }
        state->discarded += reply->skip(reply->bytesAvailable());
        // The verdict is already set on this path, so aborting cuts the download short without
        // changing the outcome.
        if (state->discarded > maxReplyBytes && reply->isRunning())
            reply->abort();
    });
    auto* total = new QTimer(manager);
    total->setSingleShot(true);
    QObject::connect(total, &QTimer::timeout, manager, [reply, state] {
        if (!state->verdict && reply->isRunning()) {
            // Recorded before abort() for the same reason as in drain(): the fetch may resume as
            // soon as the reply finishes.
            state->verdict = FetchOutcome::unreachable();
            reply->abort();
        }
    });
    total->start(client.totalTimeoutMs);

    // A finished reply does not emit finished() again, so waiting for the signal then would hang
    // the check for good.
    if (!reply->isFinished())
        co_await qCoro(reply, &QNetworkReply::finished);
    // The manager lives on until its deferred deletion, so the timer is stopped here to keep it
    // from firing in between.
    total->stop();

    FetchOutcome outcome = FetchOutcome::unreachable();
    const int code = statusCode(reply);
    // The order of these tests matters. A verdict comes first because an aborted reply also
    // carries an error. The status comes before error() because Qt reports a 404 as an error too,
    // and it would otherwise count as unreachable although the server answered.
    if (state->verdict) {
        outcome = *state->verdict;
    } else if (code == 0) {
        outcome = FetchOutcome::unreachable(); // no response head: transport failure or time-out
    } else if (code != 200) {
        outcome = FetchOutcome::unusableReply();
    } else if (reply->error() != QNetworkReply::NoError) {
        outcome = FetchOutcome::unreachable(); // broke off while the body arrived
    } else {
        // Takes bytes still waiting when the reply finished. They can push the body over the
        // limit, so the verdict is looked at once more.
        drain(reply, *state);
        if (state->verdict) {
            outcome = *state->verdict;
        } else {
            std::optional<QString> type;
            // Keeps a missing header apart from one that is present.
            if (reply->hasRawHeader("Content-Type"))
                type = QString::fromLatin1(reply->rawHeader("Content-Type"));
            if (!isUsableReply(type, state->body)) {
                outcome = FetchOutcome::unusableReply();
            } else if (const auto v = versionInReply(state->body)) {
                outcome = FetchOutcome::found(*v);
            } else {
                outcome = FetchOutcome::unusableReply();
            }
        }
    }
    manager->deleteLater();
    co_return outcome;
}

// Unknown{true} also covers an invalid version of our own, so that the alert does not send the
// user to look at the network connection.
Status status(const FetchOutcome& fetched, const std::optional<QString>& current)
{
    switch (fetched.kind) {
    case FetchOutcome::Kind::unreachable:
        return Unknown{false};
    case FetchOutcome::Kind::unusableReply:
        return Unknown{true};
    case FetchOutcome::Kind::found:
        break;
    }
    const auto own = validVersion(current);
    if (!own || !validVersion(fetched.version))
        return Unknown{true};
    // A server version that is equal or older counts as up to date: with 1.4 installed, both 1.3
    // and 1.4.0 end in UpToDate, and 1.10 in UpdateAvailable.
    if (isVersion(fetched.version, *own))
        return UpdateAvailable{fetched.version, *own};
    return UpToDate{*own};
}

namespace {

const QString closingParts = QStringLiteral(
    "\n\n確かめられなかっただけで、オリスカの状態は何も変わっていません"
    "（この確認は、新しいバージョンが出ているかを見にいくだけのものです）。");

} // namespace

QString alertTitle(const Status& status)
{
    if (const auto* s = std::get_if<UpToDate>(&status))
        return QStringLiteral("最新版をお使いです（v%1）").arg(s->current);
    if (const auto* s = std::get_if<UpdateAvailable>(&status))
        return QStringLiteral("新しいバージョンがあります（v%1）").arg(s->latest);
    return QStringLiteral("確認できませんでした");
}

QString alertMessage(const Status& status)
{
    if (const auto* s = std::get_if<UpToDate>(&status))
        return QStringLiteral("お使いのオリスカは v") + s->current
            + QStringLiteral(" で、これより新しいバージョンは出ていません。何もする必要はありません。");
    if (const auto* s = std::get_if<UpdateAvailable>(&status))
        return QStringLiteral("新しいバージョン v") + s->latest + QStringLiteral(" が出ています（お使いのものは v")
            + s->current + QStringLiteral(" です）。") + QStringLiteral("\n\n")
            + QStringLiteral("下の「ダウンロードのページを開く」を押すと、ブラウザで配布ページが開きます。")
            + QStringLiteral("新しいオリスカをダウンロードして、いまお使いのものと同じ場所（インストールした場所）へ")
            + QStringLiteral("置き換えてください。") + QStringLiteral("\n\n")
            + QStringLiteral("変換したPDF・効果の履歴・辞書・設定") + QStringLiteral("はそのまま残ります。");
    // std::get throws for any other alternative, so this relies on the two returns above. A new
    // kind of Status needs its own branch before this line.
    if (std::get<Unknown>(status).reachable)
        return QStringLiteral("いまは確かめられませんでした（配布元からの答えを受け取れませんでした）。"
                              "しばらくしてから、もう一度お試しください。")
            + closingParts;
    return QStringLiteral("いまは確かめられませんでした。インターネットに接続できているかご確認のうえ、"
                          "もう一度お試しください。")
        + closingParts;
}

void presentAlert(const Status& status, QWidget* parent)
{
    // Made on the heap because open() returns while the box is still showing; closing it deletes
    // it.
    auto* box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->setIcon(QMessageBox::Information);
    box->setWindowTitle(QStringLiteral("オリスカ"));
    box->setText(alertTitle(status));
    box->setInformativeText(alertMessage(status));
    if (std::holds_alternative<UpdateAvailable>(status)) {
        QPushButton* open = box->addButton(QStringLiteral("ダウンロードのページを開く"), QMessageBox::AcceptRole);
        QPushButton* later = box->addButton(QStringLiteral("あとで"), QMessageBox::RejectRole);
        box->setDefaultButton(open);
        // Escape and the close button of the box then count as "あとで".
        box->setEscapeButton(later);
        QObject::connect(open, &QPushButton::clicked, box, [] {
            QDesktopServices::openUrl(QUrl(QString::fromUtf8(BuildConfig::downloadPageURL)));
        });
    } else {
        QPushButton* ok = box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
        box->setDefaultButton(ok);
        box->setEscapeButton(ok);
    }
    box->open();
}

} // namespace UpdateCheck

UpdateCheckAction& UpdateCheckAction::shared()
{
    // Never deleted, so references to it stay good until the process ends.
    static auto* instance = new UpdateCheckAction;
    return *instance;
}

UpdateCheckAction::UpdateCheckAction(QObject* parent)
    : QObject(parent)
    , makeClient([] { return UpdateCheck::Client::standard(); })
    , present([](const UpdateCheck::Status& s) { UpdateCheck::presentAlert(s); })
    , ownVersion([] { return currentAppVersion(); })
{
}

void UpdateCheckAction::check()
{
    if (isChecking.get())
        return;
    // Must be set before run(), which executes at once up to its first real wait. With an empty
    // host the fetch ends without waiting and run() clears the flag before returning; setting it
    // afterwards would leave it true and block later checks.
    isChecking = true;
    run(); // runs on by itself; never cancelled
}

QCoro::Task<> UpdateCheckAction::run()
{
    // The action may be destroyed while the fetch is awaited or while present() runs, so the
    // pointer is tested after both before a member is touched.
    QPointer<UpdateCheckAction> self(this);
    const UpdateCheck::FetchOutcome fetched = co_await UpdateCheck::fetchLatestVersion(makeClient());
    if (!self)
        co_return;
    // Cleared before present(), so a new check can start even while the result of this one is
    // being shown.
    isChecking = false;
    const UpdateCheck::Status result = UpdateCheck::status(fetched, ownVersion());
    present(result);
    if (self)
        emit checkFinished();
}
