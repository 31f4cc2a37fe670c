/*
 * Converts the fix table to JSON and back. Reading is all or nothing: the JSON is checked piece by
 * piece into a local table, and the first wrong piece returns a default table with version 1 and
 * no fixes. A caller therefore can't tell a missing or broken file from a valid empty table.
 * Writing keeps the order the list has, so callers sort with 並べる first when they need the
 * ascending order.
 */
#include "review/corrections_table.h"

#include "foundation/json_file.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace {

// A JSON number with an integral value within [low, high].
std::optional<qint64> integerOf(const QJsonValue& v, double low, double high)
{
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    // The range test comes before the cast, because casting a double outside qint64 is undefined.
    // 3.0 passes as 3, while 3.5 fails since trunc gives 3.
    if (!std::isfinite(d) || std::trunc(d) != d || d < low || d > high)
        return std::nullopt;
    return qint64(d);
}

std::optional<int> intOf(const QJsonValue& v)
{
    // Both int limits are exact as doubles, so the comparison has no rounding at the edges and the
    // narrowing below can't overflow.
    const auto n = integerOf(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    if (!n)
        return std::nullopt;
    return int(*n);
}

} // namespace

void 直しの表::並べる(QList<行の直し>& fixes)
{
    std::stable_sort(fixes.begin(), fixes.end(), [](const 行の直し& a, const 行の直し& b) { return a.鍵() < b.鍵(); });
}

void 直しの表::書き出す(const QString& to) const
{
    QJsonArray list;
    for (const 行の直し& fix : fixes)
        list.append(QJsonObject{{QStringLiteral("page"), fix.page},
                                {QStringLiteral("line"), fix.line},
                                {QStringLiteral("before"), fix.before},
                                {QStringLiteral("after"), fix.after}});
    writeJsonAtomically(to, QJsonObject{{QStringLiteral("version"), double(version)}, {QStringLiteral("fixes"), list}});
}

直しの表 直しの表::読む(const QString& from)
{
    try {
        QFile file(from);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            return {};
        const QJsonObject o = doc.object();
        // Integers up to 2^53 are exact in a JSON number read as a double.
        const auto version = integerOf(o.value(QStringLiteral("version")), -9007199254740992.0, 9007199254740992.0);
        const QJsonValue list = o.value(QStringLiteral("fixes"));
        if (!version || !list.isArray())
            return {};
        直しの表 table;
        table.version = *version;
        for (const QJsonValue& element : list.toArray()) {
            if (!element.isObject())
                return {};
            const QJsonObject f = element.toObject();
            const auto page = intOf(f.value(QStringLiteral("page")));
            const auto line = intOf(f.value(QStringLiteral("line")));
            const QJsonValue before = f.value(QStringLiteral("before"));
            const QJsonValue after = f.value(QStringLiteral("after"));
            // An empty "after" is still a string and passes, so a fix may delete a line's text.
            // Fixes already appended are dropped with the local table.
            if (!page || !line || !before.isString() || !after.isString())
                return {};
            table.fixes.append(行の直し{*page, *line, before.toString(), after.toString()});
        }
        並べる(table.fixes);
        return table;
    } catch (...) {
        return {};
    }
}

QHash<行の鍵, 行の直し> 直しの表::行ごと() const
{
    QHash<行の鍵, 行の直し> map;
    // insert replaces an earlier value under the same key. Since 並べる is stable, the winner among
    // duplicates is the one that stood last in the file.
    for (const 行の直し& fix : fixes)
        map.insert(fix.鍵(), fix);
    return map;
}
