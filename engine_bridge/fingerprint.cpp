#include "engine_bridge/fingerprint.h"

#include <QFile>
#include <QSysInfo>

namespace {

// The text of a small system file: the bytes up to the first zero byte, as
// UTF-8 with invalid sequences replaced, without white space or line ends
// at either end. Empty when the file cannot be read.
QString systemValue(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.read(4096);
    const qsizetype zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return QString::fromUtf8(bytes).trimmed();
}

} // namespace

QStringList hexByteStrings(const QByteArray& digest)
{
    QStringList pieces;
    pieces.reserve(digest.size());
    for (const char byte : digest)
        pieces.append(QStringLiteral("%1").arg(uint(uchar(byte)), 2, 16, QLatin1Char('0')));
    return pieces;
}

QString hardwareModelFrom(const QString& dmiProductName, const QString& deviceTreeModel)
{
    for (const QString& path : { dmiProductName, deviceTreeModel }) {
        const QString value = systemValue(path);
        if (!value.isEmpty())
            return value;
    }
    const QString architecture = QSysInfo::currentCpuArchitecture().trimmed();
    return architecture.isEmpty() ? QStringLiteral("パソコン") : architecture;
}

QString hardwareModel()
{
    return hardwareModelFrom(QStringLiteral("/sys/class/dmi/id/product_name"),
                             QStringLiteral("/proc/device-tree/model"));
}
