// Redaction detection on letters as people write them, through the built
// engine: a seeded generator writes a horizontal and a vertical (縦書き)
// letter with personal data in every printed form (Arabic, full-width and
// kanji numerals, in a column each digit upright in a cell of its own;
// dashes, dots, brackets and blanks; addresses over two lines; a postcode
// alone in a column and at the head of an address; a name before 様 and
// after its label; an e-mail address set sideways in a column) and records
// the ink box of every planted value.
// Every value must lie under the candidates' boxes; with every candidate
// adopted, neither the export's text nor a new reading of its pages may
// give any value back.
//
// ORISCA_LETTER_SEED=<n> makes the letters of another seed (the default is
// the one CI runs); ORISCA_LETTER_KEEP=<folder> keeps the PDFs and run
// folders there for a look. ORISCA_LETTER_FONT_PX=<px> sets the type in
// another size (46 px, about 11 pt at 300 dpi, by default; the lines'
// spacing follows it) and ORISCA_LETTER_PAPER=<0-255> the paper's grey
// (236), to see how detection holds on letters unlike the usual ones.
// ORISCA_LETTER_WORDING=other sets the other words letters use around the
// values (殿, 氏名, 生まれ) and ORISCA_LETTER_TYPEFACE=ipaex the type in IPAex
// rather than Noto CJK. ORISCA_LETTER_TILT=<degrees> turns the page as a
// sheet fed crooked (clockwise for positive degrees; 0 by default) and
// ORISCA_LETTER_BLUR=<px> softens it as a scanner's optics do (a Gaussian
// of that radius; 0, sharp, by default). ORISCA_LETTER_LAYOUT=b lays the
// letters out otherwise (see horizontalLetterB).

#include "common/test_env.h"
#include "conversion_test_support.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QRegion>
#include <QTemporaryDir>
#include <QTransform>

#include <cmath>

using namespace ConversionTest;

namespace {

struct Planted {
    int page = 0;
    QString kind;
    QString text; // as printed
    QRect ink;    // the ink's bounding box, page-image pixels
    QRect line;   // in a column: the value's cells; in a line: the line's ink
    bool vertical = false;
};

// ---------------------------------------------------------------------------
// Values and the forms they are printed in.

enum class Numerals { arabic, fullWidth, kanji };

QString numeralsIn(const QString& ascii, Numerals form)
{
    static const QString kanji = QStringLiteral("〇一二三四五六七八九");
    QString out;
    for (QChar c : ascii) {
        if (c.isDigit()) {
            const int v = c.digitValue();
            out += form == Numerals::arabic ? QString(c)
                 : form == Numerals::fullWidth ? QString(QChar(0xFF10 + v))
                                               : QString(kanji[v]);
        } else {
            out += c;
        }
    }
    return out;
}

// 1975 → 千九百七十五 is not how dates are written; 一九七五 and 五十 are.
QString kanjiNumber(int n)
{
    static const QString d = QStringLiteral("〇一二三四五六七八九");
    if (n < 10)
        return QString(d[n]);
    if (n < 100)
        return (n / 10 > 1 ? QString(d[n / 10]) : QString()) + QStringLiteral("十") + (n % 10 ? QString(d[n % 10]) : QString());
    return numeralsIn(QString::number(n), Numerals::kanji);
}

class Values {
public:
    explicit Values(quint32 seed)
        : rng_(seed)
    {
    }

    int upTo(int n) { return int(rng_.bounded(n)); }
    template<typename T>
    const T& pick(const QList<T>& list) { return list[upTo(int(list.size()))]; }
    QString digits(int n)
    {
        QString s;
        for (int k = 0; k < n; ++k)
            s += QChar(u'0' + upTo(10));
        return s;
    }

    QString family() { return pick(QStringList{"山田", "佐藤", "鈴木", "高橋", "田中", "伊藤", "渡辺", "中村", "小林", "加藤"}); }
    QString given() { return pick(QStringList{"太郎", "花子", "一郎", "美咲", "健一", "由美", "直樹", "恵子", "翔太", "陽子"}); }

    // A telephone number in groups: fixed, mobile, 0120 or 0570.
    QStringList telGroups()
    {
        switch (upTo(4)) {
        case 0: {
            const QString area = pick(QStringList{"03", "06", "075", "0467", "092"});
            const int rest = 10 - int(area.size());
            return {area, digits(rest - 4), digits(4)};
        }
        case 1:
            return {pick(QStringList{"090", "080", "070"}), digits(4), digits(4)};
        case 2:
            return {"0120", digits(3), digits(3)};
        default:
            return {"0570", digits(3), digits(3)};
        }
    }

    // `brackets`: the area code may be set in brackets.
    QString tel(Numerals form, bool vertical, bool brackets = true)
    {
        const QStringList g = telGroups();
        const QStringList dashes = vertical ? QStringList{"―", "ー", "－", "・"} : QStringList{"-", "‐", "－", "ー", "―", "・", " "};
        const QString dash = form == Numerals::kanji ? pick(QStringList{"―", "ー", "・"}) : pick(dashes);
        QString s;
        if (brackets && upTo(3) == 0) // the area code in brackets
            s = (form == Numerals::arabic ? QStringLiteral("(%1)%2") : QStringLiteral("（%1）%2")).arg(g[0], g[1]) + dash + g[2];
        else
            s = g.join(dash);
        return numeralsIn(s, form);
    }

    QString zip(Numerals form, bool vertical)
    {
        const QString dash = form == Numerals::kanji ? pick(QStringList{"―", "ー"})
                                                     : pick(vertical ? QStringList{"―", "－"} : QStringList{"-", "－", "ー"});
        return numeralsIn(digits(3) + dash + digits(4), form);
    }

    QString num12(Numerals form)
    {
        const QString sep = pick(QStringList{" ", "-", ""});
        return numeralsIn(digits(4) + sep + digits(4) + sep + digits(4), form);
    }

    QString birthdate(Numerals form)
    {
        const int year = 1940 + upTo(60), month = 1 + upTo(12), day = 1 + upTo(28);
        const bool era = upTo(2) == 0;
        QString y;
        if (era)
            y = year >= 1989 ? QStringLiteral("平成") + QString::number(year - 1988) : QStringLiteral("昭和") + QString::number(year - 1925);
        if (form == Numerals::kanji) {
            const QString yk = era ? y.left(2) + kanjiNumber(y.mid(2).toInt()) : numeralsIn(QString::number(year), Numerals::kanji);
            return yk + QStringLiteral("年") + kanjiNumber(month) + QStringLiteral("月") + kanjiNumber(day) + QStringLiteral("日");
        }
        const QString s = (era ? y : QString::number(year)) + QStringLiteral("年%1月%2日").arg(month).arg(day);
        return numeralsIn(s, form);
    }

    // An address over two lines: town, then block, number, building and room.
    QStringList address(Numerals form)
    {
        const QStringList towns = {"京都府京都市中京区河原町通三条上る恵比須町", "大阪府大阪市北区梅田", "東京都新宿区西新宿",
                                   "神奈川県横浜市中区山下町", "福岡県福岡市博多区博多駅前", "愛知県名古屋市中区栄"};
        const QString town = pick(towns);
        const int chome = 1 + upTo(9), ban = 1 + upTo(30), go = 1 + upTo(20);
        QString second;
        if (form == Numerals::kanji)
            second = kanjiNumber(chome) + QStringLiteral("丁目") + kanjiNumber(ban) + QStringLiteral("番") + kanjiNumber(go) + QStringLiteral("号");
        else
            second = numeralsIn(QStringLiteral("%1丁目%2番%3号").arg(chome).arg(ban).arg(go), form);
        if (upTo(2) == 0) {
            const QString building = pick(QStringList{"河原町ビル", "梅田ハイツ", "栄マンション", "山下コーポ"});
            const QString room = form == Numerals::kanji ? kanjiNumber(2 + upTo(8)) + QStringLiteral("〇") + kanjiNumber(1 + upTo(9)) + QStringLiteral("号室")
                                                         : numeralsIn(QString::number(201 + upTo(700)), form) + QStringLiteral("号室");
            second += QStringLiteral("　") + building + room;
        }
        return {town, second};
    }

    // An address as the other layout breaks it: over two or three lines,
    // broken inside the town, inside the block number (梅田5 / 丁目7番12号)
    // or before the building.
    QStringList addressBroken(Numerals form)
    {
        const QStringList parts = address(form);
        const QString whole = parts[0] + parts[1];
        QList<int> at;
        at << 2 + upTo(int(parts[0].size()) - 3); // inside the town
        // after the first numeral of the block number, or after 番
        const int chome = int(whole.indexOf(QStringLiteral("丁目")));
        const int ban = int(whole.indexOf(QStringLiteral("番")));
        at << (upTo(2) == 0 ? chome : ban + 1);
        const int building = int(whole.indexOf(QStringLiteral("　")));
        if (building > 0)
            at << building;
        // one or two of these breaks
        QList<int> chosen;
        switch (upTo(3)) {
        case 0: chosen = {at[0]}; break;
        case 1: chosen = {at[1]}; break;
        default: chosen = {at[upTo(2)], at.last()}; break;
        }
        std::sort(chosen.begin(), chosen.end());
        chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
        QStringList lines;
        int from = 0;
        for (int k : chosen) {
            lines << whole.mid(from, k - from);
            from = k;
        }
        lines << whole.mid(from);
        for (QString& l : lines)
            l = l.trimmed(); // (the blank before the building too)
        return lines;
    }

    QString email()
    {
        static const QStringList roman = {"yamada", "sato", "suzuki", "takahashi", "tanaka", "ito", "watanabe", "nakamura"};
        static const QStringList first = {"taro", "hanako", "ichiro", "misaki", "kenichi", "yumi", "naoki", "keiko"};
        const QString domain = pick(QStringList{"example.co.jp", "mail.example.jp", "example.ne.jp"});
        return pick(first) + pick(QStringList{".", "_", ""}) + pick(roman) + QStringLiteral("@") + domain;
    }

private:
    QRandomGenerator rng_;
};

// ---------------------------------------------------------------------------
// Drawing.

constexpr int kPageW = 1748, kPageH = 2480; // A5 at 300 dpi
constexpr int kA4W = 2480, kA4H = 3508; // the other layout's A4

// How a letter is set and scanned. The defaults are the usual letter's.
struct Look {
    int px = 46;         // the type's size (about 11 pt at 300 dpi); the lines' spacing follows it
    int paper = 236;     // the paper's grey
    bool other = false;  // the other wording: 殿 for 様, 氏名 for お名前, a birth date before 生まれ
    bool ipaex = false;  // IPAex Mincho and Gothic rather than Noto Serif and Sans CJK JP
    double tilt = 0;     // degrees the sheet lies turned, clockwise when positive
    double blur = 0;     // the radius of the scanner's softening (a Gaussian), px
    char layout = 'a';   // the usual layout, or another (b, see horizontalLetterB)

    // For the names of files.
    QString name() const
    {
        return QStringLiteral("%1-%2-%3-%4-%5-%6-%7")
            .arg(px)
            .arg(paper)
            .arg(other ? "other" : "usual")
            .arg(ipaex ? "ipaex" : "noto")
            .arg(tilt)
            .arg(blur)
            .arg(QChar::fromLatin1(layout));
    }
};

// The look the environment asks for (see the top of the file).
Look lookAsked()
{
    Look look;
    if (qEnvironmentVariableIsSet("ORISCA_LETTER_FONT_PX"))
        look.px = qEnvironmentVariableIntValue("ORISCA_LETTER_FONT_PX");
    if (qEnvironmentVariableIsSet("ORISCA_LETTER_PAPER"))
        look.paper = qEnvironmentVariableIntValue("ORISCA_LETTER_PAPER");
    look.other = qEnvironmentVariable("ORISCA_LETTER_WORDING") == QStringLiteral("other");
    look.ipaex = qEnvironmentVariable("ORISCA_LETTER_TYPEFACE") == QStringLiteral("ipaex");
    look.tilt = qEnvironmentVariable("ORISCA_LETTER_TILT").toDouble();
    look.blur = qEnvironmentVariable("ORISCA_LETTER_BLUR").toDouble();
    look.layout = qEnvironmentVariable("ORISCA_LETTER_LAYOUT") == QStringLiteral("b") ? 'b' : 'a';
    return look;
}

QString honorific(bool other) { return other ? QStringLiteral("殿") : QStringLiteral("様"); }
QString nameLabel(bool other) { return other ? QStringLiteral("氏名") : QStringLiteral("お名前"); }
// The parts of a line or column giving a birth date.
QList<std::pair<QString, QString>> birthParts(const QString& date, bool other)
{
    if (other)
        return {{date, "birthdate"}, {QStringLiteral("生まれ"), ""}};
    return {{QStringLiteral("生年月日　"), ""}, {date, "birthdate"}};
}

// The typeface: Noto CJK, or IPAex, whose strokes and proportions differ.
QFont letterFont(bool serif, int px, bool ipaex)
{
    QFont f(ipaex ? (serif ? QStringLiteral("IPAexMincho") : QStringLiteral("IPAexGothic"))
                  : (serif ? QStringLiteral("Noto Serif CJK JP") : QStringLiteral("Noto Sans CJK JP")));
    f.setPixelSize(px);
    return f;
}

// The ink inside `area` of a clean page.
QRect inkIn(const QImage& clean, const QRect& area)
{
    QRect r;
    const QRect a = area.intersected(clean.rect());
    for (int y = a.top(); y <= a.bottom(); ++y) {
        const uchar* row = clean.constScanLine(y);
        for (int x = a.left(); x <= a.right(); ++x)
            if (row[x] < 128)
                r = r.united(QRect(x, y, 1, 1));
    }
    return r;
}

class Page {
public:
    explicit Page(bool serif, const Look& look, QSize size = QSize(kPageW, kPageH))
        : clean_(size, QImage::Format_Grayscale8)
        , px_(look.px)
        , paper_(look.paper)
        , tilt_(look.tilt)
        , blur_(look.blur)
    {
        clean_.fill(paper_);
        p_.begin(&clean_);
        p_.setRenderHint(QPainter::TextAntialiasing);
        p_.setFont(letterFont(serif, px_, look.ipaex));
        p_.setPen(QColor(30, 30, 30));
    }

    QPainter& painter() { return p_; }
    QImage& clean() { return clean_; }

    // A horizontal line of parts; the parts with a kind are planted.
    void line(int y, const QList<std::pair<QString, QString>>& parts, int page) { lineAt(170, y, parts, page); }

    // A line whose right end is at `right`.
    void lineRight(int right, int y, const QList<std::pair<QString, QString>>& parts, int page)
    {
        const QFontMetrics fm(p_.font(), p_.device());
        int w = 0;
        for (const auto& part : parts)
            w += fm.horizontalAdvance(part.first);
        lineAt(right - w, y, parts, page);
    }

    // A line from x.
    void lineAt(const int left, int y, const QList<std::pair<QString, QString>>& parts, int page)
    {
        const QFontMetrics fm(p_.font(), p_.device());
        int x = left;
        const qsizetype first = areas_.size();
        for (const auto& [text, kind] : parts) {
            p_.drawText(QPoint(x, y), text);
            const int w = fm.horizontalAdvance(text);
            if (!kind.isEmpty())
                areas_.append({page, kind, text, QRect(x, y - fm.ascent() - 4, w, fm.ascent() + fm.descent() + 8), {}, false});
            x += w;
        }
        // Across, the value's line is the ink of the whole line.
        for (qsizetype k = first; k < areas_.size(); ++k)
            areas_[k].line = QRect(left, y - fm.ascent() - 4, x - left, fm.ascent() + fm.descent() + 8);
    }

