#pragma once
// What the command-line tools share: their one JSON line on standard output,
// checked writes to standard streams, and files that appear under their final
// name only once they are complete.

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace ToolOutput {

// Writes all bytes to the descriptor, retrying short writes and EINTR.
bool writeAll(int fd, const QByteArray& bytes);

// The object as one compact JSON line with a line feed on standard output.
bool printJsonLine(const QJsonObject& object);

// A text line (a line feed is added) on standard error, in one write.
void printErrorLine(const QString& text);

// Drops the messages Qt and the libraries that report through it would
// write to standard error: only the tool's own lines go there.
void silenceLibraryMessages();

// A command-line argument as the program got it (file names in the locale's
// encoding, like every other file name the program handles).
QString argument(const char* raw);

} // namespace ToolOutput

// A file written under a hidden temporary name in its destination folder and
// renamed over the destination only when commit() succeeds. Every write, the
// sync and the close are checked; whatever fails, the destination is left as
// it was and the temporary file is removed (also when the program calls exit()
// or is ended by SIGTERM, SIGINT or SIGHUP while the file is pending).
class PendingFile {
public:
    PendingFile() = default;
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // Creates the temporary file beside `destination`; false when the folder
    // does not exist or refuses the file.
    bool open(const QString& destination);
    bool write(const QByteArray& bytes);
    // Syncs and closes the file, renames it over the destination and syncs
    // the folder. False (and nothing at the destination changed) on failure.
    bool commit();
    // Removes the temporary file; the destination stays as it was.
    void discard();

private:
    int fd_ = -1;
    QByteArray temporary_;
    QByteArray destination_;
};
