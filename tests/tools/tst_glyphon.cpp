// Glyphon: text on images. The line format is checked directly; the built
// program runs on images rendered here with a Japanese font.

#include "common/test_env.h"
#include "line_format.h"
#include "tools/tool_run.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QTemporaryDir>

namespace {

// Paints Japanese text and blank pages into images, runs the built Glyphon on them and compares
// exit status, standard output and standard error. linesOf() reads the output as one JSON object
// per line, in the order the program wrote them. Escaping and name order are checked without the
// program, by calling the functions of line_format.h in this process. initTestCase() has to pass
// first, since the image tests write into the shared temporary folder dir_.
QString glyphon()
{
    return ToolRun::toolPath(QStringLiteral("tools/Glyphon"));
}

// Output that ends in a newline leaves an empty last piece after the split, which is skipped. A
// line that does not parse aborts the whole run through qFatal, as QVERIFY cannot return from a
// function with a result. JSON that is not an object comes back as an empty object and fails the
// caller's comparisons.
QList<QJsonObject> linesOf(const QByteArray& out)
{
    QList<QJsonObject> lines;
    for (const QByteArray& line : out.split('\n')) {
        if (line.isEmpty())
            continue;
        QJsonParseError error {};
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        if (error.error != QJsonParseError::NoError)
            qFatal("not JSON: %s", line.constData());
        lines << document.object();
    }
    return lines;
}

// The fill is needed: a QImage made from a size alone holds uninitialised pixels.
QImage page(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

// The size is set in pixels, so the glyphs keep their place on the page whatever resolution the
// image claims.
QFont japanese(int pixels)
{
    QFont font(QStringLiteral("Noto Sans CJK JP"));
    font.setPixelSize(pixels);
    return font;
}

} // namespace

// Qt Test runs the slots in the order of declaration, after initTestCase(); if that fails, none of
// them runs.
class GlyphonTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    // The suffix of the name picks the image format. A subfolder in the name must exist already,
    // as QImage::save creates none.
    QString save(const QString& name, const QImage& image)
    {
        const QString path = dir_.filePath(name);
        if (!image.save(path))
            qFatal("cannot save %s", qPrintable(name));
        return path;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(QFileInfo(glyphon()).isExecutable());
        QVERIFY(dir_.isValid());
    }

    void escaping()
    {
        QCOMPARE(Glyphon::esc(u"a\\b\"c\nd\re\tf\u0001g\u001fh/i漢"_qs),
                 QByteArray("a\\\\b\\\"c\\nd\\re\\tf\\u0001g\\u001fh/i") + QString(u"漢"_qs).toUtf8());
        // The confidence is rounded to three decimals, 0.98765 to 0.988, and the box has five,
        // written as x and y of the first corner, then of the second.
        const QByteArray line = Glyphon::imageLine(u"x\u0002.png"_qs, 10, 20,
                                                   { { u"t\u0007"_qs, 0.98765, QRectF(QPointF(0.1, 0.2), QPointF(0.3, 0.4)) } });
        QCOMPARE(line, QByteArray("{\"img_name\":\"x\\u0002.png\",\"width\":10,\"height\":20,\"observations\":"
                                  "[{\"t\":\"t\\u0007\",\"c\":0.988,\"b\":[0.10000,0.20000,0.30000,0.40000]}]}"));
    }

    void naturalOrder()
    {
        QStringList names { u"page10.png"_qs, u"page2.png"_qs, u"Page1.png"_qs, u"page1.png"_qs, u"page02.png"_qs };
        // Digits compare as numbers, so page2 comes before page10. The sort is stable: names that
        // compare equal keep their input order, in which Page1 stands before page1 and page2
        // before page02.
        std::stable_sort(names.begin(), names.end(), Glyphon::namesInOrder);
        QCOMPARE(names, (QStringList { u"Page1.png"_qs, u"page1.png"_qs, u"page2.png"_qs, u"page02.png"_qs,
                                       u"page10.png"_qs }));
    }