    // A vertical column at x (its left edge), from y down: each part is
    // either set upright one character per cell (dashes and brackets turned
    // as vertical setting turns them), or, for Latin text, sideways.
    void column(int x, int y, const QList<std::pair<QString, QString>>& parts, int page)
    {
        const int pitch = px_ + 4;
        const QFontMetrics fm(p_.font(), p_.device());
        static const QString turned = QStringLiteral("ー―－‐-（）()〜");
        for (const auto& [text, kind] : parts) {
            const int top = y;
            // (Numbers stand upright, one character per cell, Arabic digits too.)
            const bool latin = std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80 && c.isLetter(); });
            if (latin) {
                const int len = fm.horizontalAdvance(text);
                p_.save();
                // Turned a quarter clockwise: the letters' tops face right,
                // capitals and descenders centred on the column.
                p_.translate(x + (px_ - fm.capHeight() - fm.descent() / 2) / 2 + fm.descent() / 2, y + 6);
                p_.rotate(90);
                p_.drawText(QPoint(0, 0), text);
                p_.restore();
                y += len + 12;
            } else {
                for (QChar c : text) {
                    if (turned.contains(c)) {
                        p_.save();
                        p_.translate(x + px_ / 2, y + pitch / 2);
                        p_.rotate(90);
                        p_.drawText(QRect(-pitch / 2, -pitch / 2, pitch, pitch), Qt::AlignCenter, QString(c));
                        p_.restore();
                    } else {
                        p_.drawText(QRect(x, y, px_, pitch), Qt::AlignCenter, QString(c));
                    }
                    y += pitch;
                }
            }
            if (!kind.isEmpty())
                areas_.append({page, kind, text, QRect(x - 6, top - 2, px_ + 12, y - top + 2), QRect(x, top, px_, y - top), true});
        }
    }

    // A name that is not planted (the sender's), made another where it is
    // one the page plants already (the names are drawn from small lists):
    // else the export, which keeps it, would seem to give that one back.
    QString unplanted(const QString& name) const
    {
        auto bare = [](QString t) { return t.remove(QLatin1Char(' ')).remove(QChar(0x3000)); };
        const bool planted = std::any_of(areas_.begin(), areas_.end(), [&](const Planted& a) { return a.kind == u"name" && bare(a.text) == bare(name); });
        return planted ? name.chopped(2) + QStringLiteral("誠") : name;
    }

    // The finished scan and the ink box of every planted value.
    QImage finish(quint32 seed, QVector<Planted>& planted)
    {
        p_.end();
        // A crooked sheet: the page turned about its centre, the paper's
        // grey where the turn uncovers the scanner's lid. Each value's
        // boxes move with it: the ink of the turned page within the
        // turned box of its ink (for a column, its cells turned).
        QImage page = clean_;
        QTransform turn;
        if (tilt_ != 0) {
            const QPointF centre(clean_.width() / 2.0, clean_.height() / 2.0);
            turn.translate(centre.x(), centre.y()).rotate(tilt_).translate(-centre.x(), -centre.y());
            page.fill(paper_);
            QPainter t(&page);
            t.setRenderHint(QPainter::SmoothPixmapTransform);
            t.setTransform(turn);
            t.drawImage(0, 0, clean_);
        }
        for (Planted a : areas_) {
            a.ink = inkIn(page, turn.mapRect(inkIn(clean_, a.ink)));
            a.line = a.vertical ? turn.mapRect(a.line) : inkIn(page, turn.mapRect(inkIn(clean_, a.line)));
            planted.append(a);
        }
        if (blur_ > 0)
            page = blurred(page, blur_);
        // Scanner noise: grain and specks.
        QImage scan = page;
        QRandomGenerator random(seed);
        for (int y = 0; y < scan.height(); ++y) {
            uchar* row = scan.scanLine(y);
            for (int x = 0; x < scan.width(); ++x)
                row[x] = uchar(std::clamp(int(row[x]) + int(random.bounded(25)) - 12, 0, 255));
        }
        for (int k = 0; k < 200; ++k) {
            const int x = int(random.bounded(scan.width() - 3)), y = int(random.bounded(scan.height() - 3));
            for (int d = 0; d < 4; ++d)
                scan.setPixel(x + d % 2, y + d / 2, qRgb(60, 60, 60));
        }
        return scan;
    }

private:
    // `image` softened by a Gaussian of standard deviation `radius`, across
    // then down.
    static QImage blurred(const QImage& image, double radius)
    {
        const int reach = int(std::ceil(3 * radius));
        std::vector<double> weight(2 * reach + 1);
        double sum = 0;
        for (int d = -reach; d <= reach; ++d)
            sum += weight[d + reach] = std::exp(-d * d / (2 * radius * radius));
        for (double& w : weight)
            w /= sum;
        const int w = image.width(), h = image.height();
        std::vector<double> across(size_t(w) * h);
        for (int y = 0; y < h; ++y) {
            const uchar* row = image.constScanLine(y);
            for (int x = 0; x < w; ++x) {
                double v = 0;
                for (int d = -reach; d <= reach; ++d)
                    v += weight[d + reach] * row[std::clamp(x + d, 0, w - 1)];
                across[size_t(y) * w + x] = v;
            }
        }
        QImage out(w, h, QImage::Format_Grayscale8);
        for (int y = 0; y < h; ++y) {
            uchar* row = out.scanLine(y);
            for (int x = 0; x < w; ++x) {
                double v = 0;
                for (int d = -reach; d <= reach; ++d)
                    v += weight[d + reach] * across[size_t(std::clamp(y + d, 0, h - 1)) * w + x];
                row[x] = uchar(std::lround(std::clamp(v, 0.0, 255.0)));
            }
        }
        return out;
    }

    QImage clean_;
    int px_;
    int paper_;
    double tilt_;
    double blur_;
    QPainter p_;
    QVector<Planted> areas_;
};

using Parts = QList<std::pair<QString, QString>>;

QImage horizontalLetter(Values& v, int page, QVector<Planted>& planted, quint32 seed, const Look& look)
{
    const int px = look.px;
    const bool other = look.other;
    Page pg(v.upTo(2) == 0, look);
    const Numerals forms[] = {Numerals::arabic, Numerals::fullWidth, Numerals::kanji};
    auto form = [&] { return forms[v.upTo(2)]; }; // kanji numerals are a vertical letter's
    const QString to = v.family() + v.given();
    int y = 260;
    auto next = [&] { return y += 84 * px / 46; };
    pg.line(y, {{to, "name"}, {honorific(other), ""}}, page);
    next();
    pg.line(next(), {{QStringLiteral("拝啓　時下ますますご清祥のこととお喜び申し上げます。"), ""}}, page);
    pg.line(next(), {{QStringLiteral("先日ご依頼のありました書類を、下記のとおりお送りします。"), ""}}, page);
    next();
    pg.line(next(), {{nameLabel(other) + QStringLiteral("："), ""}, {v.family() + QStringLiteral(" ") + v.given(), "name"}}, page);
    pg.line(next(), birthParts(v.birthdate(form()), other), page);
    const QStringList address = v.address(form());
    const bool mark = v.upTo(2) == 0;
    pg.line(next(), {{mark ? QStringLiteral("〒") + v.zip(form(), false) : v.zip(form(), false), "zip"}, {QStringLiteral("　"), ""},
                     {address[0], "address"}}, page);
    pg.line(next(), {{address[1], "address"}}, page);
    pg.line(next(), {{QStringLiteral("電話　"), ""}, {v.tel(form(), false), "tel"}}, page);
    pg.line(next(), {{QStringLiteral("携帯："), ""}, {v.tel(form(), false), "tel"}}, page);
    pg.line(next(), {{QStringLiteral("E-mail："), ""}, {v.email(), "email"}}, page);
    pg.line(next(), {{QStringLiteral("個人番号　"), ""}, {v.num12(form()), "num12"}}, page);
    next();
    pg.line(next(), {{QStringLiteral("ご不明な点は、ご担当："), ""}, {v.family() + v.given(), "name"}, {QStringLiteral("までお問い合わせください。"), ""}}, page);
    pg.line(next(), {{QStringLiteral("今後ともよろしくお願い申し上げます。　敬具"), ""}}, page);
    next();
    pg.line(next(), {{QStringLiteral("令和6年5月1日"), ""}}, page);
    return pg.finish(seed, planted);
}

QImage verticalLetter(Values& v, int page, QVector<Planted>& planted, quint32 seed, const Look& look)
{
    const bool other = look.other;
    Page pg(v.upTo(2) == 0, look);
    // Upright in a column numbers are kanji or full-width digits (the
    // sender at the end writes Arabic digits upright).
    const Numerals forms[] = {Numerals::kanji, Numerals::kanji, Numerals::fullWidth};
    auto form = [&] { return forms[v.upTo(3)]; };
    int x = kPageW - 200;
    auto next = [&] { return x -= 88; };
    const int top = 220;
    const QStringList address = v.address(form());
    const bool mark = v.upTo(3) != 0;
    pg.column(x, top, {{mark ? QStringLiteral("〒") + v.zip(form(), true) : v.zip(form(), true), "zip"}}, page);
    pg.column(next(), top, {{address[0], "address"}}, page);
    pg.column(next(), top + 100, {{address[1], "address"}}, page);
    pg.column(next(), top + 300, {{v.family() + v.given(), "name"}, {honorific(other), ""}}, page);
    next();
    pg.column(next(), top, {{QStringLiteral("拝啓　新緑の候、いかがお過ごしでしょうか。"), ""}}, page);
    pg.column(next(), top, {{QStringLiteral("先日お話しした件につき、連絡先をお知らせします。"), ""}}, page);
    pg.column(next(), top, {{QStringLiteral("電話　"), ""}, {v.tel(form(), true), "tel"}}, page);
    pg.column(next(), top, {{QStringLiteral("メール　"), ""}, {v.email(), "email"}}, page);
    pg.column(next(), top, birthParts(v.birthdate(form()), other), page);
    pg.column(next(), top, {{nameLabel(other) + QStringLiteral("　"), ""}, {v.family() + v.given(), "name"}}, page);
    pg.column(next(), top, {{QStringLiteral("どうぞよろしくお願いいたします。　敬具"), ""}}, page);
    next();
    pg.column(next(), top + 200, {{QStringLiteral("五月一日"), ""}}, page);
    // The sender, in Arabic digits set upright one per cell: the postcode
    // with its 〒 at the head of a long column, the address after it.
    next();
    const QStringList from = v.address(Numerals::arabic);
    pg.column(next(), top, {{QStringLiteral("〒") + v.zip(Numerals::arabic, true), "zip"}, {QStringLiteral("　"), ""}, {from[0], "address"}}, page);
    pg.column(next(), top, {{QStringLiteral("電話　"), ""}, {v.tel(Numerals::arabic, true), "tel"}}, page);
    pg.column(next(), top, {{QStringLiteral("個人番号　"), ""}, {v.num12(Numerals::arabic), "num12"}}, page);
    return pg.finish(seed, planted);
}

// The other layout (b), on A4: the recipient's postcode on a line or
// column of its own above the address, the address broken at another point
// (inside the town or the block number) over up to three lines or columns,
// a name with a blank between family and given name before 様, a telephone
// number and an e-mail address inside running text, labels written
// otherwise (TEL, Tel., 〒 alone, 住所：) and the sender's block at the foot
// (across: right-aligned; down: at the left, lower on the page).
QImage horizontalLetterB(Values& v, int page, QVector<Planted>& planted, quint32 seed, const Look& look)
{
    const int px = look.px;
    const bool other = look.other;
    Page pg(v.upTo(2) == 0, look, QSize(kA4W, kA4H));
    const Numerals forms[] = {Numerals::arabic, Numerals::fullWidth};
    auto form = [&] { return forms[v.upTo(2)]; };
    const int right = kA4W - 200;
    int y = 300;
    auto next = [&] { return y += 84 * px / 46; };
    pg.lineRight(right, y, {{QStringLiteral("令和6年5月1日"), ""}}, page);
    next();
    // The recipient: postcode, address, name.
    const Numerals af = form();
    const QString zip = v.zip(form(), false);
    switch (v.upTo(3)) {
    case 0: pg.line(next(), {{QStringLiteral("〒") + zip, "zip"}}, page); break;
    case 1: pg.line(next(), {{QStringLiteral("〒　"), ""}, {zip, "zip"}}, page); break;
    default: pg.line(next(), {{zip, "zip"}}, page); break;
    }
    const QStringList address = v.addressBroken(af);
    const bool label = v.upTo(2) == 0;
    const QString addressLabel = QStringLiteral("住所：");
    const int indent = 170 + (label ? QFontMetrics(pg.painter().font(), &pg.clean()).horizontalAdvance(addressLabel) : 0);
    for (int k = 0; k < address.size(); ++k) {
        if (k == 0 && label)
            pg.line(next(), {{addressLabel, ""}, {address[k], "address"}}, page);
        else
            pg.lineAt(indent, next(), {{address[k], "address"}}, page);
    }
    next();
    const QString blank = v.pick(QStringList{" ", "　"});
    pg.lineAt(260, next(), {{v.family() + blank + v.given(), "name"}, {blank + honorific(other), ""}}, page);
    next();
    pg.line(next(), {{QStringLiteral("拝啓　時下ますますご清祥のこととお喜び申し上げます。"), ""}}, page);
    pg.line(next(), {{QStringLiteral("お問い合わせの件につき、担当よりご連絡いたします。ご不在の際は、"), ""}}, page);
    pg.line(next(), {{QStringLiteral("お電話（"), ""}, {v.tel(form(), false, false), "tel"}, {QStringLiteral("）にてご連絡ください。"), ""}}, page);
    pg.line(next(), {{QStringLiteral("書類はメールでもお送りします。メールは "), ""}, {v.email(), "email"}, {QStringLiteral(" までお願いします。"), ""}}, page);
    next();
    pg.line(next(), {{QStringLiteral("記"), ""}}, page);
    const QString telLabel = v.pick(QStringList{"TEL ", "Tel. ", "TEL：", "Tel："});
    pg.line(next(), {{telLabel, ""}, {v.tel(form(), false), "tel"}}, page);
    if (other)
        pg.line(next(), {{v.birthdate(form()), "birthdate"}, {QStringLiteral("生まれ"), ""}}, page);
    else
        pg.line(next(), {{QStringLiteral("生年月日："), ""}, {v.birthdate(form()), "birthdate"}}, page);
    pg.line(next(), {{QStringLiteral("個人番号："), ""}, {v.num12(form()), "num12"}}, page);
    pg.line(next(), {{other ? QStringLiteral("氏名：") : QStringLiteral("ご担当："), ""}, {v.family() + blank + v.given(), "name"}}, page);
    next();
    pg.lineRight(right, next(), {{QStringLiteral("敬具"), ""}}, page);
    // The sender at the foot, right-aligned.
    y = kA4H - 700;
    const Numerals sf = form();
    pg.lineRight(right, y, {{QStringLiteral("〒") + v.zip(sf, false), "zip"}}, page);
    const QStringList from = v.addressBroken(sf);
    for (const QString& l : from)
        pg.lineRight(right, next(), {{l, "address"}}, page);
    // (The sender's name stands alone, with no label or honorific to know
    // it by: it is not planted.)
    pg.lineRight(right, next(), {{pg.unplanted(v.family() + blank + v.given()), ""}}, page);
    pg.lineRight(right, next(), {{QStringLiteral("TEL "), ""}, {v.tel(sf, false), "tel"}}, page);
    return pg.finish(seed, planted);
}

QImage verticalLetterB(Values& v, int page, QVector<Planted>& planted, quint32 seed, const Look& look)
{
    const int px = look.px;
    const bool other = look.other;
    Page pg(v.upTo(2) == 0, look, QSize(kA4W, kA4H));
    const Numerals forms[] = {Numerals::kanji, Numerals::kanji, Numerals::fullWidth};
    auto form = [&] { return forms[v.upTo(3)]; };
    int x = kA4W - 200;
    auto next = [&] { return x -= 88; };
    const int top = 240;
    // The recipient: the postcode in a column of its own, the address over
    // the next columns, the name lower down.
    const QString zip = v.zip(form(), true);
    if (v.upTo(2) == 0)
        pg.column(x, top, {{QStringLiteral("〒　"), ""}, {zip, "zip"}}, page);
    else
        pg.column(x, top, {{QStringLiteral("〒") + zip, "zip"}}, page);
    const QStringList address = v.addressBroken(form());
    const bool label = v.upTo(2) == 0;
    for (int k = 0; k < address.size(); ++k) {
        if (k == 0 && label)
            pg.column(next(), top, {{QStringLiteral("住所　"), ""}, {address[k], "address"}}, page);
        else
            pg.column(next(), top + (label ? 3 * (px + 4) : 100), {{address[k], "address"}}, page);
    }
    const QString blank = QStringLiteral("　");
    pg.column(next(), top + 400, {{v.family() + blank + v.given(), "name"}, {blank + honorific(other), ""}}, page);
    next();
    pg.column(next(), top, {{QStringLiteral("拝啓　新緑の候、いかがお過ごしでしょうか。"), ""}}, page);
    pg.column(next(), top, {{QStringLiteral("お問い合わせの件につき、担当よりご連絡いたします。"), ""}}, page);
    pg.column(next(), top, {{QStringLiteral("ご不在の際はお電話（"), ""}, {v.tel(form(), true, false), "tel"}, {QStringLiteral("）にてご連絡ください。"), ""}}, page);
    pg.column(next(), top, {{QStringLiteral("メールは　"), ""}, {v.email(), "email"}, {QStringLiteral("　までお願いします。"), ""}}, page);
    pg.column(next(), top + 100, {{v.pick(QStringList{"ＴＥＬ　", "電話番号：", "ＴＥＬ："}), ""}, {v.tel(form(), true), "tel"}}, page);
    if (other)
        pg.column(next(), top + 100, {{v.birthdate(form()), "birthdate"}, {QStringLiteral("生まれ"), ""}}, page);
    else
        pg.column(next(), top + 100, {{QStringLiteral("生年月日："), ""}, {v.birthdate(form()), "birthdate"}}, page);
    pg.column(next(), top + 100, {{QStringLiteral("個人番号："), ""}, {v.num12(form()), "num12"}}, page);
    pg.column(next(), top + 100, {{other ? QStringLiteral("氏名：") : QStringLiteral("ご担当："), ""}, {v.family() + blank + v.given(), "name"}}, page);
    pg.column(next(), top, {{QStringLiteral("敬具"), ""}}, page);
    next();
    pg.column(next(), top + 200, {{QStringLiteral("令和六年五月一日"), ""}}, page);
    // The sender at the left, lower on the page.
    next();
    const int low = kA4H / 2 - 150;
    const Numerals sf = form();
    pg.column(next(), low, {{QStringLiteral("〒") + v.zip(sf, true), "zip"}}, page);
    for (const QString& c : v.addressBroken(sf))
        pg.column(next(), low + 60, {{c, "address"}}, page);
    pg.column(next(), low + 400, {{pg.unplanted(v.family() + blank + v.given()), ""}}, page); // (not planted, as across)
    pg.column(next(), low + 60, {{QStringLiteral("電話　"), ""}, {v.tel(sf, true), "tel"}}, page);
    return pg.finish(seed, planted);
}

