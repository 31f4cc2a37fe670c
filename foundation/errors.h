#pragma once
// The one base of every error this application raises.

#include <QString>

#include <exception>
#include <string>

class OriscaError : public std::exception {
public:
    ~OriscaError() override = default;
    // A description for diagnostics (not necessarily for the user).
    virtual QString description() const = 0;
    // The type name used in diagnostic lines.
    virtual QString typeName() const = 0;
    const char* what() const noexcept override;

private:
    mutable std::string whatCache_;
};

// Raised by awaiting code when its Cancellation token was cancelled.
class CancellationError : public OriscaError {
public:
    QString description() const override;
    QString typeName() const override { return QStringLiteral("CancellationError"); }
};

// A failed file-system call: the errno value and the path it concerned.
// `damagedFileCode` marks a file whose contents could not be decoded;
// `unsafeWorkPlaceCode` a private work place that is a link, not a folder, or
// another user's.
class FileSystemError : public OriscaError {
public:
    static constexpr int damagedFileCode = -1000;
    static constexpr int unsafeWorkPlaceCode = -1001;

    FileSystemError(int code, QString path, QString detail = {})
        : code_(code), path_(std::move(path)), detail_(std::move(detail)) {}
    int code() const { return code_; }
    const QString& path() const { return path_; }
    QString description() const override;
    QString typeName() const override { return QStringLiteral("FileSystemError"); }

private:
    int code_;
    QString path_;
    QString detail_;
};
