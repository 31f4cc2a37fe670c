// The shared look: font roles, light and dark colours decided by the palette,
// live restyling when the application palette changes, and the symbol table
// with its bundled fallbacks.

#include "common/test_env.h"

#include "widgets/icons.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QFontInfo>
#include <QLabel>

namespace {

// Window 236 with text 20 makes a light look. Apart from these three roles, the palette keeps
// QPalette's defaults.
QPalette lightPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor(236, 236, 236));
    p.setColor(QPalette::WindowText, QColor(20, 20, 20));
    p.setColor(QPalette::Highlight, QColor(0, 100, 220));
    return p;
}

// The opposite order of brightness: the text, 235, is lighter than the window, 40. The colour
// tests expect the dark values for it.
QPalette darkPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor(40, 40, 40));
    p.setColor(QPalette::WindowText, QColor(235, 235, 235));
    p.setColor(QPalette::Highlight, QColor(40, 130, 255));
    return p;
}

} // namespace

// Test functions with a _data partner run once per row of its table; the others run once. The
// tests share the application palette, which outlives each of them.
class ThemeTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this after each test function and row, also when a check failed and returned
    // early. Without it, a failure while the dark palette is set would leave the later tests
    // running dark.
    void cleanup() { QApplication::setPalette(lightPalette()); }

    // The column names and types have to match the QFETCH calls in fontRoles(). The weight goes in
    // as an int, so the enum values are cast in each row.
    void fontRoles_data()
    {
        QTest::addColumn<QFont>("font");
        QTest::addColumn<int>("pixels");
        QTest::addColumn<int>("weight");
        QTest::addColumn<bool>("mono");
        QTest::newRow("body") << Theme::body() << 18 << int(QFont::Normal) << false;
        QTest::newRow("heading") << Theme::heading() << 19 << int(QFont::DemiBold) << false;
        QTest::newRow("icon") << Theme::icon() << 21 << int(QFont::Normal) << false;
        QTest::newRow("row") << Theme::row() << 17 << int(QFont::Normal) << false;
        QTest::newRow("sectionTitle") << Theme::sectionTitle() << 17 << int(QFont::Normal) << false;
        QTest::newRow("caption") << Theme::caption() << 16 << int(QFont::Normal) << false;
        QTest::newRow("captionMono") << Theme::captionMono() << 16 << int(QFont::Normal) << true;
        QTest::newRow("badge") << Theme::badge() << 14 << int(QFont::Bold) << false;
        QTest::newRow("figure") << Theme::figure() << 36 << int(QFont::Light) << false;
        QTest::newRow("dropIcon") << Theme::dropIcon() << 64 << int(QFont::Light) << false;
        // The last two rows reach fonts through themeFonts(); they must show the same size and
        // weight as heading() and captionMono().
        QTest::newRow("themeFonts 19") << themeFonts().semibold19 << 19 << int(QFont::DemiBold) << false;
        QTest::newRow("themeFonts mono") << themeFonts().mono16 << 16 << int(QFont::Normal) << true;
    }
    void fontRoles()
    {
        QFETCH(QFont, font);
        QFETCH(int, pixels);
        QFETCH(int, weight);
        QFETCH(bool, mono);
        // pixelSize() gives -1 for a font sized in points, so this also requires that the role is
        // set in pixels.
        QCOMPARE(font.pixelSize(), pixels);
        QCOMPARE(int(font.weight()), weight);
        // QFontInfo names the face that was really matched, where the QFont would just repeat the
        // family asked for. The widths then prove the grid: if "0" advances 8 pixels, "i" and "W"
        // must advance 8 as well, and a kana 16.
        if (mono) {
            // The CJK monospaced face of the project's fonts, whatever else is
            // installed: Latin letters take one cell, kana and kanji two.
            QCOMPARE(QFontInfo(font).family(), u"Noto Sans Mono CJK JP"_qs);
            const QFontMetrics m(font);
            const int cell = m.horizontalAdvance(u'0');
            for (const QChar c : u"iW.1/@m"_qs)
                QCOMPARE(m.horizontalAdvance(c), cell);
            for (const QChar c : u"あ漢ア"_qs)
                QCOMPARE(m.horizontalAdvance(c), 2 * cell);
        }
    }

    // Each row gives a palette and the four text colours expected from it.
    void coloursFollowThePalette_data()
    {
        QTest::addColumn<QPalette>("palette");
        QTest::addColumn<QColor>("secondary");
        QTest::addColumn<QColor>("caution");
        QTest::addColumn<QColor>("failure");
        QTest::addColumn<QColor>("success");
        // Window and text are equally bright here, so neither light nor dark can be read from
        // them. The row fixes the outcome of that tie: the light colours.
        QPalette same;
        same.setColor(QPalette::Window, QColor(128, 128, 128));
        same.setColor(QPalette::WindowText, QColor(128, 128, 128));
        // As eight-bit channels the greys are 78 (0.305 × 255 = 77.8) and 191 (0.75 × 255 =
        // 191.3).
        const QColor lightGrey = QColor::fromRgbF(0.305, 0.305, 0.305);
        const QColor darkGrey = QColor::fromRgbF(0.75, 0.75, 0.75);
        QTest::newRow("light") << lightPalette() << lightGrey << QColor(0x7A, 0x3D, 0x00) << QColor(0xA1, 0, 0)
                               << QColor(0x00, 0x5B, 0x17);
        QTest::newRow("dark") << darkPalette() << darkGrey << QColor(0xFF, 0xAD, 0x5C)
                              << QColor(0xFF, 0xA8, 0xA8) << QColor(0x00, 0xDE, 0x37);
        QTest::newRow("neither: light values") << same << lightGrey << QColor(0x7A, 0x3D, 0x00)
                                               << QColor(0xA1, 0, 0) << QColor(0x00, 0x5B, 0x17);
    }
    void coloursFollowThePalette()
    {
        QFETCH(QPalette, palette);
        QFETCH(QColor, secondary);
        QFETCH(QColor, caution);
        QFETCH(QColor, failure);
        QFETCH(QColor, success);
        // QColor keeps 16 bits per channel, so two colours that look the same can still compare
        // unequal when one was built from fractions. rgba() compares the eight-bit values.
        QCOMPARE(Theme::secondaryText(palette).rgba(), secondary.rgba());
        QCOMPARE(Theme::caution(palette).rgba(), caution.rgba());
        QCOMPARE(Theme::failure(palette).rgba(), failure.rgba());
        QCOMPARE(Theme::success(palette).rgba(), success.rgba());
        // The names the main window's views use are the same colours.
        QCOMPARE(secondaryGrey(palette), Theme::secondaryText(palette));
        QCOMPARE(attentionBrown(palette), Theme::caution(palette));
        QCOMPARE(errorRed(palette), Theme::failure(palette));
        QCOMPARE(accentGreen(palette), Theme::success(palette));
    }

    // The label gets its colour through its own palette, and a role set there no longer follows
    // the application palette. After a switch the colour can change just by restyle running again,
    // so the checks prove that followAppearance() called it.
    void switchingTheApplicationPaletteRestylesAtOnce()
    {
        // Set explicitly, because cleanup() has not run yet if this is the first test executed.
        QApplication::setPalette(lightPalette());
        QLabel label(QStringLiteral("説明"));
        int restyles = 0;
        auto restyle = [&] {
            ++restyles;
            QPalette p = label.palette();
            p.setColor(QPalette::WindowText, Theme::secondaryText());
            label.setPalette(p);
        };
        restyle();
        Theme::followAppearance(&label, restyle);
        label.show();
        QCOMPARE(label.palette().color(QPalette::WindowText).rgba(), QColor::fromRgbF(0.305, 0.305, 0.305).rgba());

        QApplication::setPalette(darkPalette());
        // The direct call above counts as one, so two means at least one call came from
        // followAppearance(). No event loop runs between the switch and these checks; a restyle
        // put off to a later event would fail here.
        QVERIFY(restyles >= 2);
        // Called without a palette, isDark() and failure() have to answer for the application
        // palette that was just set.
        QVERIFY(Theme::isDark());
        QCOMPARE(label.palette().color(QPalette::WindowText).rgba(), QColor::fromRgbF(0.75, 0.75, 0.75).rgba());
        QCOMPARE(Theme::failure().rgba(), QColor(0xFF, 0xA8, 0xA8).rgba());

        QApplication::setPalette(lightPalette());
        QCOMPARE(label.palette().color(QPalette::WindowText).rgba(), QColor::fromRgbF(0.305, 0.305, 0.305).rgba());
    }

    // Walks the whole symbol table in one test, so most checks pass the name along to tell which
    // symbol failed.
    void everySymbolHasADrawableFallback()
    {
        for (const Icons::Entry& e : Icons::table()) {
            const QString name = QString::fromLatin1(e.symbol);
            const QIcon icon = Icons::bundled(name);
            QVERIFY2(!icon.isNull(), qPrintable(name));
            const QImage image = icon.pixmap(32, 32).toImage();
            QVERIFY2(!image.isNull(), qPrintable(name));
            // An icon can load and still be blank. One pixel with alpha above 200 counts as drawn,
            // which faint edge smoothing alone does not reach; both loops stop at the first such
            // pixel.
            bool drawn = false;
            for (int y = 0; y < image.height() && !drawn; ++y)
                for (int x = 0; x < image.width() && !drawn; ++x)
                    drawn = qAlpha(image.pixel(x, y)) > 200;
            QVERIFY2(drawn, qPrintable(name + QStringLiteral(" draws nothing")));
            QVERIFY(!Icons::symbol(name).isNull());
        }
        // A name that is not in the table must give a null icon, not a placeholder.
        QVERIFY(Icons::symbol(QStringLiteral("no.such.symbol")).isNull());
        QVERIFY(!Icons::applicationIcon().pixmap(128, 128).isNull());
    }

    void tintedSymbolsTakeTheColourAndKeepTheirCutOuts()
    {
        // The sample points belong to a 48 pixel image with its centre near (24, 24). (24, 6) lies
        // 18 pixels above the centre, inside the disc and clear of the check mark; (1, 1) is about
        // 32 pixels away, outside a disc of radius 24. Another size would need other points.
        const QColor red(200, 0, 0);
        const QImage image = Icons::tinted(QStringLiteral("checkmark.circle.fill"), 48, red).toImage();
        QCOMPARE(image.size(), QSize(48, 48));
        // The filled disc takes the colour …
        const QColor disc = image.pixelColor(24, 6);
        // The colour must match exactly, while the alpha limits here and at the check mark leave
        // room for smoothed edges.
        QCOMPARE(disc.red(), 200);
        QVERIFY(disc.alpha() > 240);
        // … and the check mark drawn in white inside it lets the background through.
        QVERIFY(image.pixelColor(20, 31).alpha() < 60);
        // Outside the disc nothing is drawn.
        QCOMPARE(image.pixelColor(1, 1).alpha(), 0);
    }
};

ORISCA_TEST_MAIN(ThemeTest)
#include "tst_theme.moc"
