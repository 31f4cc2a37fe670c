// Loading a redaction review from the detection's candidates file, the
// counts and the page images. The edits are redaction_edits.cpp, the boxes
// file redaction_boxes.cpp.

#include "redaction/redaction_session.h"

#include "foundation/file_work_pool.h"
#include "foundation/regular_file.h"
#include "foundation/strict_json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtConcurrent>

#include <unistd.h>

#include <cmath>
#include <limits>

namespace {

using namespace StrictJson;

// A page number: a whole number that fits the page type.
int pageNumber(const QJsonValue& v)
{
    // The range is checked before the narrowing, so a number too big for int makes the file
    // undecodable instead of turning into another page.
    const qint64 n = integer(v);
    if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
        throw Undecodable{};
    return int(n);
}

QList<double> numbers(const QJsonValue& v)
{
    QList<double> list;
    for (const QJsonValue& e : array(v))
        list << number(e);
    return list;
}

// [x0, y0, x1, y1] with positive width and height as a rectangle.
std::optional<QRectF> boxRect(const QList<double>& b)
{
    // The negated comparisons also refuse NaN, and a box with its corners swapped is refused, not
    // turned round.
    if (b.size() != 4 || !(b[0] < b[2]) || !(b[1] < b[3]))
        return std::nullopt;
    return QRectF(b[0], b[1], b[2] - b[0], b[3] - b[1]);
}

// Decodes one page's candidates in file order. A missing or mistyped required field throws and so
// fails the whole load, while a box without area costs only its own candidate.
QList<RedactionCandidate> candidatesOf(const QJsonArray& list)
{
    QList<RedactionCandidate> kept;
    for (const QJsonValue& value : list) {
        const QJsonObject o = object(value);
        RedactionCandidate c;
        c.id = text(requiredValue(o, "id"));
        c.kind = text(requiredValue(o, "kind"));
        c.text = text(requiredValue(o, "text"));
        const std::optional<QRectF> rect = boxRect(numbers(requiredValue(o, "bbox")));
        if (const auto vertical = optionalValue(o, "vertical"))
            c.vertical = boolean(*vertical);
        // An unusable line box leaves `lineRect` empty and the candidate is still kept.
        if (const auto line = optionalValue(o, "line_bbox"))
            c.lineRect = boxRect(numbers(*line));
        // A bad box drops the candidate only, after the whole object was
        // decoded (a type error elsewhere in it still spoils the file).
        if (!rect)
            continue;
        c.rect = *rect;
        // Each candidate starts out adopted, so the user's work is to take out the ones that
        // should not be blacked out.
        c.adopted = true;
        kept << c;
    }
    return kept;
}

// Only the last extension goes, and a leading dot is not taken for one: "a.tar.gz" gives "a.tar",
// ".scan" stays ".scan".
QString stemOfName(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

} // namespace

QString RedactionCandidate::kindLabel() const
{
    return kindLabel(kind);
}

QString RedactionCandidate::kindLabel(const QString& kind)
{
    static const QHash<QString, QString> labels{
        {QStringLiteral("tel"), QStringLiteral("電話番号")},
        {QStringLiteral("email"), QStringLiteral("メールアドレス")},
        {QStringLiteral("zip"), QStringLiteral("郵便番号")},
        {QStringLiteral("num12"), QStringLiteral("12桁の番号（マイナンバー等）")},
        {QStringLiteral("name"), QStringLiteral("氏名")},
        {QStringLiteral("address"), QStringLiteral("住所")},
        {QStringLiteral("birthdate"), QStringLiteral("生年月日")},
    };
    // An unknown kind is shown as it stands in the file.
    return labels.value(kind, kind);
}

// `workDir` is built from `this->temp` and `this->input` because the parameters of the same names
// have been moved from by then. Both members must stay declared before `workDir` in the class, as
// members are initialised in declaration order.
RedactionSession::RedactionSession(QString input, QString temp, double dpi, QString srcSha256,
                                   QList<RedactionPage> pageList)
    : input(std::move(input))
    , temp(std::move(temp))
    , workDir(this->temp + QStringLiteral("/_work/") + stemOfName(this->input))
    , dpi(dpi)
    , srcSha256(std::move(srcSha256))
    , pages(std::move(pageList))
{
}

// Returns null when the file cannot be read, is not valid JSON or does not decode; no partly
// filled session comes out. The pages are collected in a local list first and handed over only
// once all of them have decoded.
std::shared_ptr<RedactionSession> RedactionSession::load(const QString& input, const QString& temp,
                                                         const QString& candidatesFile)
{
    // Regular files only: reading a FIFO would never end.
    const std::optional<QByteArray> bytes = readRegularFile(candidatesFile);
    if (!bytes)
        return nullptr;
    QJsonParseError parsed;
    const QJsonDocument doc = QJsonDocument::fromJson(*bytes, &parsed);
    if (parsed.error != QJsonParseError::NoError)
        return nullptr;
    try {
        const QJsonObject top = object(doc.isObject() ? QJsonValue(doc.object()) : QJsonValue());
        integer(requiredValue(top, "version"));
        const double dpi = number(requiredValue(top, "dpi"));
        const QString sha = text(requiredValue(top, "src_sha256"));
        QList<RedactionPage> pages;
        for (const QJsonValue& value : array(requiredValue(top, "pages"))) {
            const QJsonObject o = object(value);
            RedactionPage page;
            page.page = pageNumber(requiredValue(o, "page"));
            page.imageSize = QSizeF(number(requiredValue(o, "img_width")), number(requiredValue(o, "img_height")));
            page.candidates = candidatesOf(array(requiredValue(o, "candidates")));
            pages << page;
        }
        // Cleaning drops a trailing slash, so "/tmp/x/" and "report.pdf" give the work folder
        // "/tmp/x/_work/report", with page 3 at "img/page3.png" below it.
        const QString cleanTemp = QDir::cleanPath(temp);
        return std::shared_ptr<RedactionSession>(new RedactionSession(input, cleanTemp, dpi, sha, std::move(pages)));
    } catch (const Undecodable&) {
        return nullptr;
    }
}

int RedactionSession::candidateCount() const
{
    int n = 0;
    for (const RedactionPage& page : pages.get())
        n += int(page.candidates.size());
    return n;
}

// Counts candidates only; boxes drawn by hand are not included, though boxesToWrite writes them as
// well.
int RedactionSession::adoptedCount() const
{
    int n = 0;
    for (const RedactionPage& page : pages.get())
        for (const RedactionCandidate& c : page.candidates)
            n += c.adopted ? 1 : 0;
    return n;
}

// Page numbers come from the file and need not match positions in the list, so they are searched
// for. If a number occurs twice, the first entry wins.
std::optional<int> RedactionSession::pageIndexOf(int page) const
{
    for (int i = 0; i < pages->size(); ++i)
        if (pages->at(i).page == page)
            return i;
    return std::nullopt;
}

// --- Page images -------------------------------------------------------------------------

QString RedactionSession::pageImagePath(int page) const
{
    // Only the integer page number goes into the path.
    return workDir + QStringLiteral("/img/page") + QString::number(page) + QStringLiteral(".png");
}

// Runs on a pool thread and uses nothing of the session but the path it is given. Any failure
// gives a null image.
QImage RedactionSession::readPageImage(const QString& path)
{
    const int fd = openRegularFile(path, false);
    if (fd < 0)
        return {};
    QFile file;
    // Once the open succeeds, the QFile owns the descriptor and closes it; until then it has to be
    // closed by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {};
    }
    QImageReader reader(&file);
    return reader.read();
}

