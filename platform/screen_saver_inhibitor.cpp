/*
 * Ties each keep-awake token to the cookie that the desktop returns later. begin() registers the
 * token and sends Inhibit; the answer stores the cookie, drops the entry on an error, or releases
 * the cookie at once if end() came first. An entry in held_ therefore stands for a request that is
 * unanswered or in force.
 */
#include "platform/screen_saver_inhibitor.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace {

QString applicationName()
{
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QStringLiteral("Orisca") : name;
}

} // namespace

ScreenSaverInhibitor::ScreenSaverInhibitor(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus))
{
}

ScreenSaverInhibitor::~ScreenSaverInhibitor()
{
    if (!QCoreApplication::instance())
        return;
    for (const auto& [token, held] : held_)
        if (held.cookie)
            unInhibit(*held.cookie);
}

quint64 ScreenSaverInhibitor::begin(const QString& reason)
{
    // Taken before the connection check, so the caller gets a fresh token even offline; end() then
    // finds no entry for it.
    const quint64 token = next_++;
    if (!bus_.isConnected())
        return token;
    held_[token] = Held{};

    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Inhibit"));
    call << applicationName() << reason;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, token](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<uint> reply = *w;
        const auto it = held_.find(token);
        if (it == held_.end())
            return;
        if (reply.isError()) {
            // Nobody keeps the screen awake here: the activity holds nothing.
            held_.erase(it);
            return;
        }
        if (it->second.ended) {
            unInhibit(reply.value());
            held_.erase(it);
            return;
        }
        it->second.cookie = reply.value();
    });
    return token;
}

void ScreenSaverInhibitor::end(quint64 token)
{
    const auto it = held_.find(token);
    if (it == held_.end())
        return;
    if (it->second.cookie) {
        unInhibit(*it->second.cookie);
        held_.erase(it);
    } else {
        // The entry must outlive this call: if it were erased, the answer's handler would find
        // nothing and the cookie would never be released.
        it->second.ended = true;
    }
}

void ScreenSaverInhibitor::unInhibit(uint cookie)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("UnInhibit"));
    call << cookie;
    bus_.send(call); // the answer is of no interest
}