// The letters of a seed in a layout: the horizontal one, then the vertical.
QImage horizontalLetterIn(Values& v, int page, QVector<Planted>& planted, quint32 seed, const Look& look)
{
    return look.layout == 'b' ? horizontalLetterB(v, page, planted, seed, look) : horizontalLetter(v, page, planted, seed, look);
}
QImage verticalLetterIn(Values& v, int page, QVector<Planted>& planted, quint32 seed, const Look& look)
{
    return look.layout == 'b' ? verticalLetterB(v, page, planted, seed, look) : verticalLetter(v, page, planted, seed, look);
}

// The sheet a letter's page is printed on.
QPageSize sheetOf(const QImage& page)
{
    return QPageSize(page.width() == kA4W ? QPageSize::A4 : QPageSize::A5);
}

QRect rectOf(const QJsonValue& bbox)
{
    const QJsonArray a = bbox.toArray();
    return QRect(QPoint(a[0].toInt(), a[1].toInt()), QPoint(a[2].toInt() - 1, a[3].toInt() - 1));
}

// The digits of a text, kanji numerals read as digits.
QString digitsOf(const QString& text)
{
    static const QString kanji = QStringLiteral("〇一二三四五六七八九");
    // Kanji numerals with 十 as the digits they stand for (五十 50, 十一 11, 十 10).
    static const QList<std::pair<QRegularExpression, QString>> tens = {
        {QRegularExpression(QStringLiteral("([一二三四五六七八九])十([一二三四五六七八九])")), QStringLiteral("\\1\\2")},
        {QRegularExpression(QStringLiteral("([一二三四五六七八九])十")), QStringLiteral("\\1〇")},
        {QRegularExpression(QStringLiteral("十([一二三四五六七八九])")), QStringLiteral("一\\1")},
        {QRegularExpression(QStringLiteral("十")), QStringLiteral("一〇")},
    };
    QString written = normalized(text);
    for (const auto& [pattern, digits] : tens)
        written.replace(pattern, digits);
    QString out;
    for (QChar c : written) {
        if (c.isDigit())
            out += c;
        else if (kanji.contains(c))
            out += QChar(char16_t(u'0' + kanji.indexOf(c)));
    }
    return out;
}

// Whether `text` gives the planted value back: its characters (blanks and
// width aside), or for a number or date its digits within one line.
bool givesBack(const QString& text, const Planted& p)
{
    const QString flat = normalized(text);
    auto digitsInALine = [&] {
        const QString wanted = digitsOf(p.text);
        for (const QString& line : text.split(QLatin1Char('\n')))
            if (digitsOf(line).contains(wanted))
                return true;
        return false;
    };
    if (p.kind == u"tel" || p.kind == u"zip" || p.kind == u"num12")
        return digitsInALine();
    if (p.kind == u"birthdate")
        return flat.contains(normalized(p.text)) || digitsInALine();
    return flat.contains(normalized(p.text)) || flat.contains(normalized(p.text).toLower());
}

} // namespace

Q_DECLARE_METATYPE(Look)

class RedactLettersTest : public QObject {
    Q_OBJECT

    QTemporaryDir tmp_;
    QString dir_;
    QString input_;
    QVector<Planted> planted_;
    QJsonArray pages_; // the candidates file's pages
    Run detect_;
    const Look look_ = lookAsked(); // the letters' look, as the environment asks

    QString keepOrTemp()
    {
        const QString keep = qEnvironmentVariable("ORISCA_LETTER_KEEP");
        if (!keep.isEmpty()) {
            QDir().mkpath(keep);
            return keep;
        }
        return tmp_.path();
    }

    // Detection on `page` alone (`stem` names its files): its candidates,
    // or why there are none.
    QString detectAlone(const QImage& page, const QString& stem, QJsonArray& candidates)
    {
        const QString input = dir_ + QStringLiteral("/%1.pdf").arg(stem);
        if (!ConversionTest::writeImagePdf(input, {page}, sheetOf(page)))
            return QStringLiteral("cannot write ") + input;
        const QString run = dir_ + QStringLiteral("/orisca-") + stem;
        QDir(run).removeRecursively();
        QDir().mkpath(run);
        const Run detect = runEngine({input, QStringLiteral("--outdir"), run, QStringLiteral("--keep-work"), QStringLiteral("--redact"),
                                      QStringLiteral("detect")});
        if (detect.exitCode != 0)
            return QString::fromUtf8(detect.output);
        candidates = readJson(run + QStringLiteral("/_work/%1/candidates.json").arg(stem))
                         .value("pages").toArray().at(0).toObject().value("candidates").toArray();
        return {};
    }

    // Whether box `b` lies over value `p` and reaches across beyond its line
    // or column by more than `margin` (along a line, past its ends). A box
    // of the next line that brushes the value's ink box by its margin is
    // not over it: on a tilted page a long column's box, upright, holds its
    // drift across (42 px over 1988 at 1.2°), and its ink box can end a few
    // pixels from that of a short column beside it.
    static bool overAndBeyond(const QRect& b, const Planted& p, int margin)
    {
        const QRect both = b.intersected(p.ink);
        if (both.isEmpty() || (p.vertical ? both.width() : both.height()) <= margin)
            return false;
        return p.vertical ? b.left() < p.line.left() - margin || b.right() > p.line.right() + margin
                          : !p.line.adjusted(-margin, -margin, margin, margin).contains(b);
    }

    // Detection on `page` alone (type of `px` pixels; `stem` names its
    // files): the values of `planted` the candidates' boxes leave
    // uncovered (less than 95 % of the ink box) or cover with a box that
    // reaches beyond the value's line or column (along a line, past its
    // ends).
    QStringList faultsAlone(const QImage& page, const QVector<Planted>& planted, int px, const QString& stem)
    {
        QJsonArray candidates;
        if (const QString failure = detectAlone(page, stem, candidates); !failure.isEmpty())
            return {failure};
        QStringList faults;
        for (const Planted& p : planted) {
            QRegion covered;
            for (const QJsonValue& v : candidates) {
                const QRect b = rectOf(v.toObject().value("bbox"));
                covered += b;
                if (overAndBeyond(b, p, px / 3))
                    faults << QStringLiteral("%1 %2 (a box beyond its line)").arg(p.kind, p.text);
            }
            long long area = 0;
            for (const QRect& r : covered.intersected(p.ink))
                area += (long long)r.width() * r.height();
            const double share = double(area) / (double(p.ink.width()) * p.ink.height());
            if (share < 0.95)
                faults << QStringLiteral("%1 %2 (%3 covered)").arg(p.kind, p.text).arg(share, 0, 'f', 2);
        }
        return faults;
    }

    // The test is long, so it runs in parts, side by side: with
    // ORISCA_LETTERS_PART=vertical-<i>/<n> the i-th of every n vertical
    // letters read alone (vertical-2/3: the second, fifth…), with =other
    // everything else; unset, all of it.
    static bool runsPart(const char* part)
    {
        const QString asked = qEnvironmentVariable("ORISCA_LETTERS_PART");
        return asked.isEmpty() || asked.startsWith(QLatin1String(part));
    }
    // Whether the vertical letter of row `row` (from 0) is this run's.
    static bool runsVerticalRow(int row)
    {
        static const QRegularExpression part(QStringLiteral("^vertical-([0-9]+)/([0-9]+)$"));
        const QRegularExpressionMatch m = part.match(qEnvironmentVariable("ORISCA_LETTERS_PART"));
        if (!m.hasMatch())
            return true;
        const int which = m.captured(1).toInt(), of = m.captured(2).toInt();
        return of > 0 && row % of == which - 1;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(QFileInfo(enginePath()).isExecutable());
        // Every part writes its letters and run folders here, the vertical
        // rows' pages alone too.
        QVERIFY(tmp_.isValid());
        dir_ = keepOrTemp();
        if (!runsPart("other"))
            return;
        bool ok = false;
        quint32 seed = qEnvironmentVariable("ORISCA_LETTER_SEED").toUInt(&ok);
        if (!ok)
            seed = 38;
        Values values(seed);
        QList<QImage> pages;
        pages << horizontalLetterIn(values, 1, planted_, seed, look_) << verticalLetterIn(values, 2, planted_, seed + 1, look_);
        input_ = dir_ + QStringLiteral("/letters-%1.pdf").arg(seed);
        QVERIFY(ConversionTest::writeImagePdf(input_, pages, sheetOf(pages[0])));
        const QString run = dir_ + QStringLiteral("/orisca-redact-letters");
        QDir(run).removeRecursively();
        QDir().mkpath(run);
        detect_ = runEngine({input_, QStringLiteral("--outdir"), run, QStringLiteral("--keep-work"), QStringLiteral("--redact"),
                             QStringLiteral("detect")});
        QVERIFY2(detect_.exitCode == 0, detect_.output.constData());
        const QString stem = QFileInfo(input_).completeBaseName();
        pages_ = readJson(run + QStringLiteral("/_work/%1/candidates.json").arg(stem)).value("pages").toArray();
        QCOMPARE(pages_.size(), 2);
    }

    // Every planted value lies under the candidates' boxes (95 % of its ink
    // box at least), and no box over it reaches across beyond its own line
    // or column, or along a line past its ends.
    void everyValueIsCovered_data()
    {
        if (!runsPart("other"))
            QSKIP("the vertical letters only");
        QTest::addColumn<int>("index");
        for (int i = 0; i < planted_.size(); ++i)
            QTest::newRow(qPrintable(QStringLiteral("p%1 %2 %3").arg(planted_[i].page).arg(planted_[i].kind, planted_[i].text)))
                << i;
    }
    void everyValueIsCovered()
    {
        QFETCH(int, index);
        const Planted& p = planted_[index];
        QVERIFY(p.ink.width() > 4 && p.ink.height() > 4);
        QRegion covered;
        QStringList seen, wide;
        // Across a line or column a box reaches no further than its type
        // and a small margin, never to the next one; along a horizontal
        // line, no further than its ends and that margin.
        const int margin = look_.px / 3;
        for (const QJsonValue& v : pages_[p.page - 1].toObject().value("candidates").toArray()) {
            const QRect b = rectOf(v.toObject().value("bbox"));
            covered += b;
            if (!b.intersects(p.ink))
                continue;
            seen << v.toObject().value("kind").toString() + QLatin1Char(' ') + v.toObject().value("text").toString();
            if (overAndBeyond(b, p, margin))
                wide << QStringLiteral("[%1,%2 %3x%4]").arg(b.x()).arg(b.y()).arg(b.width()).arg(b.height());
        }
        QVERIFY2(wide.isEmpty(), qPrintable(QStringLiteral("boxes beyond the line [%1,%2 %3x%4]: %5")
                                                .arg(p.line.x())
                                                .arg(p.line.y())
                                                .arg(p.line.width())
                                                .arg(p.line.height())
                                                .arg(wide.join(QLatin1Char(' ')))));
        const QRegion inside = covered.intersected(p.ink);
        long long area = 0;
        for (const QRect& r : inside)
            area += (long long)r.width() * r.height();
        const double share = double(area) / (double(p.ink.width()) * p.ink.height());
        QVERIFY2(share >= 0.95, qPrintable(QStringLiteral("%1 of the ink box [%2,%3 %4x%5] covered; candidates over it: %6")
                                               .arg(share, 0, 'f', 2)
                                               .arg(p.ink.x())
                                               .arg(p.ink.y())
                                               .arg(p.ink.width())
                                               .arg(p.ink.height())
                                               .arg(seen.join(QStringLiteral(" | ")))));
    }

