#include "watch/launch_at_login.h"

#include "foundation/atomic_file.h"
#include "foundation/regular_file.h"
#include "foundation/errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <unistd.h>

namespace {

const QString entryName = QStringLiteral("com.corvenstead.orisca.desktop");

// Characters that make an Exec= argument need quotes.
bool isReserved(QChar c)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    return reserved.contains(c);
}

// A desktop entry string value: backslash and control characters escaped.
QString escapedValue(const QString& text)
{
    QString out;
    for (QChar c : text) {
        switch (c.unicode()) {
        case '\\': out += QStringLiteral("\\\\"); break;
        case '\n': out += QStringLiteral("\\n"); break;
        case '\t': out += QStringLiteral("\\t"); break;
        case '\r': out += QStringLiteral("\\r"); break;
        default: out += c;
        }
    }
    return out;
}

// The value of `key` in the [Desktop Entry] group, raw; none when absent.
std::optional<QString> entryValue(const QStringList& lines, const QString& key)
{
    bool inGroup = false;
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = line == QStringLiteral("[Desktop Entry]");
            continue;
        }
        if (!inGroup || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq > 0 && line.left(eq).trimmed() == key)
            return line.mid(eq + 1).trimmed();
    }
    return std::nullopt;
}

} // namespace

QString launchAtLoginEntryPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart/")
        + entryName;
}

bool isLaunchAtLoginOn()
{
    const std::optional<QByteArray> bytes = readRegularFile(launchAtLoginEntryPath(), 1 << 16);
    if (!bytes)
        return false;
    const QStringList lines = QString::fromUtf8(*bytes).split(QLatin1Char('\n'));
    if (entryValue(lines, QStringLiteral("Type")) != QStringLiteral("Application"))
        return false;
    if (entryValue(lines, QStringLiteral("Exec")).value_or(QString()).isEmpty())
        return false;
    if (entryValue(lines, QStringLiteral("Hidden")) == QStringLiteral("true"))
        return false;
    return entryValue(lines, QStringLiteral("X-GNOME-Autostart-enabled")) != QStringLiteral("false");
}

QString execArgument(const QString& argument)
{
    QString arg = argument;
    const bool quote = arg.isEmpty() || std::any_of(arg.begin(), arg.end(), isReserved);
    if (quote) {
        QString inner;
        for (QChar c : arg) {
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
                inner += QLatin1Char('\\');
            inner += c;
        }
        arg = QLatin1Char('"') + inner + QLatin1Char('"');
    }
    arg.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return escapedValue(arg);
}

QByteArray launchAtLoginEntry(const QString& program)
{
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=オリスカ\n"
                                        "Comment=ログインしたときにオリスカを開いて、フォルダの見張りを始めます。\n"
                                        "Exec=")
        + execArgument(program)
        + QStringLiteral("\n"
                         "Icon=com.corvenstead.orisca\n"
                         "Terminal=false\n"
                         "X-GNOME-Autostart-enabled=true\n");
    return text.toUtf8();
}

void setLaunchAtLogin(bool on)
{
    const QString path = launchAtLoginEntryPath();
    if (on) {
        const QString folder = QFileInfo(path).absolutePath();
        if (!QDir().mkpath(folder))
            throw FileSystemError(errno ? errno : EACCES, folder);
        writeFileAtomically(path, launchAtLoginEntry(QCoreApplication::applicationFilePath()), 0644);
        return;
    }
    // Removed as it is (a link as a link); nothing there is off already.
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
        throw FileSystemError(errno, path);
}
