#pragma once
// The user defaults: one JSON object in ~/.config/Orisca/defaults.json, so
// that a bool stays a bool and a text stays a text.
//
// Every change is written at once through the checked atomic writer; a write
// that fails leaves the file as it was, keeps the change in memory for this
// run and is reported (see UserDefaultsNotices). A file that exists but is not
// a JSON object is never overwritten: before anything is written it is kept
// beside as "defaults.json.broken-<time>", and that is reported once.
//
// All objects on the same file share one copy in this process; the file is
// read again when it changed on disk. Safe to use from any thread.

#include "foundation/errors.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class UserDefaults {
public:
    explicit UserDefaults(QString path);

    // The file the defaults live in.
    QString fileName() const { return path_; }

    QVariant value(const QString& key, const QVariant& fallback = {}) const;
    bool contains(const QString& key) const;
    QStringList allKeys() const;

    // Store `value` under `key` (remove the key) and write the file. False
    // when the file could not be written; the failure has been reported.
    bool setValue(const QString& key, const QVariant& value);
    bool remove(const QString& key);
    // Removes every key.
    bool clear();

private:
    QString path_;
};

// The defaults of this user: <config>/Orisca/defaults.json.
std::unique_ptr<UserDefaults> openUserDefaults();
QString userDefaultsPath();

// What the user must hear about the defaults file. The application installs
// a handler that shows it; notices that come before a handler is installed
// wait and are handed to it when it is installed.
namespace UserDefaultsNotices {

struct Notice {
    enum class Kind {
        brokenFileKept, // `path` is where the unreadable file was kept
        writeFailed,    // `error` says why the file could not be written
    };
    Kind kind;
    QString path;
    std::optional<FileSystemError> error;
};

void setHandler(std::function<void(const Notice&)> handler);

} // namespace UserDefaultsNotices
