// orisca-engine --redact detect / apply, run as the application runs them.
//
// A two-page input is generated: a scanned page (a picture of Japanese text)
// and a digital page (real text, with metadata, an annotation, an outline and
// an attachment added), each carrying every kind of personal data. Detection
// must find every planted item with a box of the right kind over it; the
// export made from all candidates must leak none of them, by text or pixels,
// while its text layer, read from the painted pages, still carries the text
// outside the boxes.
// The contract cases (bad boxes, a wrong src_sha256, command lines) run on a
// small one-page input.

#include "common/test_env.h"
#include "conversion_test_support.h"

#include <poppler-qt6.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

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
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <map>

using namespace ConversionTest;

namespace {

// A file that cannot be opened reads as empty bytes. Tests that depend on a file being there check
// its existence or its content separately.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces the whole file. A failure ends the test program at once, because results based on a
// half-prepared folder would mean nothing.
void writeBytes(const QString& path, const QByteArray& data)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    f.write(data);
}

// Gives the hash as 64 lower-case hex digits, the form that is compared with `src_sha256` in the
// engine's JSON files.
QString sha256(const QString& path)
{
    return QString::fromLatin1(QCryptographicHash::hash(fileBytes(path), QCryptographicHash::Sha256).toHex());
}

// One planted item: its kind, text, and the page-image rectangle of its text.
struct Planted {
    // Counted from 1, as in the engine's JSON. Indexes into arrays and Poppler's `page()` start at
    // 0 and need one subtracted.
    int page;
    QString kind;
    QString text;
    QRect rect;
    bool vertical = false;
};

// The personal data of both pages: a label (not itself personal), then the value.
struct Row {
    // An empty label makes `drawRows` put 様 behind the value, so that the name has to be
    // recognised by the honorific and not by a label in front.
    const char* label;
    const char* value;
    const char* kind;
};

// The values must stay unique enough to search for: the export test looks for each of these texts
// in the output and fails if one turns up.
const Row kScanRows[] = {
    {"氏名", "山田 太郎", "name"},
    {"フリガナ", "ヤマダ タロウ", "name"},
    {"生年月日", "昭和50年4月1日", "birthdate"},
    {"郵便番号", "〒160-0023", "zip"},
    {"住所", "東京都新宿区西新宿2-8-1", "address"},
    {"電話", "03-1234-5678", "tel"},
    {"携帯", "090-8765-4321", "tel"},
    {"メール", "taro.yamada@example.co.jp", "email"},
    {"個人番号", "1234 5678 9012", "num12"},
    {"", "鈴木一郎", "name"}, // followed by 様
};

// Covers the same kinds as the scan in other forms: a western year instead of 昭和, twelve digits
// without blanks, and 〒 as a label instead of as part of the value.
const Row kDigitalRows[] = {
    {"", "佐藤花子", "name"}, // followed by 様
    {"所在地", "大阪府大阪市北区梅田1-2-3", "address"},
    {"〒", "530-0001", "zip"},
    {"TEL", "06-6123-4567", "tel"},
    {"E-mail", "hanako@mail.example.jp", "email"},
    {"生年月日", "1985年12月24日", "birthdate"},
    {"マイナンバー", "987654321098", "num12"},
};

// The size is in pixels, not points, so it does not scale with the device's resolution. At 300 dpi
// 58 px is about 14 pt, while on the 72 dpi small input it is 58 pt.
QFont pageFont()
{
    QFont f(QStringLiteral("Noto Sans CJK JP"));
    f.setPixelSize(58);
    return f;
}

constexpr int kPageW = 2480, kPageH = 3508; // A4 at 300 dpi

// Draws the rows at 300 dpi device pixels; returns where each value went.
template<size_t N>
QVector<Planted> drawRows(QPainter& p, const Row (&rows)[N], int page, const QString& heading)
{
    QVector<Planted> planted;
    const QFont font = pageFont();
    p.setFont(font);
    p.setPen(Qt::black);
    // The metrics are taken for the device being painted on. Measured for another one, the widths
    // could differ from what is drawn, and the rectangles would miss their text.
    const QFontMetrics fm(font, p.device());
    p.drawText(QPoint(240, 360), heading);
    // `y` is a baseline, not a top edge. Row n stands at 560 + 150 · n, so the ten scan rows reach
    // 1910, and the closing sentence follows at 2060 + 100 = 2160.
    int y = 560;
    for (const Row& r : rows) {
        const QString label = QString::fromUtf8(r.label);
        const QString value = QString::fromUtf8(r.value);
        const bool honorific = label.isEmpty();
        const QString line = honorific ? value + QStringLiteral(" 様") : label + QStringLiteral("　") + value;
        p.drawText(QPoint(240, y), line);
        // Skips the label and the full-width blank behind it, so the rectangle covers the personal
        // value alone. A value with 様 starts the line, and the honorific stays outside.
        const int x0 = 240 + (honorific ? 0 : fm.horizontalAdvance(label + QStringLiteral("　")));
        const QRect rect(x0, y - fm.ascent(), fm.horizontalAdvance(value), fm.ascent() + fm.descent());
        planted.append({page, QString::fromUtf8(r.kind), value, rect});
        y += 150;
    }
    // Holds nothing personal. The export test expects to find this sentence in the output's text
    // layer, which shows that the painting did not take the rest of the page with it.
    p.drawText(QPoint(240, y + 100), QStringLiteral("上記のとおり相違ありません。"));
    return planted;
}

// A vertical column (縦書き) at the right edge: `prefix` then `value` then
// `suffix`, one character under the other. Returns where `value` went.
Planted drawColumn(QPainter& p, int x, int page, const QString& prefix, const QString& value, const QString& suffix,
                   const QString& kind)
{
    // Uses the painter's current font and pen, so `drawRows` has to run on the same painter first.
    const QFontMetrics fm(p.font(), p.device());
    const int pitch = 66;
    int y = 560;
    // Starts as a null rectangle; `united` with a null one returns the other, so the first
    // character of the value sets it. With an empty value it stays null, and callers that draw
    // plain columns ignore the result.
    QRect rect;
    const QString all = prefix + value + suffix;
    for (qsizetype i = 0; i < all.size(); ++i) {
        p.drawText(QPoint(x, y + fm.ascent()), QString(all[i]));
        // Picks the characters of `value` by index. For お届け先 + 高橋次郎 + 様 these are 4 to 7, with
        // their tops at 560 + 4 · 66 = 824 to 560 + 7 · 66 = 1022.
        if (i >= prefix.size() && i < prefix.size() + value.size())
            rect = rect.united(QRect(x, y, fm.horizontalAdvance(all[i]), fm.ascent() + fm.descent()));
        y += pitch;
    }
    return {page, kind, value, rect, true};
}

