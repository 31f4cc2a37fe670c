#pragma once
// Only one Orisca runs per user session. The first instance owns the D-Bus
// name com.corvenstead.orisca and exports org.freedesktop.Application at
// /com/corvenstead/orisca; a later `orisca FILE…` finds the name taken, hands
// its files to the first with Open (or ActivateAction("convert") for the
// desktop entry's "オリスカで変換"), and exits. Without a session bus a lock
// file in the data folder decides which instance runs (files cannot be
// handed over then).

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

class ApplicationBus;
class QLockFile;

// What one launch asks for: the files of its command line and whether it
// asks for a run ("--convert", the desktop entry's action).
struct 起動の頼み {
    QList<QUrl> urls;
    bool 始める = false;

    bool operator==(const 起動の頼み&) const = default;
};

// Reads the command line (without the program name). "--convert" asks for a
// run; other arguments beginning with "-" are ignored (after "--" every
// argument is a file); "file:" URIs are taken as they are; anything else is a
// path, made absolute against `workingFolder` so the running instance sees
// the same file.
起動の頼み 引数を読む(const QStringList& arguments, const QString& workingFolder);

class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Outcome {
        First,          // this process is the one instance; its request was queued
        HandedOver,     // another instance took the request; exit now
        AlreadyRunning, // another instance runs but could not be reached; exit now
    };

    struct Options {
        QString busName = QStringLiteral("com.corvenstead.orisca");
        QString objectPath = QStringLiteral("/com/corvenstead/orisca");
        bool useSessionBus = true;
        QString lockFile; // empty: <data folder>/instance.lock
    };

    SingleInstance();
    explicit SingleInstance(Options options, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Claims the instance for this process or hands `request` to the one
    // that runs. As the first instance, the request goes to
    // 外からの入口::届ける (queued until the window exists).
    Outcome claim(const 起動の頼み& request);

    // Whether the instance was decided through the session bus.
    bool usesSessionBus() const { return usingBus_; }

private:
    enum class Claim { Ours, Taken, Unavailable };
    Claim claimName();
    enum class Handing { Done, Gone, Failed };
    Handing handOver(const 起動の頼み& request);
    Outcome claimWithLock(const 起動の頼み& request);

    Options options_;
    bool usingBus_ = false;
    bool ownsName_ = false;
    std::unique_ptr<QDBusConnection> bus_;
    ApplicationBus* object_ = nullptr;
    std::unique_ptr<QLockFile> lock_;
};
