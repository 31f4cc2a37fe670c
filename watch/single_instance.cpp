/*
 * Settles whether this process stays as the running instance or passes its command line to the one
 * already there. The arguments become a request, and claim() then alternates between taking the
 * bus name and calling its owner until one of them gives an answer. When the bus cannot settle it,
 * a lock file does. Winning either way sends the request to 外からの入口::届ける, which ignores it when no
 * local file is in it. The connection, the exported object and the lock are members, so the claim
 * is held until the SingleInstance is destroyed.
 */
#include "watch/single_instance.h"

#include "engine_bridge/engine_errors.h"
#include "foundation/paths.h"
#include "watch/application_bus.h"
#include "watch/outside_entry.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QLockFile>

namespace {

// How long a second launch waits for the running instance to answer.
constexpr int kHandOverTimeoutMs = 15000;
// Tries of "claim the name, else hand over" when the owner quits meanwhile.
constexpr int kClaimAttempts = 3;

// The keys are the ones org.freedesktop.Application defines for its platform data. A variable that
// is unset or empty leaves its key out, so the map may be empty.
QVariantMap platformData()
{
    QVariantMap data;
    const QByteArray token = qgetenv("XDG_ACTIVATION_TOKEN");
    if (!token.isEmpty())
        data.insert(QStringLiteral("activation-token"), QString::fromUtf8(token));
    const QByteArray startup = qgetenv("DESKTOP_STARTUP_ID");
    if (!startup.isEmpty())
        data.insert(QStringLiteral("desktop-startup-id"), QString::fromUtf8(startup));
    return data;
}

bool looksLikeUri(const QString& argument)
{
    return argument.startsWith(QLatin1String("file:"), Qt::CaseInsensitive);
}

} // namespace

// In /home/u, the arguments `--convert a/../b.pdf -- -c.pdf` set 始める and give /home/u/b.pdf and
// /home/u/-c.pdf: the first path is cleaned, and the second is a file because "--" came before it.
起動の頼み 引数を読む(const QStringList& arguments, const QString& workingFolder)
{
    起動の頼み request;
    bool optionsEnded = false;
    const QDir base(workingFolder);
    for (const QString& argument : arguments) {
        // An empty argument would otherwise resolve to the working folder itself.
        if (argument.isEmpty())
            continue;
        if (!optionsEnded && argument.startsWith(QLatin1Char('-'))) {
            // Only the first "--" ends the options; a second one is then read as a file of that
            // name.
            if (argument == QLatin1String("--"))
                optionsEnded = true;
            else if (argument == QLatin1String("--convert"))
                request.始める = true;
            continue;
        }
        if (!optionsEnded && looksLikeUri(argument))
            request.urls.append(QUrl(argument));
        else
            request.urls.append(QUrl::fromLocalFile(QDir::cleanPath(base.absoluteFilePath(argument))));
    }
    return request;
}

SingleInstance::SingleInstance() : SingleInstance(Options{}) {}

SingleInstance::SingleInstance(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options))
{
}

SingleInstance::~SingleInstance()
{
    // The shared session connection outlives bus_, so the name and the object must be taken off it
    // explicitly. The name goes first, so that it never points at a missing object.
    if (bus_ && bus_->isConnected()) {
        if (ownsName_)
            bus_->unregisterService(options_.busName);
        if (object_)
            bus_->unregisterObject(options_.objectPath);
    }
    if (lock_)
        lock_->unlock();
}

// May run several times within one claim(): the object is exported on the first pass and kept for
// the next ones, and only the name is asked for again.
SingleInstance::Claim SingleInstance::claimName()
{
    QDBusConnectionInterface* iface = bus_->interface();
    if (!iface)
        return Claim::Unavailable;
    if (!object_) {
        // The object is in place before the name is, so a call that comes
        // the moment the name is ours finds it.
        object_ = new ApplicationBus(this);
        // Only slots marked scriptable become callable over the bus.
        if (!bus_->registerObject(options_.objectPath, object_, QDBusConnection::ExportScriptableSlots)) {
            writeDiagnostic(QStringLiteral("一つだけの起動: D-Busに窓口を出せなかった"));
            delete object_;
            object_ = nullptr;
            return Claim::Unavailable;
        }
    }
    // Without queueing, a refused process cannot become the owner later, after it has already
    // handed over its files. Without replacement, a later launch cannot take the name from this
    // one.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = iface->registerService(
        options_.busName, QDBusConnectionInterface::DontQueueService,
        QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid()) {
        writeDiagnostic(QStringLiteral("一つだけの起動: D-Busの名前を取れなかった: %1").arg(reply.error().message()));
        return Claim::Unavailable;
    }
    if (reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        ownsName_ = true;
        return Claim::Ours;
    }
    return Claim::Taken;
}