    // The horizontal letters of a few more seeds, each read alone. In each
    // a reading of a line doubts one word only, among words it is sure of
    // (a 様 after a name read as 欄, a bracketed area code's number
    // garbled), or reads 様 as 欄 and is sure of every word or at every
    // size, or a speck as a dot inside a number. In IPAex the first reading
    // breaks a row into pieces and leaves ink between them in no line, and
    // every reading of a line takes 殿 for another character. In the last
    // four the sheet was scanned crooked, or soft, or both: the first
    // line's name read tilted is found nowhere, the brackets of a number
    // blurred to a grey lighter than ink are left out of its box, and on a
    // page straightened specks of noise near a line (blurred by 2 px and
    // darkened, or by 1 px) would be taken for its type, its box reaching
    // into the next line; a date at a blurred line's end, its box reaching
    // on a character past it. Every value on the page is found all the same. In the other layout (b) an address broken
    // inside its town, its second line going on with the town (東京都新宿 /
    // 区西新宿…, 福岡県福岡市博多区博多 / 駅前7, 住所：東京都 / 新宿区西新宿1),
    // and an address whose short last or first line the layout reads into
    // no line (…１３番 / ３号; 福岡県 / 福岡市博多区… in the sender's block);
    // in IPAex, an addressee's row set with blank cells the first reading
    // leaves out whole, and a telephone number's ０ read as O after TEL;
    // in larger type, ご担当's ご read as こ; in IPAex, an address's short
    // last line read at the smaller size as 1 呈. Last, a telephone number
    // after 携帯： whose colon is read as ・, the boxes the reading gives
    // the digits after it piled on one place; one whose colon is read
    // right, the boxes a character behind up to its first digit (the
    // colon's on it); an e-mail address with specks of the paper's grain
    // above its line and past its end; in the other layout in IPAex, a
    // speck between a name and its 様 read as a dot. In the other layout, a
    // telephone number after TEL whose full-width dash is read as ユ and a
    // dash; in IPAex, the sender's postcode over the first line of its
    // address, the two rows taken for short columns of a character of each.
    // A navi-dial number of full-width digits with a speck of grain inside
    // its middle group, read as a dot there (0570-8.57-198). With the other
    // words, an addressee's row the first reading breaks in two (鈴木 /
    // 恵子) and leaves its 殿 out, and every reading again takes 殿 for
    // another kanji. In the other layout, an address whose short first line
    // is its prefecture's name, the 都 at the head of the next line read as
    // 部; an address whose block number the first reading garbles on its
    // line of its own, while every reading again garbles the prefecture on
    // the line before (神奈川県 as 神祭川県). Tilted, an @ read as @の.
    // In the other layout, an address's short last line (１２号) flush right
    // under its 番, read at every size as a number and another kanji; and,
    // tilted in IPAex, a telephone number after the sender's name whose
    // label and brackets the first reading garbles (TL (OO2)0677-5149),
    // taken for the block number of the address above when the lines are
    // read again without the name between. Tilted, a birth date whose
    // label's 生 every reading takes for 年. Blurred in smaller type, a
    // telephone number whose first two digits' boxes lie piled on the ・
    // after them, one of them the size of a speck. Soft and tilted, a
    // postcode whose last digit every reading takes for a slash. In type of
    // 48 px, twelve-digit numbers whose first two digits' boxes lie piled
    // on the third, the boxes after a character behind until one lies over
    // half the one before. In the other layout blurred, an address whose
    // town goes on to its second line with a speck after its number read as
    // a dot (区博多駅前４ .). In the other wording on darker paper, blurred,
    // a birth date whose 年 every reading takes for 和. In the other layout
    // in smaller type, soft and tilted, an address over three rows whose
    // first, its prefecture's name alone, the layout reads into no line,
    // and whose second ends on the block's first number, cut from its 丁目
    // (愛知 / 県名古屋市中区栄４ / 丁目２５番３号). Blurred in IPAex, an
    // e-mail address in running text and one after its label, every dot
    // of them lost in every reading (yuminakamura@mailexamplejp). In the
    // other wording in IPAex on paper of grey 220, a birth date whose
    // month's number every reading loses (昭和41年月18日生まれ). In the
    // other wording in IPAex on paper of grey 195, a telephone number after
    // its label whose reading stretches the label's 帯 over the whole line,
    // the digits' boxes squeezed into its last two thirds
    // (携帯：03-5563-0391, the first 0's box a character after its ink). In
    // the other layout and wording, a postcode on a line of its own whose
    // full-width dash every reading takes for a blank (392 5099), before
    // 住所：…; tilted -0.6°, one whose dash reads as a dot and its digits
    // garbled (６４２-５８２８ as 542.5929). In the other layout and wording, a
    // birth date with a speck between its year and 年 read as a kanji
    // (1989 人 年 7 月 2 3 日 生まれ). In the other layout in type of 49 px, a
    // sender's address set flush right over three rows whose prefecture's
    // name has a row of its own, its 都 read as 部 at the head of the next
    // row and the town's block number lost from that row's end (東京 /
    // 部新宿区西新宿 / 丁目25番15号). In type of 51 px on paper of grey 200,
    // blurred, an address's second line with two specks of grain side by
    // side before its 5丁目, inside the line's box as read (once as _). In
    // smaller type blurred by 2 px and tilted 1°, a postcode before its
    // address without 〒 whose 4's bar and stem every reading takes for +
    // (06+-4973 for 064-4973, once 064+-4973). In the other layout blurred
    // by 1 px, a twelve-digit number whose second hyphen every reading takes
    // for a colon (個人番号: 7488-1788:4834). In the other wording in
    // IPAex, smaller type blurred, a name after ご担当： in running text
    // whose colon every reading takes for a dot and a colon (ご担当.:小林恵子);
    // in the other layout in IPAex, type of 50 px, one with a speck in the
    // blank before the colon read as a dot (ご担当.:鈴木健一).
    // In the other layout and wording in type of 48 px, an address's second
    // row 9号 the layout cuts into two columns of a character each, the 9
    // read as O, the 号 a column alone right below a character of the row
    // above (…栄1丁目12番 / 9号): the 号 reaches no further up than its own
    // row. In the other layout and wording in smaller type blurred by 1 px,
    // a postcode of full-width digits on a line of its own whose long ー
    // every reading takes for こ (043こ2640). In the other layout and
    // wording, a birth date whose first reading is garbled and whose
    // smaller readings take its 年 for a dash (1975ー6月25日生まれ). In the
    // other layout and wording in IPAex on lighter paper, an addressee whose
    // 殿 every reading of the line takes for another kanji (左, 万, 成),
    // specks of grain far past it inside the line's box: its last character
    // is the 殿, not a speck. In the other layout and wording, smaller type
    // blurred by 1 px, a postcode on a line of its own whose full-width
    // hyphen, a hairline past its own box as read, every reading takes for
    // a full stop (496.5979). In the other layout on paper of grey 195, an
    // address after its label whose short last row ７号 lies under 愛知, the
    // line's box above it a row short of its characters' lowest strokes
    // (住所：愛知県…栄3丁目22番 / ７号). In the other wording in type of 48 px
    // on paper of grey 200, an addressee at the letter's head whose 殿 reads
    // as another kanji in the line and alone, the 拝啓 below it read as 拝音
    // in every reading: 拝 and a kanji open the letter all the same.
    // In the other layout and wording in type of 43 px, a sender's address
    // flush right whose first row holds part of its prefecture's name only,
    // read as 神祭 at every size, the rest of the name and its 県 at the
    // head of the next row (神奈 / 川県横浜市中区…).
    void moreHorizontalLetters_data()
    {
        if (!runsPart("other"))
            QSKIP("the vertical letters only");
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<Look>("look");
        QTest::newRow("伊藤一郎様, 様 read as 欄") << 30u << Look{};
        QTest::newRow("小林翔太様, 様 read as 欄") << 35u << Look{};
        QTest::newRow("（０５７０）４９０―８６１") << 31u << Look{};
        QTest::newRow("山田直樹様, 様 read as 欄 once more, smaller type") << 8u << Look{.px = 40};
        QTest::newRow("田中美咲様 in sans, 様 read as 欄 at both smaller sizes") << 29u << Look{};
        QTest::newRow("渡辺花子様, 様 read as 欄 by a reading sure of every word") << 4u << Look{.px = 43};
        QTest::newRow("８７７２ ３４０６ ３６６１, a speck read as a dot between its groups") << 9u << Look{.px = 40};
        QTest::newRow("田中美咲様 in sans, smaller type, 様 read as 欄 at every size") << 29u << Look{.px = 40};
        QTest::newRow("yumi_sato@example.ne.jp in IPAex, its row read in three pieces") << 26u << Look{.ipaex = true};
        QTest::newRow("お名前：渡辺 恵子 in IPAex, larger type, the label in no line") << 8u << Look{.px = 52, .ipaex = true};
        QTest::newRow("鈴木花子殿 in IPAex Mincho, 殿 read as 民, 典 or 成") << 9u << Look{.other = true, .ipaex = true};
        QTest::newRow("中村由美様 on a page tilted 1.2°") << 1u << Look{.tilt = 1.2};
        QTest::newRow("(0570)004-075 blurred by 2 px, its brackets' ends lighter than ink") << 6u << Look{.blur = 2};
        QTest::newRow("平成３年４月１２日 blurred by 2 px and tilted 1.2°, specks near its line, its box a character past its end") << 2u
                                                                                                                  << Look{.tilt = 1.2, .blur = 2};
        QTest::newRow("4丁目17番9号 blurred by 1 px and tilted -1°, a speck above its line") << 3u << Look{.tilt = -1, .blur = 1};
        QTest::newRow("b: 東京都新宿 / 区西新宿…, 京都府京都 / 市中京区…") << 1u << Look{.layout = 'b'};
        QTest::newRow("b: 福岡県福岡市博多区博多 / 駅前7 / 丁目20番4号") << 21u << Look{.layout = 'b'};
        QTest::newRow("b: 住所：東京都 / 新宿区西新宿1 / 丁目29番8号") << 23u << Look{.layout = 'b'};
        QTest::newRow("b in IPAex: 田中　恵子　様, its row in no line") << 26u << Look{.ipaex = true, .layout = 'b'};
        QTest::newRow("b in IPAex: TEL０１２０・４０４・０５４, its ０ read as O") << 8u << Look{.ipaex = true, .layout = 'b'};
        QTest::newRow("b: …博多駅前5丁目13番 / ３号, its last line in no line") << 19u << Look{.layout = 'b'};
        QTest::newRow("b: 福岡県 / 福岡市博多区…, the sender's first line in no line") << 17u << Look{.layout = 'b'};
        QTest::newRow("b: ご担当：佐藤 健一, larger type, ご read as こ") << 5u << Look{.px = 52, .layout = 'b'};
        QTest::newRow("b: 大阪 / 府大阪市北区…, 4丁目 garbled in the first reading, 大阪 alone read as 大孤 scaled down") << 33u
                                                                                                       << Look{.layout = 'b'};
        QTest::newRow("b in IPAex: keiko.ito@example.ne.jp in running text, larger type, a dot read as a colon") << 5u
                                                                                                                << Look{.px = 52, .ipaex = true, .layout = 'b'};
        QTest::newRow("b in IPAex: …博多駅前2丁目8番 / 1号, 1号 read as 1 呈") << 31u << Look{.ipaex = true, .layout = 'b'};
        QTest::newRow("携帯：090・0585・7886, its ： read as ・ and the boxes of 090 piled on its last 0") << 80u << Look{};
        QTest::newRow("携帯：０９０‐０６３０‐９１８２, the boxes one behind up to its first ０, the colon's on it") << 121u << Look{};
        QTest::newRow("naokiwatanabe@mail.example.jp, specks of grain above its line and past its end") << 143u << Look{};
        QTest::newRow("b in IPAex: 山田 太郎 様, a speck between them read as a dot") << 45u << Look{.ipaex = true, .layout = 'b'};
        QTest::newRow("b: TEL ０４６７－０１－３１８２, its second dash read as ユ一") << 145u << Look{.layout = 'b'};
        QTest::newRow("b in IPAex: 〒８２１－１６５４ over its address, the two rows read as short columns") << 57u
                                                                                                   << Look{.ipaex = true, .layout = 'b'};
        QTest::newRow("b in IPAex, smaller type: ご担当：中村　健一, its 担 read as 持, 揚 or 指") << 3u
                                                                                              << Look{.px = 40, .ipaex = true, .layout = 'b'};
        QTest::newRow("b in IPAex, smaller type: …1丁目11番 / 11号 / 梅田ハイツ472号室, 号 read as 全 or 人 at every size") << 13u
                                                                                                                  << Look{.px = 40, .ipaex = true, .layout = 'b'};
        QTest::newRow("電話　０５７０-８５７-１９８, a speck inside its middle group read as a dot") << 213u << Look{};
        QTest::newRow("鈴木恵子殿, its row read as 鈴木 and 恵子 without 殿, and again with 殿 as 成 or 破") << 54u << Look{.other = true};
        QTest::newRow("smaller type: ご担当：小林花子 in running text, its ご read as ど") << 163u << Look{.px = 40};
        QTest::newRow("b: 佐藤　美咲　殿 below the address, 殿 read as 威 or 成, and alone as 司") << 195u << Look{.other = true, .layout = 'b'};
        QTest::newRow("b: a long address line on a page tilted 0.8° and blurred by 1 px, turned straight by a little more, its box turned back past its ink")
            << 342u << Look{.tilt = 0.8, .blur = 1, .layout = 'b'};
        QTest::newRow("b: 東京 / 都新宿区西新宿7丁目2番2号…, its 都 read as 部 at the head of the second line") << 518u << Look{.layout = 'b'};
        QTest::newRow("b: …山下町６ / 丁目１８番１４号, the second line read as nonsense first, the first as 神祭川県… when both are read again")
            << 623u << Look{.layout = 'b'};
        QTest::newRow("b, smaller type: …中区山 / 下町2 / 丁目24番3号, the last line read as nonsense first, 神奈川県 as 神祭川県 again")
            << 606u << Look{.px = 40, .layout = 'b'};
        QTest::newRow("smaller type tilted -1.1°: tarotanaka@example.co.jp, its @ read as @の") << 602u << Look{.px = 40, .tilt = -1.1};
        QTest::newRow("中村健一殿 at the letter's head above 拝啓, no address above it, 殿 read as 邊, 筑 or 左 and alone as 感") << 645u << Look{.other = true};
        QTest::newRow("b: 京都府 / 京都市中京区河原町通三条上る…７８３号室 on a page tilted 1.2°, the two lines' boxes meeting by their margins turned back")
            << 647u << Look{.tilt = 1.2, .layout = 'b'};
        QTest::newRow("b: the same long line on a page tilted -0.9° and blurred by 1 px, left tilted, the name flush right below near its box's end")
            << 647u << Look{.tilt = -0.9, .blur = 1, .layout = 'b'};
        QTest::newRow("b: 渡辺 花子 殿 under its address, a speck after 辺 read as a dot") << 722u << Look{.other = true, .layout = 'b'};
        QTest::newRow("b: 山田　陽子　殿 under its address in serif, the line read again with 殿 as 威, 左 or 成")
            << 724u << Look{.other = true, .layout = 'b'};
        QTest::newRow("b blurred by 1 px and tilted -0.9°: 〒　７４９ー３２３４, its 〒 a line of its own and ７４ in none")
            << 664u << Look{.tilt = -0.9, .blur = 1, .layout = 'b'};
        QTest::newRow("b in the other wording, smaller type: １９４５年２月１９日生まれ, a speck between １ and ９ read as a dot") << 302u
                                                                                                                   << Look{.px = 40, .other = true, .layout = 'b'};
        QTest::newRow("b in the other wording, smaller type: 神奈川 / 県横浜市…2丁目7番 / ３号, its last row in no line, ３号 read as 3 全 or 3 純")
            << 308u << Look{.px = 40, .other = true, .layout = 'b'};
        QTest::newRow("b, larger type: 福岡 / 県福岡市博多区博多駅前2丁目1番12号, its first row in no line, 丁 read as 」") << 61u
                                                                                                             << Look{.px = 52, .layout = 'b'};
        QTest::newRow("b, larger type: 佐藤　恵子　様, a speck in the blank between family and given name read as a dot") << 301u
                                                                                                             << Look{.px = 52, .layout = 'b'};
        QTest::newRow("b in IPAex, smaller type: …西新宿5丁目8番 / １２号 flush right in no line, its 号 read as 伺 or 詞 at every size")
            << 761u << Look{.px = 40, .other = true, .ipaex = true, .layout = 'b'};
        QTest::newRow("b in IPAex tilted -1.2°: TEL （０９２）６７７ー５１４９ read first as TL (OO2)0677-5149, after the address as read again")
            << 355u << Look{.ipaex = true, .tilt = -1.2, .layout = 'b'};
        QTest::newRow("b tilted -1.1°: 生年月日：１９９２年１０月１１日, its label read as 年年月日 in every reading")
            << 686u << Look{.tilt = -1.1, .layout = 'b'};
        QTest::newRow("in the other wording blurred by 1 px, smaller type: 携帯：03・5661・5076, the boxes of 0 and 3 piled on the ・, "
                      "the 3's a speck's size, the colon's on the 0")
            << 926u << Look{.px = 40, .other = true, .blur = 1};
        QTest::newRow("b, larger type blurred by 1 px and tilted -1.3°: 〒３６５ー８８１７ read as 〒365一881/ in every reading")
            << 1301u << Look{.px = 50, .tilt = -1.3, .blur = 1, .layout = 'b'};
        QTest::newRow("type of 48 px: 個人番号０９０６-２６８９-７８３２, the boxes of ０ and ９ piled on the second ０, a character behind until "
                      "that ０'s")
            << 1655u << Look{.px = 48};
        QTest::newRow("IPAex type of 48 px tilted -0.5°: 個人番号５１２２ ０７８６ ５８８１, the boxes of ５ and １ piled on the first ２, "
                      "a character behind until the second ２'s")
            << 1659u << Look{.px = 48, .ipaex = true, .tilt = -0.5};
        QTest::newRow("b in the other wording blurred by 1 px, type of 48 px: 福岡県福岡市博多 / 区博多駅前４ / 丁目９番１０号, a speck after ４ "
                      "read as a dot")
            << 1790u << Look{.px = 48, .other = true, .blur = 1, .layout = 'b'};
        QTest::newRow("in the other wording on paper of grey 220 blurred by 1 px: 昭和58年2月13日生まれ, its 年 read as 和 in every "
                      "reading")
            << 2269u << Look{.paper = 220, .other = true, .blur = 1};
        QTest::newRow("b in smaller type blurred by 1 px and tilted -1.1°: 愛知 / 県名古屋市中区栄４ / 丁目２５番３号, its first row in no line")
            << 2283u << Look{.px = 40, .tilt = -1.1, .blur = 1, .layout = 'b'};
        QTest::newRow("b in IPAex, smaller type blurred by 1 px and tilted -1.2°: yumi.nakamura@mail.example.jp in running text, read "
                      "without its dots")
            << 2709u << Look{.px = 40, .ipaex = true, .tilt = -1.2, .blur = 1, .layout = 'b'};
        QTest::newRow("in the other wording in IPAex blurred by 2 px, type of 42 px: E-mail : misakiwatanabe@mail.example.jp, read "
                      "without its dots")
            << 2672u << Look{.px = 42, .other = true, .ipaex = true, .blur = 2};
        QTest::newRow("in the other wording in IPAex on paper of grey 220: 昭和41年2月18日生まれ, its 2 lost in every reading")
            << 2975u << Look{.paper = 220, .other = true, .ipaex = true};
        QTest::newRow("in the other wording in IPAex on paper of grey 195: 携帯：03-5563-0391, 帯's box stretched over the number")
            << 3175u << Look{.paper = 195, .other = true, .ipaex = true};
        QTest::newRow("b in the other wording: 392－5099 on a line of its own, its dash read as a blank")
            << 3430u << Look{.other = true, .layout = 'b'};
        QTest::newRow("b tilted -0.6°: ６４２-５８２８ on a line of its own, read as 542.5929")
            << 3556u << Look{.tilt = -0.6, .layout = 'b'};
        QTest::newRow("b in the other wording: １９８９年７月２３日生まれ, a speck before its 年 read as 人")
            << 3595u << Look{.other = true, .layout = 'b'};
        QTest::newRow("b in type of 49 px: 東京 / 都新宿区西新宿4 / 丁目25番15号 flush right, read as 東京 / 部新宿区西新宿 / 丁目25番15号")
            << 3536u << Look{.px = 49, .layout = 'b'};
        QTest::newRow("type of 51 px on paper of grey 200 blurred by 1 px: 5丁目14番8号　梅田ハイツ377号室, two specks side by side "
                      "before it in its line's box")
            << 4030u << Look{.px = 51, .paper = 200, .blur = 1};
        QTest::newRow("smaller type blurred by 2 px and tilted 1°: 064-4973 before its address, its 4 read as + (06+-4973)")
            << 4138u << Look{.px = 41, .tilt = 1.0, .blur = 2};
        QTest::newRow("b blurred by 1 px: 個人番号：７４８８-１７８８-４８３４, its second hyphen read as a colon (7488-1788:4834)")
            << 4634u << Look{.blur = 1, .layout = 'b'};
        QTest::newRow("in the other wording in IPAex, smaller type blurred by 1 px: ご担当：小林恵子 in running text, its colon read as .:")
            << 4829u << Look{.px = 41, .other = true, .ipaex = true, .blur = 1};
        QTest::newRow("b in IPAex, type of 50 px: ご担当：鈴木 健一, a speck before the colon read as a dot (ご担当.:鈴木健一)")
            << 4612u << Look{.px = 50, .ipaex = true, .layout = 'b'};
        QTest::newRow("b in the other wording, type of 48 px: …栄1丁目12番 / 9号, the 9 and the 号 read as columns of their own, "
                      "the 号 below a character of the row above")
            << 4830u << Look{.px = 48, .other = true, .layout = 'b'};
        QTest::newRow("b in the other wording, smaller type blurred by 1 px: ０４３ー２６４０ on a line of its own, its ー read as こ")
            << 5303u << Look{.px = 40, .other = true, .blur = 1, .layout = 'b'};
        QTest::newRow("b in the other wording: １９７５年６月２５日生まれ, its 年 read as a dash when read small")
            << 5578u << Look{.other = true, .layout = 'b'};
        QTest::newRow("b in the other wording in IPAex on paper of grey 250: 高橋 花子 殿, 殿 read as 左, 万 or 成, specks past it in "
                      "its line's box")
            << 5358u << Look{.paper = 250, .other = true, .ipaex = true, .layout = 'b'};
        QTest::newRow("b in the other wording, smaller type blurred by 1 px: ４９６-５９７９ on a line of its own, its hyphen read as a full stop")
            << 5974u << Look{.px = 43, .other = true, .blur = 1, .layout = 'b'};
        QTest::newRow("b on paper of grey 195: 住所：愛知県…22番 / ７号, the first row's box a row short of its ink, the last row in no line")
            << 5918u << Look{.paper = 195, .layout = 'b'};
        QTest::newRow("in the other wording in type of 48 px on paper of grey 200: 加藤 健一 殿 at the letter's head, 殿 read as 穫, 成 or 自 "
                      "and alone as 左, 拝啓 below it read as 拝音")
            << 6022u << Look{.px = 48, .paper = 200, .other = true};
        QTest::newRow("b in the other wording, type of 43 px: 神奈 / 川県横浜市中区山下町7丁目21番10号… flush right, its first row "
                      "read as 神祭")
            << 6018u << Look{.px = 43, .other = true, .layout = 'b'};
        QTest::newRow("b in IPAex, type of 48 px blurred by 1 px and tilted -0.6°: ９３４-２２６０ on a line of its own read as 934.2260, "
                      "the 4's box over the hyphen and the dot's over the 2")
            << 6341u << Look{.px = 48, .ipaex = true, .tilt = -0.6, .blur = 1, .layout = 'b'};
        QTest::newRow("b in IPAex, type of 44 px blurred by 1 px on paper of grey 195: TEL (0120)523 473 at the foot, its 7 read as a slash")
            << 6419u << Look{.px = 44, .paper = 195, .ipaex = true, .blur = 1, .layout = 'b'};
        QTest::newRow("b in IPAex, type of 52 px tilted -0.6° on paper of 245: Tel : (06)1238ー7941, specks past it read as (0")
            << 6818u << Look{.px = 52, .paper = 245, .ipaex = true, .tilt = -0.6, .layout = 'b'};
        QTest::newRow("in the other wording, type of 52 px tilted 1.2° on paper of 220: 平成６年１１月７日生まれ read as 半成6年11月/日生まれ")
            << 7163u << Look{.px = 52, .paper = 220, .other = true, .tilt = 1.2, .layout = 'b'};
        QTest::newRow("in the other wording in IPAex, type of 50 px tilted 0.6° on paper of 245: 電話　０１２０・３０８・８００, a speck under "
                      "its first dot, read as a colon")
            << 7231u << Look{.px = 50, .paper = 245, .other = true, .ipaex = true, .tilt = 0.6};
        QTest::newRow("type of 50 px tilted -1.2° on paper of 245: E-mail：naokisuzuki@example.ne.jp, its @ read as の, and as @ where "
                      "its jp is read as )p")
            << 7300u << Look{.px = 50, .paper = 245, .tilt = -1.2};
        QTest::newRow("b in IPAex blurred by 2 px on paper of 245: TEL ０６・６４５５・５８９９, its ０ read as O after the label (TELO6・…)")
            << 7764u << Look{.paper = 245, .ipaex = true, .blur = 2, .layout = 'b'};
        QTest::newRow("b in the other wording in IPAex, type of 40 px tilted 1° on paper of 210: １９６３年７月１３日生まれ, its 年 read as 生")
            << 8073u << Look{.px = 40, .paper = 210, .other = true, .ipaex = true, .tilt = 1, .layout = 'b'};
        QTest::newRow("b in IPAex, type of 40 px tilted -0.6° on paper of 250: 〒　503ー2885 on a line of its own, its dash read as 三 "
                      "and the 0 given a box over the rest of the number")
            << 8744u << Look{.px = 40, .paper = 250, .ipaex = true, .tilt = -0.6, .layout = 'b'};
        QTest::newRow("b, type of 45 px tilted 1° on paper of 245: 〒０２４-２１４９ at the foot, read as TO24-2149")
            << 9613u << Look{.px = 45, .paper = 245, .tilt = 1, .layout = 'b'};
        QTest::newRow("b in the other wording, tilted 1° on paper of 195: …栄マンション / 河原町ビル４７０号室, a speck three pixels by four "
                      "a blank of 32 before its last line")
            << 9748u << Look{.paper = 195, .other = true, .tilt = 1, .layout = 'b'};
        QTest::newRow("in IPAex, type of 44 px blurred by 2 px and tilted -0.6°: 個人番号　７２１４ ５０５３ ２４２８, the 7's box a pixel "
                      "wide and the 2's as narrow as a 1, both on the 1")
            << 9766u << Look{.px = 44, .ipaex = true, .tilt = -0.6, .blur = 2};
        QTest::newRow("b, type of 48 px blurred by 2 px and tilted -0.6° on paper of 220: 664-7870 on a line of its own, its 4 and "
                      "dash run together, read as 66千7870 and smaller as 6647870")
            << 9938u << Look{.px = 48, .paper = 220, .tilt = -0.6, .blur = 2, .layout = 'b'};
        QTest::newRow("b in IPAex, type of 41 px blurred by 1 px on paper of 200: 〒　６３２ー０２９７ on a line of its own, its 7 read as ん")
            << 10001u << Look{.px = 41, .paper = 200, .ipaex = true, .blur = 1, .layout = 'b'};
        QTest::newRow("in the other wording in IPAex, type of 43 px blurred by 1 px and tilted 0.6°: ９７９２-７３０５-６０１８, a speck "
                      "three pixels by four 54 past its end")
            << 9982u << Look{.px = 43, .other = true, .ipaex = true, .tilt = 0.6, .blur = 1};
        QTest::newRow("in the other wording in IPAex, type of 43 px blurred by 2 px on paper of 195: 伊藤美咲殿 heading the letter, its 殿 "
                      "read as 典, a speck before it in the line's box")
            << 10759u << Look{.px = 43, .paper = 195, .other = true, .ipaex = true, .blur = 2};
        QTest::newRow("b in the other wording in IPAex, type of 41 px tilted 1.2° on paper of 195: 鈴木　一郎, its given name in no line "
                      "of the layout")
            << 10875u << Look{.px = 41, .paper = 195, .other = true, .ipaex = true, .tilt = 1.2, .layout = 'b'};
        QTest::newRow("b, type of 42 px blurred by 2 px on paper of 220: 高橋 直樹 様, a line the layout left out, its words a blank apart")
            << 10949u << Look{.px = 42, .paper = 220, .blur = 2, .layout = 'b'};
        QTest::newRow("b in IPAex, type of 45 px tilted 0.6° on paper of 250: 〒７３３-９５５６ at the foot, its 7 read as a slash")
            << 11026u << Look{.px = 45, .paper = 250, .ipaex = true, .tilt = 0.6, .layout = 'b'};
        QTest::newRow("in the other wording, type of 48 px blurred by 2 px and tilted 1° on paper of 210: 個人番号　129837393967, a speck "
                      "a blank below it spread over nine pixels by the page's straightening")
            << 11283u << Look{.px = 48, .paper = 210, .other = true, .tilt = 1, .blur = 2};
        QTest::newRow("b in the other wording, type of 51 px on paper of 210: TEL 0120ー057ー728 at the foot, its 7 read as a slash")
            << 11874u << Look{.px = 51, .paper = 210, .other = true, .layout = 'b'};
        QTest::newRow("in the other wording, type of 45 px blurred by 2 px and tilted -1°: 〒990-8057　神奈川県横浜市中区山下町, a speck "
                      "23 pixels past its end, 14 on the page straightened and darkened")
            << 12032u << Look{.px = 45, .other = true, .tilt = -1, .blur = 2};
        QTest::newRow("in the other wording in IPAex, small type of 39 px blurred by 1 px and tilted -0.6° on paper of 250: light type with "
                      "few pixels as dark as the paper's specks, the page's tilt judged on them")
            << 50051u << Look{.px = 39, .paper = 250, .other = true, .ipaex = true, .tilt = -0.6, .blur = 1};
        QTest::newRow("in IPAex, small type of 36 px tilted -0.6° on paper of 250: お名前：伊藤　健一, the thin 一's middle across two "
                      "rows of pixels, too light for ink, its end apart like a dot")
            << 50084u << Look{.px = 36, .paper = 250, .ipaex = true, .tilt = -0.6};
        QTest::newRow("in the other wording in IPAex, tilted -0.6°: ご担当：山田由美まで, a speck after the colon read as a hyphen")
            << 13414u << Look{.other = true, .ipaex = true, .tilt = -0.6};
    }
    void moreHorizontalLetters()
    {
        QFETCH(quint32, seed);
        QFETCH(Look, look);
        Values values(seed);
        QVector<Planted> planted;
        const QImage page = horizontalLetterIn(values, 1, planted, seed, look);
        const QStringList faults = faultsAlone(page, planted, look.px, QStringLiteral("horizontal-%1-%2").arg(seed).arg(look.name()));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
    }

