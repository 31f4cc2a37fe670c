/*
 * Speaks HTTP to the Ollama service on the loopback address and turns its replies into an Answer
 * or one of the summariser's error kinds. Both unavailability() and respond() fix one deadline
 * with after() and pass it to request(), which connects, sends and reads until the service closes;
 * each wait in between goes through await(). ConnectionFailed stays inside this code:
 * unavailability() reports it as a reason and respond() turns it into a GenerationError, while a
 * TimeOut during respond() reaches the caller unchanged. unavailableDetail_ is written just when
 * unavailability() finds a problem, and answeredBy_ changes only after a fully decoded answer.
 */
#include "ollama_model.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Brevlo {

namespace {

// Context the model is asked to keep: a cut of 6000 characters of Japanese
// text with the instructions and the schema fits; a longer prompt is cut by
// the service, which counts as the context overflowing.
constexpr int contextTokens = 8192;
// Covers the whole model list request, from connecting to the last byte, so a service that accepts
// the connection and then stays silent cannot hold up the start for longer.
constexpr double availabilitySeconds = 5;

// The connection could not be made, broke off, or carried something that is not a usable HTTP
// answer. Kept apart from TimeOut because respond() treats the two differently.
struct ConnectionFailed : std::runtime_error {
    ConnectionFailed() : std::runtime_error("ConnectionFailed") {}
};

using Deadline = std::chrono::steady_clock::time_point;

// Never negative, since poll() would take that as waiting without limit. Less than one millisecond
// rounds down to 0, which await() counts as expired. The cap of 1 << 30 keeps the value within an
// int.
int millisecondsLeft(Deadline deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() <= 0 ? 0 : int(std::min<long long>(left.count(), 1 << 30));
}

// Waits for `events` on the socket; TimeOut when the deadline passes first.
void await(int fd, short events, Deadline deadline)
{
    // The time left is worked out afresh each round, so repeated signals (EINTR) cannot stretch
    // the deadline.
    for (;;) {
        pollfd p { fd, events, 0 };
        const int left = millisecondsLeft(deadline);
        if (left == 0)
            throw TimeOut();
        const int ready = ::poll(&p, 1, left);
        // Also true when poll() reports an error or a hang-up; the socket call that follows then
        // brings out the actual failure.
        if (ready > 0)
            return;
        if (ready < 0 && errno != EINTR)
            throw ConnectionFailed();
    }
}

struct Reply {
    int status = 0;
    QByteArray body;
};

// Removes the chunk framing from a body. For "4\r\nabcd\r\n0\r\n\r\n" the first line ends at 1 and
// gives size 4, the data starts at 3, and the next size line is at 1 + 2 + 4 + 2 = 9; its size 0
// ends the body with "abcd". Without that last chunk no further line is found, and the answer
// counts as broken off.
QByteArray dechunked(const QByteArray& body)
{
    QByteArray out;
    qsizetype at = 0;
    for (;;) {
        const qsizetype lineEnd = body.indexOf("\r\n", at);
        if (lineEnd < 0)
            throw ConnectionFailed();
        bool ok = false;
        // The size is hexadecimal, and an extension after ";" is dropped: "1a;x" means 26 bytes.
        const qsizetype size = body.mid(at, lineEnd - at).split(';').first().trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0 || lineEnd + 2 + size > body.size())
            throw ConnectionFailed();
        if (size == 0)
            return out;
        out += body.mid(lineEnd + 2, size);
        at = lineEnd + 2 + size + 2;
    }
}

