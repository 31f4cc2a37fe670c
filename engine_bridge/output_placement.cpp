/*
 * Puts finished outputs at their destination and renames them later. placeOutputs opens and checks
 * everything first, then hands the open outputs to placeNewFile or placeReplacing; placeBeside
 * joins the same path at placeBesideOriginal. Names pass through fittingName for length and
 * uniqueFileURL for collisions, and moveToFreeName repeats that choice when another file takes the
 * name first. Failures travel as exceptions, and each level undoes its own part before passing
 * them on. The one shared state is the step hook, guarded by a mutex and called before the moves.
 */
#include "engine_bridge/output_placement.h"

#include "engine_bridge/engine_errors.h"
#include "engine_bridge/output_check.h"
#include "foundation/errors.h"
#include "foundation/misc.h"
#include "foundation/regular_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <sys/stat.h>
#include <unistd.h>

using PlacementTesting::Step;

namespace {

QMutex hookMutex;
std::function<void(Step, const QString&, const QString&)> stepHook;

void beforeStep(Step step, const QString& from, const QString& to)
{
    // The hook is copied under the lock and called after its release, so a hook may itself call
    // setStepHook without deadlocking on this non-recursive mutex.
    std::function<void(Step, const QString&, const QString&)> hook;
    {
        QMutexLocker lock(&hookMutex);
        hook = stepHook;
    }
    if (hook)
        hook(step, from, to);
}

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

// Something is at `path`, a dangling link included.
bool entryExists(const QString& path)
{
    // lstat looks at the link itself, so a dangling link counts as taken. Any lstat failure counts
    // as free; the move that follows has the last word.
    struct stat st {};
    return ::lstat(native(path).constData(), &st) == 0;
}

QString folderOf(const QString& path)
{
    return QFileInfo(path).path();
}

QString fileNameOf(const QString& path)
{
    return QFileInfo(path).fileName();
}

QString inFolder(const QString& folder, const QString& name)
{
    // A folder such as "/" already ends in a slash and gets no second one.
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// The index of the dot that starts the extension of a file name, or -1 (a
// leading dot starts no extension).
qsizetype extensionDot(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // "scan.v2.pdf" gives 7, so its stem is "scan.v2"; ".pdf" gives 0, which becomes -1, and the
    // whole name is the stem.
    return dot > 0 ? dot : -1;
}

QString stemOf(const QString& name)
{
    const qsizetype dot = extensionDot(name);
    return dot < 0 ? name : name.left(dot);
}

// Tells a name collision (EEXIST), which a new name can cure, from every other failure, which must
// reach the caller.
bool isTakenError(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const FileSystemError& e) {
        return e.code() == EEXIST;
    } catch (...) {
        return false;
    }
}

using MoveFunction = std::function<void(const QString& from, const QString& to)>;

// Moves `from` to `first` (a free name of `wanted`); when that name was taken
// in the meantime, a free name is chosen again. Gives the final location.
QString moveToFreeName(Step step, const QString& from, const QString& wanted, QString first,
                       const MoveFunction& move = moveFile)
{
    QString destination = std::move(first);
    for (int attempt = 0;; ++attempt) {
        try {
            beforeStep(step, from, destination);
            move(from, destination);
            return destination;
        } catch (...) {
            // Attempts 0 to 49 may be followed by another; a collision on attempt 50, the 51st
            // try, is rethrown, so the loop ends even if names keep being taken.
            if (attempt >= 50 || !isTakenError(std::current_exception()))
                throw;
        }
        // The search starts again from `wanted`, not from the last destination; otherwise "scan
        // 2.pdf" would grow into "scan 2 2.pdf".
        destination = EngineRunner::uniqueFileURL(wanted);
    }
}

// Moves `from` to exactly `to`, where the names differ only in letter case.
// On a case-insensitive file system `to` is the file itself: rename it.
void moveChangingCase(const QString& from, const QString& to)
{
    try {
        moveFile(from, to);
    } catch (const FileSystemError& e) {
        // Equal device and inode numbers show that the entry found at `to` is the file being
        // renamed. A different file there fails the comparison, and the EEXIST error goes on to
        // the caller.
        struct stat a {}, b {};
        if (e.code() == EEXIST && ::stat(native(from).constData(), &a) == 0
            && ::stat(native(to).constData(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino) {
            // Plain rename can replace an existing destination, so it may run only after the
            // identity check above.
            if (::rename(native(from).constData(), native(to).constData()) != 0)
                throw FileSystemError(errno, to);
            return;
        }
        throw;
    }
}

// Puts the original back at its former path. False when that failed.
bool restoreOriginal(const QString& movedOriginal, const QString& original)
{
    // Reports failure as a value because it runs inside a catch block, where the caller still has
    // to choose which error to raise. A raising step hook counts as failure too.
    try {
        beforeStep(Step::moveOriginalBack, movedOriginal, original);
        moveFile(movedOriginal, original);
        return true;
    } catch (...) {
        return false;
    }
}

// Does nothing without a copy, so the failure paths can call it unconditionally.
void dropCopy(EngineRunner::作業場所の係& keeper, const std::optional<QString>& copy)
{
    if (copy)
        keeper.控えを捨てる(*copy);
}

// One of the engine's outputs, opened once without following a link and
// checked to be a regular file; it is what gets placed (moveOpenedFile).
class OpenedOutput {
public:
    explicit OpenedOutput(const QString& path) : path_(path), fd_(openRegularFile(path, false))
    {
        // When the constructor throws, the destructor does not run; that is fine here because no
        // descriptor was obtained.
        if (fd_ < 0) {
            writeDiagnostic(QStringLiteral("変換結果がふつうのファイルではない: ") + path);
            throw EngineError(EngineRunner::outputNotPlainMessage);
        }
    }
    ~OpenedOutput()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // The object owns its descriptor; a copy would close the same number a second time.
    OpenedOutput(const OpenedOutput&) = delete;
    OpenedOutput& operator=(const OpenedOutput&) = delete;

    int fd() const { return fd_; }
    const QString& path() const { return path_; }
    // The returned function holds the bare descriptor number, so it must not be used after this
    // object is destroyed.
    MoveFunction mover() const
    {
        const int fd = fd_;
        return [fd](const QString& from, const QString& to) { moveOpenedFile(fd, from, to); };
    }

private:
    QString path_;
    int fd_ = -1;
};

// The outputs take the original's permission bits (a private original gives
// private outputs).
void takeOriginalMode(const OpenedOutput& output, const struct stat& original)
{
    // Works on the descriptor, so the checked file is changed whatever its path now names. The
    // mask keeps the nine permission bits and drops set-user-ID, set-group-ID and sticky: 04750
    // becomes 0750.
    if (::fchmod(output.fd(), original.st_mode & 0777) != 0)
        throw FileSystemError(errno, output.path());
}

// The PDF must open and have the original's page count (when the original's
// count can be read).
void confirmPDF(const OpenedOutput& pdf, const QString& original)
{
    const std::optional<int> placed = OutputCheck::pageCountOfOpened(pdf.fd());
    const std::optional<int> expected = OutputCheck::pageCount(original);
    // An unreadable output is refused in every case. If only the original's count is unknown, an
    // output that opens with at least one page is accepted.
    if (placed && (!expected || *placed == *expected))
        return;
    writeDiagnostic(QStringLiteral("変換結果のPDFを置かない: ページ数 ")
                                  + (placed ? QString::number(*placed) : QStringLiteral("（開けない）"))
                                  + QStringLiteral("、元は ")
                                  + (expected ? QString::number(*expected) : QStringLiteral("（不明）")));
    throw EngineError(EngineRunner::outputBrokenMessage);
}

} // namespace

namespace EngineRunner {

QString fittingName(const QString& folder, const QString& base, const QString& tail)
{
    // pathconf gives -1 on failure or when there is no fixed limit; 255 is then used.
    long limit = ::pathconf(native(folder).constData(), _PC_NAME_MAX);
    if (limit <= 0)
        limit = 255;
    constexpr qsizetype numberRoom = 5; // " 9999"
    // The limit counts bytes, not characters, so lengths are taken in UTF-8, where one kana or
    // kanji usually needs three.
    const qsizetype tailBytes = tail.toUtf8().size();
    const QString whole = base + tail;
    const qsizetype wholeBytes = whole.toUtf8().size();
    // The whole name when it fits and either is free or leaves room for a
    // number; otherwise `base` is cut so that " N" still fits.
    if (wholeBytes <= qsizetype(limit) && (wholeBytes + numberRoom <= qsizetype(limit) || !entryExists(inFolder(folder, whole))))
        return whole;
    // With a limit of 255 and the tail "_orisca.pdf" (11 bytes), 255 - 5 - 11 leaves 239 bytes for
    // the base. A tail that uses up the limit still leaves a budget of 1, so the result can then
    // exceed the limit; nameBeside checks for that.
    const qsizetype room = qsizetype(limit) - numberRoom - tailBytes;
    return cutToUtf8Bytes(base, std::max<qsizetype>(room, 1)) + tail;
}

} // namespace EngineRunner

namespace {

using EngineRunner::fittingName;

// Moves the text to the free name of `wanted` (no kept copy involved).
QString moveText(const OpenedOutput& text, const QString& wanted)
{
    return moveToFreeName(Step::moveText, text.path(), wanted, EngineRunner::uniqueFileURL(wanted), text.mover());
}

// Moves `output` beside `original` to the free name of "<stem><suffix>",
// keeping a copy of it; the copy is dropped again when the move fails.
EngineRunner::PlacedOutputs placeBesideOriginal(const OpenedOutput& output, const QString& original,
                                                const QString& suffix, EngineRunner::作業場所の係& keeper)
{
    const QString folder = folderOf(original);
    const QString stem = stemOf(fileNameOf(original));

    const QString wanted = inFolder(folder, fittingName(folder, stem, suffix));
    QString placed = EngineRunner::uniqueFileURL(wanted);
    // The copy must be made before the move, while the output is still at its own path.
    const std::optional<QString> copy = keeper.控えを作る(output.path(), fileNameOf(placed), placed);
    try {
        placed = moveToFreeName(Step::movePDF, output.path(), wanted, placed, output.mover());
    } catch (...) {
        dropCopy(keeper, copy);
        throw;
    }
    // The identity is read from the final location, since moveToFreeName may have ended on another
    // name than the first one chosen.
    return {placed, std::nullopt, 置いた記録{copy, ファイルの番号::調べる(placed)}};
}

// The PDF goes first and the text second, each with its own search for a free name, so one may get
// a number and the other not.
EngineRunner::PlacedOutputs placeNewFile(const OpenedOutput& enginePDF, const OpenedOutput* engineTXT,
                                         const QString& original, EngineRunner::作業場所の係& keeper)
{
    const QString folder = folderOf(original);
    const QString stem = stemOf(fileNameOf(original));

    const EngineRunner::PlacedOutputs placedPDF =
        placeBesideOriginal(enginePDF, original, QStringLiteral("_orisca.pdf"), keeper);
    const QString pdf = placedPDF.pdf;
    const 置いた記録 record = placedPDF.記録;
    const std::optional<QString> copy = record.控え;
    if (!engineTXT)
        return placedPDF;

    try {
        const QString txt = moveText(*engineTXT, inFolder(folder, fittingName(folder, stem, QStringLiteral("_orisca.txt"))));
        return {pdf, txt, record};
    } catch (...) {
        // The original was never touched; the placed PDF stays beside it.
        dropCopy(keeper, copy);
        throw;
    }
}

// Order matters: the backup folder must exist before the original moves there, and the original
// must have left its path before the PDF can take it, because the move does not replace. The text
// comes last, so its failure does not undo the PDF.
EngineRunner::PlacedOutputs placeReplacing(const OpenedOutput& enginePDF, const OpenedOutput* engineTXT,
                                           const QString& original, const QString& backupFolder,
                                           EngineRunner::作業場所の係& keeper)
{
    const QString folder = folderOf(original);
    const QString name = fileNameOf(original);
    const QString stem = stemOf(name);

    beforeStep(Step::makeBackupFolder, QString(), backupFolder);
    // mkpath returns just true or false. Clearing errno first keeps a stale value from being
    // reported as the cause, and EACCES stands in when none was set.
    errno = 0;
    if (!QDir().mkpath(backupFolder))
        throw FileSystemError(errno ? errno : EACCES, backupFolder);

    // The tail is the original's extension with its dot: "scan.pdf" gives the base "scan" and the
    // tail ".pdf". If that is taken, the backup becomes "scan 2.pdf".
    const QString wantedBackup = inFolder(backupFolder, fittingName(backupFolder, stem, name.mid(stem.size())));
    const QString movedOriginal =
        moveToFreeName(Step::moveOriginal, original, wantedBackup, EngineRunner::uniqueFileURL(wantedBackup));

    const QString pdf = original;
    const std::optional<QString> copy = keeper.控えを作る(enginePDF.path(), name, pdf);
    try {
        beforeStep(Step::movePDF, enginePDF.path(), pdf);
        // The PDF needs exactly the original's path, so no other name is tried; a name taken in
        // the meantime leads to the rollback below.
        moveOpenedFile(enginePDF.fd(), enginePDF.path(), pdf);
    } catch (...) {
        // The cause is kept so that a successful rollback reports the failed move. If the rollback
        // fails as well, the message with the original's present location takes precedence.
        const std::exception_ptr error = std::current_exception();
        dropCopy(keeper, copy);
        if (!restoreOriginal(movedOriginal, original))
            throw EngineError(EngineRunner::originalNotRestoredMessage(movedOriginal));
        std::rethrow_exception(error);
    }
    置いた記録 record{copy, ファイルの番号::調べる(pdf)};
    if (!engineTXT)
        return {pdf, std::nullopt, record};

    try {
        const QString txt = moveText(*engineTXT, inFolder(folder, fittingName(folder, stem, QStringLiteral(".txt"))));
        return {pdf, txt, record};
    } catch (const std::exception& error) {
        // The searchable PDF stays in the original's place and the original
        // in the originals folder; the message says so, with the cause.
        dropCopy(keeper, copy);
        // The empty fallback means that a cause without a user text adds no line to the message.
        throw EngineError(EngineRunner::textNotPlacedMessage(userMessage(error, QString()), movedOriginal));
    }
}

// Renames `current` to `wantedName` in its folder by the rename rules.
QString renameOne(Step step, const QString& current, const QString& wantedName)
{
    const QString currentName = fileNameOf(current);
    const QString wanted = inFolder(folderOf(current), wantedName);
    // Must come before the search for a free name, which would find the file itself and number it.
    if (wantedName == currentName)
        return current;
    // Handled apart because on a case-insensitive file system "Scan.pdf" looks taken by
    // "scan.pdf", and the free-name search would give "Scan 2.pdf".
    if (wantedName.toLower() == currentName.toLower()) {
        beforeStep(step, current, wanted);
        moveChangingCase(current, wanted);
        return wanted;
    }
    return moveToFreeName(step, current, wanted, EngineRunner::uniqueFileURL(wanted));
}

} // namespace

namespace EngineRunner {

QString originalNotRestoredMessage(const QString& whereTheOriginalIs)
{
    return QStringLiteral("変換したファイルを置けなかったので元に戻そうとしましたが、元のPDFを元の場所へ戻せませんでした。"
                          "元のPDFは次の場所にあります：\n")
           + whereTheOriginalIs;
}

QString textNotPlacedMessage(const QString& reason, const QString& whereTheOriginalIs)
{
    QString text = QStringLiteral("テキストファイルを置けませんでした。検索できるPDFは元のPDFの場所に置き、"
                                  "元のPDFは次の場所へ退避してあります：\n")
                   + whereTheOriginalIs;
    if (!reason.isEmpty())
        text += u'\n' + reason;
    return text;
}

QString uniqueFileURL(const QString& wanted)
{
    // The answer holds only for this moment and reserves nothing, so the move must still refuse an
    // existing destination.
    if (!entryExists(wanted))
        return wanted;
    const QString folder = folderOf(wanted);
    const QString name = fileNameOf(wanted);
    const qsizetype dot = extensionDot(name);
    const QString base = dot < 0 ? name : name.left(dot);
    const QString extension = dot < 0 ? QString() : name.mid(dot + 1);
    for (qint64 n = 2;; ++n) {
        const QString candidate =
            inFolder(folder, base + QLatin1Char(' ') + QString::number(n) + QLatin1Char('.') + extension);
        if (!entryExists(candidate))
            return candidate;
    }
}

PlacedOutputs placeOutputs(const QString& enginePDF, const std::optional<QString>& engineTXT,
                           const QString& original, const SaveOptions& options, 作業場所の係& keeper)
{
    // Checked before any file is touched, and it is what makes the dereference of backupFolder
    // valid in replace mode.
    if (options.mode == SaveMode::replace && !options.backupFolder)
        throw EngineError(noBackupFolderMessage);
    struct stat originalStat {};
    // stat follows links, so an original reached through a link passes on the mode of the real
    // file, not that of the link.
    if (::stat(native(original).constData(), &originalStat) != 0)
        throw FileSystemError(errno, original);

    const OpenedOutput pdf(enginePDF);
    std::optional<OpenedOutput> text;
    // Built in place, as OpenedOutput cannot be copied. Opening the text now lets a bad one stop
    // the placement before the PDF has moved.
    if (engineTXT)
        text.emplace(*engineTXT);
    confirmPDF(pdf, original);
    // The mode is set before the move, so the outputs do not appear at their destination with
    // wider access than the original.
    takeOriginalMode(pdf, originalStat);
    if (text)
        takeOriginalMode(*text, originalStat);

    const OpenedOutput* textOutput = text ? &*text : nullptr;
    if (options.mode == SaveMode::newFile)
        return placeNewFile(pdf, textOutput, original, keeper);
    return placeReplacing(pdf, textOutput, original, *options.backupFolder, keeper);
}

// Unlike placeOutputs, this makes no page count check.
PlacedOutputs placeBeside(const QString& output, const QString& original, const QString& suffix,
                          作業場所の係& keeper)
{
    struct stat originalStat {};
    if (::stat(native(original).constData(), &originalStat) != 0)
        throw FileSystemError(errno, original);
    const OpenedOutput opened(output);
    takeOriginalMode(opened, originalStat);
    return placeBesideOriginal(opened, original, suffix, keeper);
}

QString nameBeside(const QString& original, const QString& suffix)
{
    const QString folder = folderOf(original);
    const QByteArray nativeFolder = native(folder);
    // Creating an entry in a folder needs both write and search permission on it.
    if (::access(nativeFolder.constData(), W_OK | X_OK) != 0)
        throw FileSystemError(errno, folder);
    const QString name = fittingName(folder, stemOf(fileNameOf(original)), suffix);
    long limit = ::pathconf(nativeFolder.constData(), _PC_NAME_MAX);
    if (name.toUtf8().size() > (limit > 0 ? limit : 255))
        throw FileSystemError(ENAMETOOLONG, inFolder(folder, name));
    return inFolder(folder, name);
}

RenamedOutputs renameOutputs(const QString& pdf, const std::optional<QString>& txt, const QString& newName)
{
    const QString newPDF = renameOne(Step::renamePDF, pdf, newName + QStringLiteral(".pdf"));
    if (!txt)
        return {newPDF, std::nullopt};
    try {
        // The text takes its stem from the PDF's final name: if "report.pdf" was taken and the PDF
        // became "report 2.pdf", the text is renamed to "report 2.txt".
        return {newPDF, renameOne(Step::renameText, *txt, stemOf(fileNameOf(newPDF)) + QStringLiteral(".txt"))};
    } catch (...) {
        // The PDF already has its new name here, so raising would hide its new path from the
        // caller.
        return {newPDF, txt};
    }
}

} // namespace EngineRunner

namespace PlacementTesting {

void setStepHook(std::function<void(Step, const QString&, const QString&)> hook)
{
    // Uses the same mutex as beforeStep; a step that has already copied the old hook still calls
    // it.
    QMutexLocker lock(&hookMutex);
    stepHook = std::move(hook);
}

} // namespace PlacementTesting