    // A 欄 at the end of a line or column that is one (a form's 記入欄,
    // 備考欄) is no 様 read wrong: no name is taken before it, in either
    // typeface family, sans or serif, smaller or larger type.
    void realRanIsNoHonorific_data()
    {
        if (!runsPart("other"))
            QSKIP("the vertical letters only");
        QTest::addColumn<bool>("serif");
        QTest::addColumn<Look>("look");
        QTest::addColumn<bool>("vertical");
        QTest::newRow("Noto sans, 40 px") << false << Look{.px = 40} << false;
        QTest::newRow("Noto serif, 52 px") << true << Look{.px = 52} << false;
        QTest::newRow("IPAex Gothic, 46 px") << false << Look{.ipaex = true} << false;
        QTest::newRow("columns, Noto sans, 40 px") << false << Look{.px = 40} << true;
        QTest::newRow("columns, Noto serif, 52 px") << true << Look{.px = 52} << true;
    }
    void realRanIsNoHonorific()
    {
        QFETCH(bool, serif);
        QFETCH(Look, look);
        QFETCH(bool, vertical);
        const int px = look.px;
        Page pg(serif, look);
        int y = 220, x = 1500;
        for (const QString& t : {QStringLiteral("記入欄"), QStringLiteral("備考欄"), QStringLiteral("上記の欄にご記入ください。"),
                                 QStringLiteral("山田太郎様　書類在中"), QStringLiteral("空欄")}) {
            if (vertical)
                pg.column(x, 220, {{t, ""}}, 1);
            else
                pg.line(y, {{t, ""}}, 1);
            y += 2 * px;
            x -= 3 * px;
        }
        QVector<Planted> none;
        QJsonArray candidates;
        const QString failure = detectAlone(pg.finish(7, none), QStringLiteral("ran-%1-%2").arg(serif ? "serif" : "sans").arg(look.name()), candidates);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QStringList names;
        for (const QJsonValue& v : candidates)
            names << v.toObject().value("text").toString();
        QCOMPARE(names, QStringList{QStringLiteral("山田太郎")});
    }