// Page 1 a picture (scan), page 2 real text; then metadata, an annotation,
// an outline and an attachment added with qpdf.
QVector<Planted> makeInput(const QString& path)
{
    // Builds the input in two stages: Qt writes the pages to a temporary file, then qpdf adds the
    // objects that QPdfWriter is not used for here. The returned items are in drawing order, page
    // 1 before page 2.
    QVector<Planted> planted;
    QImage scan(kPageW, kPageH, QImage::Format_RGB32);
    scan.fill(Qt::white);
    {
        QPainter p(&scan);
        p.setRenderHint(QPainter::TextAntialiasing, true);
        planted += drawRows(p, kScanRows, 1, QStringLiteral("申込書（控え）"));
        // The two columns of ordinary text on either side make the name part of a vertical
        // passage. They plant nothing, so their return values are dropped. Vertical text is read
        // from right to left, hence x runs 2150, 2050, 1950.
        drawColumn(p, 2150, 1, QStringLiteral("次のとおり届け出ます。"), QString(), QString(), QString());
        planted += drawColumn(p, 2050, 1, QStringLiteral("お届け先"), QStringLiteral("高橋次郎"), QStringLiteral("様"),
                              QStringLiteral("name"));
        drawColumn(p, 1950, 1, QStringLiteral("以上、よろしくお願いします。"), QString(), QString(), QString());
    }
    const QString raw = path + QStringLiteral(".raw.pdf");
    {
        // The inner scope matters: painter and writer must be destroyed, in that order, before the
        // PDF is complete and qpdf can open it.
        QPdfWriter w(raw);
        w.setResolution(300);
        w.setPageSize(QPageSize(QPageSize::A4));
        w.setPageMargins(QMarginsF(0, 0, 0, 0));
        // Title and creator put a name into the document's info dictionary, which the export must
        // not carry over.
        w.setTitle(QStringLiteral("山田太郎の申込書"));
        w.setCreator(QStringLiteral("山田太郎"));
        QPainter p(&w);
        // The scan goes in as a picture filling the whole page, so page 1 has no text of its own
        // and its items can only be found by recognition.
        p.drawImage(QRect(0, 0, w.width(), w.height()), scan);
        w.newPage();
        planted += drawRows(p, kDigitalRows, 2, QStringLiteral("会員登録のお知らせ"));
        // Text the picture does not show (white on white), as a scanner's
        // hidden text layer would carry it.
        p.setPen(Qt::white);
        // Not added to `planted`, because it leaves no dark pixels to measure.
        // `textOnlyInTheLayerIsFound` looks for it by text and position instead, and relies on the
        // baseline at 3200.
        p.drawText(QPoint(240, 3200), QStringLiteral("連絡先 045-987-6543"));
    }
    QPDF pdf;
    pdf.processFile(QFile::encodeName(raw).constData());
    QPDFObjectHandle root = pdf.getRoot();
    // Outline with one item.
    QPDFObjectHandle outlines = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Outlines /Count 1 >>"));
    QPDFObjectHandle item = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Title (Yamada Taro) >>"));
    // An outline item needs a link to its parent, and the outline one to its first and last item.
    // With a single item both point to the same object, which therefore has to be indirect.
    item.replaceKey("/Parent", outlines);
    item.replaceKey("/Dest", QPDFObjectHandle::newArray(
                                 {QPDFPageDocumentHelper(pdf).getAllPages()[0].getObjectHandle(),
                                  QPDFObjectHandle::newName("/Fit")}));
    outlines.replaceKey("/First", item);
    outlines.replaceKey("/Last", item);
    root.replaceKey("/Outlines", outlines);
    // Attachment.
    QPDFObjectHandle embedded = QPDFObjectHandle::newStream(&pdf, std::string("secret attachment: Yamada Taro 03-1234-5678"));
    embedded.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/EmbeddedFile"));
    QPDFObjectHandle spec = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Filespec /F (memo.txt) >>"));
    QPDFObjectHandle ef = QPDFObjectHandle::newDictionary();
    ef.replaceKey("/F", embedded);
    spec.replaceKey("/EF", ef);
    QPDFObjectHandle names = QPDFObjectHandle::parse("<< /EmbeddedFiles << /Names [ (memo.txt) ] >> >>");
    // A name tree's /Names array alternates key and value. The parsed text supplies the key
    // (memo.txt), and this adds the file specification as its value.
    names.getKey("/EmbeddedFiles").getKey("/Names").appendItem(spec);
    root.replaceKey("/Names", names);
    // XMP metadata.
    QPDFObjectHandle xmp = QPDFObjectHandle::newStream(&pdf, std::string("<x:xmpmeta><dc:creator>Yamada Taro</dc:creator></x:xmpmeta>"));
    xmp.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/Metadata"));
    xmp.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/XML"));
    root.replaceKey("/Metadata", xmp);
    // A text annotation on page 2.
    QPDFObjectHandle annot = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Annot /Subtype /Text /Rect [ 50 50 80 80 ] /Contents (Yamada Taro memo) >>"));
    // Index 1 is the second page, the one with real text.
    QPDFPageDocumentHelper(pdf).getAllPages()[1].getObjectHandle().replaceKey(
        "/Annots", QPDFObjectHandle::newArray({annot}));
    const QByteArray wPath = QFile::encodeName(path);
    QPDFWriter w(pdf, wPath.constData());
    w.write();
    // Only after `write()`: qpdf reads objects from its source file on demand, so the raw file has
    // to exist until the final one is written.
    QFile::remove(raw);
    return planted;
}