// One HTTP/1.1 request to 127.0.0.1:port, answered in full before the
// deadline. ConnectionFailed when nothing listens or the answer breaks off.
Reply request(quint16 port, const QByteArray& method, const QByteArray& path, const QByteArray& body, Deadline deadline)
{
    // Non-blocking, so that connect, send and recv return at once and the waiting is left to
    // await(), which knows the deadline.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        throw ConnectionFailed();
    // Closes the socket on each way out of the function, including the exceptions thrown further
    // down.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer { fd };

    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EINPROGRESS)
            throw ConnectionFailed();
        // A pending connect makes the socket writable whether it succeeded or was refused;
        // SO_ERROR tells which.
        await(fd, POLLOUT, deadline);
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
            throw ConnectionFailed();
    }

    // "Connection: close" matters: the read loop below takes the end of the stream as the end of
    // the answer, and a connection kept open would run into the deadline.
    QByteArray message = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
        + "\r\nConnection: close\r\nAccept: application/json\r\n";
    // A null body, as the GET passes, sends no content headers. An empty body that is not null
    // would still send a Content-Length of 0.
    if (!body.isNull())
        message += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    message += "\r\n" + body;
    qsizetype sent = 0;
    while (sent < message.size()) {
        await(fd, POLLOUT, deadline);
        // May accept just part of the message, so the loop goes on from `sent`. MSG_NOSIGNAL turns
        // a connection closed by the other side into an error code; otherwise SIGPIPE would end
        // the process.
        const ssize_t n = ::send(fd, message.constData() + sent, size_t(message.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            throw ConnectionFailed();
        if (n > 0)
            sent += n;
    }

    QByteArray answer;
    char buffer[65536];
    for (;;) {
        await(fd, POLLIN, deadline);
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            throw ConnectionFailed();
        }
        answer.append(buffer, n);
        // Limits the memory one answer can take to about 64 MiB, headers included.
        if (answer.size() > 64 * 1024 * 1024)
            throw ConnectionFailed();
    }

    const qsizetype headerEnd = answer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        throw ConnectionFailed();
    // Splitting at "\n" leaves a "\r" on each line, which trimmed() removes. "HTTP/1.1 200 OK"
    // then gives "200" as field 1; a missing field reads as empty and fails the number check.
    const QList<QByteArray> headerLines = answer.left(headerEnd).split('\n');
    const QList<QByteArray> statusLine = headerLines.first().trimmed().split(' ');
    Reply reply;
    bool ok = false;
    reply.status = statusLine.value(1).toInt(&ok);
    if (!ok || !statusLine.value(0).startsWith("HTTP/1."))
        throw ConnectionFailed();
    reply.body = answer.mid(headerEnd + 4);
    // Header names are compared in lower case because HTTP ignores their case.
    for (const QByteArray& line : headerLines.mid(1)) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == "transfer-encoding"
            && line.mid(colon + 1).toLower().contains("chunked"))
            reply.body = dechunked(reply.body);
    }
    return reply;
}

// A negative time becomes 0, so the first await() throws TimeOut. The upper bound of 1e6 seconds,
// about 11 days, keeps the conversion to clock ticks from overflowing.
Deadline after(double seconds)
{
    const double bounded = std::clamp(seconds, 0.0, 1e6);
    return std::chrono::steady_clock::now()
        + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(bounded));
}

// Empty when the body is not JSON or has no "error" string, so an empty result means that no error
// was stated.
QString errorTextOf(const QByteArray& body)
{
    return QJsonDocument::fromJson(body).object().value(QStringLiteral("error")).toString();
}

// All or nothing: one item that is not a string rejects the whole array. An empty array is valid
// and gives an empty list.
std::optional<QStringList> stringArray(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    QStringList strings;
    for (const QJsonValue& item : value.toArray()) {
        if (!item.isString())
            return std::nullopt;
        strings.append(item.toString());
    }
    return strings;
}

} // namespace

OllamaModel::OllamaModel(QString model, quint16 port) : model_(model), answeredBy_(model), port_(port) {}

// Takes just the port from OLLAMA_HOST, since request() always connects to 127.0.0.1.
// "localhost:8000" gives 8000; another host, another scheme or an unusable port gives the standard
// one.
quint16 OllamaModel::portFromEnvironment()
{
    constexpr quint16 standard = 11434;
    QString host = qEnvironmentVariable("OLLAMA_HOST").trimmed();
    if (host.isEmpty())
        return standard;
    // Without a scheme, QUrl would read "localhost:8000" as scheme "localhost".
    if (!host.contains(QLatin1String("://")))
        host.prepend(QLatin1String("http://"));
    const QUrl url(host);
    if (!url.isValid() || url.scheme() != QLatin1String("http"))
        return standard;
    if (url.host() != QLatin1String("127.0.0.1") && url.host() != QLatin1String("localhost"))
        return standard;
    const int port = url.port(standard);
    return port > 0 && port <= 65535 ? quint16(port) : standard;
}