// Looking here does not count as a use: the page keeps its place in the eviction order, unlike in
// requestPageImage.
std::optional<QImage> RedactionSession::cachedPageImage(int page) const
{
    const auto found = imageCache_.constFind(page);
    if (found == imageCache_.constEnd())
        return std::nullopt;
    return *found;
}

// `imageOrder_` holds each cached page once, least recently used first. The bytes are summed
// afresh, so replacing a page's image does not count it twice.
void RedactionSession::storeImage(int page, const QImage& image)
{
    imageCache_.insert(page, image);
    imageOrder_.removeAll(page);
    imageOrder_.append(page);
    qint64 bytes = 0;
    for (const QImage& i : std::as_const(imageCache_))
        bytes += i.sizeInBytes();
    // The newest image stays even if it alone exceeds the budget. With a budget of 100 MB and
    // images of 40 MB, the third makes 120 and the oldest goes, leaving 80.
    while (bytes > imageBudget_ && imageOrder_.size() > 1) {
        const int oldest = imageOrder_.takeFirst();
        bytes -= imageCache_.take(oldest).sizeInBytes();
    }
}

// A cached image is passed to `done` before this returns; otherwise `done` runs later, once the
// file has been read. Callers must be ready for both orders.
void RedactionSession::requestPageImage(int page, QObject* context, std::function<void(const QImage&)> done)
{
    if (const auto found = imageCache_.constFind(page); found != imageCache_.constEnd()) {
        imageOrder_.removeAll(page);
        imageOrder_.append(page);
        done(*found);
        return;
    }
    // Asked before the next line, whose operator[] creates the entry. Later requests for a page
    // being read just join its waiters, so the file is read once for all of them.
    const bool reading = imageWaiters_.contains(page);
    imageWaiters_[page].append(Waiter{QPointer<QObject>(context), std::move(done)});
    if (reading)
        return;
    const QString path = pageImagePath(page);
    // With `this` as context the continuation runs on the session's own thread, so the cache and
    // the waiters need no lock. It does not run if the session is gone.
    QtConcurrent::run(fileWorkPool(), [path] { return readPageImage(path); })
        .then(this, [this, page](const QImage& image) {
            // A failed read is not cached, so the next request tries the file again; the present
            // waiters still get the null image.
            if (!image.isNull())
                storeImage(page, image);
            // The waiters are taken out before any is called, so a callback that asks for the page
            // again does not change the list being walked. Those whose context has been destroyed
            // are passed over.
            const QList<Waiter> waiters = imageWaiters_.take(page);
            for (const Waiter& w : waiters)
                if (w.context)
                    w.done(image);
        });
}