// A small one-page input for the contract cases.
void makeSmallInput(const QString& path)
{
    // At 72 dpi one painter unit is one point, so the page is 200 × 100 units. At 300 dpi that is
    // 833.3 × 416.7, rounded to the 833 × 417 px the contract cases count on. The text is wider
    // than the page and is cut off at the right edge.
    QPdfWriter w(path);
    w.setResolution(72);
    w.setPageSize(QPageSize(QSizeF(200, 100), QPageSize::Point));
    w.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter p(&w);
    p.setFont(pageFont());
    p.drawText(QPoint(10, 60), QStringLiteral("TEL 03-1234-5678"));
}

// Builds the content of boxes.json. `sha` must be the hash of the very PDF that is passed to
// `apply`, otherwise the export is refused.
QJsonObject boxesFile(const QString& sha, const QJsonArray& boxes, double dpi = 300)
{
    return QJsonObject{{"version", 1}, {"dpi", dpi}, {"boxes", boxes}, {"src_sha256", sha}};
}

// Coordinates are pixels of the page image from its top left corner, with right and bottom
// exclusive: 0, 0, 833, 417 is the whole small page.
QJsonObject box(int page, double x0, double y0, double x1, double y1)
{
    return QJsonObject{{"page", page}, {"bbox", QJsonArray{x0, y0, x1, y1}}};
}

// The QRect constructor for two points includes the second one, hence the -1: [10, 20, 60, 70]
// ends at pixel 59, 69 and is 50 × 50 in size. Coordinates have to be whole numbers, because
// `toInt` returns 0 for a fraction.
QRect rectOf(const QJsonValue& bbox)
{
    const QJsonArray a = bbox.toArray();
    return QRect(QPoint(a[0].toInt(), a[1].toInt()), QPoint(a[2].toInt() - 1, a[3].toInt() - 1));
}

// Renders at the scale of the engine's boxes, so box coordinates can be used directly as pixel
// positions. Rounding to the nearest pixel turns 595 × 842 pt into 2479 × 3508. `page` counts from
// 1. RGB32 gives `pixel()` a fixed opaque format.
QImage render(Poppler::Document& doc, int page)
{
    std::unique_ptr<Poppler::Page> p(doc.page(page - 1));
    const QSizeF pt = p->pageSizeF();
    return p->renderToImage(300, 300, 0, 0, int(std::lround(pt.width() * 300 / 72)), int(std::lround(pt.height() * 300 / 72)))
        .convertToFormat(QImage::Format_RGB32);
}

} // namespace

// Detection on the two-page input runs once, in `initTestCase`, and several tests read its result.
// They must leave `input_` and the files under `_work` as they are. The contract cases use the
// small input with run folders of their own.
class RedactionTest : public QObject {
    Q_OBJECT

    QTemporaryDir tmp_;
    QString input_;
    QString runDir_;
    // Rectangles are in 300 dpi pixels, the same scale as the candidates' boxes, so the two can be
    // compared directly.
    QVector<Planted> planted_;
    // Kept whole, so that each test depending on the detection can check its exit code and show
    // the engine's output on failure.
    Run detect_;

    QString small_;
    // Taken once at the start. The refusal cases check that the small input stays unchanged, so
    // the hash holds for every later case.
    QString smallSha_;

    // A fresh run folder for the small input, with a boxes.json of `boxes`.
    QString smallRun(const QJsonObject& boxes, const QString& name)
    {
        // The folder depends on `name` alone. Calls with the same name share it and whatever an
        // earlier run left there; only boxes.json is written anew.
        const QString dir = tmp_.path() + QStringLiteral("/orisca-redact-") + name;
        QDir().mkpath(dir);
        writeBytes(dir + QStringLiteral("/boxes.json"), QJsonDocument(boxes).toJson(QJsonDocument::Compact));
        return dir;
    }

    // Expects boxes.json to be in `dir` already. The same folder receives the output, and a
    // candidates.json under its `_work` folder from an earlier detection takes part in the checks.
    Run apply(const QString& in, const QString& dir)
    {
        return runEngine({in, QStringLiteral("--outdir"), dir, QStringLiteral("--keep-work"), QStringLiteral("--redact"),
                          QStringLiteral("apply"), QStringLiteral("--redact-boxes"), dir + QStringLiteral("/boxes.json")});
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(QFileInfo(enginePath()).isExecutable());
        QVERIFY(tmp_.isValid());
        // The blank, the Japanese characters and the extra dot are deliberate: the stem ends at
        // the last dot, so it must be "申込書 控え.2024" and not stop at "申込書 控え".
        input_ = tmp_.path() + QStringLiteral("/申込書 控え.2024.pdf");
        planted_ = makeInput(input_);
        runDir_ = tmp_.path() + QStringLiteral("/orisca-redact-main");
        QDir().mkpath(runDir_);
        // The exit code is not checked here but in the tests that need the result, so a failed
        // detection does not stop the contract cases on the small input.
        detect_ = runEngine({input_, QStringLiteral("--outdir"), runDir_, QStringLiteral("--keep-work"),
                             QStringLiteral("--redact"), QStringLiteral("detect")});
        small_ = tmp_.path() + QStringLiteral("/small.pdf");
        makeSmallInput(small_);
        smallSha_ = sha256(small_);
    }

