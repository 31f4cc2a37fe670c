#include "fields.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <algorithm>
#include <optional>

namespace {

struct TextLine {
    QString text;
    QRect box;
    bool vertical;
    int page;
    bool alone; // the only line of its block
};

std::vector<TextLine> allLines(const std::vector<FinalPage>& pages)
{
    std::vector<TextLine> out;
    for (size_t p = 0; p < pages.size(); ++p)
        for (const auto& block : pages[p].blocks)
            for (const FinalLine& l : block)
                out.push_back(TextLine{l.text, l.box, l.vertical, int(p), block.size() == 1});
    return out;
}

QString stripEdges(QString s)
{
    static const QRegularExpression edges(QStringLiteral("^[\\s\\-ー―‐・。、,.:：;|*_~〜]+|[\\s\\-ー―‐・。、,.:：;|*_~〜]+$"));
    return s.remove(edges).trimmed();
}

int letterCount(const QString& s)
{
    int n = 0;
    for (QChar c : s)
        if (c.isLetter())
            ++n;
    return n;
}

// Line thickness: the size of its characters.
int thickness(const TextLine& l)
{
    return l.vertical ? l.box.width() : l.box.height();
}

const QRegularExpression& fullDatePattern()
{
    static const QRegularExpression re(QStringLiteral(
        "(?:(令和|平成|昭和)\\s*(\\d{1,2}|元)|(\\d{4}))\\s*年\\s*(\\d{1,2})\\s*月\\s*(\\d{1,2})\\s*日"
        "|(\\d{4})\\s*[/.\\-]\\s*(\\d{1,2})\\s*[/.\\-]\\s*(\\d{1,2})"));
    return re;
}

struct FoundDate {
    QDate date;
    bool hasYear;
    qsizetype end;   // index after the match in its line
    qsizetype start;
};

std::vector<FoundDate> datesIn(const QString& text)
{
    std::vector<FoundDate> out;
    std::vector<std::pair<qsizetype, qsizetype>> taken;
    auto it = fullDatePattern().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        int year = 0, month = 0, day = 0;
        if (!m.captured(1).isEmpty()) {
            const int n = m.captured(2) == QStringLiteral("元") ? 1 : m.captured(2).toInt();
            const QString era = m.captured(1);
            year = (era == QStringLiteral("令和") ? 2018 : era == QStringLiteral("平成") ? 1988 : 1925) + n;
            month = m.captured(4).toInt();
            day = m.captured(5).toInt();
        } else if (!m.captured(3).isEmpty()) {
            year = m.captured(3).toInt();
            month = m.captured(4).toInt();
            day = m.captured(5).toInt();
        } else {
            year = m.captured(6).toInt();
            month = m.captured(7).toInt();
            day = m.captured(8).toInt();
        }
        taken.emplace_back(m.capturedStart(), m.capturedEnd());
        const QDate d(year, month, day);
        if (d.isValid())
            out.push_back(FoundDate{d, true, m.capturedEnd(), m.capturedStart()});
    }
    static const QRegularExpression shortDate(QStringLiteral("(?<![\\d/.年])(\\d{1,2})\\s*月\\s*(\\d{1,2})\\s*日|(?<![\\d/.])(\\d{1,2})/(\\d{1,2})(?![\\d/])"));
    auto it2 = shortDate.globalMatch(text);
    while (it2.hasNext()) {
        const QRegularExpressionMatch m = it2.next();
        const bool inside = std::any_of(taken.begin(), taken.end(), [&](const auto& r) {
            return m.capturedStart() >= r.first && m.capturedStart() < r.second;
        });
        if (inside)
            continue;
        const int month = (m.captured(1).isEmpty() ? m.captured(3) : m.captured(1)).toInt();
        const int day = (m.captured(2).isEmpty() ? m.captured(4) : m.captured(2)).toInt();
        if (month < 1 || month > 12 || day < 1 || day > 31)
            continue;
        if (!QDate(2000, month, day).isValid()) // 2000 is a leap year
            continue;
        out.push_back(FoundDate{QDate(2000, month, day), false, m.capturedEnd(), m.capturedStart()});
    }
    std::sort(out.begin(), out.end(), [](const FoundDate& a, const FoundDate& b) { return a.start < b.start; });
    return out;
}

// "14:30", "午後2時半", "10時15分" → minutes after midnight.
struct FoundTime {
    int minutes;
    qsizetype start, end;
};

