/*
 * Takes the update check through its stages: a server reply becomes a FetchOutcome, that and the
 * program's own version become a Status, and the Status becomes the alert's title and message. The
 * fetch tests point a Client at a TestServer in the same thread, so the event loop has to run
 * during a fetch: fetch() runs it until the end, while fetchInto() returns early and leaves the
 * waiting to the test. Reply rules, statuses and texts are tested by direct calls, without a
 * network. The last test joins the parts in UpdateCheckAction and checks the order of its state
 * changes.
 */
#include "common/test_env.h"

#include "app/update_check.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <qcoro/qcorotask.h>

using UpdateCheck::FetchOutcome;
using UpdateCheck::Status;

// QTest's data columns carry their values through the meta-type system, so the types used in
// addColumn and QFETCH are declared to it.
Q_DECLARE_METATYPE(UpdateCheck::FetchOutcome)
Q_DECLARE_METATYPE(UpdateCheck::Status)

namespace {

// A one-shot HTTP server on 127.0.0.1: answers every request with the same
// bytes (or never, or only part of them) and records the request heads.
class TestServer : public QObject {
public:
    // answer sends `reply` and closes, hang keeps the connection open without a byte, and
    // answerThenHang sends `reply` but leaves the connection open. The last two put the socket
    // into `held`.
    enum class Mode { answer, hang, answerThenHang };

    // Read when a request head is complete, not when the connection opens, so a test may change it
    // and `mode` between two requests.
    QByteArray reply;
    Mode mode = Mode::answer;
    QList<QByteArray> requests;
    // Counts accepted connections, even those that have not sent a whole head yet, so it can run
    // ahead of requests.size().
    int connections = 0;
    // Sockets waiting for release(). The server object owns them as children, so the pointers stay
    // valid until it is destroyed, even after the client has hung up.
    QList<QTcpSocket*> held;

    TestServer()
    {
        // Port 0 lets the system pick a free port, so tests running side by side do not collide;
        // client() reads the chosen one back.
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several waiting connections, so the queue is
            // emptied each time.
            while (QTcpSocket* s = server.nextPendingConnection()) {
                ++connections;
                s->setParent(this);
                // One buffer for each connection, kept alive by the lambda below. TCP may deliver
                // a head in several pieces, and they are joined here until the blank line has
                // come.
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(s, &QTcpSocket::readyRead, this, [this, s, buffer] {
                    buffer->append(s->readAll());
                    const qsizetype end = buffer->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    // The stored head stops before the CRLF of its last header line, which matters
                    // to a test that looks for a header together with its line end.
                    requests.append(buffer->left(end));
                    buffer->clear();
                    if (mode == Mode::hang) {
                        held.append(s);
                        return;
                    }
                    s->write(reply);
                    if (mode == Mode::answerThenHang) {
                        held.append(s);
                        return;
                    }
                    // Closes only after the bytes written above have gone out, so the client gets
                    // the whole reply.
                    s->disconnectFromHost();
                });
            }
        });
    }

    // Answers the requests held so far with `bytes` and closes them.
    void release(const QByteArray& bytes)
    {
        for (QTcpSocket* s : std::as_const(held)) {
            s->write(bytes);
            s->disconnectFromHost();
        }
        held.clear();
    }

    // A client aimed at this server, with all other fields at their defaults. The first limit is
    // for the request, the second for the fetch as a whole; a test of one of them sets the other
    // to neverMs.
    UpdateCheck::Client client(int requestMs = 5000, int totalMs = 10000) const
    {
        UpdateCheck::Client c;
        c.scheme = QStringLiteral("http");
        c.host = QStringLiteral("127.0.0.1");
        c.port = server.serverPort();
        c.requestTimeoutMs = requestMs;
        c.totalTimeoutMs = totalMs;
        return c;
    }

private:
    QTcpServer server;
};

