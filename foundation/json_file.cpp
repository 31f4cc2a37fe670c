/*
 * Turns JSON into sorted, indented text and replaces files with it, reads objects back, and
 * appends compact lines. Whole-file writes pass through prettySortedJson() to
 * writeFileAtomically(). appendJsonLine() changes the file in place instead, and cuts it back to
 * its earlier length when the write or the flush fails. Reading reports a failure as nothing,
 * while both ways of writing throw.
 */
#include "foundation/json_file.h"

#include "foundation/atomic_file.h"
#include "foundation/errors.h"
#include "foundation/paths.h"
#include "foundation/regular_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void writeValue(QByteArray& out, const QJsonValue& v, int depth);

void indent(QByteArray& out, int depth)
{
    out.append(QByteArray(depth * 2, ' '));
}

QByteArray scalar(const QJsonValue& v)
{
    // QJsonDocument gives the exact escaping and number format for scalars.
    QJsonArray wrapper{v};
    QByteArray s = QJsonDocument(wrapper).toJson(QJsonDocument::Compact);
    // The scalar was wrapped because a document needs an array or object at its root: true became
    // [true], and dropping the first and last byte leaves true.
    return s.mid(1, s.size() - 2);
}

void writeValue(QByteArray& out, const QJsonValue& v, int depth)
{
    if (v.isObject()) {
        const QJsonObject o = v.toObject();
        if (o.isEmpty()) {
            out.append("{}");
            return;
        }
        QStringList keys = o.keys();
        // The order is by UTF-16 code unit, independent of the locale, so "B" comes before "a".
        std::sort(keys.begin(), keys.end());
        out.append("{\n");
        for (qsizetype i = 0; i < keys.size(); ++i) {
            indent(out, depth + 1);
            out.append(scalar(QJsonValue(keys[i])));
            out.append(" : ");
            // The nested value starts on the key's line; depth only indents its later lines.
            // {"a":[1]} puts 1 at four spaces and the closing bracket at two.
            writeValue(out, o.value(keys[i]), depth + 1);
            if (i + 1 < keys.size())
                out.append(',');
            out.append('\n');
        }
        indent(out, depth);
        out.append('}');
    } else if (v.isArray()) {
        const QJsonArray a = v.toArray();
        if (a.isEmpty()) {
            out.append("[]");
            return;
        }
        out.append("[\n");
        for (qsizetype i = 0; i < a.size(); ++i) {
            indent(out, depth + 1);
            writeValue(out, a.at(i), depth + 1);
            if (i + 1 < a.size())
                out.append(',');
            out.append('\n');
        }
        indent(out, depth);
        out.append(']');
    } else {
        out.append(scalar(v));
    }
}

} // namespace

QByteArray prettySortedJson(const QJsonDocument& doc)
{
    QByteArray out;
    if (doc.isObject())
        writeValue(out, doc.object(), 0);
    else if (doc.isArray())
        writeValue(out, doc.array(), 0);
    // A document that is neither object nor array yields just this newline.
    out.append('\n');
    return out;
}

void writeJsonAtomically(const QString& path, const QJsonDocument& doc)
{
    writeFileAtomically(path, prettySortedJson(doc));
}

void writeJsonAtomically(const QString& path, const QJsonObject& object)
{
    writeJsonAtomically(path, QJsonDocument(object));
}

std::optional<QJsonObject> readJsonObject(const QString& path)
{
    try {
        const std::optional<QByteArray> bytes = readOwnFile(path);
        if (!bytes)
            return std::nullopt;
        QJsonParseError err{};
        const QJsonDocument doc = QJsonDocument::fromJson(*bytes, &err);
        // An empty file is a parse error, and a valid top-level array is refused as well.
        if (err.error != QJsonParseError::NoError || !doc.isObject())
            return std::nullopt;
        return doc.object();
    } catch (...) {
        return std::nullopt;
    }
}

void appendJsonLine(const QString& path, const QJsonObject& object)
{
    // O_CREAT makes the file but not its folder, so the folder has to come first.
    Paths::makeFolder(QFileInfo(path).absolutePath());
    QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact);
    line.append('\n');
    const int fd = openOwnFileForAppend(path);
    if (fd < 0)
        throw FileSystemError(errno, path);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // Saved before close(), which may overwrite errno.
        const int code = errno;
        ::close(fd);
        throw FileSystemError(code, path);
    }
    // A line that did not fit is cut off again: the file ends where it ended.
    const auto fail = [&](int code) {
        ::ftruncate(fd, st.st_size);
        ::close(fd);
        throw FileSystemError(code, path);
    };
    // fail() throws, so nothing below runs after a failed write and the descriptor is closed once.
    if (const int code = writeAllToDescriptor(fd, line.constData(), line.size()))
        fail(code);
    // errno is copied into the argument before fail() calls ftruncate() and close().
    if (::fsync(fd) != 0)
        fail(errno);
    if (::close(fd) != 0)
        throw FileSystemError(errno, path);
}