    // The detection's lines and files, as the application reads them.
    void detectionContract()
    {
        QVERIFY2(detect_.exitCode == 0, detect_.output.constData());
        // A carriage return would mean progress that overwrites itself, which cannot be read line
        // by line.
        QVERIFY(!detect_.output.contains('\r'));
        QStringList phases;
        QString redactLine;
        // The prefixes "@@PHASE@@ " and "@@REDACT@@ " are 10 and 11 characters long, so `mid`
        // leaves only what follows the blank.
        for (const QString& l : detect_.lines()) {
            if (l.startsWith(u"@@PHASE@@ "))
                phases << l.mid(10);
            if (l.startsWith(u"@@REDACT@@ "))
                redactLine = l.mid(11);
        }
        QCOMPARE(phases, (QStringList{"render", "ocr"}));
        QVERIFY(detect_.lines().contains(QStringLiteral("@@PROGRESS@@ ocr 2 2")));
        // The result line has to be the very last one, after all progress.
        QVERIFY(detect_.lines().last().startsWith(u"@@REDACT@@ "));
        const QJsonObject r = QJsonDocument::fromJson(redactLine.toUtf8()).object();
        QCOMPARE(r.value("stem").toString(), QStringLiteral("申込書 控え.2024"));
        // The default -1 lets a missing or non-numeric value fail; without it, such a value would
        // read as 0.
        QCOMPARE(r.value("pages").toInteger(-1), 2);
        const QString candidates = r.value("candidates").toString();
        QCOMPARE(candidates, runDir_ + QStringLiteral("/_work/申込書 控え.2024/candidates.json"));
        QVERIFY(!QFileInfo(candidates).isSymLink());

        const QJsonObject c = readJson(candidates);
        QCOMPARE(c.value("version").toInteger(-1), 1);
        QCOMPARE(c.value("dpi").toDouble(), 300.0);
        QCOMPARE(c.value("src_sha256").toString(), sha256(input_));
        const QJsonArray pages = c.value("pages").toArray();
        QCOMPARE(pages.size(), 2);
        for (int i = 0; i < 2; ++i) {
            const QJsonObject p = pages[i].toObject();
            QCOMPARE(p.value("page").toInteger(-1), i + 1);
            // A4 as QPdfWriter writes it: 595 × 842 pt → 2479 × 3508 px at 300 dpi.
            QCOMPARE(p.value("img_width").toInteger(-1), 2479);
            QCOMPARE(p.value("img_height").toInteger(-1), 3508);
            const QImage img(runDir_ + QStringLiteral("/_work/申込書 控え.2024/img/page%1.png").arg(i + 1));
            QCOMPARE(img.size(), QSize(2479, 3508));
            // A new set for each page: ids have to be unique within a page, and nothing is asked
            // of them across pages.
            QSet<QString> ids;
            for (const QJsonValue& v : p.value("candidates").toArray()) {
                const QJsonObject cand = v.toObject();
                QVERIFY(cand.value("id").isString());
                QVERIFY(!ids.contains(cand.value("id").toString()));
                ids.insert(cand.value("id").toString());
                QVERIFY(QStringList({"tel", "email", "zip", "num12", "name", "address", "birthdate"})
                            .contains(cand.value("kind").toString()));
                QVERIFY(cand.value("text").isString());
                QVERIFY(cand.value("vertical").isBool());
                const QJsonArray b = cand.value("bbox").toArray();
                QCOMPARE(b.size(), 4);
                // Each box lies fully on the page and is not empty. Right and bottom are
                // exclusive, so they may equal the page size but not exceed it.
                QVERIFY(b[0].toDouble() >= 0 && b[0].toDouble() < b[2].toDouble() && b[2].toDouble() <= 2479);
                QVERIFY(b[1].toDouble() >= 0 && b[1].toDouble() < b[3].toDouble() && b[3].toDouble() <= 3508);
                // The box of the surrounding line has to belong to the candidate; overlapping is
                // enough, as the two are not required to enclose each other.
                QVERIFY(rectOf(cand.value("line_bbox")).intersects(rectOf(b)));
            }
        }
    }

    // Every planted item is covered by a candidate of its kind. Recall per
    // kind is printed. The vertical column is measured and printed but not
    // asserted: whether a lone vertical column is read at all is up to the
    // recogniser (the finder's vertical boxes are checked in tst_redact_pii).
    void everyPlantedItemIsFound()
    {
        QVERIFY2(detect_.exitCode == 0, detect_.output.constData());
        const QJsonArray pages = readJson(runDir_ + QStringLiteral("/_work/申込書 控え.2024/candidates.json")).value("pages").toArray();
        std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(input_);
        std::map<QString, std::pair<int, int>> recall; // kind → found, planted
        QStringList missed;
        for (const Planted& item : planted_) {
            const QImage img = render(*doc, item.page);
            QRegion covered;
            QStringList seen;
            // Only candidates of the item's own kind count. A name covered by an address box, for
            // example, is still reported as missed.
            for (const QJsonValue& v : pages[item.page - 1].toObject().value("candidates").toArray())
                if (v.toObject().value("kind").toString() == item.kind) {
                    // Boxes are joined into one region, so an item split over two candidates
                    // counts as found when together they cover it.
                    covered += rectOf(v.toObject().value("bbox"));
                    seen << QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
                }
            // Coverage is measured in ink and not in rectangles: every pixel darker than 128
            // inside the item's rectangle must lie in the region. Blank margins of the font's line
            // height may stay uncovered.
            int ink = 0, inside = 0;
            for (int y = item.rect.top(); y <= item.rect.bottom(); ++y)
                for (int x = item.rect.left(); x <= item.rect.right(); ++x)
                    if (qGray(img.pixel(x, y)) < 128) {
                        ++ink;
                        inside += covered.contains(QPoint(x, y)) ? 1 : 0;
                    }
            // Proves that the rectangle really lies over drawn text. Without ink, 0 of 0 pixels
            // would pass as complete coverage.
            QVERIFY(ink > 50);
            // A new key starts at 0 found of 0 planted. Vertical items get a key of their own, so
            // they do not lower the figure printed for horizontal ones.
            auto& [found, total] = recall[item.vertical ? QStringLiteral("vertical ") + item.kind : item.kind];
            ++total;
            if (inside == ink)
                ++found;
            else if (!item.vertical)
                missed << QStringLiteral("%1 %2 at (%5,%6 %7x%8): %3/%4 ink pixels covered by %9")
                              .arg(item.kind, item.text)
                              .arg(inside)
                              .arg(ink)
                              .arg(item.rect.x())
                              .arg(item.rect.y())
                              .arg(item.rect.width())
                              .arg(item.rect.height())
                              .arg(seen.join(u' '));
        }
        QStringList summary;
        for (const auto& [kind, fr] : recall)
            summary << QStringLiteral("%1 %2/%3").arg(kind).arg(fr.first).arg(fr.second);
        qInfo("recall per kind: %s", qPrintable(summary.join(QStringLiteral(", "))));
        // All misses are gathered first and reported together, each with its covered and total ink
        // and the boxes seen, so one run shows the full picture.
        QVERIFY2(missed.isEmpty(), qPrintable(missed.join(QStringLiteral("; "))));
    }

