// The drop area (drops reach the callback in order, hover look, the layout
// chosen for a width, the large and small looks), the file chooser, and the
// main window helpers (growing without shrinking, scrolling to the top,
// first line of a message).

#include "common/test_env.h"

#include "app/drop_area.h"
#include "watch/outside_entry.h"
#include "widgets/theme.h"
#include "widgets/window_helpers.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace {

// The caller owns the result. Drag and drop events only point to their data, so it has to outlive
// each event it is sent with.
QMimeData* urlData(const QList<QUrl>& urls)
{
    auto* data = new QMimeData;
    data->setUrls(urls);
    return data;
}

// sendEvent delivers the event before it returns, so the hover look can be checked right after
// this call. No real drag of the window system is involved.
void sendDragEnter(QWidget* target, QMimeData* data)
{
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
}

// Returns whether the target accepted the drop. The tests send a drag enter with the same data
// first, as a real drag would.
bool sendDrop(QWidget* target, QMimeData* data)
{
    QDropEvent drop(QPointF(30, 30), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

// Every line of the label's text fits its width (nothing is cut).
bool captionFits(const QLabel* label)
{
    // Each line is measured by itself, because the label shows them one under the other. A line
    // exactly as wide as the label still fits.
    const QFontMetrics fm(label->font());
    for (const QString& line : label->text().split(QLatin1Char('\n')))
        if (fm.horizontalAdvance(line) > label->width())
            return false;
    return true;
}

} // namespace

// Each test builds its own widgets. What they share is the application, so a change to its palette
// reaches the tests that run later.
class DropAreaTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void droppedFilesAndFoldersReachTheCallbackInOrder()
    {
        QTemporaryDir dir;
        QDir(dir.path()).mkdir(QStringLiteral("束"));
        // The order is deliberately not alphabetical, and a folder, an upper-case ending and a
        // photo are mixed in, so sorting or filtering would show up in the comparison. Only the
        // folder exists on disk.
        const QList<QUrl> urls{QUrl::fromLocalFile(dir.filePath("b.pdf")), QUrl::fromLocalFile(dir.filePath("束")),
                               QUrl::fromLocalFile(dir.filePath("a.PDF")),
                               QUrl::fromLocalFile(dir.filePath("写真.jpg"))};
        DropArea area;
        QList<QList<QUrl>> calls;
        // Each call is kept as a list of its own, so a drop split into several calls would be
        // noticed.
        area.setOnDrop([&](QList<QUrl> got) { calls.append(got); });
        area.resize(700, 300);
        area.show();

        std::unique_ptr<QMimeData> data(urlData(urls));
        sendDragEnter(&area, data.get());
        QVERIFY(sendDrop(&area, data.get()));
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.first(), urls); // all of them, in the order received, photos included
        // A drop ends the hover look by itself; no drag leave follows it.
        QVERIFY(!area.isTargeted());

        // During a run only the button is disabled; a drop is still taken.
        area.setRunning(true);
        QVERIFY(!area.chooseButton()->isEnabled());
        std::unique_ptr<QMimeData> more(urlData({QUrl::fromLocalFile(dir.filePath("c.pdf"))}));
        sendDragEnter(&area, more.get());
        QVERIFY(sendDrop(&area, more.get()));
        QCOMPARE(calls.size(), 2);
        QCOMPARE(calls.last(), QList<QUrl>{QUrl::fromLocalFile(dir.filePath("c.pdf"))});
    }

    void oneCallbackTakesDrops()
    {
        DropArea area;
        QList<QUrl> got;
        // The URLs are added to what is there, so a drop handed over twice would give four entries
        // instead of two.
        area.handFilesTo([&](QList<QUrl> urls) { got += urls; });
        area.show();
        std::unique_ptr<QMimeData> data(urlData({QUrl::fromLocalFile("/tmp/x.pdf"), QUrl::fromLocalFile("/tmp/y")}));
        sendDragEnter(&area, data.get());
        QVERIFY(sendDrop(&area, data.get()));
        QCOMPARE(got, (QList<QUrl>{QUrl::fromLocalFile("/tmp/x.pdf"), QUrl::fromLocalFile("/tmp/y")}));
    }

    void hoverLooksAndLeaving()
    {
        DropArea area;
        area.resize(700, 300);
        area.show();
        QCOMPARE(area.mainLine()->text(), QStringLiteral("PDFをここにドラッグ&ドロップ"));

        std::unique_ptr<QMimeData> text(new QMimeData);
        // Plain text carries no URL list, so the area must not light up for it.
        text->setText(QStringLiteral("ただの文字"));
        sendDragEnter(&area, text.get());
        QVERIFY(!area.isTargeted()); // nothing that reads as URLs

        std::unique_ptr<QMimeData> data(urlData({QUrl::fromLocalFile("/tmp/a.pdf")}));
        sendDragEnter(&area, data.get());
        QVERIFY(area.isTargeted());
        QCOMPARE(area.mainLine()->text(), QStringLiteral("ここにドロップして追加"));

        // Leaving without a drop has to bring back the resting text as well as the flag.
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(&area, &leave);
        QVERIFY(!area.isTargeted());
        QCOMPARE(area.mainLine()->text(), QStringLiteral("PDFをここにドラッグ&ドロップ"));
    }

    void buttonCallsChoose()
    {
        DropArea area;
        int chosen = 0;
        area.setOnChoose([&] { ++chosen; });
        area.resize(700, 300);
        area.show();
        QCOMPARE(area.chooseButton()->text(), QStringLiteral("ファイルを選択…"));
        area.chooseButton()->click();
        QCOMPARE(chosen, 1);
        area.setRunning(true);
        // click() does nothing on a disabled button, so the count stays at 1 during a run.
        area.chooseButton()->click();
        QCOMPARE(chosen, 1);
    }

    void layoutVariantFollowsTheWidth_data()
    {
        QTest::addColumn<bool>("empty");
        QTest::addColumn<QList<int>>("order"); // variants met while narrowing, in order
        // While the list is empty all four layouts get their turn. With rows the third is never
        // met, since the second already fits wherever the third would.
        QTest::newRow("empty list") << true << QList<int>{1, 2, 3, 4};
        // With rows every icon is 76: the second and third layouts are the same size.
        QTest::newRow("with rows") << false << QList<int>{1, 2, 4};
    }
    void layoutVariantFollowsTheWidth()
    {
        QFETCH(bool, empty);
        QFETCH(QList<int>, order);
        DropArea area;
        area.setEmpty(empty);
        QList<int> met;
        // Narrows from 1400 to 150 in steps of two and notes a layout only when it differs from
        // the last one. A layout that came back at a smaller width would appear a second time and
        // fail the comparison.
        for (int width = 1400; width >= 150; width -= 2) {
            const int v = area.variantForWidth(width);
            if (met.isEmpty() || met.last() != v)
                met.append(v);
        }
        QCOMPARE(met, order);

        // The shown layout at a few widths: the chosen caption is never cut.
        area.show();
        for (int width : {1200, 760, 640, 560, 480}) {
            // The height comes from the area itself, so the geometry checks below run at the size
            // it asks for at this width.
            area.resize(width, area.heightForWidth(width));
            QCOMPARE(area.currentVariant(), area.variantForWidth(width));
            // The fourth layout is what remains when nothing wider fits, so its caption is exempt
            // from this check.
            if (area.currentVariant() < 4)
                QVERIFY2(captionFits(area.captionLabel()), qPrintable(QString::number(width)));
            // The second and third layouts break the caption into two lines; the first and the
            // fourth keep it on one.
            const bool twoLines = area.currentVariant() == 2 || area.currentVariant() == 3;
            QCOMPARE(area.captionLabel()->text(), twoLines ? DropArea::twoLineCaption : DropArea::oneLineCaption);
            QVERIFY(area.mainLine()->geometry().bottom() < area.chooseButton()->geometry().top());
            QVERIFY(area.chooseButton()->geometry().bottom() <= area.height());
        }
        // Widths outside the sweep stay with the outermost layouts: 3000 gives the first and 100
        // the fourth.
        QCOMPARE(area.variantForWidth(3000), 1);
        QCOMPARE(area.variantForWidth(100), 4);
    }

    void largeWhileEmptySmallWithRows()
    {
        DropArea area;
        area.show();
        const int width = 1200; // the widest layout fits
        area.resize(width, area.heightForWidth(width));
        QCOMPARE(area.currentVariant(), 1);
        QCOMPARE(area.padding(), 24);
        QCOMPARE(area.iconSide(), 128);
        // At least 200 for the content plus the padding of 24 above and below, so 248 in all.
        QVERIFY(area.heightForWidth(width) >= 200 + 2 * 24);
        // Kept to check that the area comes back to exactly this height once the list is empty
        // again.
        const int emptyHeight = area.heightForWidth(width);

        area.setEmpty(false); // animated over 0.2 s
        // Padding and icon side change step by step during the animation, so both are waited for
        // before a height is read. With rows the least height is 120 + 2 * 16 = 152.
        QTRY_COMPARE(area.padding(), 16);
        QTRY_COMPARE(area.iconSide(), 76);
        QVERIFY(area.heightForWidth(width) >= 120 + 2 * 16);
        QVERIFY(area.heightForWidth(width) < emptyHeight);

        area.setEmpty(true);
        QTRY_COMPARE(area.iconSide(), 128);
        QCOMPARE(area.heightForWidth(width), emptyHeight);
    }

    void captionFollowsTheAppearance()
    {
        // Both palettes are spelled out, so the expected colours do not depend on the theme of the
        // desktop.
        QPalette light;
        light.setColor(QPalette::Window, Qt::white);
        light.setColor(QPalette::WindowText, Qt::black);
        QPalette dark;
        dark.setColor(QPalette::Window, QColor(30, 30, 30));
        dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
        QApplication::setPalette(light);
        QWidget window;
        auto* area = new DropArea(&window);
        (new QVBoxLayout(&window))->addWidget(area);
        window.show();
        QCOMPARE(area->captionLabel()->palette().color(QPalette::WindowText), Theme::secondaryText(light));
        QApplication::setPalette(dark);
        QCoreApplication::processEvents();
        // The new palette reaches the label through change events, so the colour is polled. A
        // colour worked out just once, when the area was made, would stay at the light value.
        QTRY_COMPARE(area->captionLabel()->palette().color(QPalette::WindowText), Theme::secondaryText(dark));
        // The palette is global, so the application is left light for the tests that follow.
        QApplication::setPalette(light);
    }

    void chooserTakesFoldersAndPdfsTogether()
    {
        QTemporaryDir dir;
        QDir(dir.path()).mkdir(QStringLiteral("束"));
        // The file is really written because the dialog accepts only names that exist.
        QFile pdf(dir.filePath(QStringLiteral("一.pdf")));
        QVERIFY(pdf.open(QIODevice::WriteOnly));
        pdf.write("%PDF-1.4\n");
        pdf.close();

        FileChooserDialog dialog;
        // In this mode a plain QFileDialog opens a folder it is given instead of accepting it.
        // Getting the folder back among the chosen URLs is therefore the point of this test.
        QCOMPARE(dialog.fileMode(), QFileDialog::ExistingFiles);
        QCOMPARE(dialog.labelText(QFileDialog::Accept), QStringLiteral("追加"));
        QVERIFY(dialog.nameFilters().first().contains(QStringLiteral("*.pdf")));
        dialog.setDirectory(dir.path());
        dialog.show();
        QTRY_VERIFY(dialog.isVisible());
        // Several names, each in quotes, are how the dialog's name field holds a multiple
        // selection.
        dialog.selectFile(QStringLiteral("\"束\" \"一.pdf\""));
        dialog.accept();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        const QList<QUrl> chosen = dialog.chosenUrls();
        // The order of the chosen URLs is left open: the count and the two lookups together allow
        // exactly these two.
        QCOMPARE(chosen.size(), 2);
        QVERIFY(chosen.contains(QUrl::fromLocalFile(dir.filePath(QStringLiteral("束")))));
        QVERIFY(chosen.contains(QUrl::fromLocalFile(dir.filePath(QStringLiteral("一.pdf")))));

        // A rejected dialog must give an empty list, so a caller can pass the result on without
        // asking how the dialog ended.
        FileChooserDialog cancelled;
        cancelled.show();
        cancelled.reject();
        QVERIFY(cancelled.chosenUrls().isEmpty());
    }

    // --- main window helpers ---

    void growingNeverShrinksAndStaysOnScreen()
    {
        QWidget window;
        // The helpers find the main window by this object name, so a test window without it would
        // be left alone.
        window.setObjectName(QStringLiteral("main"));
        const QRect visible = window.screen()->availableGeometry();
        window.setGeometry(visible.left() + 10, visible.top() + 10, 400, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(findMainWindow(), &window);

        growMainWindow(250); // shorter than now: left alone
        QCOMPARE(window.geometry().height(), 300);
        growMainWindow(300);
        QCOMPARE(window.geometry().height(), 300);

        growMainWindow(380); // top edge stays, bottom moves down
        QCOMPARE(window.geometry().top(), visible.top() + 10);
        QCOMPARE(window.geometry().height(), 380);

        // Near the bottom: the window moves up to stay inside.
        window.setGeometry(visible.left() + 10, visible.bottom() - 300, 400, 280);
        // With its top 300 above the bottom of the screen, a height of 360 would end 59 pixels too
        // low (-300 + 360 - 1), so the window has to move up as it grows.
        growMainWindow(360);
        QCOMPARE(window.geometry().height(), 360);
        QVERIFY(window.frameGeometry().bottom() <= visible.bottom());

        // Taller than the screen: it fills the available height and no more.
        growMainWindow(visible.height() + 500);
        // The frame is compared here, not the client area, so a title bar has to stay on the
        // screen too.
        QVERIFY(window.frameGeometry().top() >= visible.top());
        QVERIFY(window.frameGeometry().bottom() <= visible.bottom());
        QVERIFY(window.geometry().height() >= 360);
    }

    void growingCountsTheContentUnderTheMenuBar()
    {
        // A menu bar inside the window is no room for the content: the
        // height asked for is that of the content under it.
        QMainWindow window;
        window.setObjectName(QStringLiteral("main"));
        // On a platform with a global menu bar the bar would leave the window and take no height,
        // and there would be nothing to test.
        window.menuBar()->setNativeMenuBar(false);
        window.menuBar()->addMenu(QStringLiteral("ファイル"));
        window.setCentralWidget(new QWidget);
        const QRect visible = window.screen()->availableGeometry();
        window.setGeometry(visible.left() + 10, visible.top() + 10, 400, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const int menu = window.menuBar()->height();
        QVERIFY(menu > 0);

        growMainWindow(300 - menu); // the content is that tall already
        QCOMPARE(window.geometry().height(), 300);
        // The bar's height is added to what is asked for. With a bar of 25, for example, asking
        // for 275 changes nothing, while asking for 300 gives a window of 325.
        growMainWindow(300);
        QCOMPARE(window.geometry().height(), 300 + menu);
        // The layout may hand the new height to the central widget a little later, so this is
        // polled.
        QTRY_COMPARE(window.centralWidget()->height(), 300);
        QCOMPARE(window.geometry().top(), visible.top() + 10);

        // Without a menu bar in the window the whole client area is content.
        window.menuBar()->hide();
        // A hidden bar no longer counts, so 340 is now the height of the whole window. It has to
        // be more than the present 300 + menu, because growing never shrinks.
        growMainWindow(340);
        QCOMPARE(window.geometry().height(), 340);
    }

    void outsideEntryBringsTheMainWindowForward()
    {
        QWidget window;
        window.setObjectName(QStringLiteral("main"));
        window.resize(300, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.showMinimized();
        // The window system may carry out minimising and restoring with a delay, so both states
        // are waited for.
        QTRY_VERIFY(window.isMinimized());
        外からの入口::窓を前に出す();
        QTRY_VERIFY(!window.isMinimized());
        QVERIFY(window.isVisible());
    }

    void growingFindsNoWindowWithoutTheName()
    {
        QWidget other;
        // This is the only window with a size to lose, and its name is not the one looked for, so
        // the request for 500 must leave it at 200.
        other.setObjectName(QStringLiteral("settings"));
        other.resize(300, 200);
        other.show();
        growMainWindow(500);
        QCOMPARE(other.height(), 200);
    }

    void scrollsTheJobListToItsTop()
    {
        QScrollArea area;
        auto* inner = new QWidget;
        auto* layout = new QVBoxLayout(inner);
        auto* top = new QWidget;
        // Marks the top of the rows. In a scroll area the helper goes to this widget and not
        // simply to zero.
        top->setObjectName(kJobListTop);
        top->setFixedHeight(1);
        layout->addWidget(top);
        for (int i = 0; i < 60; ++i)
            layout->addWidget(new QLabel(QStringLiteral("行 %1").arg(i)));
        area.setWidget(inner);
        area.resize(300, 200);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
        // Makes sure the area really was scrolled down; otherwise the check after the helper would
        // prove nothing.
        QVERIFY(area.verticalScrollBar()->value() > 0);
        scrollJobListToTop(&area);
        // The layout's margin lies above the marker, so the expected position is the marker's
        // place in the content.
        QCOMPARE(area.verticalScrollBar()->value(), top->mapTo(inner, QPoint(0, 0)).y());

        // A list widget holds no marker, and there the helper has to go to the very start.
        QListWidget list;
        for (int i = 0; i < 60; ++i)
            list.addItem(QStringLiteral("行 %1").arg(i));
        list.resize(200, 100);
        list.show();
        list.scrollToBottom();
        scrollJobListToTop(&list);
        QCOMPARE(list.verticalScrollBar()->value(), 0);
    }

    // The text is cut at the first line feed that does not follow a carriage return. In
    // "一\r\n二\n三" the pair is passed over and the cut comes before 三, which leaves "一\r\n二".
    void firstLineOfAMessage_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("first");
        QTest::newRow("three lines") << "一行目\n二行目\n三行目" << "一行目";
        QTest::newRow("one line") << "それだけ" << "それだけ";
        QTest::newRow("starts with a line feed") << "\n後ろ" << "";
        QTest::newRow("CR LF is not a line feed") << "一\r\n二" << "一\r\n二";
        QTest::newRow("lone line feed after CR LF") << "一\r\n二\n三" << "一\r\n二";
        QTest::newRow("empty") << "" << "";
    }
    void firstLineOfAMessage()
    {
        QFETCH(QString, message);
        QFETCH(QString, first);
        QCOMPARE(firstLine(message), first);
    }
};

ORISCA_TEST_MAIN(DropAreaTest)
#include "tst_drop_area.moc"
