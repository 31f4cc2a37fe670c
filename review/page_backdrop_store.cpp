/*
 * Opens the output PDF once on a worker pool, renders its pages there, and keeps finished pictures
 * in a cache that drops the least recently used. image() answers at once with a picture, a reason
 * or the marker 描いている; after the marker, pageReady tells that asking again will bring a settled
 * answer. Requests made during opening wait in waiting_ and are replayed by takeOpened(). Workers
 * get captured values and hand results back through watchers, so the store's members change on its
 * own thread.
 */
#include "review/page_backdrop_store.h"

#include "engine_bridge/engine_errors.h"
#include "foundation/file_work_pool.h"
#include "foundation/regular_file.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <QFile>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString missingText = QStringLiteral("出来上がったPDFが見つかりません。そのため、ここにページの絵を出せません。\n");
const QString missingWhy = QStringLiteral(
    "別のディスクへ移したときや、ほかのアプリに取り込んで元のファイルを消したとき、消したときに、こうなります。"
    "ディスクを取り外したときも同じです。");
const QString missingNote = QStringLiteral("\nファイルそのものは、移した先で開けば、ふつうに見られます。");
const QString cannotOpenText = QStringLiteral(
    "出来上がったPDFを開けませんでした。そのため、ここにページの絵を出せません。\n"
    "直らないときは、メニューの「ヘルプ」→「ご意見・不具合を送る…」からお知らせください。");

// A decimal number with at least one fractional digit (612 gives "612.0").
QString decimal(double value)
{
    QString text = QString::number(value, 'g', 15);
    // An exponent, "nan" or "inf" is left as it is, since ".0" behind it would make no number.
    if (!text.contains(u'.') && !text.contains(u'e') && !text.contains(u'n') && !text.contains(u'i'))
        text += QStringLiteral(".0");
    return text;
}

} // namespace

// ページ counts from 0 and is shown from 1. The two page counts enter only the text for a page that
// the PDF does not have.
QString 背景を出せない訳::説明(int ページ, int 記録のページ数) const
{
    const QString n = QString::number(ページ + 1);
    switch (種類) {
    case 種類::見つからない:
        return missingText + missingWhy + missingNote;
    case 種類::PDFを開けない:
        return cannotOpenText;
    case 種類::ページの大きさが取れない:
        return n + QStringLiteral("ページ目") + QStringLiteral("の絵を出せませんでした。ページの大きさが取れませんでした。");
    case 種類::読み取りの記録が無い:
        return n + QStringLiteral("ページ目") + QStringLiteral("の読み取りの記録がありません。");
    case 種類::そのページが無い:
        return n + QStringLiteral("ページ目") + QStringLiteral("の絵を出せませんでした。\n読み取った記録は ")
            + QString::number(記録のページ数) + QStringLiteral("ページぶんありますが、出来上がったPDFは ")
            + QString::number(出力PDFのページ数) + QStringLiteral("ページでした。");
    }
    return {};
}

PageBackdropStore::PageBackdropStore(QString u, QObject* parent) : QObject(parent), url(std::move(u)) {}

// Runs on a worker and touches no member of the store. The document for drawing and the media
// boxes come from two separate readers, and either may fail alone: without boxes the document is
// still returned, and image() then reports that the page size cannot be had.
PageBackdropStore::Opened PageBackdropStore::openFile(const QString& path)
{
    Opened out;
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        out.missing = true;
        return out;
    }
    out.pages = PdfPages::open(path);
    // The media boxes as the file states them (poppler gives the crop box,
    // turned by the page's rotation).
    const int fd = openRegularFile(path);
    if (fd < 0)
        return out;
    // qpdf reads objects on demand through the descriptor, so it must stay open until the QPDF
    // object is gone at the end of this block. Swallowing exceptions here lets the failing path
    // reach the close as well.
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processFile(QFile::encodeName(descriptorPath(fd)).constData());
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
        out.emptyDocument = pages.empty();
        for (QPDFPageObjectHelper& page : pages) {
            QSizeF size;
            try {
                // A box inherited from the page tree is found too. A page whose box is missing or
                // malformed still adds an invalid size, so that the index in mediaBoxes stays the
                // page number.
                QPDFObjectHandle box = page.getAttribute("/MediaBox", false);
                if (box.isRectangle()) {
                    const QPDFObjectHandle::Rectangle r = box.getArrayAsRectangle();
                    size = QSizeF(std::fabs(r.urx - r.llx), std::fabs(r.ury - r.lly));
                }
            } catch (...) {
            }
            out.mediaBoxes.push_back(size);
        }
    } catch (...) {
    }
    ::close(fd);
    return out;
}

