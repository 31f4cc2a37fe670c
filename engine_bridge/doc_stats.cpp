/*
 * Turns a "@@STATS@@ " line into a DocStats and words its figures for the user. parseStatsLine
 * hands the JSON object to fromJson, which rewrites the keys to camel case and then reads them all
 * or nothing: one unfit value gives no statistics. toJson writes the snake case form that fromJson
 * accepts again. The text methods only read the fields, and the class "image_only" selects
 * different wording and a different count.
 */
#include "engine_bridge/doc_stats.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QLocale>

#include <cmath>

namespace JsonKeys {

// Underscores at both ends are kept and only the core is joined: "_before_chars_" becomes
// "_beforeChars_".
QString fromSnakeCase(const QString& key)
{
    qsizetype first = 0;
    while (first < key.size() && key.at(first) == QLatin1Char('_'))
        ++first;
    if (first == key.size())
        return key; // empty or only underscores
    // This scan needs no bounds check, since the core is known to hold at least one other
    // character.
    qsizetype last = key.size() - 1;
    while (key.at(last) == QLatin1Char('_'))
        --last;
    const QString core = key.mid(first, last - first + 1);
    // Empty parts are skipped, so "a__b" gives "aB" like "a_b".
    const QStringList parts = core.split(QLatin1Char('_'), Qt::SkipEmptyParts);
    // A key of one part keeps its case. That is why "inputClass" passes unchanged, while
    // "INPUT_CLASS" is lowered and joined to the same name.
    if (parts.size() == 1)
        return key;
    QString joined = parts.first().toLower();
    for (qsizetype k = 1; k < parts.size(); ++k)
        joined += parts[k].left(1).toUpper() + parts[k].mid(1).toLower();
    return key.left(first) + joined + key.mid(last + 1);
}

// Converts the top level only; keys inside nested objects stay as they are. When two keys convert
// to the same name, the one visited later replaces the other.
QJsonObject convertedFromSnakeCase(const QJsonObject& object)
{
    QJsonObject out;
    for (auto it = object.begin(); it != object.end(); ++it)
        out.insert(fromSnakeCase(it.key()), it.value());
    return out;
}

std::optional<qint64> integer(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    // A number held as a 64-bit integer is taken directly, so values above 2^53 lose no digits by
    // passing through a double.
    const QVariant v = value.toVariant();
    if (v.typeId() == QMetaType::LongLong)
        return v.toLongLong();
    const double d = value.toDouble();
    // Accepts 12.0 but not 12.5. The upper bound is exclusive because 2^63 is a valid double but
    // does not fit qint64, and converting it would be undefined; -2^63 does fit.
    if (!std::isfinite(d) || d != std::trunc(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
        return std::nullopt;
    return qint64(d);
}

} // namespace JsonKeys

namespace {

QString number(qint64 n)
{
    // The default locale writes the digits, including its group separators, such as 1,200.
    return QLocale().toString(n);
}

bool readText(const QJsonObject& o, const char* key, QString& out)
{
    // A missing key reads as undefined, not as a string, so it fails like a wrong type. An empty
    // string is accepted.
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString())
        return false;
    out = v.toString();
    return true;
}

bool readInteger(const QJsonObject& o, const char* key, qint64& out)
{
    const auto n = JsonKeys::integer(o.value(QLatin1String(key)));
    if (!n)
        return false;
    out = *n;
    return true;
}

// A missing or null key gives none; any other non-integer fails the object.
bool readOptionalInteger(const QJsonObject& o, const char* key, std::optional<qint64>& out)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) {
        out.reset();
        return true;
    }
    const auto n = JsonKeys::integer(v);
    if (!n)
        return false;
    out = *n;
    return true;
}

} // namespace

QJsonObject DocStats::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("stem"), stem);
    o.insert(QStringLiteral("mode"), mode);
    o.insert(QStringLiteral("input_class"), inputClass);
    o.insert(QStringLiteral("before_chars"), beforeChars);
    o.insert(QStringLiteral("after_chars"), afterChars);
    o.insert(QStringLiteral("made_searchable_chars"), madeSearchableChars);
    o.insert(QStringLiteral("layer_edit_chars"), layerEditChars);
    o.insert(QStringLiteral("est_corrected_chars"), estCorrectedChars);
    o.insert(QStringLiteral("nfkc_normalized_chars"), nfkcNormalizedChars);
    o.insert(QStringLiteral("wrap_joined"), wrapJoined);
    // A count that is none is left out instead of written as null; reading takes both as none.
    if (dictFixedChars)
        o.insert(QStringLiteral("dict_fixed_chars"), *dictFixedChars);
    if (dictFixedTerms)
        o.insert(QStringLiteral("dict_fixed_terms"), *dictFixedTerms);
    if (i)
        o.insert(QStringLiteral("i"), *i);
    return o;
}

