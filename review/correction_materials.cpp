/*
 * Stores what a later correction needs beside the kept copy of an output, and finds it again.
 * correctionReadyExtras supplies the active dictionary and a hook that runs after placing; the
 * hook hands the OCR record, kept copy, dictionary and text to 直しの材料を控える, which undoes its work if
 * a step fails. 探す later accepts the folder only if the record and the first PDF are there; the
 * dictionary and the text may be absent.
 */
#include "review/correction_materials.h"

#include "engine_bridge/engine_errors.h"
#include "engine_bridge/file_identity.h"
#include "engine_bridge/work_place.h"
#include "foundation/errors.h"
#include "review/dictionary_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const QString keptCopyFolderPrefix = QStringLiteral("orisca-控え-");

// Works on the text of the path only and does not resolve links, so both sides of a comparison
// must pass through it.
QString standardized(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

// Copies a file, a link (as a link) or a folder tree to the new name `to`.
// Raises FileSystemError; the caller removes what was made.
void copyTree(const QString& from, const QString& to)
{
    // lstat looks at a link itself; stat would follow it and copy its target.
    struct stat st {};
    if (::lstat(native(from).constData(), &st) != 0)
        throw FileSystemError(errno, from);

    if (S_ISREG(st.st_mode)) {
        copyFileExclusive(from, to);
    } else if (S_ISLNK(st.st_mode)) {
        // readlink adds no terminator and cuts silently, hence one spare byte: a link of 10 bytes
        // gets a buffer of 11, and a result of 11 means it may have been cut, which is refused. A
        // reported size of 0 gets room for 4096.
        std::vector<char> target(size_t(st.st_size > 0 ? st.st_size : 4096) + 1);
        const ssize_t n = ::readlink(native(from).constData(), target.data(), target.size());
        if (n < 0 || size_t(n) >= target.size())
            throw FileSystemError(n < 0 ? errno : ENAMETOOLONG, from);
        target[size_t(n)] = '\0';
        if (::symlink(target.data(), native(to).constData()) != 0)
            throw FileSystemError(errno, to);
    } else if (S_ISDIR(st.st_mode)) {
        // mkdir fails on an existing name, so a tree is never merged into an older one.
        if (::mkdir(native(to).constData(), 0700) != 0)
            throw FileSystemError(errno, to);
        DIR* dir = ::opendir(native(from).constData());
        if (!dir)
            throw FileSystemError(errno, from);
        // The names are gathered and the folder closed before descending, so a deep tree does not
        // hold one open handle per level.
        std::vector<std::string> children;
        // readdir returns null both at the end and on an error. Only errno tells them apart, so it
        // is zeroed before each call and saved before closedir can change it.
        errno = 0;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                children.push_back(name);
            errno = 0;
        }
        const int listError = errno;
        ::closedir(dir);
        if (listError != 0)
            throw FileSystemError(listError, from);
        for (const std::string& child : children) {
            const QString name = QFile::decodeName(QByteArray::fromStdString(child));
            copyTree(from + u'/' + name, to + u'/' + name);
        }
    } else {
        throw FileSystemError(EINVAL, from, QStringLiteral("neither a file, a link nor a folder"));
    }
}

} // namespace

std::optional<直しの材料> 直しの材料::探す(const std::optional<QString>& 控え)
{
    if (!控え || 控え->isEmpty())
        return std::nullopt;
    const QString folder = QFileInfo(standardized(*控え)).absolutePath() + u'/' + 材料の名前::材料のフォルダ;
    if (!QFileInfo(folder + u'/' + 材料の名前::読み取りの記録).isDir())
        return std::nullopt;
    if (!QFileInfo::exists(folder + u'/' + 材料の名前::最初の出来上がり))
        return std::nullopt;
    return 直しの材料{folder};
}

std::optional<QString> 直しの材料::変換したときの辞書() const
{
    const QString path = 中の(材料の名前::変換したときの辞書);
    if (!QFileInfo::exists(path))
        return std::nullopt;
    return path;
}

namespace EngineRunner {

void 直しの材料を控える(const 作業場所の係& 係, const QString& 記録, const QString& 出来上がり,
                         const std::optional<QString>& 辞書, const std::optional<QString>& テキスト)
{
    // Stays empty until both location checks have passed; the handlers use that to remove nothing
    // when the failure came earlier.
    QString materials;
    try {
        const QString keptFolder = QFileInfo(standardized(出来上がり)).absolutePath();
        // With the work place /w, a kept copy /w/orisca-控え-1/a.pdf passes, while
        // /w/x/orisca-控え-1/a.pdf is left alone because its folder lies one level too deep.
        if (QFileInfo(keptFolder).absolutePath() != standardized(係.置き場()))
            return;
        if (!QFileInfo(keptFolder).fileName().startsWith(keptCopyFolderPrefix))
            return;

        materials = keptFolder + u'/' + 材料の名前::材料のフォルダ;
        // mkpath reports only success or failure, so errno supplies the cause, with EACCES when it
        // is zero.
        if (!QDir().mkpath(materials))
            throw FileSystemError(errno ? errno : EACCES, materials);
        copyTree(記録, materials + u'/' + 材料の名前::読み取りの記録);
        copyFileExclusive(出来上がり, materials + u'/' + 材料の名前::最初の出来上がり);
        if (辞書)
            copyFileExclusive(*辞書, materials + u'/' + 材料の名前::変換したときの辞書);
        if (テキスト)
            copyFileExclusive(*テキスト, materials + u'/' + 材料の名前::書き出したテキスト);
    } catch (const std::exception& e) {
        if (!materials.isEmpty())
            removeItemNoFollow(materials);
        writeDiagnostic(QStringLiteral("読み違いを直す: 材料を控えられなかった"), e);
    } catch (...) {
        if (!materials.isEmpty())
            removeItemNoFollow(materials);
        writeDiagnostic(QStringLiteral("読み違いを直す: 材料を控えられなかった"));
    }
}

ConversionExtras correctionReadyExtras()
{
    ConversionExtras extras;
    extras.dictionary = DictionaryStore::activeFile();
    extras.afterPlacing = [](作業場所の係& keeper, const MadeByEngine& made) {
        // The dictionary comes from the conversion's own result and not from the store, whose
        // active file may have changed meanwhile.
        if (made.ocr && made.ocrFolder && made.placed.記録.控え)
            直しの材料を控える(keeper, *made.ocrFolder, *made.placed.記録.控え, made.dictionary, made.placed.txt);
    };
    return extras;
}

} // namespace EngineRunner
