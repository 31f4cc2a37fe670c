#pragma once
// Papers as people scan them, made from a seed: a bill (請求書) with the
// addressee on the left and the issuer's block on the right on one baseline,
// a letter with a sender's block at the bottom, and a page of manual-like
// prose whose paragraphs wrap and end in a short line. Each paper comes as a
// clean upright page (grey paper, no noise) with the lines it carries and
// what should be read off it; `scanned()` adds a tilt, scanner noise and
// specks, and `turned()` a quarter, half or three-quarter turn.
//
// Seed 0 of each paper is its plain example (the bill reads "株式会社ひばり商会
// 御中", "ご請求金額 ¥132,000-(税込)", "お支払期限 令和7年1月31日" and "納品立会い
// 2025/02/14 14:00（弊社工場にて）"); other seeds change names, amounts, dates
// and the forms the dates are written in.

#include "common/scanned_page.h"

#include <QDate>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <QTransform>

#include <algorithm>
#include <utility>
#include <vector>

namespace PaperGenerator {

// One printed line: its text and where it stands on the clean page (pixels,
// 300 dpi, origin top left).
struct PrintedLine {
    QString text;
    QRect box;
    int pixelSize = 0;
};

// A date the paper names and should be offered: kind (one of 予約, 期限, 開催,
// 締切, 工事, 有効期限), start ("yyyy-MM-dd" or "yyyy-MM-ddTHH:mm") and end
// (with a time, or empty).
struct ExpectedDate {
    QString kind;
    QString start;
    QString end;
};

struct Paper {
    QImage page;                      // upright, clean, Format_Grayscale8, A5 at 300 dpi
    std::vector<PrintedLine> lines;   // in reading order
    QString title;                    // what the paper is called; empty when it has no heading
    QString issuer;                   // the sender's organisation
    QString addressee;                // the name before 御中/様/殿, empty when none
    QDate issued;                     // the paper's own date
    std::vector<ExpectedDate> dates;  // the dates to offer, in paper order
    QStringList contacts;             // e-mail addresses, telephone numbers, postcodes on the page