std::vector<FoundTime> timesIn(const QString& text)
{
    static const QRegularExpression re(QStringLiteral(
        "(午前|午後)?\\s*(\\d{1,2})\\s*(?::\\s*(\\d{2})|時\\s*(?:(半)|(\\d{1,2})\\s*分)?)"));
    std::vector<FoundTime> out;
    auto it = re.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        int hour = m.captured(2).toInt();
        int minute = !m.captured(3).isEmpty() ? m.captured(3).toInt() : !m.captured(4).isEmpty() ? 30 : m.captured(5).toInt();
        if (m.captured(1) == QStringLiteral("午後") && hour < 12)
            hour += 12;
        if (m.captured(1) == QStringLiteral("午前") && hour == 12)
            hour = 0;
        if (hour > 23 || minute > 59)
            continue;
        out.push_back(FoundTime{hour * 60 + minute, m.capturedStart(), m.capturedEnd()});
    }
    return out;
}

std::optional<QString> kindFor(const QString& context)
{
    static const std::vector<std::pair<QString, QString>> words{
        {QStringLiteral("有効期限"), QStringLiteral("有効期限")},
        {QStringLiteral("有効期間"), QStringLiteral("有効期限")},
        {QStringLiteral("期限"), QStringLiteral("期限")},
        {QStringLiteral("支払"), QStringLiteral("期限")},
        {QStringLiteral("納期"), QStringLiteral("期限")},
        {QStringLiteral("振替日"), QStringLiteral("期限")},
        {QStringLiteral("締切"), QStringLiteral("締切")},
        {QStringLiteral("締め切り"), QStringLiteral("締切")},
        {QStringLiteral("必着"), QStringLiteral("締切")},
        {QStringLiteral("提出"), QStringLiteral("締切")},
        {QStringLiteral("予約"), QStringLiteral("予約")},
        {QStringLiteral("診察"), QStringLiteral("予約")},
        {QStringLiteral("来院"), QStringLiteral("予約")},
        {QStringLiteral("工事"), QStringLiteral("工事")},
        {QStringLiteral("開催"), QStringLiteral("開催")},
        {QStringLiteral("日時"), QStringLiteral("開催")},
        {QStringLiteral("行います"), QStringLiteral("開催")},
        {QStringLiteral("行ないます"), QStringLiteral("開催")},
        {QStringLiteral("実施"), QStringLiteral("開催")},
        {QStringLiteral("総会"), QStringLiteral("開催")},
        {QStringLiteral("説明会"), QStringLiteral("開催")},
    };
    for (const auto& [word, kind] : words)
        if (context.contains(word))
            return kind;
    return std::nullopt;
}

// The page's heading: a line near the top of the first page that stands
// out as a heading does (type clearly larger than the page's body, or a
// line on its own), short, and no sentence (no 。 or 、 at its end, no
// comma inside a long line). Empty when there is none: a body line is
// never a title.
QString titleOf(const std::vector<TextLine>& lines, const std::vector<FinalPage>& pages)
{
    if (pages.empty())
        return {};
    const int height = pages.front().imageSize.height();
    std::vector<int> sizes;
    for (const TextLine& l : lines)
        if (l.page == 0)
            sizes.push_back(thickness(l));
    if (sizes.empty())
        return {};
    std::sort(sizes.begin(), sizes.end());
    const int body = sizes[sizes.size() / 2];
    const TextLine* best = nullptr;
    for (const TextLine& l : lines) {
        if (l.page != 0)
            break;
        const QString t = stripEdges(l.text);
        if (letterCount(t) < 2 || t.size() > 40)
            continue;
        if (!datesIn(t).empty())
            continue;
        if (height > 0 && (l.vertical ? l.box.top() > height / 2 : l.box.top() > height * 2 / 5))
            continue;
        const QString raw = l.text.trimmed();
        if (raw.endsWith(QStringLiteral("。")) || raw.endsWith(QStringLiteral("、")) || raw.endsWith(QLatin1Char(','))
            || (t.size() > 20 && (t.contains(QStringLiteral("、")) || t.contains(QStringLiteral("。")))))
            continue;
        const bool larger = thickness(l) * 10 >= body * 12;
        if (!larger && !l.alone)
            continue;
        if (!best || thickness(l) > thickness(*best) * 11 / 10)
            best = &l;
    }
    return best ? stripEdges(best->text) : QString();
}

QString organisationIn(const QString& line, const QStringList& keywords)
{
    static const QRegularExpression separators(QStringLiteral("[\\s、，,：:（）()「」『』【】\\[\\]／/]+"));
    QString text = line;
    const std::vector<FoundDate> dates = datesIn(line);
    for (auto it = dates.rbegin(); it != dates.rend(); ++it)
        text.replace(it->start, it->end - it->start, QStringLiteral(" "));
    for (const QString& segment : text.split(separators, Qt::SkipEmptyParts)) {
        for (const QString& k : keywords)
            if (segment.contains(k) && segment.size() <= 30 && letterCount(segment) >= 2)
                return segment;
    }
    return {};
}