    // The vertical letters of more seeds in other type sizes, on paper of
    // other tones and in other words, each read alone. In the first the
    // first reading of the column with the name before 様 garbles it or
    // loses its 様 (here, as sure of that as of any column); in the next
    // three the layout gives an address's two columns unlike the page: a
    // name's column read between them, the first column cut in two, or cut
    // short of its head (川県横浜市 read, 神奈 in no line); in the next two
    // the vertical model reads the 殿 after a name as another character at
    // every size; in the next three, in larger and smaller type, a kanji
    // postcode and e-mail addresses set sideways; in the next four, in
    // IPAex, specks of noise above a short column with 殿 at its end, a
    // telephone number's column the layout leaves out whose thin strokes
    // stand too far apart for a missed line, a column whose kanji numerals
    // read as katakana (ニ, ホ, カ, セ), and a number in groups the layout
    // gives as three lines. In the last nine the sheet was scanned crooked,
    // or soft, or both: on a page tilted a degree a column drifts across by
    // a third of its width and more (an e-mail address set sideways found
    // in part or nowhere; the box of an address under its postcode, in one
    // column with it, reaching well beside the postcode), and on a page
    // blurred by 1 or 2 px the thin strokes of kanji numerals are lighter
    // than ink (a postcode and a telephone number found nowhere, the ends of
    // others left out of their boxes; read a cell at a time, a serif's
    // hairline bar of 五 or 七 lost from its cell, a 一 thickened into a bar
    // the model reads as a dash); on a page both, straightened, specks of
    // noise beside a column would be taken for its type (its box reaching
    // beside it), and the hairline ends of a serif's bars, lighter still
    // once turned, left out of its box; on a page tilted too little to be
    // straightened, those light ends at a column's top or foot, the band's
    // edge as it drifts across, left out too. In smaller type blurred by
    // 2 px, an e-mail address set sideways whose @ fills in (read as e at
    // its own size and smaller) and an address the first reading garbles
    // (京都府 as 京絡府). In the other layout (b): a name with a blank
    // cell between family and given name and before 様, its column left out
    // by the layout or read in part; an address broken inside its town, a
    // stray mark read after its first column (愛知県。 / 名古屋市…), or its
    // 号 lost (二十番 / 十二); kanji numerals whose 一 reads as a dash, or
    // whose 九 reads as ル; numbers inside running text whose numerals read
    // as katakana, a number cut in two at a blank beside a dash or bracket
    // or set in groups a blank cell apart; numbers read a cell at a time
    // whose short turned hyphens read as ・ or 三, whose 八八 reads as one
    // character, whose cells fall a cell late after a 〇 read twice, or one
    // of whose groups the layout gives a line of its own, in a band three
    // columns wide too; a name after ご担当 whose given
    // name follows a blank cell; an address's short last or first column
    // read garbled (七号 as 世員, 四号 as 所|号, 一号 as に) or in no line
    // (３号 after 住所 / 神奈川県…, 東京 before 都新宿区…); a building and
    // room read garbled in the column after an address's short last column
    // (山下コーポ三〇一号室 as 山下コー米三〇一呈室), or set in the same column
    // after a blank the layout ends the address's line at; an addressee's
    // column the layout takes with a sliver of the address beside it for
    // one line, and 殿 read as 左 among the other cells of its column; in
    // IPAex, the column after an address's 番 read as nothing like a
    // building but for its 室, a town's column read without its last
    // numeral between the address and its block number, and ご担当：田中　翔太
    // taken with the number in the next column for one line; an address's
    // first column of two characters that reads as nothing at the size a
    // short column is read again at (愛知 / 県名古屋市…), and in the other
    // wording an addressee whose 殿 every reading takes for another kanji
    // (Noto Serif: 左 among its cells, 万 alone); in IPAex, an address whose
    // column the layout gives in two short pieces and the rest of it, after
    // its 号 and a blank cell, in no line, as its first column (住所　東京).
    // Last, a mobile number whose last 一, read as a dash, leaves its first
    // groups looking like a postcode; in the other layout, full-width digits
    // and dashes set upright: a telephone number the smaller readings read
    // as nothing and the first as twelve digits (its dashes as 1), a
    // postcode the first reading takes for a telephone number (its dash as
    // |11|); and the colon after 個人番号 read as 七 cell by cell. A turned
    // bracket read a cell at a time as a numeral: a light serif's shallow
    // arc as 一 (its ― read as 1 too, the digits after the area code a number
    // of nine after its label), and blurred by 2 px a thickened one as 六.
    // In smaller type, short turned hyphens two pixels thick that a pixel
    // beside them here and there leaves a quarter blank, read as ・ or 三;
    // a column the layout cuts between two of its lines (ご担当：鈴木　太郎,
    // most of it with 敬具, a sliver of it with the number beside it, whose
    // column was read with the sliver in every reading).
    // Blurred by 2 px in smaller type, a full-width dash set upright that the
    // blur thickens to over a fifth of its length, read as 1 at every
    // reading, and 七 read as ヒ cell by cell; a short column whose 号's
    // hairline the blur fades almost to the paper's grey. An e-mail address
    // set sideways whose column the layout ends short of its last letters.
    // On darker paper blurred by 1 px, a birth date whose day reads with a
    // stroke between its numerals (二|十和日). Blurred by 2 px in smaller
    // type on a page tilted a degree, an address's first column of two
    // characters that reads as nothing at every size a short column is read
    // again at (福岡 / 県福岡市…).
    // Tilted a degree and set straight, a telephone number's column whose
    // box the layout cuts to three quarters of its characters' width, every
    // cell read from it cut on one side (〇 read as つ, 七 as ヒ).
    // An e-mail address set sideways in IPAex blurred by 1 px whose column
    // the layout's box ends across its letters' tails (the descenders of y,
    // _, j and p, off the column's middle), read as nonsense without them;
    // in smaller type, one read with a blank inside its name
    // (keiko_wata nabe@…). In the other layout blurred by 1 px on a page
    // turned a little, numbers inside running text read a cell at a time:
    // one whose opening bracket the model reads as nothing and a 〇 twice,
    // each numeral a cell early and the 〇 in the bracket's cell; in IPAex,
    // one whose last 二 reads as つ or ひ as often as 二, and alone as
    // nothing. In larger type, a twelve-digit number of kanji numerals
    // whose 二二 and 七 every reading makes a numeral more or less. On
    // darker paper, a number's last group the layout gives as a line of its
    // own below the rest (個人番号：四二四〇　二六九一 / 〇五一七), which
    // every smaller reading of that short piece alone garbles (G④五一二,
    // (りり二そ, 一定). In the other layout, a birth date in kanji numerals
    // whose year reads with a kanji for its 八 or between 十 and 八 at every
    // reading (昭和二十入年, 昭和二十和八年), or with its era garbled too
    // (昭生||十和八年), after its label and before 生まれ. In IPAex in
    // smaller type, an address's second column of full-width digits
    // (９丁目２９番２０号) that inks thinner than its cells, a gap of over
    // one and a half inks from the column before it. In the other layout in
    // IPAex blurred by 1 px, a twelve-digit number of full-width digits set
    // upright whose second group's first 1 reads as a turned dash, its flag
    // faded (6470 / ー7613300). In the other layout in IPAex, a sender's
    // telephone number whose column the layout ends at the blank after the
    // area code's turned closing bracket ((〇三) / 一八一六・一五九五), each
    // piece too short for a number, the whole column garbled at every
    // smaller reading and cell by cell. In the other layout and wording,
    // blurred by 1 px on a page tilted -1.3°, a telephone number in running
    // text whose last 三, its upper bars hairlines, reads as つ among its
    // neighbours and as ー alone. In the other layout, an address over
    // three columns whose first, its prefecture's name alone, the layout
    // reads into no column, and whose second ends on the block's first
    // number, cut from its 丁目 (福岡 / 県福岡市博多区博多駅前８ /
    // 丁目２８番１４号). In the other wording, in type of 48 px blurred by
    // 1 px on a page tilted -0.9°, a birth date in kanji numerals at its
    // column's head whose year's first 一 reads as a long dash
    // (ー九八〇年十二月十八日生まれ). In the other wording blurred by 1 px, an
    // address's column read with marks after it that no ink stands for
    // (愛知県名古屋市中区栄。..); in IPAex blurred by 2 px, type of 42 px, an
    // addressee set solid before 殿 (鈴木翔太殿, no blank cell in its
    // column), its 殿 read as 駿, 肛 or 中 at every size, 暴 among its cells
    // and 間 alone. On darker paper blurred by 2 px, a telephone number's
    // turned dash that the blur thickens to a seventh of its length, read
    // as ミ by two readings of six among its neighbours: taken as 三, it
    // made the number twelve numerals long (（〇九〇）一八一三三一九〇二).
    // In the other layout and wording in IPAex, type of 41 px, a telephone
    // number of full-width digits whose turned brackets' ends curve off a
    // pixel thick past the digits on both sides of its column
    // (︵０８０︶６４３０・５７６８), its box a pixel short of them on each.
    // On a page tilted -0.8°, a postcode of full-width digits beside its
    // address that the layout reads into short rows across the address's
    // columns, a character of each and a digit (]京2, 用、4, 半区8), and
    // into no column. In the other layout and wording, an addressee
    // (佐藤　陽子　殿, 殿 read as 服, 暴 or 成) after a building's column
    // that the first reading garbles (栄マンション三〇九号室 read as
    // 米マレションニの〇加兄室), an address only the smaller readings give.
    // In the other layout in IPAex blurred by 2 px, type of 40 px, a
    // postcode whose 〒 the blur makes a blot of two thick bars over a
    // stroke, which every reading of its column gives as another kanji
    // (常, 画, 事, 補, 堂, 圭) and alone as nothing. In the other layout in
    // IPAex on darker paper tilted -1.2°, an address's long second column
    // whose upright box, holding its drift across, ends a few pixels into
    // the first column's ink box beside its top (京都 / 府京都市中京区…).
    // In the other layout tilted -0.9°, a number in running text set in
    // groups a middle dot apart whose last 六 reads as ご among its
    // neighbours and as バ alone (お電話（〇一二〇・四五六・五〇六）にて). In
    // the other layout in IPAex, a postcode (〒八八八―一六三一) whose run of
    // 八 every smaller reading garbles, two kanji a cell (〒八和信和信|一六三ー),
    // no four numerals side by side, and the first reading gives as a stub.
    // In the other layout in IPAex blurred by 1 px, type of 43 px, a
    // telephone number of full-width digits set upright whose last 1, its
    // flag short, stands as evenly as the turned dashes before it
    // (０１２０―８２５―９５１ read as 0120ー825ー95ー). In the other layout
    // and wording, type of 40 px: an address's first column of two
    // characters (福岡 / 県福岡市…) in no column, small type at the
    // layout's wide pitch leaving a blank of a line and a half and a pixel
    // between it and the next. In the other layout, type of 43 px, a
    // postcode (〒三六四ー一六九八) whose column the layout's box takes in
    // only to its middle, its edge running down the blank between the two
    // strokes inside 四: every reading of the half column is nonsense
    // (アル, 義人, ニュル人すい). In the other layout and wording on darker
    // paper, a telephone number whose group of two ones between dashes
    // reads as one long dash (〇四六七―一一―九二六八). Turned dashes between
    // full-width digits that every reading gives as 1, with no flag: no
    // taller than the digits (６１９―５４３９ in type of 47 px), or a
    // hairline two pixels wide (６３６―８１１２ in type of 42 px). In the
    // other layout, type of 52 px, a telephone number whose first 〇 most
    // readings of its column give as こ or り and one as 〇, which made its
    // area code （二一二〇）. In the other layout tilted 0.9°, an e-mail
    // address set sideways whose @ only the readings set straight keep, and
    // they lose every dot of its domain (yuminakamura@examplenejp); as it
    // lies its @ reads as の or not at all, its dots as a dash or nothing
    // (Yuminakamura の example-ne jp). In the other layout on paper of 235,
    // type of 40 px, an address's last two columns that the first reading
    // takes for one line and reads as |号, while each column read alone
    // gives its own characters whole (…一丁目三十番十二号 / 梅田ハイツ六〇二号室).
    // In the other layout and wording tilted -1.3°, a telephone number in
    // running text (お電話（〇五七〇ー三九二ー六二二）にて) whose 七〇 and 九
    // read as kana and kanji of like shape among their neighbours (上ひ,
    // 刀), which every smaller reading drops as strays, and as numerals
    // each alone. In the other layout and wording, type of 43 px blurred by
    // 2 px and tilted -0.9°, an addressee (高橋　直樹　殿) in a column the
    // layout gives as 高橋 alone, whose dense kanji the column's ink grey
    // runs into blots: read cell by cell there, not one character comes back.
    // In the other wording, type of 49 px tilted 0.9°, a telephone number
    // whose closing bracket's arc lies askew (電話（090）1980・5647, the ）
    // read as 二 or 一, which made it a twelve-digit number).
    // In IPAex, type of 52 px blurred by 1 px and tilted 0.6°, an address
    // in one column (京都府京都市中京区河原町通三条上る恵比須町) that the
    // first reading ends with a speck read as 。: before a sentence mark an
    // address ends at its last number, and the 三 of 三条 is a numeral.
    // In the other layout and wording, type of 44 px on paper of 220, a
    // telephone number in running text whose readings put each character
    // of its area code a cell late, its first 〇 read as ス
    // (お電話（〇七〇ー二九九一ー二〇五三）: へス〇七1…).
    // In the other layout on paper of 195, an address's two columns beside
    // its postcode (東京都新宿区 / 西新宿四丁目…) that the layout takes on
    // the dark paper for short rows across them, a character of each column
    // side by side (西 東 六, 宿 都 四, 郎 八): their readings' boxes lie
    // across three columns, and joined to the address's they covered a
    // block of them.
    // Each value is found all the same, on its column.
    void moreVerticalLetters_data()
    {
        if (!runsPart("vertical"))
            QSKIP("all but the vertical letters");
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<Look>("look");
        QTest::newRow("伊藤一郎様 read as 伊藤一郎, smaller type") << 10u << Look{.px = 40};
        QTest::newRow("愛知県名古屋市中区栄, 田中美咲様 read between its columns") << 3u << Look{.paper = 210};
        QTest::newRow("京都府京都市中京区河原町通三条上る恵比須町 cut in two") << 10u << Look{.paper = 250};
        QTest::newRow("神奈川県横浜市中区山下町 cut short of 神奈") << 8u << Look{.paper = 250};
        QTest::newRow("鈴木直樹殿, 殿 read as 服, 中, 最 or 上") << 2u << Look{.other = true};
        QTest::newRow("小林一郎殿 in a column the layout leaves out") << 16u << Look{.other = true};
        QTest::newRow("〒五一九―二六一〇, larger type: 六 outvoted by readings of a dash") << 14u << Look{.px = 52};
        QTest::newRow("misaki_takahashi@mail.example.jp sideways, larger type") << 11u << Look{.px = 52};
        QTest::newRow("hanako.suzuki@example.ne.jp sideways, smaller type, read split at its own size") << 21u << Look{.px = 40};
        QTest::newRow("鈴木翔太殿 in IPAex, specks of noise above its short column") << 15u << Look{.other = true, .ipaex = true};
        QTest::newRow("〇六―一〇五二―六六七二 in IPAex Gothic, a column in no line that falls apart") << 59u << Look{.ipaex = true};
        QTest::newRow("（〇一二〇）六一九ー二七三 in IPAex Gothic, its numerals read as katakana") << 39u << Look{.ipaex = true};
        QTest::newRow("4243 7540 1897 in IPAex, smaller type, each group a line of its own") << 2u << Look{.px = 40, .ipaex = true};
        QTest::newRow("keiko.yamada@example.co.jp sideways on a page tilted -1°") << 14u << Look{.tilt = -1};
        QTest::newRow("naoki.takahashi@example.co.jp sideways on a page tilted 1.2°") << 2u << Look{.tilt = 1.2};
        QTest::newRow("〒325－1665 above its address in one column, tilted 1.2°") << 4u << Look{.tilt = 1.2};
        QTest::newRow("一九九―〇六二四 and （〇五七〇）八七八ー一六二 blurred by 2 px") << 7u << Look{.blur = 2};
        QTest::newRow("(0570)652―984 and 〒九八七ー二九八三 blurred by 2 px") << 8u << Look{.blur = 2};
        QTest::newRow("〒五一九―二六一〇 blurred by 1 px, the hairline bars of 五 and 二 lost from their cells") << 14u << Look{.blur = 1};
        QTest::newRow("一〇四―五四九七 blurred by 2 px, its 一 read as a dash and 七 as 革") << 2u << Look{.blur = 2};
        QTest::newRow("〒985―7836 blurred by 2 px and tilted 1.2°, specks beside its column") << 5u << Look{.tilt = 1.2, .blur = 2};
        QTest::newRow("２丁目７番１１号 blurred by 1 px and tilted -1°, the hairline ends of its bars") << 1u << Look{.tilt = -1, .blur = 1};
        QTest::newRow("九丁目二十九番十九号 blurred by 1 px and tilted 0.6°, too little to straighten: the light ends of its bars at its band's edge")
            << 8u << Look{.tilt = 0.6, .blur = 1};
        QTest::newRow("naoki.suzuki@example.ne.jp sideways and 京都府京都市中京区… blurred by 2 px, smaller type: its @ read as e, 京都府 as 京絡府")
            << 1u << Look{.px = 40, .blur = 2};
        QTest::newRow("b: 渡辺　翔太　様 read in part") << 8u << Look{.layout = 'b'};
        QTest::newRow("b: 愛知県。 / 名古屋市中区栄…, 七一〇九 〇八五三 四七二〇 taken for a telephone number") << 9u << Look{.layout = 'b'};
        QTest::newRow("b: 東京都新宿区 / 西新宿七 / 丁目一 / 一十三番四号") << 10u << Look{.layout = 'b'};
        QTest::newRow("b: 二十番 / 十二, its 号 lost") << 17u << Look{.layout = 'b'};
        QTest::newRow("b: 大阪 / 府大阪市…, 小林　翔太　様 left out, 〇八〇ー五六一八ー一二九二 read a cell at a time with ル for 九") << 20u << Look{.layout = 'b'};
        QTest::newRow("b: （〇八〇）五二二〇・七九一六, its 一 taken for a dash") << 42u << Look{.layout = 'b'};
        QTest::newRow("b: 昭和二十年六月二十八日, its 八 read as 和") << 23u << Look{.layout = 'b'};
        QTest::newRow("b: お電話（〇三・七七〇一・〇六三七）にて, its numerals read as モモO and 太") << 60u << Look{.layout = 'b'};
        QTest::newRow("b: お電話（〇七〇・七二三四・八七九一）にて, its numerals read as の, ニ, セ and ル") << 22u << Look{.layout = 'b'};
        QTest::newRow("b: 九一〇―九六六一, its 九 read as ル at the column's head") << 57u << Look{.layout = 'b'};
        QTest::newRow("b: 〇五六四-一三九八-二四二六, cut in two at the blank between its turned hyphen and 一") << 15u << Look{.layout = 'b'};
        QTest::newRow("b: （〇一二〇）二五六―八三〇 cut in two below its bracket, 六六〇三 / 五七六五 七九〇七 in two lines") << 46u << Look{.layout = 'b'};
        QTest::newRow("b: ７９９３ ３３２９ / ６８７１, full-width digits in two lines a blank apart") << 48u << Look{.layout = 'b'};
        QTest::newRow("b: ご担当：高橋　直樹, its given name after a blank cell") << 47u << Look{.layout = 'b'};
        QTest::newRow("b in IPAex: 二十四番 / 十七号　栄マンション九〇九号室 read garbled") << 5u << Look{.ipaex = true, .layout = 'b'};
        QTest::newRow("b in IPAex: 東京都新宿区 / 西新宿七, its 七 lost / 丁目二十三番四号") << 10u << Look{.ipaex = true, .layout = 'b'};
        QTest::newRow("b: …四丁目二十八番 / 七号, 七号 read as 世員") << 3u << Look{.layout = 'b'};
        QTest::newRow("b: …二丁目八番 / 四号, 四号 read as 所|号") << 56u << Look{.layout = 'b'};
        QTest::newRow("b: …梅田九丁目十四番 / 一号, 一号 read as に") << 58u << Look{.layout = 'b'};
        QTest::newRow("b: …7丁目30番 / ３号, its last column in no line") << 51u << Look{.layout = 'b'};
        QTest::newRow("b: 東京 / 都新宿区西新宿…, its first column in no line") << 55u << Look{.layout = 'b'};
        QTest::newRow("b: 五四八三-九一三二-六八七八, its short turned hyphens read as ・ and 三") << 28u << Look{.layout = 'b'};
        QTest::newRow("b: 〒二三九―八八八七, its 八八 read as 狼八 cell by cell") << 65u << Look{.layout = 'b'};
        QTest::newRow("b: お電話（〇一二〇ー〇〇七ー九七二）にて, a 〇 read twice and the cells after it a cell late") << 78u << Look{.layout = 'b'};
        QTest::newRow("b, smaller type: 三二五六 〇三九二 / 七一三一, its last group a line read as 七一三ー") << 1u << Look{.px = 40, .layout = 'b'};
        QTest::newRow("b in IPAex: 七八七〇 一七〇二 六八八一, 八 read as 修 as often, 〇 as の") << 19u << Look{.ipaex = true, .layout = 'b'};
        QTest::newRow("b in IPAex: お電話（〇五七〇―三一一―二六三）にて, its bracket read as 人 and 七 as 五") << 6u << Look{.ipaex = true, .layout = 'b'};
        QTest::newRow("b: …三丁目二番 / 三号 / 山下コーポ三〇一号室, the building read as 山下コー米") << 68u << Look{.layout = 'b'};
        QTest::newRow("b: …十六号　山下コーポ九〇三号室, a line of its own after the blank") << 90u << Look{.layout = 'b'};
        QTest::newRow("b, smaller type: 氏名：高橋　直樹 beside 敬具, the layout's line for 敬具 cutting a third of its column") << 222u
                                                                                                   << Look{.px = 40, .other = true, .layout = 'b'};
        QTest::newRow("b: 加藤　一郎　様 in one line with a sliver of the address beside it") << 85u << Look{.layout = 'b'};
        QTest::newRow("b: 渡辺　恵子　殿, 殿 read as 左 a cell at a time") << 13u << Look{.other = true, .layout = 'b'};
        QTest::newRow("b in IPAex: ご担当：田中　翔太 in one line with the number beside it, 一四二〇-八八七一-八〇八二 in a band three columns wide")
            << 40u << Look{.ipaex = true, .layout = 'b'};
        QTest::newRow("b: 愛知 / 県名古屋市中区栄…, its first column read as nothing scaled to 24 px") << 110u << Look{.layout = 'b'};
        QTest::newRow("b: 佐藤　花子　殿 in Noto Serif, 殿 read as 左 among its cells and 万 alone") << 10u << Look{.other = true, .layout = 'b'};
        QTest::newRow("b in IPAex: 住所　東京 / 都新宿区 / 西新宿…１２号　梅田ハイツ８９８号室, in no line but two short pieces")
            << 55u << Look{.ipaex = true, .layout = 'b'};
        QTest::newRow("〇七〇―一七六八―一九一七, its last 一 taken for a dash, 〇七〇―一七六八 for a postcode") << 97u << Look{};
        QTest::newRow("b: お電話（〇五七〇・九三七・二〇一）にて, a 〇 read twice and its ・ a cell late") << 108u << Look{.layout = 'b'};
        QTest::newRow("b: 個人番号：二四〇八　八四四二　六二七四, the 八 after its first blank read as 狼") << 121u << Look{.layout = 'b'};
        QTest::newRow("b: 個人番号：五四九二　八五四一　六六九九 blurred by 1 px and tilted 0.8°, the blank after 一 more than two characters high")
            << 347u << Look{.tilt = 0.8, .blur = 1, .layout = 'b'};
        QTest::newRow("b: 京都府京都市中京区河原町通三 / 条上る恵比須町一 / 丁目五番十号 blurred by 1 px and tilted 0.8°, its town cut after 三")
            << 358u << Look{.tilt = 0.8, .blur = 1, .layout = 'b'};
        QTest::newRow("b: 電話番号：〇七〇ー六五七四ー六四八一, the layout's box a third of a character right of its column's ink")
            << 116u << Look{.layout = 'b'};
        QTest::newRow("二三二―三一二八 with no 〒, larger type: its bars read as ニ, ュ, = and ヨ in every reading of the column")
            << 803u << Look{.px = 52};
        QTest::newRow("b: hanako.watanabe@example.ne.jp sideways tilted -0.8°, its long column read as no Latin at all until set straight")
            << 318u << Look{.tilt = -0.8, .layout = 'b'};
        QTest::newRow("b: 福岡 / 県福岡市博多区… blurred by 2 px and tilted -1°, smaller type: its first column read as nothing")
            << 1436u << Look{.px = 42, .tilt = -1, .blur = 2, .layout = 'b'};
        QTest::newRow("b: naokitakahashi@example.co.jp sideways tilted -0.8°, its @ read as Q") << 310u << Look{.tilt = -0.8, .layout = 'b'};
        QTest::newRow("b: ichiro_tanaka@example.ne.jp sideways tilted -1°, its @ read as ( の") << 304u << Look{.tilt = -1, .layout = 'b'};
        QTest::newRow("b, larger type: ＴＥＬ　０３－０８２９－５９８６, read as nothing smaller and as 031082915986 first")
            << 16u << Look{.px = 52, .layout = 'b'};
        QTest::newRow("b in the other wording: 〒４７５―１４４６ read first as 475|11|1446, a telephone number over it")
            << 38u << Look{.other = true, .layout = 'b'};
        QTest::newRow("b, smaller type: 個人番号：七一二一-〇六七五-三一一八, its colon read as 七 cell by cell")
            << 22u << Look{.px = 40, .layout = 'b'};
        QTest::newRow("電話(090)0556―5537, its shallow turned bracket read as 一 at every reading, its ― as 1")
            << 188u << Look{};
        QTest::newRow("b blurred by 2 px: 電話（〇九二）九三〇・一二四九, its thickened turned bracket read as 六")
            << 12u << Look{.blur = 2, .layout = 'b'};
        QTest::newRow("b blurred by 2 px, smaller type: 〒七八八ー七一五五, its turned dash a ragged stroke read as 八")
            << 5u << Look{.px = 40, .blur = 2, .layout = 'b'};
        QTest::newRow("b in IPAex, smaller type: …丁目7番9号 / 山下コーポ５８５号室, a column in no line a little over a line and a half on")
            << 10u << Look{.px = 40, .ipaex = true, .layout = 'b'};
        QTest::newRow("b: 〒〇七八―四一〇五 and 福岡県福岡市博多区博多駅前２丁目２２番 read as one line, ４号 and 鈴木　翔太 as another; "
                      "お電話（〇五七〇ー八八八ー一一一）, its last group three ones")
            << 196u << Look{.layout = 'b'};
        QTest::newRow("b in IPAex: 都新宿区西新宿… read as one line with a sliver of 東京's column beside it")
            << 85u << Look{.ipaex = true, .layout = 'b'};
        QTest::newRow("b, smaller type: （０８０）５３５５―９２７３ in a line a little wider than its column, its strokes' faint edges")
            << 31u << Look{.px = 40, .layout = 'b'};
        QTest::newRow("b, smaller type: 五四八三-九一三二-六八七八, its turned hyphens two pixels thick with a fringe pixel beside")
            << 28u << Look{.px = 40, .layout = 'b'};
        QTest::newRow("b, smaller type: ご担当：鈴木　太郎 cut by two lines of the layout, the one with ０５８７３３０９２９５３ over a speck too")
            << 39u << Look{.px = 40, .layout = 'b'};
        QTest::newRow("b blurred by 2 px, smaller type: 〒　４１９－２０７４, its thickened turned dash read as 1 at every reading")
            << 12u << Look{.px = 40, .blur = 2, .layout = 'b'};
        QTest::newRow("b: お電話（〇五七〇―一五五―八七〇）にて, its 八 read with the turned dash before it as 私 and 七 as 上")
            << 229u << Look{.layout = 'b'};
        QTest::newRow("b blurred by 2 px, smaller type: 個人番号：七一〇九　〇八五三　四七二〇, its first 七 read as ヒ cell by cell")
            << 9u << Look{.px = 40, .blur = 2, .layout = 'b'};
        QTest::newRow("b, smaller type: ご担当：佐藤　恵子 between two lines of the layout, each taking a sliver of its strokes")
            << 56u << Look{.px = 40, .layout = 'b'};
        QTest::newRow("b: 個人番号：〇九三五八六三五五七一六, led by 〇 and with its 一 taken for a dash a telephone number and 六")
            << 203u << Look{.layout = 'b'};
        QTest::newRow("b in IPAex, smaller type: 七八七〇　一七〇二　六八八一, two lines whose blank reaches on over half of 一's cell")
            << 19u << Look{.px = 40, .ipaex = true, .layout = 'b'};
        QTest::newRow("b: お電話（〇九二―一二〇―〇一二六）にて, its 二 read as こ cell by cell")
            << 217u << Look{.layout = 'b'};
        QTest::newRow("b blurred by 1 px and tilted -0.8°: （〇一二〇）九三七ー一二一, its thickened 一 read as nothing, and as a dash alone")
            << 351u << Look{.tilt = -0.8, .blur = 1, .layout = 'b'};
        QTest::newRow("b: 東京 / 都新宿区西新宿一丁目四番十四号　梅田ハイツ八〇八号室, read in lines that reach over 東京's column and the sender's name")
            << 225u << Look{.layout = 'b'};
        QTest::newRow("smaller type blurred by 1 px and tilted 0.9°: 〒250－1303 at the head of its address's column, which drifts across by its length")
            << 346u << Look{.px = 40, .tilt = 0.9, .blur = 1};
        QTest::newRow("b blurred by 1 px and tilted -0.8°, too little to straighten: misaki.watanabe@example.ne.jp sideways in a long column, "
                      "read as misaki JJOerattleuelb drifting across")
            << 305u << Look{.tilt = -0.8, .blur = 1, .layout = 'b'};
        QTest::newRow("b blurred by 1 px and tilted 0.8°: hanakonakamura@example.ne.jp sideways, read whole as it lies but as MUSE set straight")
            << 357u << Look{.tilt = 0.8, .blur = 1, .layout = 'b'};
        QTest::newRow("b blurred by 1 px: お電話（〇一二〇―二五〇―五八二）にて, its 八 read as 代 cell by cell and a numeral after the last dash")
            << 404u << Look{.blur = 1, .layout = 'b'};
        QTest::newRow("b blurred by 2 px: ３ / 号 in a short column, the hairline at 号's side faded almost to the paper's grey")
            << 407u << Look{.blur = 2, .layout = 'b'};
        QTest::newRow("yumiito@example.ne.jp sideways, its column ended by the layout before jp") << 650u << Look{};
        QTest::newRow("b, larger type: 個人番号：一二八三　五九八七　三六九五, its first group right after the colon with 八 read as 狼 cell by cell")
            << 647u << Look{.px = 52, .layout = 'b'};
        QTest::newRow("b: 伊藤　直樹　殿 below the end of an address's short last column (２０号), 殿 read as 成 cell by cell and alone as 契")
            << 647u << Look{.other = true, .layout = 'b'};
        QTest::newRow("b in IPAex blurred by 1 px, smaller type: TEL：０９２・１６７・７１７４ upright, each 1 a bare stroke like a turned dash")
            << 685u << Look{.px = 40, .ipaex = true, .blur = 1, .layout = 'b'};
        QTest::newRow("b tilted 1.2°: （〇六）九一三〇―三七四二 on the page set straight, its turned opening bracket read as 二 cell by cell "
                      "and the closing one dropped between numerals")
            << 687u << Look{.tilt = 1.2, .layout = 'b'};
        QTest::newRow("b blurred by 1 px and tilted -0.9°: the same （〇六）九一三〇―三七四二 on a soft page turned the other way")
            << 687u << Look{.tilt = -0.9, .blur = 1, .layout = 'b'};
        QTest::newRow("b tilted 1.2°: お電話（〇七〇―九〇一三―二〇七六）にて, read with a 〇 twice as twelve numerals beside the number "
                      "read cell by cell, its box parted in two")
            << 681u << Look{.tilt = 1.2, .layout = 'b'};
        QTest::newRow("tilted -1.2°: （〇九〇）二六二七―八五三六 read twice, as a telephone number and as twelve digits over the same stretch")
            << 316u << Look{.tilt = -1.2};
        QTest::newRow("in the other wording, tilted 1.1°: 個人番号　8551 5685 5921 read twice, as twelve digits and as thirteen")
            << 324u << Look{.other = true, .tilt = 1.1};
        QTest::newRow("tilted -1.2°: 渡辺美咲様 in a column no line takes in, read cell by cell as 渡辺美咲欄")
            << 325u << Look{.tilt = -1.2};
        QTest::newRow("b on darker paper blurred by 1 px: 昭和五十三年十二月二十八日, a stroke read between 二 and 十 and 八 as 和")
            << 769u << Look{.paper = 200, .blur = 1, .layout = 'b'};
        QTest::newRow("b tilted 1°: 電話番号：（〇七〇）〇〇七九・三一四二 set straight, the layout's box a quarter of each character short, "
                      "read as 午話番号：ヘつヒつ")
            << 847u << Look{.tilt = 1, .layout = 'b'};
        QTest::newRow("b in IPAex blurred by 1 px: yumi_ito@example.co.jp sideways, the layout's box ending across the tails of its y, _, j and p")
            << 866u << Look{.ipaex = true, .blur = 1, .layout = 'b'};
        QTest::newRow("smaller type in the other wording: keiko_watanabe@mail.example.jp sideways, read as keiko_wata nabe@mailLexamplejp")
            << 921u << Look{.px = 40, .other = true};
        QTest::newRow("b in the other wording blurred by 1 px and tilted 1.2°: お電話（〇五七〇ー〇一三ー〇〇七）にて, its bracket read "
                      "cell by cell as nothing and a 〇 as Oつ, every numeral between a cell early")
            << 1054u << Look{.other = true, .tilt = 1.2, .blur = 1, .layout = 'b'};
        QTest::newRow("b in the other wording, in IPAex blurred by 1 px and tilted -0.6°: お電話（〇五七〇ー四三五ー七〇二）にて, "
                      "its last 二 read cell by cell as つ or ひ as often as 二 and alone as nothing")
            << 1075u << Look{.other = true, .ipaex = true, .tilt = -0.6, .blur = 1, .layout = 'b'};
        QTest::newRow("b, larger type: 個人番号：二二七〇一二三五一二六六, read with a numeral too many or too few in every reading")
            << 1507u << Look{.px = 52, .layout = 'b'};
        QTest::newRow("b on darker paper in the other wording: 個人番号：四二四〇　二六九一 / 〇五一七, its last group a short piece "
                      "no smaller reading gives as numerals")
            << 1231u << Look{.paper = 195, .other = true, .layout = 'b'};
        QTest::newRow("b: 生年月日：昭和二十八年十月一日, read as 昭和二十和八年, 昭和二十衝年 and 昭生||十和八年")
            << 1374u << Look{.layout = 'b'};
        QTest::newRow("b in the other wording: 昭和二十八年十月一日生まれ, its 八 read as 入 or 和")
            << 1374u << Look{.other = true, .layout = 'b'};
        QTest::newRow("in IPAex, smaller type: 神奈川県横浜市中区山下町 / ９丁目２９番２０号, its second column thinner than its cells")
            << 1688u << Look{.px = 40, .ipaex = true};
        QTest::newRow("b in IPAex blurred by 1 px, type of 48 px: 個人番号：６４７０　１７６１　３３００, the first 1 after the blank read as ー")
            << 1977u << Look{.px = 48, .ipaex = true, .blur = 1, .layout = 'b'};
        QTest::newRow("b in IPAex: （〇三）一八一六・一五九五 below the sender's name, its column ended at the blank after the area code")
            << 2138u << Look{.ipaex = true, .layout = 'b'};
        QTest::newRow("b in the other wording, smaller type blurred by 1 px and tilted -1.3°: （〇七〇ー一六九八ー五五〇三）, its 三 read "
                      "as つ")
            << 2109u << Look{.px = 44, .paper = 235, .other = true, .tilt = -1.3, .blur = 1, .layout = 'b'};
        QTest::newRow("b: 福岡 / 県福岡市博多区博多駅前８ / 丁目２８番１４号, its first column in no column") << 2168u << Look{.layout = 'b'};
        QTest::newRow("in the other wording, type of 48 px blurred by 1 px and tilted -0.9°: 一九八〇年十二月十八日生まれ, its 一 read as ー")
            << 2525u << Look{.px = 48, .other = true, .tilt = -0.9, .blur = 1};
        QTest::newRow("in the other wording blurred by 1 px: 愛知県名古屋市中区栄 read as 愛知県名古屋市中区栄。.., its box estimated short of 栄")
            << 2713u << Look{.other = true, .blur = 1};
        QTest::newRow("in the other wording, in IPAex blurred by 2 px, type of 42 px: 鈴木翔太殿 set solid, 殿 read as 暴 among its cells "
                      "and 間 alone")
            << 2672u << Look{.px = 42, .other = true, .ipaex = true, .blur = 2};
        QTest::newRow("on darker paper blurred by 2 px: （〇九〇）一八一三ー一九〇二, its thickened turned dash read as ミ by two readings of six")
            << 2854u << Look{.paper = 220, .blur = 2};
        QTest::newRow("b in the other wording, in IPAex, type of 41 px: （０８０）６４３０・５７６８, the curving ends of its turned brackets "
                      "reaching past its digits a pixel thick")
            << 3032u << Look{.px = 41, .other = true, .ipaex = true, .layout = 'b'};
        QTest::newRow("tilted -0.8°: 〒２２２－４３３８ read into short rows across its address's columns (]京2, 用、4, 半区8), in no column")
            << 3033u << Look{.tilt = -0.8};
        QTest::newRow("b in the other wording: 佐藤　陽子　殿 after 栄マンション三〇九号室, the building's column read as 米マレションニの〇加兄室 "
                      "at first")
            << 3100u << Look{.other = true, .layout = 'b'};
        QTest::newRow("b in IPAex blurred by 2 px, type of 40 px: 〒三六七―七一八〇, its 〒 read as 常, 画, 事, 補, 堂 or 圭 cell by cell")
            << 3069u << Look{.px = 40, .ipaex = true, .blur = 2, .layout = 'b'};
        QTest::newRow("b in IPAex on darker paper tilted -1.2°, type of 47 px: 京都 / 府京都市中京区…, the long column's box brushing 京都's")
            << 3304u << Look{.px = 47, .paper = 220, .ipaex = true, .tilt = -1.2, .layout = 'b'};
        QTest::newRow("b tilted -0.9°: お電話（〇一二〇・四五六・五〇六）にて, its last 六 read as ご among its neighbours, バ alone")
            << 3343u << Look{.tilt = -0.9, .layout = 'b'};
        QTest::newRow("b in IPAex: 〒八八八―一六三一, its 八八 read as 和信和信 at the smaller sizes, only 〒八 side by side")
            << 3295u << Look{.ipaex = true, .layout = 'b'};
        QTest::newRow("b in IPAex blurred by 1 px, type of 43 px: ０１２０―８２５―９５１, its last 1 taken for a turned dash by its shape")
            << 3705u << Look{.px = 43, .paper = 235, .ipaex = true, .blur = 1, .layout = 'b'};
        QTest::newRow("b in the other wording on darker paper tilted 0.8°, type of 51 px: 〇四六七―一一―九二六八, its group of two ones "
                      "taken for one long dash")
            << 3717u << Look{.px = 51, .paper = 195, .other = true, .tilt = 0.8, .layout = 'b'};
        QTest::newRow("tilted -0.7°, type of 47 px: ６１９―５４３９, its turned dash no taller than its digits and read as 1, with no flag")
            << 3948u << Look{.px = 47, .tilt = -0.7};
        QTest::newRow("type of 42 px: ６３６―８１１２, its turned dash a hairline two pixels wide, read as 1")
            << 4260u << Look{.px = 42};
        QTest::newRow("b in the other wording, type of 40 px: 福岡 / 県福岡市博多区…, its first column a line and a half and a pixel "
                      "across from the next")
            << 3969u << Look{.px = 40, .other = true, .layout = 'b'};
        QTest::newRow("b, type of 43 px: 〒三六四ー一六九八, the layout's box ending down the middle of its column, between the strokes inside 四")
            << 4164u << Look{.px = 43, .layout = 'b'};
        QTest::newRow("b, type of 52 px: （〇一二〇）三八一ー二〇一, its first 〇 read as こ by most readings, which made it 二")
            << 4553u << Look{.px = 52, .layout = 'b'};
        QTest::newRow("b tilted 0.9°: yuminakamura@example.ne.jp sideways, its @ kept only set straight, where every dot is lost")
            << 4607u << Look{.tilt = 0.9, .layout = 'b'};
        QTest::newRow("b on paper of 235, type of 40 px: …一丁目三十番十二号 / 梅田ハイツ六〇二号室, the two columns read first as one line, |号")
            << 4698u << Look{.px = 40, .paper = 235, .layout = 'b'};
        QTest::newRow("b in the other wording tilted -1.3°: お電話（〇五七〇ー三九二ー六二二）にて, its 七〇 and 九 read as 上ひ and 刀 "
                      "among their neighbours, as numerals alone")
            << 4833u << Look{.other = true, .tilt = -1.3, .layout = 'b'};
        QTest::newRow("b in the other wording, type of 43 px blurred by 2 px and tilted -0.9°: 高橋　直樹　殿, its cells blots at the column's "
                      "ink grey")
            << 5125u << Look{.px = 43, .other = true, .tilt = -0.9, .blur = 2, .layout = 'b'};
        QTest::newRow("in the other wording, type of 49 px tilted 0.9°: 電話（090）1980・5647, its closing bracket's arc askew, read as 二")
            << 5641u << Look{.px = 49, .other = true, .tilt = 0.9};
        QTest::newRow("in IPAex, type of 52 px blurred by 1 px and tilted 0.6°: 京都府京都市中京区河原町通三条上る恵比須町 in one column "
                      "read with a speck after it as 。, the 三 of 三条 taken for its block number")
            << 5416u << Look{.px = 52, .ipaex = true, .tilt = 0.6, .blur = 1};
        QTest::newRow("b in the other wording, type of 44 px on paper of 220: お電話（〇七〇ー二九九一ー二〇五三）, its area code read a cell "
                      "late, its first 〇 as ス")
            << 5900u << Look{.px = 44, .paper = 220, .other = true, .layout = 'b'};
        QTest::newRow("b on paper of 195: 東京都新宿区 / 西新宿四丁目三十番八号…, the layout taking the columns beside the postcode for "
                      "short rows across them, 西 東 六, 宿 都 四")
            << 5918u << Look{.paper = 195, .layout = 'b'};
        QTest::newRow("in IPAex, type of 45 px blurred by 2 px: 〒二二八―八五八七, the mark's stroke faded, every reading of its cell giving 二")
            << 6078u << Look{.px = 45, .ipaex = true, .blur = 2};
        QTest::newRow("in IPAex, type of 40 px blurred by 2 px and tilted 0.6°, other wording on paper of 245: 〒七七二―八一〇九, the mark "
                      "read as 七, the blank between its bars inked over half their width")
            << 6209u << Look{.px = 40, .paper = 245, .other = true, .ipaex = true, .tilt = 0.6, .blur = 2};
        QTest::newRow("b in IPAex, type of 40 px blurred by 2 px and tilted 1.2° on paper of 195: 〒六五六―七七六四")
            << 6430u << Look{.px = 40, .paper = 195, .ipaex = true, .tilt = 1.2, .blur = 2, .layout = 'b'};
        QTest::newRow("b in the other wording, type of 40 px blurred by 2 px and tilted 1° on paper of 245: 一九四六年八月二十二日生まれ "
                      "down a column, its 十 read as a plus")
            << 6414u << Look{.px = 40, .paper = 245, .other = true, .tilt = 1, .blur = 2, .layout = 'b'};
        QTest::newRow("in IPAex, type of 50 px tilted -1° on paper of 195: 電話　〇四六七ー一〇ー七八八〇, its middle group a 一 and a 〇 "
                      "between dashes")
            << 6584u << Look{.px = 50, .paper = 195, .ipaex = true, .tilt = -1};
        QTest::newRow("in the other wording, type of 42 px blurred by 2 px and tilted -0.6° on paper of 220: 山田直樹殿 set solid, 殿 read "
                      "as 典 among its cells and alone, and as 穫, 駿 or 肛 down the column")
            << 6561u << Look{.px = 42, .paper = 220, .other = true, .tilt = -0.6, .blur = 2};
        QTest::newRow("b, type of 48 px blurred by 1 px and tilted 1.2° on paper of 210: お電話（〇四六七・四四・三四九五）にて, its 四四 read "
                      "as a blank in every layout of the column, and alone as nothing")
            << 7095u << Look{.px = 48, .paper = 210, .tilt = 1.2, .blur = 1, .layout = 'b'};
        QTest::newRow("b, type of 42 px tilted 1°: メールはmisakitakahashi@example.co.jpまでお願いします, nonsense read sideways at the "
                      "type's size, Latin in the first reading")
            << 7319u << Look{.px = 42, .tilt = 1, .layout = 'b'};
        QTest::newRow("in IPAex, type of 42 px blurred by 2 px and tilted 1.2° on paper of 220: 〒三四一ー三七九二, a speck beside its 一 "
                      "making the cell's ink as high as a character's")
            << 7368u << Look{.px = 42, .paper = 220, .ipaex = true, .tilt = 1.2, .blur = 2};
        QTest::newRow("b in the other wording, type of 50 px on paper of 245: 京都府京都市…恵比 / 須町二丁目二十三番 / 五号, the middle "
                      "column read whole only at smaller sizes, the last in no line")
            << 7834u << Look{.px = 50, .paper = 245, .other = true, .layout = 'b'};
        QTest::newRow("b in IPAex, type of 45 px blurred by 1 px and tilted -1° on paper of 220: 〒五八二ー九四九一, its 二 left as its "
                      "bars' ends at the column's ink grey, read as a dash")
            << 7712u << Look{.px = 45, .paper = 220, .ipaex = true, .tilt = -1, .blur = 1, .layout = 'b'};
        QTest::newRow("in the other wording in IPAex, type of 40 px blurred by 2 px and tilted -1° on paper of 210: 昭和二十二年六月十一日生まれ "
                      "down a column, read as 昭和ニナニ年… in every reading")
            << 8550u << Look{.px = 40, .paper = 210, .other = true, .ipaex = true, .tilt = -1, .blur = 2};
        QTest::newRow("b in the other wording, type of 40 px blurred by 2 px: 電話　〇一二〇ー〇五九ー七七七, the thin bars of its 七s faded, "
                      "read as 上 and モ")
            << 8784u << Look{.px = 40, .other = true, .blur = 2, .layout = 'b'};
        QTest::newRow("in the other wording in IPAex, type of 44 px blurred by 2 px and tilted -1.2° on paper of 195: ６３６－３２４２ set "
                      "upright, its turned dash a stroke 7 pixels by 34 read as 1")
            << 8630u << Look{.px = 44, .paper = 195, .other = true, .ipaex = true, .tilt = -1.2, .blur = 2};
        QTest::newRow("b in the other wording in IPAex, type of 44 px tilted 0.6° on paper of 220: …三条上る恵 / 比須町８丁目７番１３号, "
                      "both columns read as a stack of short rows across them (比京, 須都, 町府 …)")
            << 8797u << Look{.px = 44, .paper = 220, .other = true, .ipaex = true, .tilt = 0.6, .layout = 'b'};
        QTest::newRow("b, type of 44 px blurred by 1 px and tilted -1.2° on paper of 250: 市博多区…十六号　山下コーポ六〇一号室 down a column "
                      "1389 px long, its box turned back onto the page taking in the end of 福岡県福岡 beside it")
            << 9348u << Look{.px = 44, .paper = 250, .tilt = -1.2, .blur = 1, .layout = 'b'};
        QTest::newRow("in the other wording, type of 42 px blurred by 2 px and tilted 0.6° on paper of 250: メール　keiko.tanaka@example.ne.jp "
                      "sideways, read whole down the column after the label, a speck four pixels by two beside it")
            << 9738u << Look{.px = 42, .paper = 250, .other = true, .tilt = 0.6, .blur = 2};
        QTest::newRow("type of 40 px blurred by 2 px and tilted 1° on paper of 200: ４１３－６５６４ set upright, its turned dash a "
                      "stroke 7 pixels by 31 read as 1")
            << 9925u << Look{.px = 40, .paper = 200, .tilt = 1, .blur = 2};
        QTest::newRow("b in the other wording in IPAex, type of 43 px blurred by 1 px and tilted 1°: 〒, a blank, 一九二―七一二六, "
                      "every reading of the number garbling it to katakana (ー九ニーセーニ太)")
            << 9943u << Look{.px = 43, .other = true, .ipaex = true, .tilt = 1, .blur = 1, .layout = 'b'};
        QTest::newRow("b in IPAex, type of 41 px blurred by 1 px and tilted 1°: 〒〇三六―六一六一, its numerals garbled in every reading "
                      "of the column (OO大ーオズー大ーー, 〒C:ーー六.六.)")
            << 10506u << Look{.px = 41, .ipaex = true, .tilt = 1, .blur = 1, .layout = 'b'};
        QTest::newRow("in the other wording, type of 41 px blurred by 1 px and tilted -1.2° on paper of 220: 個人番号 8640 8369 0644 "
                      "at the page's edge, read right down the column and as 8640836906++ cell by cell")
            << 10393u << Look{.px = 41, .paper = 220, .other = true, .tilt = -1.2, .blur = 1};
        QTest::newRow("in IPAex, type of 42 px blurred by 2 px on paper of 200: ５６５－６２１４ set upright, its soft 1 as bare and short as "
                      "a turned dash")
            << 10803u << Look{.px = 42, .paper = 200, .ipaex = true, .blur = 2};
        QTest::newRow("in the other wording in IPAex, type of 43 px blurred by 2 px on paper of 195: ７１５－３２９９ set upright, its 1 as "
                      "bare and as long as the turned dash")
            << 10759u << Look{.px = 43, .paper = 195, .other = true, .ipaex = true, .blur = 2};
        QTest::newRow("b, type of 41 px blurred by 1 px on paper of 245: 生年月日：一九八四年十一月四日 down a column, a speck four pixels "
                      "by three beside it")
            << 10868u << Look{.px = 41, .paper = 245, .blur = 1, .layout = 'b'};
        QTest::newRow("b in the other wording, type of 41 px blurred by 1 px and tilted -1.2° on paper of 195: 個人番号：六八〇六　四二四七　"
                      "一九七九, its last groups a column found after the layout's")
            << 9805u << Look{.px = 41, .paper = 195, .other = true, .tilt = -1.2, .blur = 1, .layout = 'b'};
        QTest::newRow("b in the other wording in IPAex, type of 40 px blurred by 2 px and tilted 0.6°: 渡辺　健一　殿 below the address, "
                      "its 一 read cell by cell as an ellipsis and its 殿 as 峰")
            << 11058u << Look{.px = 40, .other = true, .ipaex = true, .tilt = 0.6, .blur = 2, .layout = 'b'};
        QTest::newRow("type of 42 px blurred by 2 px and tilted 1.2° on paper of 245: 〒二〇九―二二二二, its mark read cell by cell as ぎ")
            << 11702u << Look{.px = 42, .paper = 245, .tilt = 1.2, .blur = 2};
        QTest::newRow("b in IPAex, type of 43 px blurred by 1 px and tilted -1.2° on paper of 245: TEL　（〇八〇）八八八四ー五八〇七, "
                      "its first 〇 read cell by cell as 八")
            << 12060u << Look{.px = 43, .paper = 245, .ipaex = true, .tilt = -1.2, .blur = 1, .layout = 'b'};
        QTest::newRow("b in the other wording in IPAex, type of 41 px blurred by 2 px and tilted 1.2° on paper of 245: 福岡県福, an "
                      "address's first column, four characters the layout left out, in which a reading as a line finds no line")
            << 12074u << Look{.px = 41, .paper = 245, .other = true, .ipaex = true, .tilt = 1.2, .blur = 2, .layout = 'b'};
        QTest::newRow("b in IPAex, type of 41 px blurred by 2 px and tilted -1°: 〒〇七〇―四九三九, its 七 read cell by cell as も")
            << 12591u << Look{.px = 41, .ipaex = true, .tilt = -1, .blur = 2, .layout = 'b'};
        QTest::newRow("in IPAex, type of 41 px tilted -1°: 〒581－1016 and the address after a blank down the same column, its 大 "
                      "read cell by cell as 六")
            << 12661u << Look{.px = 41, .ipaex = true, .tilt = -1};
        QTest::newRow("b, type of 40 px tilted 0.6° on paper of 250: 個人番号：八一九〇　一九八二　七二二六 on three pieces of its column")
            << 13346u << Look{.px = 40, .paper = 250, .tilt = 0.6, .layout = 'b'};
        QTest::newRow("b in the other wording, type of 46 px blurred by 1 px and tilted 1°: １９８１年１２月９日生まれ read as one line with "
                      "the column beside it, 個人番号：一五三八六三一六〇六六七")
            << 13383u << Look{.other = true, .tilt = 1, .blur = 1, .layout = 'b'};
        QTest::newRow("b in IPAex, small type of 36 px blurred by 1 px on paper of 210: 〒四六〇―一二七〇, its thin 一 read cell by cell as a "
                      "dash")
            << 50204u << Look{.px = 36, .paper = 210, .ipaex = true, .blur = 1, .layout = 'b'};
        QTest::newRow("b, small type of 39 px blurred by 2 px and tilted -0.6° on paper of 200: 〒二七四―八四八三, its mark read cell by cell "
                      "as 二 and by no reading as 〒")
            << 50188u << Look{.px = 39, .paper = 200, .tilt = -0.6, .blur = 2, .layout = 'b'};
    }
    void moreVerticalLetters()
    {
        QFETCH(quint32, seed);
        QFETCH(Look, look);
        // (Called once for each row, in the rows' order.)
        static int row = 0;
        if (!runsVerticalRow(row++))
            QSKIP("another part's");
        // The vertical letter of a seed is the one made after its horizontal letter.
        Values values(seed);
        QVector<Planted> horizontal, planted;
        horizontalLetterIn(values, 1, horizontal, seed, look);
        const QImage page = verticalLetterIn(values, 2, planted, seed + 1, look);
        const QStringList faults = faultsAlone(page, planted, look.px, QStringLiteral("vertical-%1-%2").arg(seed).arg(look.name()));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
    }

