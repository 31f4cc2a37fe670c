/*
 * Turns JSON into lists of dated entries with a kind, a subject, a start and an optional end and
 * place. parseFieldsLine takes a marked line of text, checks kinds and date shapes strictly and
 * composes subject and place from the sheet's title and issuer. 見つけた予定を読む takes entries that
 * already carry a subject and only checks that the needed strings are there. Both skip a bad
 * element instead of giving up the list, and both stop at the same limit.
 */
#include "engine_bridge/found_dates.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace {

// The Unicode White_Space property, plus the information separators
// U+001C to U+001F.
bool isWhiteSpace(char16_t c)
{
    // Testing single UTF-16 units is enough, since no white-space character lies outside the basic
    // plane.
    if (c >= 0x09 && c <= 0x0D)
        return true;
    if (c >= 0x1C && c <= 0x20)
        return true;
    switch (c) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

// Counts Unicode scalars (a surrogate pair is one).
qsizetype scalarCount(const QString& text)
{
    qsizetype n = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // An unpaired surrogate counts as one; the bound on i + 1 keeps a high surrogate at the
        // very end from reading past the text.
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        ++n;
    }
    return n;
}

// The first `count` scalars of `text`.
QString firstScalars(const QString& text, qsizetype count)
{
    // Steps exactly as scalarCount does, so a cut never splits a pair. For a letter, a surrogate
    // pair and a letter with count 2, i goes 0, 1, 3, and left(3) keeps the pair whole.
    qsizetype i = 0;
    for (qsizetype n = 0; n < count && i < text.size(); ++n) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        ++i;
    }
    return text.left(i);
}

