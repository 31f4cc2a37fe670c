/*
 * Broadcasts the launcher count as a property map in a D-Bus signal: 5 goes out as 5 and visible,
 * 0 or -3 as 0 and hidden.
 */
#include "platform/launcher_badge.h"

#include <QDBusMessage>
#include <QVariantMap>

void LauncherBadge::setCount(int count)
{
    if (!bus_.isConnected())
        return;
    const bool visible = count > 0;
    QVariantMap properties;
    properties.insert(QStringLiteral("count"), qint64(visible ? count : 0));
    properties.insert(QStringLiteral("count-visible"), visible);
    QDBusMessage signal = QDBusMessage::createSignal(path, interface, QStringLiteral("Update"));
    signal << applicationUri << properties;
    bus_.send(signal);
}