std::optional<DocStats> DocStats::fromJson(const QJsonObject& object)
{
    // The names below are therefore camel case, and input that already uses them is accepted as
    // well.
    const QJsonObject o = JsonKeys::convertedFromSnakeCase(object);
    DocStats s;
    const bool ok = readText(o, "stem", s.stem) && readText(o, "mode", s.mode)
        && readText(o, "inputClass", s.inputClass) && readInteger(o, "beforeChars", s.beforeChars)
        && readInteger(o, "afterChars", s.afterChars)
        && readInteger(o, "madeSearchableChars", s.madeSearchableChars)
        && readInteger(o, "layerEditChars", s.layerEditChars)
        && readInteger(o, "estCorrectedChars", s.estCorrectedChars)
        && readInteger(o, "nfkcNormalizedChars", s.nfkcNormalizedChars)
        && readInteger(o, "wrapJoined", s.wrapJoined)
        && readOptionalInteger(o, "dictFixedChars", s.dictFixedChars)
        && readOptionalInteger(o, "dictFixedTerms", s.dictFixedTerms) && readOptionalInteger(o, "i", s.i);
    // The chain stops at the first failure, so `s` may be half filled here and is discarded whole.
    if (!ok)
        return std::nullopt;
    return s;
}

QString DocStats::summaryText() const
{
    if (inputClass == QLatin1String("image_only"))
        return QStringLiteral("検索できなかった文書を ") + number(madeSearchableChars)
            + QStringLiteral("字 検索可能にしました");
    return QStringLiteral("従来のテキストから ") + number(layerEditChars) + QStringLiteral("字を作り直しました");
}

std::optional<QString> DocStats::detailText() const
{
    if (inputClass == QLatin1String("image_only"))
        return QStringLiteral("0字 → ") + number(madeSearchableChars) + QStringLiteral("字");
    // The estimate is shown from 1 upward; otherwise there is no detail line.
    if (estCorrectedChars >= 1)
        return QStringLiteral("うち 約") + number(estCorrectedChars) + QStringLiteral("字は誤読の修正（推定）");
    return std::nullopt;
}

std::optional<QString> DocStats::dictionaryText() const
{
    if (!dictFixedChars || *dictFixedChars < 1)
        return std::nullopt;
    // 5 characters and 2 terms give "辞書で 5字（2語）を確定修正". Without a term count of at least 1 the
    // bracket is dropped, but the line stays.
    if (dictFixedTerms && *dictFixedTerms >= 1)
        return QStringLiteral("辞書で ") + number(*dictFixedChars) + QStringLiteral("字（")
            + number(*dictFixedTerms) + QStringLiteral("語）を確定修正");
    return QStringLiteral("辞書で ") + number(*dictFixedChars) + QStringLiteral("字を確定修正");
}

QStringList DocStats::searchAidLines() const
{
    // Each line depends on its own count, so the list may hold none, one or both, in this order.
    QStringList lines;
    if (nfkcNormalizedChars >= 1)
        lines << QStringLiteral("表記ゆれ ") + number(nfkcNormalizedChars) + QStringLiteral("字を統一（検索ヒット向上）");
    if (wrapJoined >= 1)
        lines << QStringLiteral("行またぎ ") + number(wrapJoined) + QStringLiteral("箇所を連結（全文検索可）");
    return lines;
}

std::optional<DocStats> parseStatsLine(const QString& line)
{
    // The blank after the marker is part of the match, and the rest of the line must be one JSON
    // document. "@@STATS@@ []" parses but gives none, because an array is not an object.
    static const QString prefix = QStringLiteral("@@STATS@@ ");
    if (!line.startsWith(prefix))
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(line.mid(prefix.size()).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return DocStats::fromJson(doc.object());
}