    QString text() const
    {
        QStringList out;
        for (const PrintedLine& l : lines)
            out << l.text;
        return out.join(QLatin1Char('\n'));
    }
};

inline const QSize& pageSize()
{
    static const QSize size(1748, 2480); // A5 at 300 dpi
    return size;
}

namespace detail {

inline const QString kanjiDigits = QStringLiteral("〇一二三四五六七八九");

// 11 → 十一, 31 → 三十一, 7 → 七: as numbers are written in kanji in dates.
inline QString kanjiNumber(int n)
{
    if (n < 10)
        return QString(kanjiDigits[n]);
    const int tens = n / 10, ones = n % 10;
    QString s = tens > 1 ? QString(kanjiDigits[tens]) : QString();
    s += QStringLiteral("十");
    if (ones)
        s += kanjiDigits[ones];
    return s;
}

inline QString fullWidthDigits(QString s)
{
    for (QChar& c : s)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            c = QChar(0xFF10 + (c.unicode() - '0'));
    return s;
}

inline QString reiwa(const QDate& d)
{
    return QStringLiteral("令和%1年%2月%3日").arg(d.year() - 2018).arg(d.month()).arg(d.day());
}

// The ways a day is written on papers; `form` picks one.
enum class DateForm { Slashes, Hyphens, Dots, Kanji, Reiwa, ReiwaKanji, FullWidth };

inline QString written(const QDate& d, DateForm form)
{
    switch (form) {
    case DateForm::Slashes:
        return d.toString(QStringLiteral("yyyy/MM/dd"));
    case DateForm::Hyphens:
        return d.toString(QStringLiteral("yyyy-MM-dd"));
    case DateForm::Dots:
        return d.toString(QStringLiteral("yyyy.M.d"));
    case DateForm::Kanji:
        return QStringLiteral("%1年%2月%3日").arg(d.year()).arg(d.month()).arg(d.day());
    case DateForm::Reiwa:
        return reiwa(d);
    case DateForm::ReiwaKanji:
        return QStringLiteral("令和") + kanjiNumber(d.year() - 2018) + QStringLiteral("年") + kanjiNumber(d.month())
               + QStringLiteral("月") + kanjiNumber(d.day()) + QStringLiteral("日");
    case DateForm::FullWidth:
        return fullWidthDigits(QStringLiteral("%1年%2月%3日").arg(d.year()).arg(d.month()).arg(d.day()));
    }
    return {};
}

// A time of day as papers write it, with its 24-hour value.
struct WrittenTime {
    QString text;
    QString hhmm;
    QString endHhmm; // a range's end, else empty
};

inline WrittenTime writtenTime(int hour, int minute, int form)
{
    const QString hhmm = QStringLiteral("%1:%2").arg(hour, 2, 10, QLatin1Char('0')).arg(minute, 2, 10, QLatin1Char('0'));
    switch (form % 5) {
    case 0:
        return {QStringLiteral("%1:%2").arg(hour).arg(minute, 2, 10, QLatin1Char('0')), hhmm, {}};
    case 1:
        return {minute ? QStringLiteral("%1時%2分").arg(hour).arg(minute) : QStringLiteral("%1時").arg(hour), hhmm, {}};
    case 2:
        return {(hour < 12 ? QStringLiteral("午前") : QStringLiteral("午後")) + QString::number(hour > 12 ? hour - 12 : hour)
                    + QStringLiteral("時") + (minute == 30 ? QStringLiteral("半") : minute ? QStringLiteral("%1分").arg(minute) : QString()),
                hhmm, {}};
    case 3: {
        const int end = hour + 2;
        return {QStringLiteral("%1:%2〜%3:%2").arg(hour).arg(minute, 2, 10, QLatin1Char('0')).arg(end), hhmm,
                QStringLiteral("%1:%2").arg(end, 2, 10, QLatin1Char('0')).arg(minute, 2, 10, QLatin1Char('0'))};
    }
    default:
        return {QStringLiteral("%1時%2分").arg(hour).arg(minute, 2, 10, QLatin1Char('0')), hhmm, {}};
    }
}

template <typename T>
const T& pick(QRandomGenerator& random, const std::vector<T>& from)
{
    return from[random.bounded(quint32(from.size()))];
}

inline QString iso(const QDate& d)
{
    return d.toString(QStringLiteral("yyyy-MM-dd"));
}

// Draws lines onto a grey page and keeps them as the truth.
class Sheet {
public:
    explicit Sheet(bool serif)
        : page_(pageSize(), QImage::Format_Grayscale8)
        , family_(serif ? QStringLiteral("Noto Serif CJK JP") : QStringLiteral("Noto Sans CJK JP"))
    {
        page_.fill(236);
        painter_.begin(&page_);
        painter_.setRenderHint(QPainter::TextAntialiasing);
        painter_.setPen(QColor(30, 30, 30));
    }

    QFont font(int pixelSize, bool bold = false) const
    {
        QFont f(family_);
        f.setPixelSize(pixelSize);
        f.setBold(bold);
        return f;
    }

    // Text with its left end at x and its baseline at y; returns its box.
    QRect text(const QString& s, int x, int baseline, int pixelSize, bool bold = false)
    {
        const QFont f = font(pixelSize, bold);
        painter_.setFont(f);
        painter_.drawText(QPoint(x, baseline), s);
        const QFontMetrics fm(f);
        const QRect box(x, baseline - fm.ascent(), fm.horizontalAdvance(s), fm.height());
        lines_.push_back(PrintedLine{s, box, pixelSize});
        return box;
    }

    // Text whose right end is at `right`.
    QRect rightAligned(const QString& s, int right, int baseline, int pixelSize, bool bold = false)
    {
        return text(s, right - QFontMetrics(font(pixelSize, bold)).horizontalAdvance(s), baseline, pixelSize, bold);
    }