QString issuerOf(const std::vector<TextLine>& lines, const QString& title)
{
    static const QStringList keywords{
        QStringLiteral("株式会社"), QStringLiteral("有限会社"), QStringLiteral("合同会社"), QStringLiteral("(株)"),
        QStringLiteral("市役所"), QStringLiteral("区役所"), QStringLiteral("役場"), QStringLiteral("水道局"),
        QStringLiteral("病院"), QStringLiteral("クリニック"), QStringLiteral("医院"), QStringLiteral("歯科"),
        QStringLiteral("銀行"), QStringLiteral("信用金庫"), QStringLiteral("組合"), QStringLiteral("協会"),
        QStringLiteral("学校"), QStringLiteral("大学"), QStringLiteral("事務所"), QStringLiteral("センター"),
        QStringLiteral("管理組合"), QStringLiteral("建設"), QStringLiteral("商店"), QStringLiteral("局"),
        QStringLiteral("部"), QStringLiteral("課"), QStringLiteral("窓口")};
    QString found;
    for (const TextLine& l : lines) {
        if (l.page != 0)
            break;
        if (l.text == title)
            continue;
        const QString org = organisationIn(l.text, keywords);
        if (!org.isEmpty()) {
            found = org;
            // Company-like names are the surest sign; keep looking for
            // one only while what we have is a department or a desk.
            if (!(org.endsWith(QStringLiteral("部")) || org.endsWith(QStringLiteral("課")) || org.endsWith(QStringLiteral("窓口"))))
                break;
        }
    }
    return found;
}

QString cleanName(QString name)
{
    name.remove(QRegularExpression(QStringLiteral("[\\x00-\\x1f\\x7f/\\\\]")));
    name = name.simplified();
    name.replace(QLatin1Char(' '), QLatin1Char('_'));
    if (name.size() > 80)
        name = name.left(80);
    return name;
}

QString isoDate(const QDate& d)
{
    return d.toString(QStringLiteral("yyyy-MM-dd"));
}

} // namespace

