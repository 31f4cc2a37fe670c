/*
 * Decides whether a PDF's own text can be used or the document needs OCR. probe() opens the file
 * once and stamps it, then probeOpened() checks in turn that Poppler loads it, that it is not
 * locked, that no page holds a fine image and that the character counts look sound; the first bad
 * answer settles the verdict. probeInBackground() runs this on the pool and races it against a
 * timer on the application's thread, with one atomic deciding which side fills the promise. The
 * time limit and the hook are process-wide.
 */
#include "engine_bridge/text_layer_probe.h"

#include "foundation/file_work_pool.h"
#include "foundation/regular_file.h"

#include <QCoreApplication>
#include <QFile>
#include <QMutex>
#include <QPromise>
#include <QStringView>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/qtconcurrenttask.h>

#include <poppler-qt6.h>
#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4 // qpdf: std::shared_ptr only
#endif
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace TextLayerProbe {

namespace {

const QString unreadableReason = QStringLiteral("このPDFを読めませんでした（念のため読み取ります）");
const QString lockedReason = QStringLiteral("このPDFには鍵が掛かっています");

constexpr double fineImageDpi = 120.0;

std::atomic<int> chosenTimeLimitMs{0};
// Guards `beforeOpen`, which pool threads copy while another thread may be replacing it.
QMutex hookMutex;
std::function<void(const QString&)> beforeOpen;

// One page's search for images, shared by the loop over its XObjects.
struct ImageScan {
    double best = 0;
    double pageWidthInch = 0.01;
};

bool isWhiteSpaceOrLineEnd(char32_t c)
{
    // Tab to carriage return and U+0085 are control characters by category, so the switch below
    // would not catch them.
    if ((c >= 0x09 && c <= 0x0D) || c == 0x85)
        return true;
    switch (QChar::category(c)) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

// The width of a page in inches: the media box (inherited from the page
// tree where the page has none), its height when the page is turned by a
// quarter, never below 0.01.
double pageWidthInch(QPDFPageObjectHelper& page)
{
    double width = 0;
    QPDFObjectHandle box = page.getAttribute("/MediaBox", false);
    if (box.isRectangle()) {
        const QPDFObjectHandle::Rectangle r = box.getArrayAsRectangle();
        long long rotation = 0;
        QPDFObjectHandle rotate = page.getAttribute("/Rotate", false);
        if (rotate.isInteger())
            rotation = rotate.getIntValue();
        // The remainder copes with negative angles and more than a full turn: 450 gives 90 and -90
        // stays -90, both quarter turns, while 180 gives 0.
        const bool quarterTurn = rotation % 180 == 90 || rotation % 180 == -90;
        width = std::fabs(quarterTurn ? r.ury - r.lly : r.urx - r.llx);
    }
    // A point is 1/72 inch, so 595 points make about 8.26 inches. The floor keeps bestImageDpi
    // from dividing by zero; a page without a usable box gets 0.01 as well, where an image 2
    // pixels wide already reckons as 200 dpi.
    return std::max(width / 72.0, 0.01);
}

// The best image resolution among the page's own XObjects. Resources
// inherited from the page tree and images inside form XObjects are not
// looked at; image data is never decoded.
double bestImageDpi(QPDFPageObjectHelper& page)
{
    ImageScan scan;
    scan.pageWidthInch = pageWidthInch(page);
    QPDFObjectHandle resources = page.getObjectHandle().getKey("/Resources");
    if (!resources.isDictionary())
        return 0;
    QPDFObjectHandle xobjects = resources.getKey("/XObject");
    if (!xobjects.isDictionary())
        return 0;
    for (auto item : xobjects.ditems()) {
        QPDFObjectHandle value = item.second;
        if (!value.isStream())
            continue;
        QPDFObjectHandle dict = value.getDict();
        QPDFObjectHandle subtype = dict.getKey("/Subtype");
        QPDFObjectHandle width = dict.getKey("/Width");
        if (!subtype.isName() || subtype.getName() != "/Image" || !width.isInteger())
            continue;
        // Reckoned as if the image filled the page's width, wherever it is drawn: 1654 pixels on a
        // page 595 points wide give about 200 dpi, and 992 pixels just reach 120.
        scan.best = std::max(scan.best, double(width.getIntValue()) / scan.pageWidthInch);
    }
    return scan.best;
}

} // namespace

void countCharacters(const QString& text, CharacterCounts& counts)
{
    // Going through UCS-4 counts a surrogate pair as one character. A kanji outside the two ranges
    // below still counts in `nonSpace`, but not as kanji.
    for (const char32_t c : QStringView(text).toUcs4()) {
        if (isWhiteSpaceOrLineEnd(c))
            continue;
        ++counts.nonSpace;
        if ((c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF))
            ++counts.kanji;
        else if ((c >= 0x3040 && c <= 0x30FF) || (c >= 0xFF66 && c <= 0xFF9D))
            ++counts.kana;
    }
}

Verdict verdictFromCounts(const CharacterCounts& counts, int pageCount)
{
    // An average of 20 characters a page is the least accepted: with 3 pages, 59 characters need
    // OCR and 60 go on to the next rule.
    if (counts.nonSpace < 20 * qint64(pageCount))
        return Verdict::needsOCR(QStringLiteral("もともとの文字がほとんど入っていません（%1頁・%2字）")
                                     .arg(pageCount)
                                     .arg(counts.nonSpace));
    const qint64 japanese = counts.kanji + counts.kana;
    // Applies only to text that is Japanese to a fair degree. Of 1000 characters with 300 kanji
    // and kana together, 40 kanji are below the 15% mark of 45 and give a broken layer (shown as
    // 13%), while 60 kanji pass. The minimum of 50 also keeps the division below from having a
    // zero divisor.
    if (japanese >= 50 && 0.2 * double(counts.nonSpace) <= double(japanese)
        && 0.15 * double(japanese) > double(counts.kanji)) {
        const long long percent = std::llround(double(counts.kanji) * 100.0 / double(japanese));
        return Verdict::needsOCR(QStringLiteral("もともと入っている文字が壊れています（漢字が%1%）").arg(percent));
    }
    return Verdict::digital(
        QStringLiteral("もともと文字が入っています（%1頁・%2字）").arg(pageCount).arg(counts.nonSpace));
}

// A result of 0 settles nothing by itself: probeOpened then goes on to judge the document by its
// characters.
int firstFineImagePage(const QString& path)
{
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processFile(QFile::encodeName(path).constData());
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
        for (std::size_t i = 0; i < pages.size(); ++i) {
            try {
                if (bestImageDpi(pages[i]) >= fineImageDpi)
                    return int(i) + 1;
            } catch (...) {
                // A damaged page dictionary holds no image we can judge.
            }
        }
    } catch (...) {
        // Not parseable as a whole: no image scan.
    }
    return 0;
}

namespace {

Verdict probeOpened(const QString& opened);

// Used for both open files and paths, so stamps from probe() and stampOf() can be compared.
// Seconds and nanoseconds join into one number: 2 s and 5 ns become 2000000005.
FileStamp stampFrom(const struct stat& st)
{
    return FileStamp{quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size),
                     qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

} // namespace

Verdict probe(const QString& path)
{
    std::function<void(const QString&)> hook;
    {
        // Copied under the lock and called outside it, so that a slow hook holds up neither other
        // probes nor setBeforeOpen.
        QMutexLocker lock(&hookMutex);
        hook = beforeOpen;
    }
    if (hook)
        hook(path);
    const int fd = openRegularFile(path);
    if (fd < 0)
        return Verdict::needsOCR(unreadableReason);
    // Closes the descriptor on every way out, once probeOpened has finished reading through it.
    const struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    std::optional<FileStamp> stamp;
    // Taken from the open descriptor, so the stamp fits the file being read even if `path` is
    // replaced meanwhile. When fstat fails, the verdict simply carries no stamp.
    if (::fstat(fd, &st) == 0)
        stamp = stampFrom(st);
    // Poppler and qpdf each open a file by name, so they get the descriptor's path instead of
    // `path`.
    Verdict verdict = probeOpened(descriptorPath(fd));
    verdict.stamp = stamp;
    return verdict;
}

std::optional<FileStamp> stampOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return stampFrom(st);
}

namespace {

Verdict probeOpened(const QString& opened)
{
    try {
        std::unique_ptr<Poppler::Document> document = Poppler::Document::load(opened);
        if (!document)
            return Verdict::needsOCR(unreadableReason);
        if (document->isLocked())
            return Verdict::needsOCR(lockedReason);
        const int pageCount = document->numPages();
        if (pageCount <= 0)
            return Verdict::needsOCR(unreadableReason);

        // Comes before the text is counted: one page with a fine image sends the document to OCR
        // however much text it carries.
        if (const int page = firstFineImagePage(opened); page > 0)
            return Verdict::needsOCR(QStringLiteral("紙を撮った画像が入っています（%1頁目）").arg(page));

        CharacterCounts counts;
        for (int i = 0; i < pageCount; ++i) {
            std::unique_ptr<Poppler::Page> page = document->page(i);
            // A page that cannot be loaded adds no characters but still counts in `pageCount`, and
            // so raises the number of characters required.
            if (page)
                countCharacters(page->text(QRectF()), counts);
        }
        return verdictFromCounts(counts, pageCount);
    } catch (...) {
        return Verdict::needsOCR(unreadableReason);
    }
}

} // namespace

QFuture<Verdict> probeInBackground(const QString& path, int priority)
{
    // Who answers first: the probe, or the clock.
    enum State { waiting, answered, timedOut };
    struct Race {
        QPromise<Verdict> promise;
        std::atomic<int> state{waiting};
    };
    // The task and the clock both hold the race, so the one that finishes last still finds it
    // alive.
    auto race = std::make_shared<Race>();
    race->promise.start();
    QFuture<Verdict> answer = race->promise.future();

    QThreadPool* pool = fileWorkPool();
    // The clock starts when the probe does, not while it waits in line.
    const auto startClock = [race, pool] {
        const int chosen = chosenTimeLimitMs.load();
        QTimer::singleShot(chosen > 0 ? chosen : probeTimeLimitMs, QCoreApplication::instance(), [race, pool] {
            // The exchange succeeds for one side only, so the promise is filled and finished once;
            // a clock that comes second does nothing.
            int expected = waiting;
            if (!race->state.compare_exchange_strong(expected, timedOut))
                return;
            race->promise.addResult(Verdict::needsOCR(timedOutReason));
            race->promise.finish();
            // The probe may hang for good: lend the pool one more thread.
            pool->releaseThread();
        });
    };
    // The answer comes through `race`, so the task's own future is not kept.
    static_cast<void>(QtConcurrent::task([race, pool, startClock](const QString& file) {
        // A pool thread has no running event loop to serve a timer, so the clock is started from
        // the application object's thread.
        QMetaObject::invokeMethod(QCoreApplication::instance(), startClock, Qt::QueuedConnection);
        const Verdict verdict = probe(file);
        int expected = waiting;
        // Failing here means that the timeout verdict has already been given; this late one is
        // dropped.
        if (race->state.compare_exchange_strong(expected, answered)) {
            race->promise.addResult(verdict);
            race->promise.finish();
        } else {
            pool->reserveThread(); // hands back the thread lent when the clock ran out
        }
    })
        .withArguments(path)
        .onThreadPool(*pool)
        .withPriority(priority)
        .spawn());
    return answer;
}

} // namespace TextLayerProbe

namespace TextLayerProbeTesting {

// Read when a probe's clock starts, so a change does not affect clocks already running.
void setTimeLimit(int ms)
{
    TextLayerProbe::chosenTimeLimitMs = ms;
}

void setBeforeOpen(std::function<void(const QString& path)> hook)
{
    QMutexLocker lock(&TextLayerProbe::hookMutex);
    TextLayerProbe::beforeOpen = std::move(hook);
}

} // namespace TextLayerProbeTesting
