#pragma once
// Every file the engine leaves for the application is written through here:
// each write and the close are checked, the data is synced, and only a
// complete file gets its name (a hidden temporary in the same folder, then
// rename, then a sync of the folder). On any failure the temporary is
// removed and WriteFailed carries one Japanese line that names the file and
// the cause (a full disk, a size limit, …).

#include <QByteArray>
#include <QString>

#include <functional>
#include <stdexcept>

class QPDF;
class QPDFWriter;

namespace CheckedFile {

struct WriteFailed : std::runtime_error {
    explicit WriteFailed(const QString& reason)
        : std::runtime_error(reason.toStdString())
    {
    }
    QString reason() const { return QString::fromStdString(what()); }
};

// The Japanese reason for errno `error` while writing `path`.
QString describeWriteError(const QString& path, int error);

// Writes `bytes` as the whole content of `path` (replacing what was there).
void writeWhole(const QString& path, const QByteArray& bytes);

// Writes `pdf` to `path` with qpdf; `configure` sets the writer's options.
void writePdf(QPDF& pdf, const QString& path, const std::function<void(QPDFWriter&)>& configure);

// Renames a finished file or folder into place (never over a folder that
// holds anything) and syncs the folder. Throws WriteFailed.
void moveIntoPlace(const QString& from, const QString& to);

// Makes `path` and its missing parents. Throws WriteFailed.
void makeFolder(const QString& path);

// Removes a file or a folder tree without following links; quiet on failure
// (used to clear away what a failed run left half-made).
void removeQuietly(const QString& path);

} // namespace CheckedFile
