/*
 * Provides the helpers that take a run from an input path to page images: naming outputs, opening
 * and checking the PDF, choosing a resolution and rendering. openInputPdf() sets the render hints
 * on the document, so pages should be drawn from the one it returns. budgetDpi() and renderPage()
 * both take their sizes from pageImageSize(), so the size tested against the budget is the size
 * drawn. No state is kept between calls.
 */
#include "engine_common.h"

#include <poppler-qt6.h>

#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QTextBoundaryFinder>

#include <cmath>
#include <unistd.h>
#include <sched.h>

#include <algorithm>
#include <thread>

namespace EngineCommon {

// The folder part goes first, so a dot in a folder's name is not taken for an extension. A name
// whose only dot is its first character, such as ".pdf", has an empty stem.
QString stemOf(const QString& path)
{
    QString name = path;
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    if (slash >= 0)
        name = name.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : (dot == 0 ? QString() : name);
}

QString outputKey(const QString& stem, const QString& outdir, const QString& suffix)
{
    // The limit counts bytes, not characters. pathconf() returns -1 on failure or when there is no
    // limit, and 255 is used then.
    long limit = ::pathconf(QFile::encodeName(outdir).constData(), _PC_NAME_MAX);
    if (limit <= 0)
        limit = 255;
    // The longest ending takes 14 bytes in UTF-8, so a limit of 255 without a suffix leaves 241,
    // enough for 80 kanji of three bytes.
    const qsizetype room = qsizetype(limit) - QStringLiteral("_墨消し.pdf").toUtf8().size() - suffix.toUtf8().size();
    if (stem.toUtf8().size() <= room)
        return stem + suffix;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, stem);
    qsizetype cut = 0;
    // toNextBoundary() returns -1 past the end, which stops the loop. If not even the first
    // character fits, the key is the suffix alone.
    for (qsizetype at = graphemes.toNextBoundary(); at > 0; at = graphemes.toNextBoundary()) {
        if (QStringView(stem).left(at).toUtf8().size() > room)
            break;
        cut = at;
    }
    return stem.left(cut) + suffix;
}

// `reason` must not be null; it is written on failure and left alone on success. The tests run
// from the file itself to its contents, so the first one that fails gives the most specific
// reason.
std::unique_ptr<Poppler::Document> openInputPdf(const QString& path, QString* reason)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        *reason = QStringLiteral("入力ファイルがありません: ") + path;
        return nullptr;
    }
    if (!info.isFile()) {
        *reason = QStringLiteral("入力はファイルではありません: ") + path;
        return nullptr;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *reason = QStringLiteral("入力ファイルを読み込めません: ") + path;
        return nullptr;
    }
    const QByteArray head = file.read(1024);
    file.close();
    // The marker may stand anywhere in the first 1024 bytes, so a file with some bytes before its
    // header is accepted.
    if (!head.contains("%PDF-")) {
        *reason = QStringLiteral("入力はPDFではありません: ") + path;
        return nullptr;
    }
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(path);
    if (!doc) {
        *reason = QStringLiteral("PDFを開けません（壊れている可能性があります）: ") + path;
        return nullptr;
    }
    // A document that needs a password still loads, so it has to be asked separately, and before
    // its pages are counted.
    if (doc->isLocked()) {
        *reason = QStringLiteral("このPDFには鍵が掛かっています（パスワードが必要です）: ") + path;
        return nullptr;
    }
    if (doc->numPages() <= 0) {
        *reason = QStringLiteral("PDFにページがありません: ") + path;
        return nullptr;
    }
    doc->setRenderHint(Poppler::Document::Antialiasing, true);
    doc->setRenderHint(Poppler::Document::TextAntialiasing, true);
    return doc;
}

QSize pageImageSize(const Poppler::Page& page, int dpi)
{
    const QSizeF points = page.pageSizeF();
    return QSize(int(std::lround(points.width() * dpi / 72.0)), int(std::lround(points.height() * dpi / 72.0)));
}

int budgetDpi(const Poppler::Page& page)
{
    const QSize full = pageImageSize(page, renderDpi);
    // Computed as double, since the product of two large sides could overflow an int.
    const double pixels = double(full.width()) * double(full.height());
    if (pixels <= double(maxPagePixels))
        return renderDpi;
    // Pixels grow with the square of the resolution, hence the root. A page of 2400 by 2400 points
    // has 100 million pixels at 300 dpi, so the factor is 0.5 and the result 150 dpi.
    int dpi = int(std::floor(renderDpi * std::sqrt(double(maxPagePixels) / pixels)));
    // Rounding each side to whole pixels can push the image just over the budget again, so the
    // value is stepped down until it fits.
    while (dpi > 1) {
        const QSize size = pageImageSize(page, dpi);
        if (double(size.width()) * double(size.height()) <= double(maxPagePixels))
            break;
        --dpi;
    }
    return std::max(1, dpi);
}

QImage renderPage(const Poppler::Page& page, int dpi)
{
    const QSize size = pageImageSize(page, dpi);
    if (size.isEmpty())
        return {};
    QImage image = page.renderToImage(dpi, dpi, 0, 0, size.width(), size.height());
    if (image.isNull())
        return {};
    // Callers rely on the exact size and format. A differing image is painted on white, which
    // fills any missing edge and cuts off any excess.
    if (image.size() != size || image.format() != QImage::Format_RGB32) {
        QImage canvas(size, QImage::Format_RGB32);
        canvas.fill(Qt::white);
        QPainter painter(&canvas);
        painter.drawImage(0, 0, image);
        painter.end();
        image = canvas;
    }
    return image;
}

int usableCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // Process id 0 means the caller itself. If the call fails, the hardware count is used, which
    // may be 0 when unknown; hence the minimum of 1.
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return std::max(1, int(std::thread::hardware_concurrency()));
}

QString joinPath(const QString& dir, const QString& name)
{
    if (dir.endsWith(QLatin1Char('/')))
        return dir + name;
    return dir + QLatin1Char('/') + name;
}

} // namespace EngineCommon
