#pragma once
// The update check: on request, ask the download server for latest.json,
// compare its "version" with our own and tell the user in an alert. Nothing
// is downloaded or installed; a newer version only offers to open the
// download page in the browser.
//
// The request is strict: GET https://<updateServerHost>/latest.json with no
// cookies, no cache, no redirects followed, 15 s per request and 30 s in
// all; the reply must be status 200, at most 65,536 bytes, "application/json"
// and an object whose "version" is a version text. Every other answer is
// "could not check". Each check makes its own network manager and lets go of
// it when the fetch ends: nothing is kept from one check to the next.
//
// Main-thread code. The network reads happen in Qt's network thread.

#include "foundation/observed.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <variant>

class QWidget;

namespace UpdateCheck {

// The result of one check.
struct UpToDate {
    QString current; // our own version text
    bool operator==(const UpToDate&) const = default;
};
struct UpdateAvailable {
    QString latest;  // the server's version text
    QString current; // our own
    bool operator==(const UpdateAvailable&) const = default;
};
struct Unknown {
    // false: the request failed in transport (no connection, time-out, TLS);
    // true: an answer came but was unusable, or our own version is not valid.
    bool reachable = false;
    bool operator==(const Unknown&) const = default;
};
using Status = std::variant<UpToDate, UpdateAvailable, Unknown>;

QString alertTitle(const Status& status);
QString alertMessage(const Status& status);

// What the fetch found.
struct FetchOutcome {
    enum class Kind { found, unreachable, unusableReply };
    Kind kind = Kind::unreachable;
    QString version; // the validated version text, for found
    bool operator==(const FetchOutcome&) const = default;

    static FetchOutcome found(const QString& v) { return {Kind::found, v}; }
    static FetchOutcome unreachable() { return {Kind::unreachable, {}}; }
    static FetchOutcome unusableReply() { return {Kind::unusableReply, {}}; }
};

// Where and how long to ask. Made afresh for each check.
struct Client {
    QString host;                  // updateServerHost; empty: no request is made
    int requestTimeoutMs = 15000;  // no progress for this long ends the request
    int totalTimeoutMs = 30000;    // the whole fetch never takes longer
    // Always https in the application; tests talk plain http to 127.0.0.1.
    QString scheme = QStringLiteral("https");
    int port = -1; // -1: the scheme's port

    // The client of the application: the build's host, 15 s and 30 s.
    static Client standard();
};

// The largest reply body taken.
inline constexpr qsizetype maxReplyBytes = 65536;

// Asks the server; never raises. Transport failures and time-outs give
// unreachable; an empty host, a status other than 200 (a redirect included),
// an oversized body or an unusable document give unusableReply.
QCoro::Task<FetchOutcome> fetchLatestVersion(Client client);

// The content type (trimmed of blanks and tabs, lower-cased) begins with
// "application/json"; the body is 1 to 65,536 bytes of a JSON object that
// has the key "version".
bool isUsableReply(const std::optional<QString>& contentType, const QByteArray& body);

// The "version" of the body when it is a JSON string and a version text.
std::optional<QString> versionInReply(const QByteArray& body);

// The result for a fetch outcome and our own version text.
Status status(const FetchOutcome& fetched, const std::optional<QString>& current);

// Shows the alert for `status` (application-modal, returns at once). For an
// available update, "ダウンロードのページを開く" opens the download page in the
// browser; "あとで" does nothing more.
void presentAlert(const Status& status, QWidget* parent = nullptr);

} // namespace UpdateCheck

// The one check at a time that the menu starts and observes.
class UpdateCheckAction : public QObject {
    Q_OBJECT
public:
    // The application's instance, made on first use.
    static UpdateCheckAction& shared();

    explicit UpdateCheckAction(QObject* parent = nullptr);

    // True from the start of a check until its fetch has ended (false again
    // before the alert shows).
    Observed<bool> isChecking{false};

    // Starts a check unless one is running.
    void check();

    // Seams for tests: how the client is made, how the status is shown and
    // which version we are (defaults: Client::standard(), presentAlert,
    // currentAppVersion()).
    std::function<UpdateCheck::Client()> makeClient;
    std::function<void(const UpdateCheck::Status&)> present;
    std::function<std::optional<QString>()> ownVersion;

signals:
    // After each check, with the status just shown.
    void checkFinished();

private:
    QCoro::Task<> run();
};