// The order of the tests matters: settled answers first, then the opening, then checks that need
// the document. The cache is keyed by page alone, so a cached picture is returned whatever
// longSide says.
PageBackdropStore::結果 PageBackdropStore::image(int page, int longSide)
{
    if (const auto it = cache.constFind(page); it != cache.constEnd()) {
        recent_.removeOne(page);
        recent_.append(page);
        return *it;
    }
    // A page refused once keeps its reason, so it is not tried again and its diagnostic is not
    // repeated.
    if (const auto it = 出せなかった.constFind(page); it != 出せなかった.constEnd())
        return *it;
    if (!開こうとした) {
        開こうとした = true;
        opening_ = true;
        waiting_.insert(page, longSide);
        auto* watcher = new QFutureWatcher<Opened>(this);
        // Connected before setFuture(), so that a task that finishes at once cannot be missed.
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
            watcher->deleteLater();
            takeOpened(watcher->result());
        });
        watcher->setFuture(QtConcurrent::run(fileWorkPool(), [path = url] { return openFile(path); }));
        return 描いている{};
    }
    if (opening_) {
        // A second request for the same page replaces the first, so the latest longSide is used.
        waiting_.insert(page, longSide);
        return 描いている{};
    }
    if (見つからなかった)
        return 背景を出せない訳{背景を出せない訳::種類::見つからない};
    if (!doc || doc->pageCount() <= 0)
        return 背景を出せない訳{背景を出せない訳::種類::PDFを開けない};
    const QString n = QString::number(page + 1);
    if (page < 0 || page >= doc->pageCount()) {
        const 背景を出せない訳 reason{背景を出せない訳::種類::そのページが無い, doc->pageCount()};
        出せなかった.insert(page, reason);
        writeDiagnostic(QStringLiteral("認識結果: ") + n + QStringLiteral("ページ目が出力PDFに無い（出力PDFは ")
                        + QString::number(doc->pageCount()) + QStringLiteral("ページ）"));
        return reason;
    }
    // The range check above makes the cast valid for the page number. The list can still be
    // shorter than the document when qpdf failed; the default QSizeF has negative sides and falls
    // into the refusal below.
    const QSizeF media = size_t(page) < mediaBoxes_.size() ? mediaBoxes_[size_t(page)] : QSizeF();
    if (!(media.width() > 0) || !(media.height() > 0)) {
        const 背景を出せない訳 reason{背景を出せない訳::種類::ページの大きさが取れない};
        出せなかった.insert(page, reason);
        writeDiagnostic(QStringLiteral("認識結果: ") + n + QStringLiteral("ページ目の大きさが取れない（")
                        + decimal(media.width()) + u'x' + decimal(media.height()) + QStringLiteral("）"));
        return reason;
    }
    draw(page, longSide);
    return 描いている{};
}

void PageBackdropStore::takeOpened(Opened opened)
{
    // Must be cleared before the replay below, or image() would put every page back into waiting_.
    opening_ = false;
    if (opened.missing) {
        見つからなかった = true;
        writeDiagnostic(QStringLiteral("認識結果: 出来上がったPDFが、開こうとした場所に無い"));
    } else {
        doc = std::move(opened.pages);
        mediaBoxes_ = std::move(opened.mediaBoxes);
        // A PDF without pages opens, but shows nothing; only a file that
        // gives no document at all is worth a diagnostic.
        if (!doc && !opened.emptyDocument)
            writeDiagnostic(QStringLiteral("認識結果: 出来上がったPDFを開けない"));
    }
    // Emptied before the loop, so that a slot of pageReady which calls image() cannot change the
    // hash being walked.
    const QHash<int, int> waiting = std::exchange(waiting_, {});
    for (auto it = waiting.constBegin(); it != waiting.constEnd(); ++it) {
        // A page now being drawn gets its signal when the drawing ends; signalling here is for
        // pages that were settled at once, such as by a missing file.
        if (std::holds_alternative<描いている>(image(it.key(), it.value())))
            continue;
        Q_EMIT pageReady(it.key());
    }
}

// Needs an open document and a media box with positive sides; image() checks both before calling.
void PageBackdropStore::draw(int page, int longSide)
{
    // One drawing per page at a time: a further request is covered by the running one, and its
    // longSide is not used.
    if (drawing_.contains(page))
        return;
    drawing_.insert(page);
    const QSizeF media = mediaBoxes_[size_t(page)];
    // A 612 x 792 page with longSide 1584 gets scale 2 and the target 1224 x 1584.
    const double scale = double(longSide) / std::max(media.width(), media.height());
    const QSize target(qRound(media.width() * scale), qRound(media.height() * scale));
    auto* watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, page] {
        watcher->deleteLater();
        drawing_.remove(page);
        QImage picture = watcher->result();
        // Either outcome is stored before pageReady is emitted, so a slot that calls image() finds
        // the picture or the reason and starts no new drawing.
        if (picture.isNull()) {
            出せなかった.insert(page, 背景を出せない訳{背景を出せない訳::種類::PDFを開けない});
            writeDiagnostic(QStringLiteral("認識結果: ") + QString::number(page + 1)
                            + QStringLiteral("ページ目の絵を描けなかった"));
        } else {
            cache.insert(page, picture);
            // recent_ lists the cached pages from oldest to newest use. Removing the page first
            // keeps it from being listed twice, which would let an old entry evict a fresh
            // picture.
            recent_.removeOne(page);
            recent_.append(page);
            while (recent_.size() > keptPictures)
                cache.remove(recent_.takeFirst());
        }
        Q_EMIT pageReady(page);
    });
    watcher->setFuture(QtConcurrent::run(fileWorkPool(), [pages = doc, page, scale, target] {
        QImage picture = pages->render(page, scale);
        // The picture has the media box's shape, whatever crop or turn the
        // page carries.
        if (!picture.isNull() && picture.size() != target)
            picture = picture.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return picture;
    }));
}
