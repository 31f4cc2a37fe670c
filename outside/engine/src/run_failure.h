#pragma once
// Why a run failed, and the status the process exits with. Every run throws
// this at the place it fails and prints the reason as its last line before
// exiting with the status: 1 when the work failed (an unreadable input, a
// recognition or write error, refused boxes, an unreadable fix table…), 2
// for a command-line error. A re-embedding run exits 1 for a command-line
// error too: the application reads 2 there as an engine that does not know
// the run. Lower-level errors (CheckedFile::WriteFailed, a library's
// std::exception) are turned into this at the edge of the run.

#include <QString>

#include <stdexcept>

class RunFailure : public std::runtime_error {
public:
    static constexpr int workFailed = 1;
    static constexpr int commandLineError = 2;

    explicit RunFailure(const QString& reason, int exitStatus = workFailed)
        : std::runtime_error(reason.toStdString())
        , exitStatus_(exitStatus)
    {
    }
    // The one-line reason, in Japanese.
    QString reason() const { return QString::fromStdString(what()); }
    int exitStatus() const { return exitStatus_; }

private:
    int exitStatus_;
};