    // Horizontal text near the top, a vertical column: observations with
    // their boxes in 0 … 1, origin at the bottom left.
    void recognisesRenderedText()
    {
        QImage horizontal = page(QSize(1000, 1200));
        {
            // The painter lives in a block of its own so that it has finished before the image is
            // saved.
            QPainter p(&horizontal);
            p.setFont(japanese(56));
            p.setPen(Qt::black);
            p.drawText(QPointF(60, 120), u"請求書の合計金額"_qs);
            // The addressee on the left, the sender on the right, one baseline.
            p.setFont(japanese(44));
            p.drawText(QPointF(60, 400), u"ひばり商会 御中"_qs);
            p.drawText(QPointF(700, 400), u"あおば工業"_qs);
        }
        QImage vertical = page(QSize(600, 1000));
        {
            QPainter p(&vertical);
            p.setFont(japanese(60));
            p.setPen(Qt::black);
            const QString column = u"縦書きの文章です"_qs;
            // One character per call, 70 pixels apart: the baselines run from 120 to 610 for the
            // eight characters, a column about one character wide.
            for (int i = 0; i < column.size(); ++i)
                p.drawText(QPointF(270, 120 + i * 70), column.mid(i, 1));
        }
        const ToolRun::Result r = ToolRun::run(glyphon(), { save(u"h.png"_qs, horizontal), save(u"v.png"_qs, vertical) });
        QCOMPARE(r.status, 0);
        const QList<QJsonObject> lines = linesOf(r.out);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0].value(u"img_name"_qs).toString(), u"h.png"_qs);
        QCOMPARE(lines[0].value(u"width"_qs).toInt(), 1000);
        QCOMPARE(lines[0].value(u"height"_qs).toInt(), 1200);

        const QJsonArray top = lines[0].value(u"observations"_qs).toArray();
        QVERIFY2(!top.isEmpty(), r.out.constData());
        const QJsonObject first = top[0].toObject();
        // Half of the heading is enough, so a misread character elsewhere in it does not fail the
        // test.
        QVERIFY2(first.value(u"t"_qs).toString().contains(u"合計金額"_qs), r.out.constData());
        const QJsonArray b = first.value(u"b"_qs).toArray();
        QCOMPARE(b.size(), 4);
        for (const QJsonValue& v : b)
            QVERIFY(v.toDouble() >= 0 && v.toDouble() <= 1);
        // The box is left, bottom, right, top. The baseline at 120 of 1200 pixels lies at 1 -
        // 120/1200 = 0.9, so the top edge must be above that, and the bottom edge may hang a
        // little below.
        QVERIFY2(b[3].toDouble() > 0.9 && b[1].toDouble() > 0.85, r.out.constData()); // near the top
        QVERIFY(first.value(u"c"_qs).toDouble() > 0 && first.value(u"c"_qs).toDouble() <= 1);
        // Blocks on one baseline that a wide gap parts are observations of their own.
        QStringList texts;
        for (const QJsonValue& o : top)
            texts << o.toObject().value(u"t"_qs).toString();
        QVERIFY2(texts.size() >= 3, r.out.constData());
        QVERIFY2(texts[1].contains(u"御中"_qs) && !texts[1].contains(u"工業"_qs), r.out.constData());
        QVERIFY2(texts[2].contains(u"工業"_qs) && !texts[2].contains(u"御中"_qs), r.out.constData());

        const QJsonArray column = lines[1].value(u"observations"_qs).toArray();
        QVERIFY2(!column.isEmpty(), r.out.constData());
        const QJsonArray vb = column[0].toObject().value(u"b"_qs).toArray();
        // The fractions go back to pixels first, because the page is not square and its two axes
        // have different scales.
        const double widthPixels = (vb[2].toDouble() - vb[0].toDouble()) * 600;
        const double heightPixels = (vb[3].toDouble() - vb[1].toDouble()) * 1000;
        // Some 550 by 60 pixels are expected for the column. Characters reported one by one would
        // be about as wide as high.
        QVERIFY2(heightPixels > 3 * widthPixels, r.out.constData());
        QVERIFY2(column[0].toObject().value(u"t"_qs).toString().contains(u"文章"_qs), r.out.constData());
    }

    // Collection, order, names escaped, broken images, sizes as stored.
    void collectsAndOrdersImages()
    {
        QDir(dir_.path()).mkdir(u"set"_qs);
        const QString set = dir_.filePath(u"set"_qs);
        for (const QString& name : { u"page2.png"_qs, u"page10.png"_qs, u"page1.png"_qs, u"UPPER.PNG"_qs })
            save(u"set/"_qs + name, page(QSize(24, 16)));
        // Neither the BMP nor the HEIC file appears in the expected output, while broken.png,
        // which has a known suffix but no picture in it, gets a line with size 0 × 0.
        save(u"set/skip.bmp"_qs, page(QSize(8, 8)));
        QFile heic(set + u"/photo.heic"_qs);
        QVERIFY(heic.open(QIODevice::WriteOnly));
        heic.close();
        QFile broken(set + u"/broken.png"_qs);
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("no picture here");
        broken.close();
        // A JPEG stored 40 × 30 with EXIF orientation 6: reported as stored.
        QByteArray jpeg;
        {
            QBuffer buffer(&jpeg);
            buffer.open(QIODevice::WriteOnly);
            QImageWriter writer(&buffer, "jpeg");
            writer.write(page(QSize(40, 30)));
        }
        // The length is given because the data contains zero bytes, at which a plain C string
        // would end. The literal is split before "Exif" since the E would otherwise be read as
        // part of the hex escape.
        const QByteArray exif = QByteArray("\xFF\xE1\x00\x22" "Exif\x00\x00" "MM\x00\x2A\x00\x00\x00\x08"
                                           "\x00\x01\x01\x12\x00\x03\x00\x00\x00\x01\x00\x06\x00\x00\x00\x00\x00\x00",
                                           36);
        QFile rotated(set + u"/rotated.jpg"_qs);
        QVERIFY(rotated.open(QIODevice::WriteOnly));
        // The segment goes right behind the two bytes of the JPEG start marker.
        rotated.write(jpeg.left(2) + exif + jpeg.mid(2));
        rotated.close();
        const QString odd = save(u"q\"b\\\u0001.png"_qs, page(QSize(12, 12)));

        // page1.png is named by the folder and again by itself, and gone.png does not exist.
        const ToolRun::Result r = ToolRun::run(glyphon(), { set, set + u"/page1.png"_qs, odd, dir_.filePath(u"gone.png"_qs) });
        QCOMPARE(r.status, 0);
        QVERIFY2(r.err.isEmpty(), r.err.constData());
        // Folder contents and single files are merged into one order by name. The duplicate
        // page1.png keeps both its lines, the missing file gets none, and neither it nor the
        // broken one changes the exit status.
        const QByteArray expected = QByteArray()
            + R"({"img_name":"UPPER.PNG","width":24,"height":16,"observations":[]})" "\n"
            + R"({"img_name":"broken.png","width":0,"height":0,"observations":[]})" "\n"
            + R"({"img_name":"page1.png","width":24,"height":16,"observations":[]})" "\n"
            + R"({"img_name":"page1.png","width":24,"height":16,"observations":[]})" "\n"
            + R"({"img_name":"page2.png","width":24,"height":16,"observations":[]})" "\n"
            + R"({"img_name":"page10.png","width":24,"height":16,"observations":[]})" "\n"
            + "{\"img_name\":\"q\\\"b\\\\\\u0001.png\",\"width\":12,\"height\":12,\"observations\":[]}\n"
            + R"({"img_name":"rotated.jpg","width":40,"height":30,"observations":[]})" "\n";
        QCOMPARE(r.out, expected);
        // Parsing the lines again shows that the name with quote, backslash and control character
        // is still valid JSON.
        QCOMPARE(linesOf(r.out).size(), 8);
    }

    void usageAndNoImage()
    {
        ToolRun::Result r = ToolRun::run(glyphon(), {});
        QCOMPARE(r.status, 2);
        QCOMPARE(r.err, QByteArray("usage: Glyphon <image-dir | image...>\n"));
        QVERIFY(r.out.isEmpty());
        // Arguments that yield no image are a failure with status 1, apart from status 2 for a
        // call without arguments.
        r = ToolRun::run(glyphon(), { dir_.filePath(u"nothing-here"_qs), dir_.filePath(u"x.pdf"_qs) });
        QCOMPARE(r.status, 1);
        QCOMPARE(QString::fromUtf8(r.err), u"Glyphon: 画像が1つも無い\n"_qs);
        QVERIFY(r.out.isEmpty());
    }
};

ORISCA_TEST_MAIN(GlyphonTest)
#include "tst_glyphon.moc"