std::optional<Unavailability> OllamaModel::unavailability()
{
    const QString service =
        QStringLiteral("このパソコンのモデルサービス（Ollama、127.0.0.1:%1）").arg(port_);
    Reply reply;
    // Running out of time and failing to connect mean the same here: the service does not answer.
    try {
        reply = request(port_, "GET", "/api/tags", QByteArray(), after(availabilitySeconds));
    } catch (...) {
        unavailableDetail_ = service + QStringLiteral("が応答しない（モデル「") + model_ + QStringLiteral("」を使う予定でした）");
        return Unavailability::other;
    }
    if (reply.status != 200) {
        unavailableDetail_ = service + QStringLiteral("がモデルの一覧を返さない（モデル「") + model_ + QStringLiteral("」を使う予定でした）");
        return Unavailability::other;
    }
    const QJsonArray models = QJsonDocument::fromJson(reply.body).object().value(QStringLiteral("models")).toArray();
    // "name" and "model" both carry the tag; a name without one means ":latest".
    const QString wanted = model_.contains(QLatin1Char(':')) ? model_ : model_ + QStringLiteral(":latest");
    // With model_ set to "m", an entry must be called "m:latest"; "m:small" does not match.
    for (const QJsonValue& entry : models) {
        const QJsonObject object = entry.toObject();
        for (const char* key : { "name", "model" })
            if (object.value(QLatin1String(key)).toString() == wanted)
                return std::nullopt;
    }
    unavailableDetail_ = service + QStringLiteral("にモデル「") + model_ + QStringLiteral("」が入っていない");
    return Unavailability::modelNotReady;
}

Answer OllamaModel::respond(const QString& instructions, const QString& prompt, const QByteArray& schema,
                            double seconds)
{
    const QJsonObject format = QJsonDocument::fromJson(schema).object();
    // The schema goes out twice, as the format that constrains the output and as text after the
    // prompt. Streaming is off because the reply is parsed below as one JSON document.
    const QJsonObject body {
        { QStringLiteral("model"), model_ },
        { QStringLiteral("messages"),
          QJsonArray {
              QJsonObject { { QStringLiteral("role"), QStringLiteral("system") },
                            { QStringLiteral("content"), instructions } },
              QJsonObject { { QStringLiteral("role"), QStringLiteral("user") },
                            { QStringLiteral("content"), prompt + QStringLiteral("\n\n") + QString::fromUtf8(schema) } },
          } },
        { QStringLiteral("format"), format },
        { QStringLiteral("stream"), false },
        // Greedy: always the likeliest next token.
        { QStringLiteral("options"),
          QJsonObject { { QStringLiteral("temperature"), 0 }, { QStringLiteral("top_k"), 1 },
                        { QStringLiteral("num_ctx"), contextTokens } } },
    };
    Reply reply;
    try {
        reply = request(port_, "POST", "/api/chat", QJsonDocument(body).toJson(QJsonDocument::Compact), after(seconds));
    } catch (const ConnectionFailed&) {
        throw GenerationError(GenerationErrorCase::other);
    }

    // Read before the switch because status 400 needs the text: it counts as an overflowing
    // context if the text mentions "context", otherwise as a rejected schema. 413 is an overflow
    // whatever the text says.
    const QString error = errorTextOf(reply.body);
    switch (reply.status) {
    case 200: break;
    case 404: throw GenerationError(GenerationErrorCase::assetsUnavailable);
    case 429: throw GenerationError(GenerationErrorCase::rateLimited);
    case 503: throw GenerationError(GenerationErrorCase::concurrentRequests);
    case 400:
    case 413:
        if (reply.status == 413 || error.contains(QLatin1String("context"), Qt::CaseInsensitive))
            throw GenerationError(GenerationErrorCase::exceededContextWindowSize);
        throw GenerationError(GenerationErrorCase::unsupportedGuide);
    default: throw GenerationError(GenerationErrorCase::other);
    }

    const QJsonObject answer = QJsonDocument::fromJson(reply.body).object();
    // An error text fails the request even with status 200.
    if (!error.isEmpty())
        throw GenerationError(GenerationErrorCase::other);
    // The service cuts a prompt longer than its context, and stops an answer
    // that fills the context: both mean the text was too long.
    if (answer.value(QStringLiteral("done_reason")).toString() == QLatin1String("length")
        || answer.value(QStringLiteral("prompt_eval_count")).toInteger() >= contextTokens)
        throw GenerationError(GenerationErrorCase::exceededContextWindowSize);
    // The message content is itself JSON in a string, hence the second parse. Broken JSON gives an
    // empty object, so both fields are missing and the result is decodingFailure.
    const QString content = answer.value(QStringLiteral("message")).toObject().value(QStringLiteral("content")).toString();
    const QJsonObject fields = QJsonDocument::fromJson(content.toUtf8()).object();
    const auto summary = stringArray(fields.value(QStringLiteral("要約")));
    const auto tags = stringArray(fields.value(QStringLiteral("タグ")));
    if (!summary || !tags)
        throw GenerationError(GenerationErrorCase::decodingFailure);
    const QString by = answer.value(QStringLiteral("model")).toString();
    // A reply that names no model leaves the earlier name in place.
    if (!by.isEmpty())
        answeredBy_ = by;
    return Answer { *summary, *tags };
}

} // namespace Brevlo
