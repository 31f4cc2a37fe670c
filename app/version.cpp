/*
 * Tests version texts, compares them group by group and reads the application's own version and
 * label from BuildConfig. validVersion() is the gate for isVersion() and versionFrom(), while
 * versionNumbers() takes any text and makes the best of it. The one value kept is the build stamp,
 * computed on first use.
 */
#include "app/version.h"

#include "build_config.h"

#include <QTextBoundaryFinder>

namespace {

qsizetype graphemeCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

// Compares code points because QChar::isDigit() would also accept digits of other scripts, such as
// full-width ones.
bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

} // namespace

std::optional<QString> validVersion(const std::optional<QString>& v)
{
    if (!v || v->isEmpty())
        return std::nullopt;
    // 19 is the longest text the group rules allow: four groups of four digits and three dots.
    if (graphemeCount(*v) > 19)
        return std::nullopt;
    // Empty parts are kept so that "1..2" and "1.2." yield an empty piece and are refused below.
    const QStringList pieces = v->split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (pieces.size() < 1 || pieces.size() > 4)
        return std::nullopt;
    for (const QString& piece : pieces) {
        if (piece.size() < 1 || piece.size() > 4)
            return std::nullopt;
        for (const QChar c : piece)
            if (!isAsciiDigit(c))
                return std::nullopt;
    }
    return v;
}

QList<qint64> versionNumbers(const QString& v)
{
    QList<qint64> numbers;
    // Unlike validVersion(), this drops empty parts: "1..2" gives 1 and 2.
    for (const QString& piece : v.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
        bool ok = false;
        const qint64 n = piece.toLongLong(&ok, 10);
        numbers.append(ok ? n : 0);
    }
    return numbers;
}

bool isVersion(const std::optional<QString>& a, const std::optional<QString>& b)
{
    if (!validVersion(a) || !validVersion(b))
        return false;
    const QList<qint64> x = versionNumbers(*a);
    const QList<qint64> y = versionNumbers(*b);
    // Compares numbers, not text, so 1.10 is newer than 1.9. The shorter list is filled up with
    // zeros, so 1.2 and 1.2.0 are equal and neither is newer.
    for (qsizetype i = 0; i < std::max(x.size(), y.size()); ++i) {
        const qint64 p = i < x.size() ? x[i] : 0;
        const qint64 q = i < y.size() ? y[i] : 0;
        if (p != q)
            return p > q;
    }
    return false;
}

namespace VersionTesting {

std::optional<QString> versionFrom(const char* version)
{
    if (!version)
        return std::nullopt;
    return validVersion(QString::fromUtf8(version));
}

QString stampFrom(const char* stamp, const char* buildNumber)
{
    // A null stamp and an empty one are treated alike: both fall back to the build number.
    const QString s = stamp ? QString::fromUtf8(stamp) : QString();
    if (!s.isEmpty())
        return s;
    return buildNumber ? QString::fromUtf8(buildNumber) : QString();
}

} // namespace VersionTesting

std::optional<QString> currentAppVersion()
{
    return VersionTesting::versionFrom(BuildConfig::appVersion);
}

const QString& buildStamp()
{
    // Thread-safe once-only initialisation.
    static const QString stamp = VersionTesting::stampFrom(BuildConfig::buildStamp, BuildConfig::buildNumber);
    return stamp;
}