bool allAsciiDigits(QStringView s)
{
    // An empty view passes, so callers check the length first.
    for (QChar c : s)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

// "yyyy-MM-dd": four, two and two ASCII digits (the values are checked when
// the date is turned into a draft).
bool isWholeDay(QStringView s)
{
    return s.size() == 10 && allAsciiDigits(s.mid(0, 4)) && s[4] == u'-' && allAsciiDigits(s.mid(5, 2))
           && s[7] == u'-' && allAsciiDigits(s.mid(8, 2));
}

// "yyyy-MM-ddTHH:mm" with HH 00 to 23 and mm 00 to 59.
bool isWithTime(QStringView s)
{
    // The length test has to come first, because the fixed indexes after it rely on 16 units.
    if (s.size() != 16 || !isWholeDay(s.left(10)) || s[10] != u'T' || s[13] != u':')
        return false;
    if (!allAsciiDigits(s.mid(11, 2)) || !allAsciiDigits(s.mid(14, 2)))
        return false;
    const int hour = (s[11].unicode() - u'0') * 10 + (s[12].unicode() - u'0');
    // Both minute characters are known to be digits, so the tens digit decides: 59 passes, 60
    // fails.
    return hour <= 23 && s[14] <= u'5';
}

// The string value of `v`, or none when it is not a string.
std::optional<QString> stringOf(const QJsonValue& v)
{
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

std::optional<QString> nonEmptyString(const QJsonValue& v)
{
    if (!v.isString() || v.toString().isEmpty())
        return std::nullopt;
    return v.toString();
}

} // namespace

namespace 予定の決まり {

std::optional<QString> 種類の呼び名(const QString& 種類)
{
    // The keys double as the list of accepted kinds: 読んだ予定を一つ読む drops an entry whose kind has no
    // row here. Only 期限 gets a label that differs from its key.
    static const QList<std::pair<QString, QString>> table{
        {QStringLiteral("予約"), QStringLiteral("予約")},
        {QStringLiteral("期限"), QStringLiteral("納期限")},
        {QStringLiteral("開催"), QStringLiteral("開催")},
        {QStringLiteral("締切"), QStringLiteral("締切")},
        {QStringLiteral("工事"), QStringLiteral("工事")},
        {QStringLiteral("有効期限"), QStringLiteral("有効期限")},
    };
    for (const auto& [key, label] : table)
        if (key == 種類)
            return label;
    return std::nullopt;
}

bool 発行元を先にする種類(const QString& 種類)
{
    return 種類 == QStringLiteral("予約");
}

bool 知らせの種類(const QString& 種類)
{
    return 種類 == QStringLiteral("開催") || 種類 == QStringLiteral("工事");
}

bool 不明の印(const QString& text)
{
    static const QStringList marks{
        QStringLiteral("タイトル不明"), QStringLiteral("発行元不明"), QStringLiteral("日付不明"),
        QStringLiteral("店名不明"),     QStringLiteral("金額不明"),   QStringLiteral("会社名不明"),
        QStringLiteral("氏名不明"),     QStringLiteral("医療機関不明"),
    };
    // Compares the whole text, so a longer title that merely contains a mark is kept.
    return marks.contains(text);
}

} // namespace 予定の決まり

QString 空白をまとめる(const QString& text)
{
    QString out;
    out.reserve(text.size());
    bool previousWasSpace = false;
    for (QChar c : text) {
        // A run of white space yields one blank, written at its first character: blank, a, tab,
        // blank, b, blank becomes " a b " here and "a b" after the trimming below.
        if (isWhiteSpace(c.unicode())) {
            if (!previousWasSpace)
                out.append(u' ');
            previousWasSpace = true;
        } else {
            out.append(c);
            previousWasSpace = false;
        }
    }
    // Every white-space scalar is now a single U+0020, so only blanks can be
    // left at the ends.
    qsizetype begin = 0;
    qsizetype end = out.size();
    while (begin < end && out.at(begin) == u' ')
        ++begin;
    while (end > begin && out.at(end - 1) == u' ')
        --end;
    return out.mid(begin, end - begin);
}

std::optional<QString> 欄の文字(const QJsonValue& value)
{
    const auto raw = stringOf(value);
    if (!raw)
        return std::nullopt;
    // Composing first lets a ご written as two code points match the ending ご案内 in 件名を作る, and count
    // as one character towards the length limits.
    const QString text = 空白をまとめる(raw->normalized(QString::NormalizationForm_C));
    // Text of blanks alone is empty by now and counts as absent, which lets callers fall back to
    // another field.
    if (text.isEmpty() || 予定の決まり::不明の印(text))
        return std::nullopt;
    return text;
}

QString 字数で切る(const QString& text, int 上限)
{
    const QString folded = 空白をまとめる(text);
    // Measured after folding, so runs of blanks do not use up the limit. The ellipsis comes on top
    // of it: with a limit of 3, "abc" stays and "abcde" becomes "abc…".
    if (scalarCount(folded) <= 上限)
        return folded;
    return firstScalars(folded, 上限) + QChar(0x2026);
}

QString 件名を作る(const QString& 種類, const QJsonValue& 題, const QJsonValue& 発行元)
{
    const QString label = 予定の決まり::種類の呼び名(種類).value_or(種類);
    std::optional<QString> name;
    if (予定の決まり::発行元を先にする種類(種類)) {
        name = 欄の文字(発行元);
        if (!name)
            name = 欄の文字(題);
    } else {
        name = 欄の文字(題);
        if (!name)
            name = 欄の文字(発行元);
    }
    // Neither field is usable, so the label stands alone: 期限 gives 納期限.
    if (!name)
        return label;
    // Judged on the full name, since cutting could take the ending away.
    const bool noticeName = 予定の決まり::知らせの種類(種類)
                            && (name->endsWith(QStringLiteral("お知らせ")) || name->endsWith(QStringLiteral("ご案内")));
    const QString cut = 字数で切る(*name, 予定の決まり::件名の上限);
    // Looks at the cut text, so a label lost in the cut is added again. Within the limit, 期限 with
    // 請求書 gives "請求書 納期限", while 工事 with 水道工事 stays as it is. An added label may take the subject
    // past the limit.
    if (cut.contains(label) || noticeName)
        return cut;
    return cut + u' ' + label;
}

std::optional<QString> 場所を決める(const QString& 種類, const QJsonValue& 場所, const QJsonValue& 発行元)
{
    std::optional<QString> place = 欄の文字(場所);
    // Only a kind that puts the issuer first takes it as the place; for the others a missing place
    // stays missing.
    if (!place && 予定の決まり::発行元を先にする種類(種類))
        place = 欄の文字(発行元);
    if (!place)
        return std::nullopt;
    return 字数で切る(*place, 予定の決まり::場所の上限);
}

std::optional<見つけた予定> 読んだ予定を一つ読む(const QJsonValue& entry, const QJsonValue& 題, const QJsonValue& 発行元)
{
    if (!entry.isObject())
        return std::nullopt;
    const QJsonObject o = entry.toObject();
    const auto kind = stringOf(o.value(QStringLiteral("種類")));
    if (!kind || !予定の決まり::種類の呼び名(*kind))
        return std::nullopt;
    const auto start = stringOf(o.value(QStringLiteral("開始")));
    // A start of the wrong shape drops the whole entry, whereas a bad end further down costs only
    // the end.
    if (!start || !(isWholeDay(*start) || isWithTime(*start)))
        return std::nullopt;

    見つけた予定 found;
    found.種類 = *kind;
    found.開始 = *start;
    const auto end = stringOf(o.value(QStringLiteral("終了")));
    // A day without a time is not accepted as an end, and the end is not compared with the start.
    if (end && isWithTime(*end))
        found.終了 = *end;
    found.件名 = 件名を作る(*kind, 題, 発行元);
    found.場所 = 場所を決める(*kind, o.value(QStringLiteral("場所")), 発行元);
    return found;
}

QList<見つけた予定> 読んだ予定を並べる(const QJsonObject& fields)
{
    const QJsonValue list = fields.value(QStringLiteral("予定"));
    if (!list.isArray())
        return {};
    // A missing key yields an undefined value, which 欄の文字 treats as absent. Title and issuer are
    // shared by the entries of the list, so two of the same kind get the same subject.
    const QJsonValue title = fields.value(QStringLiteral("タイトル"));
    const QJsonValue issuer = fields.value(QStringLiteral("発行元"));
    QList<見つけた予定> result;
    for (const QJsonValue& element : list.toArray()) {
        // The limit counts accepted entries, so rejected elements use up none of it.
        if (result.size() >= 予定の決まり::一枚の予定の上限)
            break;
        if (auto found = 読んだ予定を一つ読む(element, title, issuer))
            result.append(std::move(*found));
    }
    return result;
}

std::optional<変換で読んだ予定> parseFieldsLine(const QString& line)
{
    if (!line.startsWith(予定の決まり::fieldsMarker))
        return std::nullopt;
    const QByteArray payload = line.mid(予定の決まり::fieldsMarker.size()).toUtf8();
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(payload, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonValue fields = doc.object().value(QStringLiteral("fields"));
    if (!fields.isObject())
        return std::nullopt;
    const QJsonObject f = fields.toObject();

    変換で読んだ予定 result;
    // May be empty: a well-formed line without usable entries still returns a result, and none is
    // kept for lines that are not a valid fields line.
    result.予定 = 読んだ予定を並べる(f);
    if (const auto title = 欄の文字(f.value(QStringLiteral("タイトル"))))
        result.題 = 字数で切る(*title, 予定の決まり::題の上限);
    return result;
}

QList<見つけた予定> 見つけた予定を読む(const QJsonValue& value)
{
    if (!value.isArray())
        return {};
    QList<見つけた予定> result;
    for (const QJsonValue& element : value.toArray()) {
        if (result.size() >= 予定の決まり::一枚の予定の上限)
            break;
        if (!element.isObject())
            continue;
        const QJsonObject o = element.toObject();
        const auto kind = nonEmptyString(o.value(QStringLiteral("種類")));
        const auto start = nonEmptyString(o.value(QStringLiteral("開始")));
        // The subject may be an empty string, unlike kind and start; it only has to be present as
        // a string.
        const auto subject = stringOf(o.value(QStringLiteral("件名")));
        if (!kind || !start || !subject)
            continue;
        // Filled by position: subject and start are both strings, so swapping them would still
        // compile. An empty end or place becomes none.
        result.append(見つけた予定{*kind, *subject, *start, nonEmptyString(o.value(QStringLiteral("終了"))),
                                  nonEmptyString(o.value(QStringLiteral("場所")))});
    }
    return result;
}