// Builds a full reply with the Content-Length counted from the body. extraHeaders goes in
// unchanged before the Connection line, so each header in it must bring its own CRLF.
QByteArray http(const QByteArray& statusLine, const QByteArray& contentType, const QByteArray& body,
                const QByteArray& extraHeaders = {})
{
    QByteArray r = "HTTP/1.1 " + statusLine + "\r\n";
    // A null contentType leaves the header out, while an empty one would still send the header
    // with no value. The row without a content type therefore passes QByteArray() and not "".
    if (!contentType.isNull())
        r += "Content-Type: " + contentType + "\r\n";
    r += "Content-Length: " + QByteArray::number(body.size()) + "\r\n" + extraHeaders + "Connection: close\r\n\r\n";
    return r + body;
}

QByteArray json(const QByteArray& body) { return http("200 OK", "application/json", body); }

// A valid reply padded with blanks to exactly `size` bytes.
QByteArray paddedVersionBody(qsizetype size)
{
    QByteArray body = "{\"version\":\"2.0\"";
    // The opening text has 16 bytes and the closing brace 1, so a size of 65536 takes 65519
    // blanks. The size must be at least 17 for the result to have that length.
    body += QByteArray(size - body.size() - 1, ' ');
    body += "}";
    return body;
}

// waitFor runs an event loop until the task has finished, and that loop also serves the
// TestServer. A fetch that never ended would block here, so the tests of the time limits use
// fetchInto().
FetchOutcome fetch(const UpdateCheck::Client& client)
{
    return QCoro::waitFor(UpdateCheck::fetchLatestVersion(client));
}

// Starts a fetch whose outcome lands in `out` when it ends.
QCoro::Task<> fetchInto(UpdateCheck::Client client, std::shared_ptr<std::optional<FetchOutcome>> out)
{
    *out = co_await UpdateCheck::fetchLatestVersion(client);
}

// An hour: a limit no fetch of these tests may reach.
constexpr int neverMs = 3600000;

} // namespace

