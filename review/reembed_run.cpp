/*
 * Runs the engine once more to put a table of fixes into a finished PDF, then swaps the results in
 * for the placed files. 入れ直す opens a work folder, where reembedIn writes the table, starts the
 * engine and passes its output lines to handleReembedLine, which sorts them into progress, counts
 * and log. Status 0 with regular output files hands the folder to the caller; any other ending
 * becomes an EngineError that carries the log. 出来上がりを差し替える is a separate blocking step for
 * afterwards: it compares with the kept copies, stages, renames and refreshes them.
 */
#include "review/reembed_run.h"

#include "engine_bridge/engine_errors.h"
#include "engine_bridge/engine_location.h"
#include "engine_bridge/engine_run.h"
#include "engine_bridge/file_identity.h"
#include "engine_bridge/process.h"
#include "foundation/atomic_file.h"
#include "foundation/errors.h"
#include "foundation/file_work_pool.h"

#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ReplaceTesting {
namespace {
// Guards `hook`, which setStepHook writes and step() reads, possibly on different threads.
std::mutex hookLock;
std::function<void(Step)> hook;
} // namespace

void setStepHook(std::function<void(Step)> h)
{
    std::lock_guard guard(hookLock);
    hook = std::move(h);
}

} // namespace ReplaceTesting