    QRect centred(const QString& s, int baseline, int pixelSize, bool bold = false)
    {
        return text(s, (page_.width() - QFontMetrics(font(pixelSize, bold)).horizontalAdvance(s)) / 2, baseline, pixelSize, bold);
    }

    void rule(int x0, int y, int x1, int width = 3)
    {
        painter_.save();
        painter_.setPen(QPen(QColor(30, 30, 30), width));
        painter_.drawLine(x0, y, x1, y);
        painter_.restore();
    }

    // A company seal: a ring holding two characters, as a stamp leaves it.
    void seal(const QPoint& centre, const QString& twoCharacters)
    {
        painter_.save();
        painter_.setPen(QPen(QColor(110, 110, 110), 5));
        painter_.drawEllipse(centre, 64, 64);
        painter_.setFont(font(44, true));
        painter_.setPen(QColor(110, 110, 110));
        for (int i = 0; i < twoCharacters.size() && i < 2; ++i)
            painter_.drawText(QRect(centre.x() - 26, centre.y() - 52 + i * 52, 52, 52), Qt::AlignCenter, twoCharacters.mid(i, 1));
        painter_.restore();
    }

    Paper finish()
    {
        painter_.end();
        Paper paper;
        paper.page = page_;
        paper.lines = lines_;
        return paper;
    }

private:
    QImage page_;
    QString family_;
    QPainter painter_;
    std::vector<PrintedLine> lines_;
};

} // namespace detail

// A bill: 請求書 as heading, the addressee (…御中) on the left and the issuer's
// block (company, address, telephone, seal) on the right starting on the
// same baseline, the amount line, a payment deadline and a dated, timed
// appointment.
inline Paper bill(quint32 seed)
{
    using namespace detail;
    QRandomGenerator random(seed * 7919u + 11u);
    const bool plain = seed == 0;
    static const std::vector<QString> addressees{QStringLiteral("株式会社ひばり商会"), QStringLiteral("有限会社みなと物産"),
                                                 QStringLiteral("株式会社つばめ運輸"), QStringLiteral("合同会社かえで企画")};
    static const std::vector<QString> issuers{QStringLiteral("株式会社あおば工業"), QStringLiteral("株式会社しらかば製作所"),
                                              QStringLiteral("有限会社さくら精機"), QStringLiteral("株式会社なぎさ電工")};
    static const std::vector<QString> streets{QStringLiteral("東京都品川区大井三丁目4番5号"), QStringLiteral("大阪府堺市北区中百舌鳥町2丁12"),
                                              QStringLiteral("愛知県豊田市元町1丁目8番地"), QStringLiteral("福岡県北九州市小倉北区浅野2-14")};
    static const std::vector<QString> appointments{QStringLiteral("納品立会い"), QStringLiteral("検収立会い"), QStringLiteral("打合せ"),
                                                   QStringLiteral("ご来社予約")};
    const QString addressee = plain ? addressees[0] : pick(random, addressees);
    const QString issuer = plain ? QStringLiteral("株式会社あおば工業") : pick(random, issuers);
    const QString street = plain ? streets[0] : pick(random, streets);
    const QString postcode = plain ? QStringLiteral("〒140-0011")
                                   : QStringLiteral("〒%1-%2").arg(100 + random.bounded(800)).arg(random.bounded(10000), 4, 10, QLatin1Char('0'));
    const QString phone = plain ? QStringLiteral("03-3771-2045")
                                : QStringLiteral("0%1-%2-%3").arg(3 + random.bounded(7)).arg(1000 + random.bounded(9000)).arg(1000 + random.bounded(9000));
    const int net = plain ? 120000 : int(10000 * (3 + random.bounded(40)));
    const int total = net + net / 10;
    const QDate issued = plain ? QDate(2024, 12, 20) : QDate(2024, 10, 1).addDays(random.bounded(300));
    const QDate due = plain ? QDate(2025, 1, 31) : issued.addDays(20 + random.bounded(30));
    const QDate visit = plain ? QDate(2025, 2, 14) : due.addDays(3 + random.bounded(20));
    const DateForm dueForm = plain ? DateForm::Reiwa : pick(random, std::vector<DateForm>{DateForm::Reiwa, DateForm::Kanji, DateForm::Slashes, DateForm::FullWidth});
    const DateForm visitForm = plain ? DateForm::Slashes : pick(random, std::vector<DateForm>{DateForm::Slashes, DateForm::Hyphens, DateForm::Dots, DateForm::Kanji});
    const int hour = plain ? 14 : 9 + int(random.bounded(8));
    const int minute = plain ? 0 : (random.bounded(2) ? 30 : 0);
    const WrittenTime time = writtenTime(hour, minute, plain ? 0 : int(random.bounded(5)));
    const QString appointment = plain ? appointments[0] : pick(random, appointments);

    Sheet sheet(!plain && random.bounded(2));
    const int left = 120, right = pageSize().width() - 120;
    sheet.rightAligned(QStringLiteral("請求日 ") + written(issued, DateForm::Kanji), right, 150, 34);
    sheet.centred(QStringLiteral("請求書"), 290, 72, true);
    // The addressee and the issuer's name start on one baseline.
    const QRect to = sheet.text(addressee + QStringLiteral(" 御中"), left, 470, 46);
    sheet.rule(left, to.bottom() + 4, to.right());
    sheet.text(issuer, 1000, 470, 40);
    sheet.text(postcode, 1000, 540, 32);
    sheet.text(street, 1000, 590, 28);
    sheet.text(QStringLiteral("TEL ") + phone, 1000, 640, 32);
    sheet.seal(QPoint(right - 70, 540), issuer.right(2));
    sheet.text(QStringLiteral("下記のとおりご請求申し上げます。"), left, 800, 40);
    const QLocale grouped(QLocale::English, QLocale::UnitedStates);
    const QRect amount = sheet.text(QStringLiteral("ご請求金額 ¥") + grouped.toString(total) + QStringLiteral("-(税込)"), left, 920, 56, true);
    sheet.rule(left, amount.bottom() + 6, amount.right());
    sheet.text(QStringLiteral("お支払期限 ") + written(due, dueForm), left, 1060, 42);
    sheet.text(QStringLiteral("品名 数量 金額"), left, 1200, 36);
    sheet.rule(left, 1216, right, 2);
    sheet.text(QStringLiteral("部品加工一式 1 ") + grouped.toString(net) + QStringLiteral("円"), left, 1280, 36);
    sheet.text(QStringLiteral("消費税(10%) ") + grouped.toString(total - net) + QStringLiteral("円"), left, 1350, 36);
    sheet.rule(left, 1380, right, 2);
    sheet.text(appointment + QStringLiteral(" ") + written(visit, visitForm) + QStringLiteral(" ") + time.text + QStringLiteral("（弊社工場にて）"), left, 1520, 40);
    sheet.text(QStringLiteral("振込先 みどり銀行 本店営業部 普通 1234567"), left, 1640, 36);
    sheet.text(QStringLiteral("恐れ入りますが振込手数料はご負担ください。"), left, 1720, 36);

    Paper paper = sheet.finish();
    paper.title = QStringLiteral("請求書");
    paper.issuer = issuer;
    paper.addressee = addressee;
    paper.issued = issued;
    paper.contacts = {postcode, phone};
    paper.dates.push_back({QStringLiteral("期限"), iso(due), {}});
    paper.dates.push_back({QStringLiteral("予約"), iso(visit) + QLatin1Char('T') + time.hhmm,
                           time.endHhmm.isEmpty() ? QString() : iso(visit) + QLatin1Char('T') + time.endHhmm});
    return paper;
}

// A letter from a town office: the addressee (…様) top left, the date top
// right, a heading, an event with a date, time range and place, a closing
// date written in full-width digits, and the sender's block with telephone
// and e-mail at the bottom right.
inline Paper letter(quint32 seed)
{
    using namespace detail;
    QRandomGenerator random(seed * 104729u + 3u);
    const bool plain = seed == 0;
    static const std::vector<QString> people{QStringLiteral("山田 太郎"), QStringLiteral("佐藤 花子"), QStringLiteral("鈴木 一郎"),
                                             QStringLiteral("高橋 美咲")};
    static const std::vector<QString> senders{QStringLiteral("みどり市役所 市民課"), QStringLiteral("かすみ町役場 総務課"),
                                              QStringLiteral("あさひ区役所 地域振興課")};
    static const std::vector<QString> events{QStringLiteral("防災説明会"), QStringLiteral("子育て相談会"), QStringLiteral("健康講座")};
    const QString person = plain ? people[0] : pick(random, people);
    const QString sender = plain ? senders[0] : pick(random, senders);
    const QString event = plain ? events[0] : pick(random, events);
    const QString mail = plain ? QStringLiteral("taro.yamada@example.jp") : QStringLiteral("info%1@example.jp").arg(random.bounded(100));
    const QString phone = plain ? QStringLiteral("0422-51-3300") : QStringLiteral("0%1-%2-%3").arg(42 + random.bounded(50)).arg(10 + random.bounded(90)).arg(1000 + random.bounded(9000));
    const QDate issued = plain ? QDate(2024, 11, 5) : QDate(2024, 4, 1).addDays(random.bounded(400));
    const QDate held = issued.addDays(plain ? 32 : 20 + random.bounded(30));
    const QDate closing = held.addDays(-6);
    const DateForm issuedForm = plain ? DateForm::ReiwaKanji : pick(random, std::vector<DateForm>{DateForm::ReiwaKanji, DateForm::Reiwa, DateForm::Kanji});
    const int hour = plain ? 14 : 10 + int(random.bounded(6));
    const WrittenTime time = writtenTime(hour, 0, 3); // a range

    Sheet sheet(plain || random.bounded(2));
    const int left = 130, right = pageSize().width() - 130;
    sheet.rightAligned(written(issued, issuedForm), right, 170, 36);
    sheet.text(person + QStringLiteral(" 様"), left, 290, 44);
    sheet.centred(event + QStringLiteral("開催のご案内"), 450, 64, true);
    sheet.text(QStringLiteral("拝啓 時下ますますご清祥のこととお喜び申し上げます。"), left, 590, 38);
    sheet.text(QStringLiteral("さて、下記のとおり") + event + QStringLiteral("を開催いたします。"), left, 650, 38);
    sheet.text(QStringLiteral("ご多用中とは存じますが、ぜひご参加ください。"), left, 710, 38);
    sheet.rightAligned(QStringLiteral("敬具"), right, 780, 38);
    sheet.centred(QStringLiteral("記"), 880, 40);
    sheet.text(QStringLiteral("日時 ") + written(held, DateForm::Kanji) + QStringLiteral(" ") + time.text, left + 60, 980, 40);
    sheet.text(QStringLiteral("会場 市民会館 2階 大会議室"), left + 60, 1060, 40);
    sheet.text(QStringLiteral("申込締切 ") + written(closing, DateForm::FullWidth), left + 60, 1140, 40);
    sheet.rightAligned(QStringLiteral("以上"), right, 1240, 38);
    sheet.text(sender, 900, 1900, 40);
    sheet.text(QStringLiteral("電話 ") + phone, 900, 1970, 34);
    sheet.text(QStringLiteral("メール ") + mail, 900, 2030, 34);

    Paper paper = sheet.finish();
    paper.title = event + QStringLiteral("開催のご案内");
    paper.issuer = sender.section(QLatin1Char(' '), 0, 0);
    paper.addressee = QString(person).remove(QLatin1Char(' '));
    paper.issued = issued;
    paper.contacts = {phone, mail};
    paper.dates.push_back({QStringLiteral("開催"), iso(held) + QLatin1Char('T') + time.hhmm, iso(held) + QLatin1Char('T') + time.endHhmm});
    paper.dates.push_back({QStringLiteral("締切"), iso(closing), {}});
    return paper;
}

// A page of a manual: a heading in larger type (none for odd seeds), and
// paragraphs wrapped at a fixed width whose last lines are short, with dates
// written with hyphens and dots in the prose.
inline Paper manualPage(quint32 seed)
{
    using namespace detail;
    QRandomGenerator random(seed * 7u + 5u);
    const bool withHeading = seed % 2 == 0;
    static const std::vector<QString> headings{QStringLiteral("第3章 データの保存"), QStringLiteral("第5章 設定の変更"),
                                               QStringLiteral("第2章 はじめに")};
    const QString heading = headings[seed / 2 % headings.size()];
    const QDate release = QDate(2024, 6, 30).addDays(random.bounded(200));
    const QDate support = release.addDays(90);
    const std::vector<std::pair<QString, QString>> paragraphs{
        {QStringLiteral("保存した内容は自動的に複製され、障害が起きても失われません。ただし、古い形式のファイルは読み込みが"),
         QStringLiteral("部分的に")},
        {QStringLiteral("バージョン") + release.toString(QStringLiteral("yyyy.M.d")) + QStringLiteral("以降では、保存先を設定画面から選べます。選んだフォルダに書き込めないときは、"),
         QStringLiteral("元に戻ります。")},
        {QStringLiteral("旧版のサポートは") + release.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("から") + support.toString(QStringLiteral("yyyy-MM-dd"))
             + QStringLiteral("までです。詳しくは付録の表をご覧ください。表には各機能の対応状況が"),
         QStringLiteral("載っています。")},
    };
    const int width = 1400; // the paragraphs' measure, in pixels

    Sheet sheet(seed % 3 == 1);
    const int left = 150;
    int baseline = 200;
    if (withHeading) {
        sheet.text(heading, left, 260, 64, true);
        sheet.rule(left, 290, pageSize().width() - 150);
        baseline = 420;
    }
    for (const auto& paragraph : paragraphs) {
        // The body fills its lines evenly (a run of digits or letters is never
        // broken); the tail is the short last line.
        const QString body = paragraph.first, tail = paragraph.second;
        const QFontMetrics fm(sheet.font(46));
        const int count = (fm.horizontalAdvance(body) + width - 1) / width;
        const int target = fm.horizontalAdvance(body) / std::max(count, 1);
        QString line;
        for (qsizetype i = 0; i < body.size(); ++i) {
            line += body[i];
            const bool inWord = i + 1 < body.size() && body[i].unicode() < 0x80 && body[i + 1].unicode() < 0x80;
            if (!inWord && fm.horizontalAdvance(line) >= target && i + 1 < body.size()) {
                sheet.text(line, left, baseline, 46);
                baseline += 76;
                line.clear();
            }
        }
        if (!line.isEmpty()) {
            sheet.text(line, left, baseline, 46);
            baseline += 76;
        }
        sheet.text(tail, left, baseline, 46);
        baseline += 76;
        baseline += 60;
    }

    Paper paper = sheet.finish();
    paper.title = withHeading ? heading : QString();
    return paper;
}

// The page as a scanner gives it: turned by `tiltDegrees` about its centre,
// grey noise, and specks.
inline QImage scanned(const QImage& clean, double tiltDegrees, quint32 seed, int specks = 300)
{
    QImage page = clean.convertToFormat(QImage::Format_Grayscale8);
    if (tiltDegrees != 0)
        page = OriscaTest::tiltedAboutCentre(page, tiltDegrees, 0);
    OriscaTest::addScannerNoise(page, seed, specks);
    return page;
}

// The page turned clockwise by a multiple of 90 degrees, as a sideways or
// upside-down scan stores it.
inline QImage turned(const QImage& page, int quarterTurns)
{
    return page.transformed(QTransform().rotate(90.0 * (((quarterTurns % 4) + 4) % 4)));
}

} // namespace PaperGenerator