SingleInstance::Handing SingleInstance::handOver(const 起動の頼み& request)
{
    QStringList uris;
    for (const QUrl& url : request.urls)
        uris.append(url.toString(QUrl::FullyEncoded));

    QDBusMessage call;
    const QString iface = QString::fromLatin1(kApplicationInterface);
    if (uris.isEmpty()) {
        // Nothing to hand over ("orisca" alone, or the action without files):
        // bring the running window forward.
        call = QDBusMessage::createMethodCall(options_.busName, options_.objectPath, iface,
                                              QStringLiteral("Activate"));
        call << platformData();
    } else if (request.始める) {
        call = QDBusMessage::createMethodCall(options_.busName, options_.objectPath, iface,
                                              QStringLiteral("ActivateAction"));
        // The action's parameter is an array of variants, and the whole URI list is its single
        // element. The outer fromValue keeps that array as one argument of the call.
        call << QString::fromLatin1(kConvertAction)
             << QVariant::fromValue(QVariantList{QVariant::fromValue(QDBusVariant(uris))}) << platformData();
    } else {
        call = QDBusMessage::createMethodCall(options_.busName, options_.objectPath, iface, QStringLiteral("Open"));
        call << uris << platformData();
    }
    // A short-lived second launch: waiting here blocks nothing else.
    const QDBusMessage reply = bus_->call(call, QDBus::Block, kHandOverTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return Handing::Done;
    // These two errors mean that nobody owns the name any more, so claiming it again makes sense.
    // Any other error, a timeout included, counts as Failed and is not retried.
    const QString error = reply.errorName();
    if (error == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")
        || error == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
        return Handing::Gone;
    writeDiagnostic(QStringLiteral("一つだけの起動: 動いているオリスカに渡せなかった: %1 %2")
                        .arg(error, reply.errorMessage().left(300)));
    return Handing::Failed;
}

SingleInstance::Outcome SingleInstance::claim(const 起動の頼み& request)
{
    if (options_.useSessionBus) {
        bus_ = std::make_unique<QDBusConnection>(QDBusConnection::sessionBus());
        if (bus_->isConnected()) {
            // If the owner quits between claimName() and handOver(), the first pass ends as Gone
            // and the second can take the name. Three such passes in a row lead to the lock file.
            for (int attempt = 0; attempt < kClaimAttempts; ++attempt) {
                const Claim claimed = claimName();
                if (claimed == Claim::Unavailable)
                    break;
                if (claimed == Claim::Ours) {
                    usingBus_ = true;
                    外からの入口::届ける(request.urls, request.始める);
                    return Outcome::First;
                }
                switch (handOver(request)) {
                case Handing::Done:
                    return Outcome::HandedOver;
                // Does not go on to the lock file: an instance that won through the bus holds no
                // lock, so this process could get it and run as a second one.
                case Handing::Failed:
                    return Outcome::AlreadyRunning;
                case Handing::Gone:
                    // Leaves the switch only, so the loop goes on, whereas the break for
                    // Unavailable above ends the loop.
                    break; // the owner quit meanwhile: try to take the name
                }
            }
            // The name was not won, so the object exported for it is withdrawn before the lock
            // file decides.
            if (object_) {
                bus_->unregisterObject(options_.objectPath);
                delete object_;
                object_ = nullptr;
            }
        }
    }
    return claimWithLock(request);
}

SingleInstance::Outcome SingleInstance::claimWithLock(const 起動の頼み& request)
{
    QString path = options_.lockFile;
    if (path.isEmpty()) {
        // QLockFile does not create missing folders. A path given in the options is used as it
        // stands.
        QDir().mkpath(Paths::dataFolder());
        path = Paths::dataFolder() + QStringLiteral("/instance.lock");
    }
    lock_ = std::make_unique<QLockFile>(path);
    // Never stale by age: only a dead owner frees the lock.
    lock_->setStaleLockTime(0);
    // A zero timeout makes one attempt and answers at once instead of waiting for the other
    // process to quit.
    if (!lock_->tryLock(0)) {
        writeDiagnostic(QStringLiteral("一つだけの起動: ほかのオリスカが動いている（%1）").arg(path));
        lock_.reset();
        return Outcome::AlreadyRunning;
    }
    外からの入口::届ける(request.urls, request.始める);
    return Outcome::First;
}