namespace EngineRunner {

namespace {

const QString progressPrefix = QStringLiteral("@@PROGRESS@@ embed ");
const QString countsPrefix = QStringLiteral("@@REEMBED@@ ");
const QString newPDFName = QStringLiteral("出来上がり.pdf");
const QString newTextName = QStringLiteral("出来上がり.txt");
const QString tableName = QStringLiteral("直し.json");
const QString stagingPrefix = QStringLiteral(".入れ直し-");

void step(ReplaceTesting::Step s)
{
    // The hook is copied under the lock and called after its release, so a hook that blocks, or
    // that calls setStepHook itself, cannot deadlock on this non-recursive mutex.
    std::function<void(ReplaceTesting::Step)> h;
    {
        std::lock_guard guard(ReplaceTesting::hookLock);
        h = ReplaceTesting::hook;
    }
    if (h)
        h(s);
}

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

// A regular file at `path` itself (a link or anything else does not count).
bool isRegularFile(const QString& path)
{
    struct stat st {};
    return ::lstat(native(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

bool exists(const QString& path)
{
    struct stat st {};
    // lstat does not follow links, so a dangling link still counts as existing. Any failure of
    // lstat counts as absent, not only a missing file.
    return ::lstat(native(path).constData(), &st) == 0;
}

QString folderOf(const QString& path)
{
    return QFileInfo(path).absolutePath();
}

QString stagingName(const QString& besideFile, const char16_t* extension)
{
    // The name lies in the folder of `besideFile`, so the later rename stays on one file system,
    // and the fresh UUID keeps two runs from meeting. The leading dot of the prefix hides the
    // file.
    return folderOf(besideFile) + u'/' + stagingPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces)
        + QString::fromUtf16(extension);
}

// Flushes a file's bytes to the disk before it takes another file's place.
void syncFile(const QString& path)
{
    // O_NONBLOCK keeps open() from hanging should the path turn out to be a FIFO.
    const int fd = ::open(native(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw FileSystemError(errno, path);
    const int result = ::fsync(fd);
    // Saved at once, because close() may overwrite errno.
    const int e = errno;
    ::close(fd);
    if (result != 0)
        throw FileSystemError(e, path);
}

// Puts `from` in the place of `to` in one rename(2), the one place in this
// application that replaces a file on purpose. `from` takes the permission
// bits of the file it replaces. Across disks, `from` is first copied to a
// hidden name in `to`'s folder and synced, and that copy is renamed. Either
// way `to` is always a whole file, the old or the new one.
void replaceItem(const QString& from, const QString& to)
{
    // Done before the rename, so `to` does not first appear with other permission bits. The mask
    // 07777 drops the file type from st_mode: 0100644 becomes 0644. When `to` does not exist,
    // `from` keeps its own bits.
    struct stat old {};
    if (::stat(native(to).constData(), &old) == 0)
        ::chmod(native(from).constData(), old.st_mode & 07777);
    // The bytes must be on the disk before the rename gives them the name `to`; otherwise a power
    // loss could leave that name with incomplete contents.
    syncFile(from);
    if (::rename(native(from).constData(), native(to).constData()) == 0) {
        syncFolder(folderOf(to));
        return;
    }
    // EXDEV means that the two paths lie on different file systems, the one failure that a copy
    // can get around. Every other error is raised as it is.
    if (errno != EXDEV)
        throw FileSystemError(errno, to);
    // The copy sits next to `to`, so the second rename cannot meet EXDEV for the same reason as
    // the first.
    const QString hidden = stagingName(to, u".tmp");
    copyFileExclusive(from, hidden);
    if (::rename(native(hidden).constData(), native(to).constData()) != 0) {
        // Taken before unlink(), which may change errno.
        const int e = errno;
        ::unlink(native(hidden).constData());
        throw FileSystemError(e, to);
    }
    syncFolder(folderOf(to));
    ::unlink(native(from).constData());
}

// Overwrites `to` with the bytes of `from` in place (the last resort when the
// kept copy cannot be replaced by a rename). Raises FileSystemError.
void copyOnto(const QString& from, const QString& to)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        throw FileSystemError(ENOENT, from);
    // Without O_CREAT a missing `to` is an error, and O_NOFOLLOW refuses a link. O_TRUNC empties
    // the file right here, so any failure from now on leaves it incomplete; the caller in this
    // file then removes it.
    const int out = ::open(native(to).constData(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (out < 0)
        throw FileSystemError(errno, to);
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const qint64 got = in.read(buffer.data(), qint64(buffer.size()));
        if (got < 0) {
            ::close(out);
            throw FileSystemError(EIO, from);
        }
        if (got == 0)
            break;
        if (const int e = writeAllToDescriptor(out, buffer.data(), got); e != 0) {
            ::close(out);
            throw FileSystemError(e, to);
        }
    }
    if (::fsync(out) != 0) {
        const int e = errno;
        ::close(out);
        throw FileSystemError(e, to);
    }
    // Some file systems report a failed write only on close, so its result counts too.
    if (::close(out) != 0)
        throw FileSystemError(errno, to);
}

// read() may deliver less than was asked, so this repeats until the buffer is full or the file
// ends. A count below `size` therefore means the end of the file, 0 that nothing was left, and -1
// an error. 同じ中身か relies on this to compare two files block by block.
int readAll(int fd, char* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, data + done, size - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return got < 0 ? -1 : int(done);
        done += size_t(got);
    }
    return int(done);
}

} // namespace

// --- The run ---------------------------------------------------------------------

void 入れ直しの知らせの箱::置く(const QString& payload)
{
    std::lock_guard guard(錠);
    json = payload;
}

std::pair<int, int> 入れ直しの知らせの箱::数() const
{
    std::lock_guard guard(錠);
    if (!json)
        return {0, 0};
    const QJsonDocument doc = QJsonDocument::fromJson(json->toUtf8());
    if (!doc.isObject())
        return {0, 0};
    const QJsonObject o = doc.object();
    // JSON numbers arrive as doubles. Only whole values within int's range pass, because
    // converting a larger double to int is undefined: 3 and 3.0 give 3, while 2.5, 1e12 and the
    // string "3" give nothing.
    const auto integer = [](const QJsonValue& v) -> std::optional<int> {
        if (!v.isDouble())
            return std::nullopt;
        const double d = v.toDouble();
        if (!std::isfinite(d) || std::trunc(d) != d || d < std::numeric_limits<int>::min()
            || d > std::numeric_limits<int>::max())
            return std::nullopt;
        return int(d);
    };
    const auto fixed = integer(o.value(QStringLiteral("fixed")));
    const auto stale = integer(o.value(QStringLiteral("stale")));
    // Both counts or neither: one bad value turns the pair into (0, 0), so a half-read payload is
    // not reported.
    if (!fixed || !stale)
        return {0, 0};
    return {*fixed, *stale};
}

void handleReembedLine(const QString& line, const ReembedProgress& progress, 入れ直しの知らせの箱& box,
                       LineAccumulator& accumulator)
{
    // The two known prefixes are tested before the general "@@" below, which would swallow them.
    // For "@@PROGRESS@@ embed 3 12" the pieces are 3 and 12, and 0.25 is reported. A malformed
    // line, or a total of 0, is dropped without reaching the log.
    if (line.startsWith(progressPrefix)) {
        const QStringList pieces = line.mid(progressPrefix.size()).split(u' ', Qt::SkipEmptyParts);
        if (pieces.size() != 2)
            return;
        bool doneOK = false, totalOK = false;
        const double done = pieces[0].toDouble(&doneOK);
        const double total = pieces[1].toDouble(&totalOK);
        if (doneOK && totalOK && std::isfinite(done) && std::isfinite(total) && total > 0 && progress)
            progress(done / total);
        return;
    }
    if (line.startsWith(countsPrefix)) {
        box.置く(line.mid(countsPrefix.size()));
        return;
    }
    if (line.startsWith(QStringLiteral("@@")))
        return;
    accumulator.appendLog(line);
}

QStringList reembedCommand(const 直しの材料& 材料, const QString& workFolder, bool テキストも)
{
    // The table name must be the one reembedIn writes, and the output names the ones it looks for
    // after the run; all of them come from the constants above.
    QStringList args{QStringLiteral("--reembed"), 材料.中の(材料の名前::最初の出来上がり),
                     QStringLiteral("--ocr-dir"), 材料.中の(材料の名前::読み取りの記録),
                     QStringLiteral("--fixes"),   workFolder + u'/' + tableName,
                     QStringLiteral("--out"),     workFolder + u'/' + newPDFName};
    if (テキストも)
        args << QStringLiteral("--txt-out") << workFolder + u'/' + newTextName;
    if (const auto dictionary = 材料.変換したときの辞書())
        args << QStringLiteral("--dict") << *dictionary;
    return args;
}

namespace {

// The re-embedding inside its work folder, which it hands over on success.
QCoro::Task<入れ直した結果> reembedIn(WorkFolder& folder, QString engine, 直しの材料 材料, 直しの表 表, bool テキストも,
                                      ReembedProgress progress, Cancellation cancellation)
{
    // The arguments taken by value live in the coroutine's frame across the suspensions below.
    // `folder` is a reference, so it has to outlive this task.
    const QString work = folder.path();
    // The table: disk work, off the GUI thread.
    QFuture<std::exception_ptr> writing = QtConcurrent::run(fileWorkPool(), [work, 表] {
        // The exception travels as a value, because QtConcurrent would replace one not derived
        // from QException by a QUnhandledException. Rethrown after the wait, it keeps its type.
        try {
            表.書き出す(work + u'/' + tableName);
            return std::exception_ptr();
        } catch (...) {
            return std::current_exception();
        }
    });
    const std::exception_ptr written = co_await std::move(writing);
    if (written)
        std::rethrow_exception(written);

    // Shared between this frame and the line handler, so both objects stay valid for as long as
    // any copy of the handler exists.
    auto accumulator = std::make_shared<LineAccumulator>();
    auto box = std::make_shared<入れ直しの知らせの箱>();
    LineFunction onLine = [accumulator, box, progress](const QString& line) {
        handleReembedLine(line, progress, *box, *accumulator);
    };
    auto running = folder.run(engine, reembedCommand(材料, work, テキストも), onLine, cancellation);
    const int status = co_await std::move(running);

    const QString pdf = work + u'/' + newPDFName;
    const QString txt = work + u'/' + newTextName;
    // The outputs must be regular files of this run, never links.
    if (status == 0 && isRegularFile(pdf) && (!テキストも || isRegularFile(txt))) {
        // Read only after the run has ended, when the box holds the last payload. Without a usable
        // one the run still succeeds, with the counts (0, 0).
        const auto [fixed, stale] = box->数();
        // Comes after the checks on the outputs, so a run that fails them does not pass its folder
        // to the caller.
        folder.handOver();
        co_return 入れ直した結果{pdf, テキストも ? std::optional<QString>(txt) : std::nullopt, work, fixed, stale};
    }

    const QString log = accumulator->logText();
    // Status 2 alone could have other causes, so the log must also mention the option or
    // unrecognized arguments before the user is told that the engine is too old.
    if (status == 2 && (log.contains(QStringLiteral("--reembed")) || log.contains(QStringLiteral("unrecognized arguments"))))
        throw EngineError(engineFailureMessage(
            ReembedTexts::oldEngine, QStringLiteral("入れ直し: エンジンが --reembed を知らない（古い凍結エンジン）"), log));
    // Also reached with status 0 when an expected output is missing or is not a regular file,
    // which is why the diagnostic mentions the outputs as well.
    throw EngineError(engineFailureMessage(ReembedTexts::failed,
                                           QStringLiteral("入れ直し: エンジンが終了コード ") + QString::number(status)
                                               + QStringLiteral(" で終わった（出来上がりの有無も見た）"),
                                           log));
}

} // namespace

QCoro::Task<入れ直した結果> 入れ直す(直しの材料 材料, 直しの表 表, bool テキストも, ReembedProgress progress,
                                     Cancellation cancellation, 作業場所の係* keeper)
{
    if (!keeper)
        keeper = &作業場所の係::共有();
    const QString engine = findEngine();
    // Checked before the work folder is made, so a run cancelled this early leaves nothing to
    // remove.
    cancellation.throwIfCancelled();

    // The lambda is no coroutine itself: it passes its captures by value into reembedIn, whose
    // frame then holds its own copies.
    InFolder<入れ直した結果> body = [=](WorkFolder& folder) {
        return reembedIn(folder, engine, 材料, 表, テキストも, progress, cancellation);
    };
    auto scoped = inNewWorkFolder<入れ直した結果>(*keeper, QStringLiteral("直し-"), body);
    co_return co_await std::move(scoped);
}

// --- The replacement ---------------------------------------------------------------

bool 同じ中身か(const QString& a, const QString& b)
{
    const int fa = ::open(native(a).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fa < 0)
        return false;
    const int fb = ::open(native(b).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fb < 0) {
        ::close(fa);
        return false;
    }
    bool same = false;
    struct stat sa {}, sb {};
    // fstat works on the open descriptors, so the checks and the reading below concern the same
    // files even if the names change meanwhile. Different sizes settle the answer without reading.
    if (::fstat(fa, &sa) == 0 && ::fstat(fb, &sb) == 0 && S_ISREG(sa.st_mode) && S_ISREG(sb.st_mode)
        && sa.st_size == sb.st_size) {
        std::vector<char> ba(1 << 20), bb(1 << 20);
        for (;;) {
            const int na = readAll(fa, ba.data(), ba.size());
            const int nb = readAll(fb, bb.data(), bb.size());
            if (na < 0 || nb < 0 || na != nb || std::memcmp(ba.data(), bb.data(), size_t(na)) != 0)
                break;
            // Both files ended at the same point after equal blocks. Two files of 1.5 MiB compare
            // 1048576 bytes, then 524288, then 0; two empty files are equal at once.
            if (na == 0) {
                same = true;
                break;
            }
        }
    }
    ::close(fa);
    ::close(fb);
    return same;
}

差し替えた結果 出来上がりを差し替える(const QString& 新しいPDF, const std::optional<QString>& 新しいテキスト,
                                     const QString& PDF, const std::optional<QString>& テキスト,
                                     const std::optional<QString>& PDFの控え,
                                     const std::optional<QString>& テキストの控え)
{
    using ReplaceTesting::Step;
    if (!exists(PDF))
        throw EngineError(ReembedTexts::outputMissing);
    // A kept copy that is named but no longer there counts as none: the PDF is then replaced
    // without comparison, and no copy is refreshed.
    const bool keptCopy = PDFの控え && exists(*PDFの控え);
    // The kept copy stands for the PDF as it was placed, so a difference means a change since
    // then. This refusal comes before anything is written.
    if (keptCopy && !同じ中身か(*PDFの控え, PDF))
        throw EngineError(ReembedTexts::changedElsewhere);

    // Staged first: when the kept copy cannot follow, the PDF is not replaced,
    // or every later correction would be refused as a change by another
    // application.
    std::optional<QString> staging;
    if (keptCopy) {
        staging = stagingName(*PDFの控え, u".pdf");
        step(Step::stagePDF);
        copyFileExclusive(新しいPDF, *staging);
    }

    try {
        step(Step::replacePDF);
        replaceItem(新しいPDF, PDF);
    } catch (...) {
        // Otherwise the hidden staging file would stay behind beside the kept copy.
        if (staging)
            ::unlink(native(*staging).constData());
        throw;
    }

    差し替えた結果 result;
    // The new PDF is in place by now, so trouble with its kept copy is logged and noted in the
    // result instead of being raised as a failed replacement.
    if (staging) {
        try {
            step(Step::refreshKeptPDF);
            replaceItem(*staging, *PDFの控え);
        } catch (const std::exception& e) {
            ::unlink(native(*staging).constData());
            writeDiagnostic(QStringLiteral("入れ直し: 控えを書き換えられなかった（プレビューは前の文字のまま）"), e);
            try {
                step(Step::copyOntoKeptPDF);
                // Copies from the placed PDF, because a rename within one file system has already
                // moved 新しいPDF away.
                copyOnto(PDF, *PDFの控え);
            } catch (const std::exception& e2) {
                // A stale or half-written copy would be shown by the preview
                // and refuse every later correction: take it away.
                writeDiagnostic(QStringLiteral("入れ直し: 控えに写し直せなかったので控えを捨てた"), e2);
                ::unlink(native(*PDFの控え).constData());
                result.控えを新しくできなかった = true;
            }
        }
    }

    // The text.
    if (!新しいテキスト || !テキスト || !exists(*テキスト))
        return result;
    // Unlike the PDF, a changed text does not stop the whole replacement: it is left alone and
    // reported as 3. Without a kept copy no change can be noticed, and the text is replaced.
    if (テキストの控え && exists(*テキストの控え) && !同じ中身か(*テキストの控え, *テキスト)) {
        result.テキスト = 3;
        return result;
    }
    try {
        step(Step::replaceText);
        replaceItem(*新しいテキスト, *テキスト);
    } catch (const std::exception& e) {
        writeDiagnostic(QStringLiteral("入れ直し: テキストのファイルを書き換えられなかった"), e);
        result.テキスト = 2;
        return result;
    }
    // Set before the kept copy is touched: whatever happens to that copy below, the text itself
    // has been replaced.
    result.テキスト = 1;
    if (!テキストの控え)
        return result;
    const QString textStaging = stagingName(*テキストの控え, u".txt");
    try {
        step(Step::stageText);
        // The source is the placed text, since the new file may have been moved by the rename
        // above.
        copyFileExclusive(*テキスト, textStaging);
    } catch (...) {
        return result;
    }
    try {
        step(Step::refreshKeptText);
        replaceItem(textStaging, *テキストの控え);
    } catch (...) {
        ::unlink(native(textStaging).constData());
        // A kept copy that is still there is left as it is; only a missing one is written
        // directly. A failure here is swallowed too, as the placed text is already the new one.
        if (!exists(*テキストの控え)) {
            try {
                copyFileExclusive(*テキスト, *テキストの控え);
            } catch (...) {
            }
        }
    }
    return result;
}

} // namespace EngineRunner