class UpdateCheckTest : public QObject {
    Q_OBJECT
private slots:
    // Two failures are kept apart: unreachable where no whole HTTP reply came in, unusableReply
    // where a reply came but its status, type, size or content is refused. The bodies under a bad
    // status or type hold a valid version, so that only the status or type can be the reason.
    void replies_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<FetchOutcome>("expected");
        const auto unusable = FetchOutcome::unusableReply();
        const auto unreachable = FetchOutcome::unreachable();
        QTest::newRow("200 with a version") << json(R"({"version":"2.0"})") << FetchOutcome::found("2.0");
        QTest::newRow("other keys are ignored")
            << json(R"({"notes":"x","version":"1.4.2","url":5})") << FetchOutcome::found("1.4.2");
        // The outcome carries the text as the server sent it, not a form rebuilt from its numbers.
        QTest::newRow("leading zeros kept as sent") << json(R"({"version":"01.2"})") << FetchOutcome::found("01.2");
        QTest::newRow("version is a number") << json(R"({"version":2.0})") << unusable;
        QTest::newRow("five groups") << json(R"({"version":"1.2.3.4.5"})") << unusable;
        QTest::newRow("letter before the digits") << json(R"({"version":"v2.0"})") << unusable;
        QTest::newRow("empty version") << json(R"({"version":""})") << unusable;
        QTest::newRow("empty object") << json("{}") << unusable;
        QTest::newRow("top-level array") << json(R"([{"version":"2.0"}])") << unusable;
        QTest::newRow("top-level string") << json(R"("2.0")") << unusable;
        QTest::newRow("not JSON") << json("version=2.0") << unusable;
        QTest::newRow("empty body") << json("") << unusable;
        QTest::newRow("404") << http("404 Not Found", "application/json", R"({"version":"2.0"})") << unusable;
        QTest::newRow("500") << http("500 Internal Server Error", "application/json", R"({"version":"2.0"})")
                             << unusable;
        QTest::newRow("404 with a large body")
            << http("404 Not Found", "text/html", QByteArray(300000, 'x')) << unusable;
        QTest::newRow("204") << http("204 No Content", "application/json", "") << unusable;
        // The target is another path, so a client that followed it would leave a head that fails
        // the loop at the end of replies().
        QTest::newRow("301 redirect")
            << http("301 Moved Permanently", "application/json", R"({"version":"2.0"})", "Location: /other.json\r\n")
            << unusable;
        QTest::newRow("302 redirect")
            << http("302 Found", "application/json", R"({"version":"2.0"})", "Location: /latest.json\r\n") << unusable;
        QTest::newRow("plain-text content type") << http("200 OK", "text/plain", R"({"version":"2.0"})") << unusable;
        QTest::newRow("no content type") << http("200 OK", QByteArray(), R"({"version":"2.0"})") << unusable;
        QTest::newRow("content type with capitals, blank and charset")
            << http("200 OK", " Application/JSON; charset=utf-8", R"({"version":"2.0"})") << FetchOutcome::found("2.0");
        // A longer type that begins with application/json is accepted too.
        QTest::newRow("json-like content type") << http("200 OK", "application/jsonp", R"({"version":"2.0"})")
                                                << FetchOutcome::found("2.0");
        // This row and the next enclose the size limit: 65,536 bytes pass, and one blank more is
        // refused although the JSON is still valid.
        QTest::newRow("exactly 65,536 bytes") << json(paddedVersionBody(65536)) << FetchOutcome::found("2.0");
        QTest::newRow("65,537 bytes") << json(paddedVersionBody(65537)) << unusable;
        // Chunk sizes are hexadecimal, so 10000 means 65536 bytes: 16 of text and 65520 blanks in
        // the first chunk, blanks alone in the second. The closing zero chunk never comes. The
        // outcome has to be unusable because the body passes the size limit; judged by its missing
        // end it would be unreachable, as in the next row.
        QTest::newRow("endless chunked body")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"
                          "10000\r\n{\"version\":\"2.0\"" + QByteArray(65536 - 16, ' ') + "\r\n"
                          "10000\r\n" + QByteArray(65536, ' ') + "\r\n")
            << unusable;
        // Announces 100 bytes, sends 10 and closes.
        QTest::newRow("body cut off") << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                                    "Content-Length: 100\r\nConnection: close\r\n\r\n{\"version\"")
                                      << unreachable;
        QTest::newRow("not HTTP") << QByteArray("SSH-2.0-OpenSSH\r\n\r\n") << unreachable;
    }
    void replies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(FetchOutcome, expected);
        TestServer server;
        server.reply = reply;
        QCOMPARE(fetch(server.client()), expected);
        // A redirect is never followed.
        QVERIFY(!server.requests.isEmpty());
        for (const QByteArray& head : std::as_const(server.requests))
            QVERIFY2(head.startsWith("GET /latest.json "), head.constData());
    }

    // The first reply sets a cookie for the whole host, so the second head would carry it if
    // anything were kept between two fetches.
    void requestIsPlainAndStateless()
    {
        TestServer server;
        server.reply = http("200 OK", "application/json", R"({"version":"2.0"})", "Set-Cookie: id=1; Path=/\r\n");
        QCOMPARE(fetch(server.client()), FetchOutcome::found("2.0"));
        QCOMPARE(fetch(server.client()), FetchOutcome::found("2.0"));
        // Both fetches must reach the server; an answer taken from a cache would leave only one
        // request.
        QCOMPARE(server.requests.size(), 2);
        for (const QByteArray& head : std::as_const(server.requests)) {
            // Splitting at the line feed leaves a carriage return on each line, which trimmed()
            // takes off below.
            const QList<QByteArray> lines = head.split('\n');
            QCOMPARE(lines.first().trimmed(), QByteArray("GET /latest.json HTTP/1.1"));
            QVERIFY2(head.contains("\r\nAccept: application/json\r\n"), head.constData());
            QVERIFY2(head.contains("\r\nUser-Agent: Orisca\r\n"), head.constData());
            // Qt fills this header from the system's language when the program does not set it, so
            // the bare star shows that the user's language is not sent.
            QVERIFY2(head.contains("\r\nAccept-Language: *\r\n"), head.constData());
            // Header names may come in any case, hence toLower(). The line feed in front ties the
            // match to the start of a line.
            QVERIFY2(!head.toLower().contains("\ncookie:"), head.constData());
        }
    }

    void silentServerTimesOut()
    {
        // Only the request limit can end this fetch within the wait.
        TestServer server;
        server.mode = TestServer::Mode::hang;
        auto outcome = std::make_shared<std::optional<FetchOutcome>>();
        // The coroutine has its own copy of the client and shares the outcome, so both outlive
        // this statement and even an early return from the test. If the limit of 200 ms did not
        // work, the wait below would fail after a minute instead of blocking for the hour.
        fetchInto(server.client(200, neverMs), outcome);
        QTRY_VERIFY_WITH_TIMEOUT(outcome->has_value(), 60000);
        QCOMPARE(**outcome, FetchOutcome::unreachable());
    }

    void trickleEndsAtTheTotalLimit()
    {
        // Headers arrive, the body never ends: the total limit stops it even
        // though the request limit alone would not.
        TestServer server;
        server.mode = TestServer::Mode::answerThenHang;
        // One of the 50 announced bytes comes with the headers. The other 49, at one every 50 ms,
        // would need about 2.5 seconds, so the limit of 400 ms strikes while the body is still far
        // from complete.
        server.reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 50\r\n\r\n{";
        // Declared after the server and so destroyed before it: no tick can reach a server that is
        // gone. Ticks before the request has arrived find `held` empty and do nothing.
        QTimer drip;
        QObject::connect(&drip, &QTimer::timeout, &server, [&server] {
            for (QTcpSocket* s : std::as_const(server.held))
                s->write(" ");
        });
        drip.start(50);
        auto outcome = std::make_shared<std::optional<FetchOutcome>>();
        fetchInto(server.client(neverMs, 400), outcome);
        QTRY_VERIFY_WITH_TIMEOUT(outcome->has_value(), 60000);
        QCOMPARE(**outcome, FetchOutcome::unreachable());
    }

    void refusedConnectionIsUnreachable()
    {
        quint16 port = 0;
        {
            // Borrows a free port from the system and gives it back at the end of this block, so
            // that nothing listens there when the fetch connects.
            QTcpServer closed;
            closed.listen(QHostAddress::LocalHost, 0);
            port = closed.serverPort();
        }
        UpdateCheck::Client c;
        c.scheme = QStringLiteral("http");
        c.host = QStringLiteral("127.0.0.1");
        c.port = port;
        QCOMPARE(fetch(c), FetchOutcome::unreachable());
    }

    void emptyHostMakesNoRequest()
    {
        UpdateCheck::Client c;
        // A client without a host ends as unusableReply, not as unreachable, and so leads to the
        // Unknown{true} checked below.
        c.host.clear();
        QCOMPARE(fetch(c), FetchOutcome::unusableReply());
        QCOMPARE(UpdateCheck::status(FetchOutcome::unusableReply(), QStringLiteral("1.0")),
                 Status(UpdateCheck::Unknown{true}));
    }

    // Calls the reply rule directly, which allows types that are awkward to send over HTTP, such
    // as one with a line feed in it.
    void usableReplyRules_data()
    {
        QTest::addColumn<QString>("type");
        // Tells a missing header (nullopt) from one that is there but empty. A text column alone
        // could not show the difference; both are refused.
        QTest::addColumn<bool>("hasType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("usable");
        const QByteArray ok = R"({"version":"1"})";
        QTest::newRow("plain") << "application/json" << true << ok << true;
        QTest::newRow("tabs and blanks") << "\t application/json \t" << true << ok << true;
        QTest::newRow("capitals") << "APPLICATION/JSON;charset=UTF-8" << true << ok << true;
        QTest::newRow("missing") << "" << false << ok << false;
        QTest::newRow("empty") << "" << true << ok << false;
        QTest::newRow("text/json") << "text/json" << true << ok << false;
        // Only tabs and blanks around the type are forgiven, not other white space.
        QTest::newRow("line feed before") << "\napplication/json" << true << ok << false;
        QTest::newRow("empty body") << "application/json" << true << QByteArray() << false;
        // This rule asks for the key and not for a proper value. The value is judged separately:
        // in replies() a version given as a number still ends as unusable.
        QTest::newRow("version of any type") << "application/json" << true << QByteArray(R"({"version":null})") << true;
        // Valid JSON by itself, but not an object.
        QTest::newRow("fragment") << "application/json" << true << QByteArray("3") << false;
        QTest::newRow("too long") << "application/json" << true << paddedVersionBody(65537) << false;
    }
    void usableReplyRules()
    {
        QFETCH(QString, type);
        QFETCH(bool, hasType);
        QFETCH(QByteArray, body);
        QFETCH(bool, usable);
        QCOMPARE(UpdateCheck::isUsableReply(hasType ? std::optional<QString>(type) : std::nullopt, body), usable);
    }

    // UpToDate carries the program's own version as written, not the server's. Unknown holds false
    // only for unreachable; a missing or invalid version on either side gives true, like an
    // unusable reply.
    void statuses_data()
    {
        QTest::addColumn<FetchOutcome>("fetched");
        QTest::addColumn<QString>("current"); // "-" for none
        QTest::addColumn<Status>("expected");
        using namespace UpdateCheck;
        QTest::newRow("newer") << FetchOutcome::found("2.0") << "1.9.3" << Status(UpdateAvailable{"2.0", "1.9.3"});
        QTest::newRow("equal with a missing group") << FetchOutcome::found("2.0") << "2.0.0" << Status(UpToDate{"2.0.0"});
        QTest::newRow("older on the server") << FetchOutcome::found("2.0") << "2.1" << Status(UpToDate{"2.1"});
        // As text "1.10" sorts before "1.9", but as numbers the second group is 10 against 9.
        QTest::newRow("by number, not by text") << FetchOutcome::found("1.10") << "1.9"
                                                << Status(UpdateAvailable{"1.10", "1.9"});
        QTest::newRow("own version missing") << FetchOutcome::found("2.0") << "-" << Status(Unknown{true});
        QTest::newRow("own version invalid") << FetchOutcome::found("2.0") << "2.0-dev" << Status(Unknown{true});
        QTest::newRow("found text invalid") << FetchOutcome::found("x") << "1.0" << Status(Unknown{true});
        QTest::newRow("unreachable") << FetchOutcome::unreachable() << "1.0" << Status(Unknown{false});
        QTest::newRow("unusable") << FetchOutcome::unusableReply() << "1.0" << Status(Unknown{true});
    }
    void statuses()
    {
        QFETCH(FetchOutcome, fetched);
        QFETCH(QString, current);
        QFETCH(Status, expected);
        const std::optional<QString> own = current == u"-" ? std::nullopt : std::optional<QString>(current);
        QVERIFY(UpdateCheck::status(fetched, own) == expected);
    }

    // Pins the full wording. The two Unknown rows share a title, and the flag picks the message:
    // false advises looking at the internet connection, true says that no answer came from the
    // distributor.
    void alertTexts_data()
    {
        QTest::addColumn<Status>("status");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        using namespace UpdateCheck;
        QTest::newRow("up to date")
            << Status(UpToDate{"2.0.0"}) << u"最新版をお使いです（v2.0.0）"_qs
            << u"お使いのオリスカは v2.0.0 で、これより新しいバージョンは出ていません。何もする必要はありません。"_qs;
        QTest::newRow("update available")
            << Status(UpdateAvailable{"2.0", "1.9.3"}) << u"新しいバージョンがあります（v2.0）"_qs
            << u"新しいバージョン v2.0 が出ています（お使いのものは v1.9.3 です）。\n\n"
               "下の「ダウンロードのページを開く」を押すと、ブラウザで配布ページが開きます。"
               "新しいオリスカをダウンロードして、いまお使いのものと同じ場所（インストールした場所）へ"
               "置き換えてください。\n\n変換したPDF・効果の履歴・辞書・設定はそのまま残ります。"_qs;
        QTest::newRow("not reachable")
            << Status(Unknown{false}) << u"確認できませんでした"_qs
            << u"いまは確かめられませんでした。インターネットに接続できているかご確認のうえ、もう一度お試しください。\n\n"
               "確かめられなかっただけで、オリスカの状態は何も変わっていません"
               "（この確認は、新しいバージョンが出ているかを見にいくだけのものです）。"_qs;
        QTest::newRow("no usable reply")
            << Status(Unknown{true}) << u"確認できませんでした"_qs
            << u"いまは確かめられませんでした（配布元からの答えを受け取れませんでした）。しばらくしてから、もう一度お試しください。\n\n"
               "確かめられなかっただけで、オリスカの状態は何も変わっていません"
               "（この確認は、新しいバージョンが出ているかを見にいくだけのものです）。"_qs;
    }
    void alertTexts()
    {
        QFETCH(Status, status);
        QFETCH(QString, title);
        QFETCH(QString, message);
        QCOMPARE(UpdateCheck::alertTitle(status), title);
        QCOMPARE(UpdateCheck::alertMessage(status), message);
    }

    void oneCheckAtATimeAndDoneBeforeTheAlert()
    {
        TestServer server;
        // Keeps the first check running until release(), so the calls in between certainly meet a
        // check in progress.
        server.mode = TestServer::Mode::hang;
        UpdateCheckAction action;
        action.makeClient = [&server] { return server.client(); };
        action.ownVersion = [] { return std::optional<QString>(QStringLiteral("1.9.3")); };
        std::optional<Status> shown;
        // Starts as true, so the test passes only if present() has run and has read isChecking as
        // already false.
        bool checkingWhileShown = true;
        action.present = [&](const Status& s) {
            shown = s;
            checkingWhileShown = action.isChecking.get();
        };
        QList<bool> seen;
        // Collects the changes only. The list expected below has a single true and a single false,
        // so the two refused calls must not touch the property.
        action.isChecking.subscribe(this, [&seen](bool v) { seen.append(v); });

        action.check();
        QVERIFY(action.isChecking.get());
        // Waits until the server holds the request; release() before that would find nothing to
        // answer.
        QTRY_COMPARE(server.requests.size(), 1);
        action.check(); // while the first is running: nothing
        action.check();
        // Gives an unwanted second connection time to show up before the count is read.
        QTest::qWait(100);
        QCOMPARE(server.connections, 1);
        QVERIFY(!shown);

        server.release(json(R"({"version":"2.0"})"));
        QTRY_VERIFY(shown.has_value());
        QVERIFY(*shown == Status(UpdateCheck::UpdateAvailable{"2.0", "1.9.3"}));
        QVERIFY(!checkingWhileShown);
        QCOMPARE(seen, (QList<bool>{true, false}));

        // A new check may start once the first has ended.
        server.mode = TestServer::Mode::answer;
        server.reply = json(R"({"version":"1.9.3"})");
        // Emptied so that the wait below sees the result of the second check and not the one left
        // from the first.
        shown.reset();
        action.check();
        QTRY_VERIFY(shown.has_value());
        QVERIFY(*shown == Status(UpdateCheck::UpToDate{"1.9.3"}));
        // One request from the first check and one from this one: the calls made in between were
        // dropped, not queued for later.
        QCOMPARE(server.requests.size(), 2);
    }
};

ORISCA_TEST_MAIN(UpdateCheckTest)
#include "tst_update_check.moc"