    // With every candidate adopted, the export gives nothing back: not its
    // text, and not its pages read again by a conversion.
    void exportGivesNothingBack()
    {
        if (!runsPart("other"))
            QSKIP("the vertical letters only");
        const QString run = dir_ + QStringLiteral("/orisca-redact-letters");
        const QString stem = QFileInfo(input_).completeBaseName();
        const QJsonObject c = readJson(run + QStringLiteral("/_work/%1/candidates.json").arg(stem));
        QJsonArray boxes;
        for (const QJsonValue& pv : c.value("pages").toArray())
            for (const QJsonValue& v : pv.toObject().value("candidates").toArray())
                boxes.append(QJsonObject{{"page", pv.toObject().value("page")}, {"bbox", v.toObject().value("bbox")}});
        {
            QFile f(run + QStringLiteral("/boxes.json"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QJsonDocument(QJsonObject{{"version", 1}, {"dpi", c.value("dpi")}, {"boxes", boxes}, {"src_sha256", c.value("src_sha256")}})
                        .toJson(QJsonDocument::Compact));
        }
        const Run apply = runEngine({input_, QStringLiteral("--outdir"), run, QStringLiteral("--keep-work"), QStringLiteral("--redact"),
                                     QStringLiteral("apply"), QStringLiteral("--redact-boxes"), run + QStringLiteral("/boxes.json")});
        QVERIFY2(apply.exitCode == 0, apply.output.constData());
        const QString out = run + QStringLiteral("/%1_墨消し.pdf").arg(stem);
        QVERIFY(QFileInfo(out).isFile());

        const QString again = dir_ + QStringLiteral("/orisca-again");
        QDir(again).removeRecursively();
        QDir().mkpath(again);
        const Run conversion = runEngine({out, QStringLiteral("--outdir"), again, QStringLiteral("--keep-work"), QStringLiteral("--txt")});
        QVERIFY2(conversion.exitCode == 0, conversion.output.constData());
        QFile txt(again + QStringLiteral("/%1_墨消し.txt").arg(stem));
        QVERIFY(txt.open(QIODevice::ReadOnly));
        const QString reread = QString::fromUtf8(txt.readAll());
        QVERIFY(!reread.trimmed().isEmpty()); // the rest of the letters is still there to read

        QStringList back;
        for (int page = 1; page <= 2; ++page) {
            const QString layer = pdftotext(out, page);
            for (const Planted& p : planted_)
                if (p.page == page && givesBack(layer, p))
                    back << QStringLiteral("export text: %1 %2").arg(p.kind, p.text);
        }
        // (Each value against its own page's text: the text file parts the
        // pages with a form feed.)
        const QStringList rereadPages = reread.split(QChar(0x0c));
        for (const Planted& p : planted_)
            if (givesBack(rereadPages.size() >= 2 ? rereadPages.value(p.page - 1) : reread, p))
                back << QStringLiteral("read again: %1 %2").arg(p.kind, p.text);
        QVERIFY2(back.isEmpty(), qPrintable(back.join(QStringLiteral("; "))));
    }
};

ORISCA_TEST_MAIN(RedactLettersTest)
#include "tst_redact_letters.moc"
