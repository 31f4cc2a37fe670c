#include "fields.h"

#include "date_reading.h"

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
    bool alone;         // the only line of its block
    bool endsParagraph; // the short last line of a block whose lines run on
    int typeSize;       // the height of its characters (width for vertical lines)
};

QString stripEdges(QString s);
int letterCount(const QString& s);

// The size of a line's type: its characters' boxes say it better than the
// line's box, which noise read as marks can stretch.
int typeSizeOf(const FinalLine& l)
{
    std::vector<int> sizes;
    for (const QRect& c : l.cells)
        if (c.width() > 1 && c.height() > 1)
            sizes.push_back(l.vertical ? c.width() : c.height());
    const int whole = l.vertical ? l.box.width() : l.box.height();
    if (sizes.size() < 2)
        return whole;
    std::sort(sizes.begin(), sizes.end());
    return std::min(whole, sizes[sizes.size() * 3 / 4]);
}

std::vector<TextLine> allLines(const std::vector<FinalPage>& pages)
{
    std::vector<TextLine> out;
    for (size_t p = 0; p < pages.size(); ++p)
        for (const auto& block : pages[p].blocks)
            for (size_t i = 0; i < block.size(); ++i) {
                const FinalLine& l = block[i];
                // A line after a much longer one of the same block that ends
                // no sentence: the rest of a wrapped paragraph.
                bool rest = false;
                for (size_t k = i; k-- > 0;) {
                    const QString b = stripEdges(block[k].text);
                    if (letterCount(b) < 2)
                        continue; // marks read from specks
                    rest = block[k].vertical == l.vertical && b.size() * 2 > stripEdges(l.text).size() * 3 && !b.endsWith(QStringLiteral("。"));
                    break;
                }
                out.push_back(TextLine{l.text, l.box, l.vertical, int(p), block.size() == 1, rest, typeSizeOf(l)});
            }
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

int thickness(const TextLine& l)
{
    return l.typeSize;
}

using DateReading::FoundDate;
using DateReading::datesIn;


// The kind of a date from the words near it.
std::optional<QString> kindFor(const QString& context)
{
    static const std::vector<std::pair<QString, QString>> words{
        {QStringLiteral("有効期限"), QStringLiteral("有効期限")},
        {QStringLiteral("有効期間"), QStringLiteral("有効期限")},
        {QStringLiteral("期限"), QStringLiteral("期限")},
        {QStringLiteral("支払"), QStringLiteral("期限")},
        {QStringLiteral("納期"), QStringLiteral("期限")},
        {QStringLiteral("振替日"), QStringLiteral("期限")},
        {QStringLiteral("引落"), QStringLiteral("期限")},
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

// Words of a meeting with the sender at a time and place, and of an event:
// a date they name is offered even when no other word tells its kind.
bool namesMeeting(const QString& context)
{
    static const QRegularExpression words(QStringLiteral(
        "立会|立ち会|来店|来社|来庁|訪問|予約|打合せ|打ち合わせ|打合わせ|面談|面接|受診|健診|検診"));
    return words.match(context).hasMatch();
}

bool namesEvent(const QString& context)
{
    static const QRegularExpression words(QStringLiteral("説明会|相談会|見学会|講座|来場|集合"));
    return words.match(context).hasMatch();
}

// Labels of the paper's own date: such a date is no appointment.
bool namesIssueDate(const QString& context)
{
    static const QRegularExpression words(QStringLiteral("発行|作成|請求日|発送|通知日|交付|領収日|受付日|印刷|出力|日付"));
    return words.match(context).hasMatch();
}

// --- Contact data ------------------------------------------------------------

const QRegularExpression& contactPattern()
{
    static const QRegularExpression re(QStringLiteral(
        "(?:e-?mail|mail|メール(?:アドレス)?|ﾒｰﾙ)?\\s*[:：]?\\s*[A-Za-z0-9._%+\\-]+@[A-Za-z0-9\\-]+(?:\\.[A-Za-z0-9\\-]+)+"
        "|(?:TEL|Tel|tel|FAX|Fax|fax|電話(?:番号)?|携帯|ファクス|ファックス)?\\s*[:：.]?\\s*(?:\\(?0\\d{1,4}\\)?[\\-‐ー−(（)）\\s]?\\d{1,4}[\\-‐ー−\\s]\\d{3,4}|0[5789]0\\d{8}|0120[\\-‐ー−]?\\d{3}[\\-‐ー−]?\\d{3})(?!\\d)"
        "|〒\\s*\\d{3}\\s*[\\-‐ー−]?\\s*\\d{4}(?!\\d)|(?<!\\d)\\d{3}[\\-‐ー−]\\d{4}(?!\\d)"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

// The text without e-mail addresses, telephone numbers and postcodes (and
// their labels).
QString withoutContactData(QString text)
{
    return text.replace(contactPattern(), QStringLiteral(" ")).simplified();
}

bool hasContactData(const QString& text)
{
    return contactPattern().match(text).hasMatch();
}

// --- Title -----------------------------------------------------------------------

QString organisationIn(const QString& line);
bool isSenderDetail(const QString& t);

// Kinds of paper: a line that is one on its own names the paper.
const QStringList& paperKinds()
{
    static const QStringList kinds{
        QStringLiteral("請求書"), QStringLiteral("領収書"), QStringLiteral("納品書"), QStringLiteral("見積書"), QStringLiteral("明細書"),
        QStringLiteral("契約書"), QStringLiteral("申込書"), QStringLiteral("注文書"), QStringLiteral("通知書"), QStringLiteral("証明書"),
        QStringLiteral("報告書"), QStringLiteral("計算書"), QStringLiteral("案内書"), QStringLiteral("保険証券"), QStringLiteral("処方箋"),
        QStringLiteral("お知らせ"), QStringLiteral("ご案内"), QStringLiteral("ご通知"), QStringLiteral("お願い"), QStringLiteral("レシート")};
    return kinds;
}

bool namesPaperKind(const QString& t)
{
    if (t.size() > 30)
        return false;
    for (const QString& kind : paperKinds())
        if (t.endsWith(kind) || t == kind)
            return true;
    return false;
}

// An amount: "ご請求金額 ¥132,000-", "合計 1,040円".
bool isAmountLine(const QString& t)
{
    static const QRegularExpression amount(QStringLiteral("[¥￥\\\\]\\s*\\d|\\d[\\d,.]*\\s*円|\\d{1,3}(?:,\\d{3})+|[(（]税[込抜別][)）]|(?:金額|合計|総額|小計)(?:\\s*[:：]?\\s*[¥￥\\\\]?\\s*\\d|$)"));
    return amount.match(t).hasMatch();
}

// Who a paper is addressed to: a name followed by 御中, 様 or 殿.
const QRegularExpression& addresseeMark()
{
    static const QRegularExpression re(QStringLiteral("\\s*(?:御中|様|殿|さま)(?![々式子相態])"));
    return re;
}

// The page's heading. Near the top of the first page, a line that is a kind
// of paper on its own (請求書, …のお知らせ) comes first; else the line in the
// largest type that stands out as a heading does (larger than the page's
// body, or a line on its own). Never a sentence, the short last line of a
// wrapped paragraph, an amount, a date, an addressee or contact data. Empty
// when there is none: a body line is never a title.
QString titleOf(const std::vector<TextLine>& lines, const std::vector<FinalPage>& pages, bool shopName = false)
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
    const TextLine* kind = nullptr;
    for (const TextLine& l : lines) {
        if (l.page != 0)
            break;
        const QString t = stripEdges(l.text);
        if (letterCount(t) < 2 || t.size() > 40 || l.endsParagraph)
            continue;
        if (!datesIn(t).empty() || isAmountLine(t) || hasContactData(t) || addresseeMark().match(t).hasMatch() || isSenderDetail(t))
            continue;
        // An organisation's name on its own is the sender, not the paper
        // (a receipt's heading is the shop's name).
        if (!shopName && organisationIn(t) == t)
            continue;
        if (height > 0 && (l.vertical ? l.box.top() > height / 2 : l.box.top() > height * 2 / 5))
            continue;
        const QString raw = l.text.trimmed();
        if (raw.endsWith(QStringLiteral("。")) || raw.endsWith(QStringLiteral("、")) || raw.endsWith(QLatin1Char(','))
            || (t.size() > 20 && (t.contains(QStringLiteral("、")) || t.contains(QStringLiteral("。")))))
            continue;
        if (namesPaperKind(t) && (!kind || thickness(l) > thickness(*kind)))
            kind = &l;
        const bool larger = thickness(l) * 10 >= body * 12;
        if (!larger && !l.alone)
            continue;
        if (!best || thickness(l) > thickness(*best) * 11 / 10)
            best = &l;
    }
    if (kind)
        return stripEdges(kind->text);
    return best ? stripEdges(best->text) : QString();
}

// --- Issuer ----------------------------------------------------------------------

// Words of an organisation's name. Those of a department stand at its end.
bool isOrganisation(const QString& segment)
{
    static const QStringList anywhere{
        QStringLiteral("株式会社"), QStringLiteral("有限会社"), QStringLiteral("合同会社"), QStringLiteral("(株)"), QStringLiteral("(有)"),
        QStringLiteral("市役所"), QStringLiteral("区役所"), QStringLiteral("役場"), QStringLiteral("水道局"),
        QStringLiteral("病院"), QStringLiteral("クリニック"), QStringLiteral("医院"), QStringLiteral("歯科"),
        QStringLiteral("銀行"), QStringLiteral("信用金庫"), QStringLiteral("組合"), QStringLiteral("協会"),
        QStringLiteral("学校"), QStringLiteral("大学"), QStringLiteral("事務所"), QStringLiteral("センター"),
        QStringLiteral("建設"), QStringLiteral("商店"), QStringLiteral("商会"), QStringLiteral("法人")};
    static const QStringList atEnd{QStringLiteral("局"), QStringLiteral("部"), QStringLiteral("課"), QStringLiteral("窓口"),
                                   QStringLiteral("工業"), QStringLiteral("製作所"), QStringLiteral("会")};
    if (letterCount(segment) < 2 || segment.size() > 30)
        return false;
    for (const QString& k : anywhere)
        if (segment.contains(k))
            return true;
    for (const QString& k : atEnd)
        if (segment.endsWith(k) && segment.size() > k.size())
            return true;
    return false;
}

const QRegularExpression& separators()
{
    static const QRegularExpression re(QStringLiteral("[\\s、，,：:（）()「」『』【】\\[\\]／/]+"));
    return re;
}

QString organisationIn(const QString& line)
{
    QString text = withoutContactData(line);
    const std::vector<FoundDate> dates = datesIn(text);
    for (auto it = dates.rbegin(); it != dates.rend(); ++it)
        text.replace(it->start, it->end - it->start, QStringLiteral(" "));
    for (const QString& segment : text.split(separators(), Qt::SkipEmptyParts))
        if (isOrganisation(segment))
            return segment;
    return {};
}

// The first segment of a line that holds one of the words.
QString organisationInWords(const QString& line, const QStringList& keywords)
{
    for (const QString& segment : withoutContactData(line).split(separators(), Qt::SkipEmptyParts))
        for (const QString& k : keywords)
            if (segment.contains(k) && segment.size() <= 30 && letterCount(segment) >= 2)
                return segment;
    return {};
}

bool isDepartment(const QString& org)
{
    return org.endsWith(QStringLiteral("部")) || org.endsWith(QStringLiteral("課")) || org.endsWith(QStringLiteral("窓口"));
}

// Signs of a sender's block: an address, a telephone number, a postcode, a seal.
bool isSenderDetail(const QString& t)
{
    static const QRegularExpression address(QStringLiteral(
        "(?:都|道|府|県|市|区|町|村)\\S{0,12}(?:\\d|[一二三四五六七八九十]+丁目|番地|番|号)|TEL|FAX|電話|〒|印$"),
        QRegularExpression::CaseInsensitiveOption);
    return hasContactData(t) || address.match(t).hasMatch();
}

// The issuer: an organisation's name in the sender's block (the name with
// an address, telephone number or seal beside or under it), else the first
// organisation named. A name followed by 御中, 様 or 殿 is the addressee and
// never the issuer; where a line runs on past such a mark, only the text
// after it can name the sender.
QString issuerOf(const std::vector<TextLine>& lines, const QString& title, QSize pageSize)
{
    struct Candidate {
        QString name;
        int score;
    };
    std::optional<Candidate> best;
    for (size_t i = 0; i < lines.size(); ++i) {
        const TextLine& l = lines[i];
        if (l.page != 0)
            break;
        if (stripEdges(l.text) == title)
            continue;
        QString text = l.text;
        for (auto it = addresseeMark().globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            text = text.mid(m.capturedEnd());
            it = addresseeMark().globalMatch(text);
        }
        // A bank named for the payment is the payee's account, not the sender.
        static const QRegularExpression account(QStringLiteral("^\\s*(?:お?振込先|お?振込口座|お?振り込み先|口座|引落口座)"));
        if (account.match(text).hasMatch())
            continue;
        const QString org = organisationIn(text);
        if (org.isEmpty())
            continue;
        int score = 0;
        // The sender's details stand on the same line or within the next
        // few lines of the same column.
        bool details = isSenderDetail(text.mid(text.indexOf(org) + org.size()));
        for (size_t j = i + 1; j < lines.size() && j <= i + 4 && !details; ++j) {
            const TextLine& n = lines[j];
            if (n.page != 0)
                break;
            const bool sameColumn = std::abs(n.box.left() - l.box.left()) < std::max(l.box.height(), 8) * 4;
            details = sameColumn && isSenderDetail(n.text);
        }
        if (details)
            score += 4;
        if (!isDepartment(org))
            score += 2;
        if (pageSize.width() > 0 && l.box.left() > pageSize.width() / 2)
            score += 1;
        if (pageSize.height() > 0 && l.box.top() > pageSize.height() / 2)
            score += 1;
        if (!best || score > best->score)
            best = Candidate{org, score};
    }
    return best ? best->name : QString();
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

// --- Dates ---------------------------------------------------------------------------

// The place of an appointment written after its time: "（弊社工場にて）".
QString placeAfter(const QString& text, qsizetype from)
{
    static const QRegularExpression re(QStringLiteral("^\\s*[(（]\\s*([^()（）]{2,30}?)\\s*(?:にて|で)\\s*[)）]"));
    const QRegularExpressionMatch m = re.match(text.mid(from));
    return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

} // namespace

std::vector<QJsonObject> datesToOffer(const std::vector<QString>& texts, const std::optional<QDate>& issued, const QDate& today)
{
    const QDate base = issued.value_or(today);
    QString place;
    static const QRegularExpression placePattern(QStringLiteral("^[・●■◆◇○\\s]*(?:場所|会場)\\s*[:：]?\\s*(.+)$"));
    for (const QString& text : texts) {
        const QRegularExpressionMatch m = placePattern.match(text);
        if (m.hasMatch()) {
            place = m.captured(1).trimmed();
            break;
        }
    }
    std::vector<QJsonObject> entries;
    for (size_t i = 0; i < texts.size(); ++i) {
        const QString& text = texts[i];
        const std::vector<FoundDate> dates = datesIn(text);
        for (size_t k = 0; k < dates.size(); ++k) {
            const FoundDate& d = dates[k];
            // The words between the previous date and this one, and after
            // it up to the next date.
            const QString before = text.mid(k == 0 ? 0 : dates[k - 1].end, d.start - (k == 0 ? 0 : dates[k - 1].end));
            const qsizetype nextStart = k + 1 < dates.size() ? dates[k + 1].start : text.size();
            const std::optional<DateReading::TimeOfDate> time = DateReading::timeAfter(text, d.end);
            const qsizetype afterAt = time ? (time->end ? time->end->end : time->start.end) : d.end;
            const QString after = text.mid(afterAt, std::max<qsizetype>(0, nextStart - afterAt));
            // A date alone on its line takes its words from a short label
            // line right before it ("日時：").
            QString rest = before + after;
            rest.remove(QRegularExpression(QStringLiteral("から|まで|より|[\\s()（）]")));
            const bool alone = letterCount(rest) < 2;
            QString context = before + after;
            if (alone && i > 0 && texts[i - 1].size() <= 10)
                context = texts[i - 1] + context;
            if (namesIssueDate(before) || (alone && d.hasYear && issued && d.date == *issued && !kindFor(before + after)))
                continue;
            std::optional<QString> kind = kindFor(before);
            if (!kind)
                kind = kindFor(context);
            // "ご来店日時": a meeting, though 日時 alone would say an event.
            if (kind && *kind == QStringLiteral("開催") && namesMeeting(context) && !namesEvent(context) && !context.contains(QStringLiteral("開催")))
                kind = QStringLiteral("予約");
            if (!kind && namesEvent(context))
                kind = QStringLiteral("開催");
            if (!kind && (time || namesMeeting(context)))
                kind = QStringLiteral("予約");
            if (!kind)
                continue;
            const std::optional<QDate> date = DateReading::withYear(d, base);
            if (!date)
                continue;
            QJsonObject entry;
            entry.insert(QStringLiteral("種類"), *kind);
            if (time) {
                entry.insert(QStringLiteral("開始"), DateReading::isoDayTime(*date, time->start.minutes));
                if (time->end)
                    entry.insert(QStringLiteral("終了"), DateReading::isoDayTime(*date, time->end->minutes));
            } else {
                entry.insert(QStringLiteral("開始"), DateReading::isoDay(*date));
            }
            QString where = placeAfter(text, afterAt);
            if (where.isEmpty() && (*kind == QStringLiteral("予約") || *kind == QStringLiteral("開催")))
                where = place;
            if (!where.isEmpty())
                entry.insert(QStringLiteral("場所"), where);
            if (std::find(entries.begin(), entries.end(), entry) == entries.end())
                entries.push_back(entry);
        }
    }
    return entries;
}

DocumentFacts readFacts(const std::vector<FinalPage>& pages, const QString& mode, QDate today)
{
    DocumentFacts facts;
    const std::vector<TextLine> lines = allLines(pages);

    // The paper's own date: a date after an issue label, else the first
    // full date that names no appointment or deadline.
    std::optional<QDate> issued;
    for (const TextLine& l : lines)
        for (const FoundDate& d : datesIn(l.text))
            if (!issued && d.hasYear && namesIssueDate(l.text.left(d.start)))
                issued = d.date;
    for (const TextLine& l : lines) {
        if (issued)
            break;
        for (const FoundDate& d : datesIn(l.text))
            if (d.hasYear && (mode != QLatin1String("doc") || (!kindFor(l.text) && !DateReading::timeAfter(l.text, d.end)))) {
                issued = d.date;
                break;
            }
    }
    if (!issued && mode != QLatin1String("doc"))
        for (const TextLine& l : lines)
            for (const FoundDate& d : datesIn(l.text))
                if (!issued && d.hasYear)
                    issued = d.date;

    if (mode == QLatin1String("doc")) {
        const QString title = withoutContactData(titleOf(lines, pages));
        const QString issuer = withoutContactData(issuerOf(lines, title, pages.empty() ? QSize() : pages.front().imageSize));
        QJsonObject fields;
        if (!title.isEmpty())
            fields.insert(QStringLiteral("タイトル"), title);
        if (!issuer.isEmpty())
            fields.insert(QStringLiteral("発行元"), issuer);

        std::vector<QString> texts;
        for (const TextLine& l : lines)
            texts.push_back(l.text);
        QJsonArray entries;
        for (const QJsonObject& e : datesToOffer(texts, issued, today))
            entries.append(e);
        fields.insert(QStringLiteral("予定"), entries);
        facts.fields.insert(QStringLiteral("fields"), fields);

        const bool sure = !title.isEmpty() && !issuer.isEmpty() && issued.has_value();
        // Nothing read off the paper: no proposal rather than placeholders.
        if (title.isEmpty() && issuer.isEmpty() && !issued)
            return facts;
        facts.proposedName = cleanName((title.isEmpty() ? QStringLiteral("タイトル不明") : title) + QLatin1Char('_')
                                       + (issuer.isEmpty() ? QStringLiteral("発行元不明") : issuer.left(24)) + QLatin1Char('_')
                                       + (issued ? DateReading::isoDay(*issued) : QStringLiteral("日付不明"))
                                       + (sure ? QString() : QStringLiteral("_要確認")));
    } else if (mode == QLatin1String("receipt")) {
        const QString shop = titleOf(lines, pages, true);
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
        facts.proposedName = cleanName(QStringLiteral("レシート_") + (issued ? DateReading::isoDay(*issued) : QStringLiteral("日付不明")) + QLatin1Char('_')
                                       + (shop.isEmpty() ? QStringLiteral("店名不明") : shop) + QLatin1Char('_')
                                       + (amount.isEmpty() ? QStringLiteral("金額不明") : amount + QStringLiteral("円"))
                                       + (sure ? QString() : QStringLiteral("_要確認")));
    } else if (mode == QLatin1String("card")) {
        static const QStringList companyWords{QStringLiteral("株式会社"), QStringLiteral("有限会社"), QStringLiteral("合同会社"),
                                              QStringLiteral("(株)"), QStringLiteral("事務所"), QStringLiteral("法人")};
        QString company;
        for (const TextLine& l : lines) {
            company = organisationInWords(l.text, companyWords);
            if (!company.isEmpty())
                break;
        }
        // The person: the largest short line of Japanese letters only.
        static const QRegularExpression personPattern(QStringLiteral("^[\\p{Han}\\p{Hiragana}\\p{Katakana}ー]{1,5}\\s?[\\p{Han}\\p{Hiragana}\\p{Katakana}ー]{1,6}$"));
        const TextLine* person = nullptr;
        for (const TextLine& l : lines) {
            const QString t = stripEdges(l.text);
            if (t == company || !personPattern.match(t).hasMatch() || organisationInWords(t, companyWords) == t)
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