DocumentFacts readFacts(const std::vector<FinalPage>& pages, const QString& mode, QDate today)
{
    DocumentFacts facts;
    const std::vector<TextLine> lines = allLines(pages);

    // The paper's own date: the first full date on it.
    std::optional<QDate> issued;
    for (const TextLine& l : lines) {
        for (const FoundDate& d : datesIn(l.text))
            if (d.hasYear) {
                issued = d.date;
                break;
            }
        if (issued)
            break;
    }
    const QDate base = issued.value_or(today);

    if (mode == QLatin1String("doc")) {
        const QString title = titleOf(lines, pages);
        const QString issuer = issuerOf(lines, title);
        QJsonObject fields;
        if (!title.isEmpty())
            fields.insert(QStringLiteral("タイトル"), title);
        if (!issuer.isEmpty())
            fields.insert(QStringLiteral("発行元"), issuer);

        QString place;
        static const QRegularExpression placePattern(QStringLiteral("^[・●■◆◇○\\s]*(?:場所|会場)\\s*[:：]\\s*(.+)$"));
        for (const TextLine& l : lines) {
            const QRegularExpressionMatch m = placePattern.match(l.text);
            if (m.hasMatch()) {
                place = m.captured(1).trimmed();
                break;
            }
        }

        QJsonArray entries;
        for (size_t i = 0; i < lines.size(); ++i) {
            const QString& text = lines[i].text;
            for (const FoundDate& d : datesIn(text)) {
                // The kind comes from the words before the date on its line,
                // else from the line before.
                std::optional<QString> kind = kindFor(text.left(d.start));
                if (!kind)
                    kind = kindFor(text.mid(d.end));
                // A date alone on its line is the paper's own date, unless
                // a short label line ("日時：") stands right before it.
                QString others = text;
                others.remove(d.start, d.end - d.start);
                const std::vector<FoundTime> ownTimes = timesIn(others);
                for (auto t = ownTimes.rbegin(); t != ownTimes.rend(); ++t)
                    others.remove(t->start, t->end - t->start);
                others.remove(QRegularExpression(QStringLiteral("から|まで|より")));
                const bool alone = letterCount(others) < 2;
                const bool ownDate = alone && d.hasYear && issued && d.date == *issued && !kindFor(text);
                if (ownDate)
                    continue;
                if (!kind && i > 0 && alone && lines[i - 1].text.size() <= 10)
                    kind = kindFor(lines[i - 1].text);
                if (!kind)
                    continue;
                QDate date = d.date;
                if (!d.hasYear) {
                    date = QDate(base.year(), date.month(), date.day());
                    if (!date.isValid() || date < base)
                        date = QDate(base.year() + 1, d.date.month(), d.date.day());
                    if (!date.isValid())
                        continue;
                }
                QJsonObject entry;
                entry.insert(QStringLiteral("種類"), *kind);
                const QString rest = text.mid(d.end, 24);
                const std::vector<FoundTime> times = timesIn(rest);
                if (!times.empty() && times.front().start <= 6) {
                    const int m = times.front().minutes;
                    entry.insert(QStringLiteral("開始"), isoDate(date) + QStringLiteral("T%1:%2").arg(m / 60, 2, 10, QLatin1Char('0')).arg(m % 60, 2, 10, QLatin1Char('0')));
                    if (times.size() > 1) {
                        const QString between = rest.mid(times[0].end, times[1].start - times[0].end);
                        if (between.contains(QRegularExpression(QStringLiteral("[~〜\\-ー―]|から"))) && times[1].minutes > m) {
                            const int e = times[1].minutes;
                            entry.insert(QStringLiteral("終了"), isoDate(date) + QStringLiteral("T%1:%2").arg(e / 60, 2, 10, QLatin1Char('0')).arg(e % 60, 2, 10, QLatin1Char('0')));
                        }
                    }
                } else {
                    entry.insert(QStringLiteral("開始"), isoDate(date));
                }
                if (!place.isEmpty() && (*kind == QStringLiteral("予約") || *kind == QStringLiteral("開催")))
                    entry.insert(QStringLiteral("場所"), place);
                if (!entries.contains(entry))
                    entries.append(entry);
            }
        }
        fields.insert(QStringLiteral("予定"), entries);
        facts.fields.insert(QStringLiteral("fields"), fields);

        const bool sure = !title.isEmpty() && !issuer.isEmpty() && issued.has_value();
        // Nothing read off the paper: no proposal rather than placeholders.
        if (title.isEmpty() && issuer.isEmpty() && !issued)
            return facts;
        facts.proposedName = cleanName((title.isEmpty() ? QStringLiteral("タイトル不明") : title) + QLatin1Char('_')
                                       + (issuer.isEmpty() ? QStringLiteral("発行元不明") : issuer.left(24)) + QLatin1Char('_')
                                       + (issued ? isoDate(*issued) : QStringLiteral("日付不明"))
                                       + (sure ? QString() : QStringLiteral("_要確認")));
    } else if (mode == QLatin1String("receipt")) {
        const QString shop = titleOf(lines, pages);
        QString amount;
        static const QRegularExpression total(QStringLiteral("(?:合計|総計|お買上|お買い上げ|ご請求|領収金額|税込)[^\\d]{0,12}([\\d,]+)"));
        for (const TextLine& l : lines) {
            const QRegularExpressionMatch m = total.match(l.text);
            if (m.hasMatch()) {
                amount = m.captured(1).remove(QLatin1Char(','));
                if (!amount.isEmpty() && amount != QLatin1String("0"))
                    break;
            }
        }
        const bool sure = issued.has_value() && !shop.isEmpty() && !amount.isEmpty();
        facts.proposedName = cleanName(QStringLiteral("レシート_") + (issued ? isoDate(*issued) : QStringLiteral("日付不明")) + QLatin1Char('_')
                                       + (shop.isEmpty() ? QStringLiteral("店名不明") : shop) + QLatin1Char('_')
                                       + (amount.isEmpty() ? QStringLiteral("金額不明") : amount + QStringLiteral("円"))
                                       + (sure ? QString() : QStringLiteral("_要確認")));
    } else if (mode == QLatin1String("card")) {
        static const QStringList companyWords{QStringLiteral("株式会社"), QStringLiteral("有限会社"), QStringLiteral("合同会社"),
                                              QStringLiteral("(株)"), QStringLiteral("事務所"), QStringLiteral("法人")};
        QString company;
        for (const TextLine& l : lines) {
            company = organisationIn(l.text, companyWords);
            if (!company.isEmpty())
                break;
        }
        // The person: the largest short line of Japanese letters only.
        static const QRegularExpression personPattern(QStringLiteral("^[\\p{Han}\\p{Hiragana}\\p{Katakana}ー]{1,5}\\s?[\\p{Han}\\p{Hiragana}\\p{Katakana}ー]{1,6}$"));
        const TextLine* person = nullptr;
        for (const TextLine& l : lines) {
            const QString t = stripEdges(l.text);
            if (t == company || !personPattern.match(t).hasMatch() || organisationIn(t, companyWords) == t)
                continue;
            if (!person || thickness(l) > thickness(*person))
                person = &l;
        }
        QString name = person ? stripEdges(person->text).remove(QLatin1Char(' ')) : QString();
        const bool sure = !company.isEmpty() && !name.isEmpty();
        facts.proposedName = cleanName(QStringLiteral("名刺_") + (company.isEmpty() ? QStringLiteral("会社名不明") : company) + QLatin1Char('_')
                                       + (name.isEmpty() ? QStringLiteral("氏名不明") : name) + (sure ? QString() : QStringLiteral("_要確認")));
    }
    return facts;
}