    // The page's own text layer is searched too: a number that only the
    // layer carries is a candidate (and the export drops it with the layer).
    void textOnlyInTheLayerIsFound()
    {
        // White text on white has no dark pixels, so recognition of the page image cannot supply
        // this number; it has to come from the PDF's own text.
        QVERIFY2(detect_.exitCode == 0, detect_.output.constData());
        const QJsonArray pages = readJson(runDir_ + QStringLiteral("/_work/申込書 控え.2024/candidates.json")).value("pages").toArray();
        bool found = false;
        for (const QJsonValue& v : pages[1].toObject().value("candidates").toArray()) {
            const QJsonObject c = v.toObject();
            if (c.value("kind").toString() == u"tel" && c.value("text").toString().contains(u"045-987-6543")) {
                found = true;
                // The text was drawn on the baseline 3200, so the top of its box must lie above
                // that by at most a line's height. A candidate with the right text but a box
                // elsewhere would paint the wrong place.
                QVERIFY(rectOf(c.value("bbox")).top() > 3100 && rectOf(c.value("bbox")).top() < 3200);
            }
        }
        QVERIFY(found);
    }

    // Export of every candidate: nothing under a box survives, and nothing
    // of the input's other objects either.
    void exportLeaksNothing()
    {
        QVERIFY2(detect_.exitCode == 0, detect_.output.constData());
        const QString work = runDir_ + QStringLiteral("/_work/申込書 控え.2024");
        const QJsonObject c = readJson(work + QStringLiteral("/candidates.json"));
        // Takes over every candidate box unchanged, as if the user had accepted them all. The hash
        // also comes from candidates.json, so this covers the way from detection to export as a
        // whole.
        QJsonArray boxes;
        for (const QJsonValue& pv : c.value("pages").toArray())
            for (const QJsonValue& v : pv.toObject().value("candidates").toArray())
                boxes.append(QJsonObject{{"page", pv.toObject().value("page")}, {"bbox", v.toObject().value("bbox")}});
        writeBytes(runDir_ + QStringLiteral("/boxes.json"),
                   QJsonDocument(boxesFile(c.value("src_sha256").toString(), boxes)).toJson(QJsonDocument::Compact));
        // Snapshots from before the export, which runs in the same folder as the detection and
        // must not overwrite the files the review was based on.
        const QByteArray inputBefore = fileBytes(input_);
        const QByteArray candidatesBefore = fileBytes(work + QStringLiteral("/candidates.json"));
        const QByteArray page1Before = fileBytes(work + QStringLiteral("/img/page1.png"));

        const Run r = apply(input_, runDir_);
        QVERIFY2(r.exitCode == 0, r.output.constData());
        QStringList phases;
        for (const QString& l : r.lines())
            if (l.startsWith(u"@@PHASE@@ "))
                phases << l.mid(10);
        QCOMPARE(phases, (QStringList{"render", "ocr", "imagesave", "embed", "write"}));
        const QString out = runDir_ + QStringLiteral("/申込書 控え.2024_墨消し.pdf");
        QVERIFY(QFileInfo(out).isFile());
        // The input and the review's files are untouched.
        QCOMPARE(fileBytes(input_), inputBefore);
        QCOMPARE(fileBytes(work + QStringLiteral("/candidates.json")), candidatesBefore);
        QCOMPARE(fileBytes(work + QStringLiteral("/img/page1.png")), page1Before);

        // The text layer is read from the painted pages: what lies outside
        // the boxes is found, in reading order, and nothing under a box is,
        // nor the white text the picture never showed.
        const QString page1 = normalized(pdftotext(out, 1)), page2 = normalized(pdftotext(out, 2));
        qInfo("page 1: %s\npage 2: %s", qPrintable(page1), qPrintable(page2));
        // Includes the vertical name, which the recall test only counts: whatever detection made
        // of it, it may not appear in the text layer.
        for (const Planted& p : planted_)
            QVERIFY2(!(p.page == 1 ? page1 : page2).contains(normalized(p.text)), qPrintable(p.text));
        QVERIFY(!page2.contains(u"045-987-6543") && !page2.contains(u"連絡先"));
        // (Each row in reading order: the heading first, columns right to
        // left, lines top to bottom.)
        const struct {
            const QString& text;
            QStringList inOrder;
        } outside[] = {
            {page1, {"申込書", "次のとおり届け出ます", "以上、"}},
            {page1, {"生年月日"}},
            {page1, {"上記のとおり相違ありません"}},
            {page2, {"会員登録のお知らせ", "生年月日", "マイナンバー", "上記のとおり相違ありません"}},
        };
        for (const auto& o : outside) {
            // Each search starts one character behind the previous hit, so the strings must follow
            // one another. On page 1 the columns, the rows and the closing sentence are separate
            // entries, because no order between them is required.
            qsizetype at = 0;
            for (const QString& s : o.inOrder) {
                const qsizetype found = o.text.indexOf(normalized(s), at);
                QVERIFY2(found >= 0, qPrintable(QStringLiteral("%1 (in order)").arg(s)));
                at = found + 1;
            }
        }

        // Same geometry; under every box only black.
        std::unique_ptr<Poppler::Document> in = Poppler::Document::load(input_);
        std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(out);
        QVERIFY(doc);
        QCOMPARE(doc->numPages(), 2);
        int worst = 0;
        QString worstAt;
        for (const QJsonValue& v : boxes) {
            const int page = v.toObject().value("page").toInt();
            const QRect b = rectOf(v.toObject().value("bbox"));
            const QImage img = render(*doc, page);
            long long sum = 0;
            // Leaves out a rim of one pixel, where rendering may blend the black with the paper
            // next to it. The rim still counts towards the average below.
            const QRect inner = b.adjusted(1, 1, -1, -1);
            for (int y = b.top(); y <= b.bottom(); ++y)
                for (int x = b.left(); x <= b.right(); ++x) {
                    const QRgb px = img.pixel(x, y);
                    // The brightest channel decides, so a coloured remnant is noticed even when
                    // its grey value would be low.
                    const int m = std::max({qRed(px), qGreen(px), qBlue(px)});
                    if (inner.contains(x, y) && m > worst) {
                        worst = m;
                        worstAt = QStringLiteral("page %1 (%2,%3) in [%4,%5 %6x%7]").arg(page).arg(x).arg(y).arg(b.x()).arg(b.y()).arg(b.width()).arg(b.height());
                    }
                    sum += m;
                }
            // The average brightness has to be nearly zero as well: a faint pattern over a whole
            // box could stay under the limit for single pixels. The `max` keeps an empty rectangle
            // from dividing by zero.
            QVERIFY(sum / std::max(1, b.width() * b.height()) <= 8);
        }
        qInfo("brightest pixel under a box: %d at %s", worst, qPrintable(worstAt));
        QVERIFY(worst <= 48); // text or paper from under a box would show up at 200 and more
        for (int page = 1; page <= 2; ++page) {
            std::unique_ptr<Poppler::Page> a(in->page(page - 1)), b(doc->page(page - 1));
            // Page sizes are compared in points with a small tolerance, since they pass through
            // decimal numbers in the file.
            QVERIFY(std::abs(a->pageSizeF().width() - b->pageSizeF().width()) < 0.01);
            QVERIFY(std::abs(a->pageSizeF().height() - b->pageSizeF().height()) < 0.01);
            QVERIFY(b->annotations().empty());
        }
        // Away from the boxes the page is still the page (the heading line).
        const QImage before = render(*in, 2), after = render(*doc, 2);
        // The area is 1000 × 120 px around the heading, whose baseline is at 360. The average grey
        // difference has to stay below 8, and more than 2000 dark pixels prove that text is there
        // and not two blank areas being compared.
        long long diff = 0, dark = 0;
        for (int y = 280; y < 400; ++y)
            for (int x = 200; x < 1200; ++x) {
                diff += std::abs(qGray(before.pixel(x, y)) - qGray(after.pixel(x, y)));
                dark += qGray(after.pixel(x, y)) < 128 ? 1 : 0;
            }
        QVERIFY(diff / (120 * 1000) < 8);
        QVERIFY(dark > 2000);

        // Only a catalog with pages; no info, metadata, outline, names, annotations.
        QPDF pdf;
        pdf.processFile(QFile::encodeName(out).constData());
        QVERIFY(!pdf.getTrailer().hasKey("/Info"));
        std::set<std::string> rootKeys = pdf.getRoot().getKeys();
        // Compares the full set of keys instead of looking for known bad ones, so a new catalog
        // entry fails the test whatever it is called. The page dictionaries below are held to the
        // same rule.
        QCOMPARE(rootKeys, (std::set<std::string>{"/Type", "/Pages"}));
        for (QPDFPageObjectHelper& p : QPDFPageDocumentHelper(pdf).getAllPages()) {
            const std::set<std::string> keys = p.getObjectHandle().getKeys();
            QCOMPARE(keys, (std::set<std::string>{"/Type", "/Parent", "/MediaBox", "/Resources", "/Contents"}));
            QCOMPARE(p.getImages().size(), size_t(1));
            // Text is only shown in the invisible layer.
            for (QPDFObjectHandle& s : p.getPageContents()) {
                const auto buffer = s.getStreamData(qpdf_dl_generalized);
                const std::string data(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
                // Tj and TJ are the operators that show text. A stream using them has to begin
                // with the layer's mark (`rfind` from position 0 tests the start only) and set
                // render mode 3, in which glyphs are neither filled nor stroked.
                if (data.find("Tj") != std::string::npos || data.find("TJ") != std::string::npos)
                    QVERIFY(data.rfind("/OriscaText BMC", 0) == 0 && data.find("3 Tr") != std::string::npos);
            }
        }
        // Nothing else in the file but pages, contents and pictures.
        for (QPDFObjectHandle& o : pdf.getAllObjects())
            if (o.isStream())
                QVERIFY(o.getDict().getKey("/Subtype").isName() ? o.getDict().getKey("/Subtype").getName() == "/Image"
                                                                : true);
    }

    // Contract cases on the small input. Each refusal leaves no output.
    void refusals_data()
    {
        // The rows hold raw bytes and not JSON objects, because some of them cannot be expressed
        // as a valid document. "SHA" stands for the small input's hash, which the test fills in,
        // so that a row fails for its own defect and not for the hash.
        QTest::addColumn<QByteArray>("boxesJson");
        const QString sha = sha256(QStringLiteral("/dev/null")); // replaced below for the others
        Q_UNUSED(sha);
        auto doc = [](const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); };
        // The box itself is valid, so the only reason to refuse is a well-formed hash that belongs
        // to another file.
        QTest::newRow("wrong src_sha256") << doc(boxesFile(QString(64, u'0'), {box(1, 10, 10, 50, 50)}));
        QTest::newRow("box on a missing page") << doc(boxesFile("SHA", {box(2, 10, 10, 50, 50)}));
        QTest::newRow("box on page 0") << doc(boxesFile("SHA", {box(0, 10, 10, 50, 50)}));
        // The page is 833 px wide, and the right edge is exclusive: 833 would still fit, 834 is
        // one pixel too far. The next row does the same with 418 against a height of 417.
        QTest::newRow("box beyond the right edge") << doc(boxesFile("SHA", {box(1, 700, 10, 834, 50)}));
        QTest::newRow("box beyond the bottom") << doc(boxesFile("SHA", {box(1, 10, 10, 50, 418)}));
        QTest::newRow("negative coordinate") << doc(boxesFile("SHA", {box(1, -1, 10, 50, 50)}));
        QTest::newRow("empty box") << doc(boxesFile("SHA", {box(1, 50, 10, 50, 50)}));
        QTest::newRow("reversed box") << doc(boxesFile("SHA", {box(1, 60, 10, 50, 50)}));
        QTest::newRow("bbox of three numbers")
            << doc(boxesFile("SHA", {QJsonObject{{"page", 1}, {"bbox", QJsonArray{1, 2, 3}}}}));
        QTest::newRow("page as text")
            << doc(boxesFile("SHA", {QJsonObject{{"page", "1"}, {"bbox", QJsonArray{1, 2, 3, 4}}}}));
        // The helper takes only whole page numbers, so the fraction is put into the finished text,
        // turning "page":1 into "page":1.5.
        QTest::newRow("fractional page") << doc(boxesFile("SHA", {box(1, 1, 2, 3, 4)})).replace("\"page\":1", "\"page\":1.5");
        QTest::newRow("no boxes key") << doc(QJsonObject{{"version", 1}, {"dpi", 300}, {"src_sha256", "SHA"}});
        QTest::newRow("no dpi") << doc(QJsonObject{{"version", 1}, {"boxes", QJsonArray{}}, {"src_sha256", "SHA"}});
        QTest::newRow("not JSON") << QByteArray("{\"version\":1,");
    }
    void refusals()
    {
        QFETCH(QByteArray, boxesJson);
        // The replacement is case-sensitive: it leaves the key `src_sha256` alone and changes
        // nothing in rows without the capital letters.
        boxesJson.replace("SHA", smallSha_.toLatin1());
        const QString dir = smallRun(QJsonObject(), QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_'));
        // Overwrites the empty object that `smallRun` has just written, because that helper
        // accepts only a JSON object and not arbitrary bytes.
        writeBytes(dir + QStringLiteral("/boxes.json"), boxesJson);
        const QByteArray before = fileBytes(small_);
        const Run r = apply(small_, dir);
        // Status 1 stands for input that was refused; a wrong command line gives 2, as
        // `commandLineErrors` checks.
        QCOMPARE(r.exitCode, 1);
        QVERIFY(!r.output.isEmpty());
        QVERIFY(!QFile::exists(dir + QStringLiteral("/small_墨消し.pdf")));
        QCOMPARE(fileBytes(small_), before);
        QCOMPARE(fileBytes(dir + QStringLiteral("/boxes.json")), boxesJson);
    }

    // Boxes at the very edges, fractional coordinates (rounded outward) and an
    // empty list are all written; the small page is 200×100 pt = 833×417 px.
    void acceptedBoxes_data()
    {
        QTest::addColumn<QJsonArray>("boxes");
        QTest::addColumn<QRect>("black"); // a region that must be black afterwards (empty: none)
        QTest::newRow("empty list") << QJsonArray{} << QRect();
        QTest::newRow("whole page") << QJsonArray{box(1, 0, 0, 833, 417)} << QRect(0, 0, 833, 417);
        // Left and top are rounded down, right and bottom up: 10.5 → 10, 20.5 → 20, 60.2 → 61, and
        // 70.0 stays. That gives a width of 61 - 10 = 51 and a height of 70 - 20 = 50, so no
        // partly covered pixel remains visible.
        QTest::newRow("fractional, rounded outward") << QJsonArray{box(1, 10.5, 20.5, 60.2, 70.0)} << QRect(10, 20, 51, 50);
        QTest::newRow("whole numbers as 12.0") << QJsonArray{box(1, 12.0, 12.0, 40.0, 40.0)} << QRect(12, 12, 28, 28);
    }
    void acceptedBoxes()
    {
        QFETCH(QJsonArray, boxes);
        QFETCH(QRect, black);
        const QString dir = smallRun(boxesFile(smallSha_, boxes), QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_'));
        const Run r = apply(small_, dir);
        QVERIFY2(r.exitCode == 0, r.output.constData());
        const QString out = dir + QStringLiteral("/small_墨消し.pdf");
        std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(out);
        QVERIFY(doc);
        QCOMPARE(doc->numPages(), 1);
        const QImage img = render(*doc, 1);
        QCOMPARE(img.size(), QSize(833, 417));
        // A default QRect has its bottom at -1 and its top at 0, so for the empty list the loop
        // does not run at all.
        for (int y = black.top(); y <= black.bottom(); ++y)
            for (int x = black.left(); x <= black.right(); ++x)
                QVERIFY2(qGray(img.pixel(x, y)) <= 64, qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
        // The layer carries what the painted page shows: the visible start
        // of the line on a page left as it was, nothing on a page painted
        // black.
        const QString text = normalized(pdftotext(out));
        // Only the start can be expected, since the line runs over the page's right edge.
        if (boxes.isEmpty())
            QVERIFY2(text.startsWith(u"TEL03"), qPrintable(text));
        if (black == QRect(0, 0, 833, 417))
            QCOMPARE(text, QString());
    }

    // A page turned by /Rotate keeps its displayed geometry: the page image
    // is the turned page, and the export's page is that size, upright.
    void rotatedPage()
    {
        const QString in = tmp_.path() + QStringLiteral("/turned.pdf");
        {
            QPDF pdf;
            pdf.processFile(QFile::encodeName(small_).constData());
            // The stored page stays 200 × 100 pt and is only displayed turned, as 100 × 200 pt or
            // 417 × 833 px at 300 dpi.
            QPDFPageDocumentHelper(pdf).getAllPages()[0].getObjectHandle().replaceKey("/Rotate", QPDFObjectHandle::newInteger(90));
            const QByteArray wPath = QFile::encodeName(in);
            QPDFWriter w(pdf, wPath.constData());
            w.write();
        }
        // The detection has to run in this folder first: its page image is the reference for the
        // comparison at the end, and its recorded sizes are those the export is held to.
        const QString dir = smallRun(QJsonObject(), QStringLiteral("turned"));
        const Run d = runEngine({in, "--outdir", dir, "--keep-work", "--redact", "detect"});
        QVERIFY2(d.exitCode == 0, d.output.constData());
        const QJsonObject page = readJson(dir + QStringLiteral("/_work/turned/candidates.json")).value("pages").toArray()[0].toObject();
        QCOMPARE(page.value("img_width").toInteger(-1), 417);
        QCOMPARE(page.value("img_height").toInteger(-1), 833);
        QCOMPARE(QImage(dir + QStringLiteral("/_work/turned/img/page1.png")).size(), QSize(417, 833));

        // The box is given in the turned image's pixels: a strip 100 px high across the top. The
        // hash is that of the turned file, which differs from the small input it was made from.
        writeBytes(dir + QStringLiteral("/boxes.json"),
                   QJsonDocument(boxesFile(sha256(in), {box(1, 0, 0, 417, 100)})).toJson(QJsonDocument::Compact));
        const Run r = apply(in, dir);
        QVERIFY2(r.exitCode == 0, r.output.constData());
        std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(dir + QStringLiteral("/turned_墨消し.pdf"));
        std::unique_ptr<Poppler::Page> p(doc->page(0));
        // Poppler reports Portrait for a page without rotation, whatever its proportions. The turn
        // must have gone into the page itself instead of staying a /Rotate entry.
        QCOMPARE(p->orientation(), Poppler::Page::Portrait);
        QVERIFY(std::abs(p->pageSizeF().width() - 100) < 0.01 && std::abs(p->pageSizeF().height() - 200) < 0.01);
        const QImage img = render(*doc, 1);
        QCOMPARE(img.size(), QSize(417, 833));
        // A sample at every seventh pixel, one pixel inside the edge, is enough for a solid area.
        for (int y = 1; y < 99; y += 7)
            for (int x = 1; x < 416; x += 7)
                QVERIFY(qGray(img.pixel(x, y)) <= 48);
        // The text of the turned page (in the middle) is still there, turned.
        const QImage before(dir + QStringLiteral("/_work/turned/img/page1.png"));
        int dark = 0;
        // Counts the pixels below the strip that are dark in one image and light in the other.
        // Fewer than 2000 of 733 × 417 = 305,661 leaves room for small differences at glyph edges,
        // but not for text that is missing, moved or turned another way.
        for (int y = 100; y < 833; ++y)
            for (int x = 0; x < 417; ++x)
                dark += (qGray(img.pixel(x, y)) < 128) == (qGray(before.pixel(x, y)) < 128) ? 0 : 1;
        QVERIFY(dark < 2000);
    }

    // The review's page images must still be the size the export renders.
    void reviewedSizeMismatchIsRefused()
    {
        const QString dir = smallRun(boxesFile(smallSha_, {}), QStringLiteral("size"));
        QDir().mkpath(dir + QStringLiteral("/_work/small"));
        // Made by hand instead of by a detection run. Hash, resolution and height are right and
        // only the width is off, 900 instead of 833, so the refusal can have no other cause.
        const QJsonObject cand{{"version", 1}, {"dpi", 300}, {"src_sha256", smallSha_},
                               {"pages", QJsonArray{QJsonObject{{"page", 1}, {"candidates", QJsonArray{}},
                                                                {"img_width", 900}, {"img_height", 417}}}}};
        writeBytes(dir + QStringLiteral("/_work/small/candidates.json"), QJsonDocument(cand).toJson());
        QCOMPARE(apply(small_, dir).exitCode, 1);
        QVERIFY(!QFile::exists(dir + QStringLiteral("/small_墨消し.pdf")));
    }

    void badInputs_data()
    {
        QTest::addColumn<QString>("content"); // empty: the file is missing
        QTest::addColumn<QString>("mode");
        QTest::newRow("detect, missing input") << QString() << "detect";
        QTest::newRow("detect, not a PDF") << "これはPDFではありません" << "detect";
        QTest::newRow("apply, missing input") << QString() << "apply";
        QTest::newRow("apply, not a PDF") << "%PDF-1.4 garbage" << "apply";
    }
    void badInputs()
    {
        QFETCH(QString, content);
        QFETCH(QString, mode);
        const QString in = tmp_.path() + QStringLiteral("/bad-input.pdf");
        // All rows use the same path, so the file left by the row before has to go, or a "missing
        // input" row would find one.
        QFile::remove(in);
        if (!content.isEmpty())
            writeBytes(in, content.toUtf8());
        // For content that is not a PDF the hash is the real one, so the export has to fail on the
        // content and not already on the comparison of hashes. A missing file has no hash, so any
        // well-formed value will do.
        const QString sha = content.isEmpty() ? QString(64, u'0') : sha256(in);
        const QString dir = smallRun(boxesFile(sha, {}), QStringLiteral("bad"));
        const QStringList args = mode == u"detect"
            ? QStringList{in, "--outdir", dir, "--keep-work", "--redact", "detect"}
            : QStringList{in, "--outdir", dir, "--keep-work", "--redact", "apply", "--redact-boxes", dir + "/boxes.json"};
        const Run r = runEngine(args);
        QCOMPARE(r.exitCode, 1);
        // The application takes this line as the result, so a failed run must not print it.
        QVERIFY(!r.output.contains("@@REDACT@@"));
        QVERIFY(!QFile::exists(dir + QStringLiteral("/bad-input_墨消し.pdf")));
    }

    void commandLineErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        // Neither path exists. Status 2 instead of the 1 for a missing input shows that the
        // command line is rejected before the input is looked at.
        const QString in = QStringLiteral("/nowhere/in.pdf"), dir = QStringLiteral("/nowhere/run");
        QTest::newRow("unknown --redact value") << QStringList{in, "--outdir", dir, "--keep-work", "--redact", "show"};
        QTest::newRow("--redact without value") << QStringList{in, "--outdir", dir, "--keep-work", "--redact"};
        QTest::newRow("apply without boxes") << QStringList{in, "--outdir", dir, "--keep-work", "--redact", "apply"};
        QTest::newRow("boxes with detect")
            << QStringList{in, "--outdir", dir, "--redact", "detect", "--redact-boxes", dir + "/b.json"};
        QTest::newRow("unknown option") << QStringList{in, "--outdir", dir, "--redact", "detect", "--fast"};
        QTest::newRow("no outdir") << QStringList{in, "--redact", "detect"};
        QTest::newRow("two inputs") << QStringList{in, in, "--outdir", dir, "--redact", "detect"};
    }
    // Some message has to be printed along with the status, but its wording is left open.
    void commandLineErrors()
    {
        QFETCH(QStringList, args);
        const Run r = runEngine(args);
        QCOMPARE(r.exitCode, 2);
        QVERIFY(!r.output.isEmpty());
    }
};

// As the test class is defined in this source file, its generated moc code is included directly
// below.
ORISCA_TEST_MAIN(RedactionTest)
#include "tst_redact.moc"
