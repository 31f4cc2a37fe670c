// The main window's layout where room is short: at its minimum size and in
// a window as low as a scale-2 screen leaves, nothing is cut (the choose
// button, the options, the buttons) and the start button stays in the
// window; the drop area gives way to a strip, the options and the rename row
// wrap, a row's actions go under its texts; the window never outgrows its
// screen. With ORISCA_SCREENSHOT_DIR set it also saves pictures at the
// minimum size and with 50 jobs during a run, light and dark (run it again
// with QT_SCALE_FACTOR=2 for the scale-2 pictures).

#include "common/dark_palette.h"
#include "common/test_env.h"

#include "app/drop_area.h"
#include "app/job_row.h"
#include "app/main_window.h"
#include "app/main_window_widgets.h"
#include "conversion/app_settings.h"
#include "conversion/conversion_view_model.h"
#include "widgets/flow_layout.h"
#include "widgets/or_segmented.h"
#include "widgets/theme.h"

#include <QCheckBox>
#include <QImage>
#include <QScopeGuard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>

#include <cmath>

namespace {

ConversionViewModel::Services services()
{
    ConversionViewModel::Services s = OriscaTest::runServices();
    s.archiveToolsPresent = [] { return true; }; // the destination row shows
    return s;
}

Job jobIn(JobState state, const QString& name)
{
    Job job;
    job.input = u"/tmp/"_qs + name;
    job.state = std::move(state);
    return job;
}

Job finished(const QString& name)
{
    JobStates::done done;
    done.pdf = u"/tmp/"_qs + name + u"_orisca.pdf"_qs;
    DocStats stats;
    stats.inputClass = u"image_only"_qs;
    stats.afterChars = 1840;
    stats.madeSearchableChars = 1840;
    done.stats = stats;
    Job job = jobIn(done, name + u".pdf"_qs);
    job.proposedName = u"請求書_株式会社サンプル商事_2025-05-31_12340円"_qs;
    job.読んだ予定 = 変換で読んだ予定{};
    return job;
}

// A scanned paper filed into the vault: seven lines of text in its row.
Job filedIntoTheVault()
{
    Job filed = finished(u"scan_0001"_qs);
    ObsidianArchive::Outcome outcome;
    outcome.noteName = u"請求書_株式会社さくら電機_2025-04-01.md"_qs;
    outcome.verdict = u"スキャン"_qs;
    outcome.why = u"1頁が画像・字は0"_qs;
    outcome.seconds = 0.4;
    outcome.summarized = false;
    filed.archive = outcome;
    filed.proposedName.reset();
    return filed;
}

QList<Job> everyKind()
{
    return {finished(u"請求書"_qs), jobIn(JobStates::running{}, u"契約書_スキャン.pdf"_qs),
            jobIn(JobStates::pending{}, u"見積書.pdf"_qs),
            jobIn(JobStates::skipped{u"文字あり"_qs}, u"電子版.pdf"_qs),
            jobIn(JobStates::failed{u"PDFを開けませんでした。"_qs}, u"壊れた.pdf"_qs)};
}

// The widget lies wholly inside `outer` (both on screen).
bool inside(const QWidget* widget, const QWidget* outer)
{
    const QRect r(widget->mapTo(outer->window(), QPoint(0, 0)), widget->size());
    const QRect o(outer->mapTo(outer->window(), QPoint(0, 0)), outer->size());
    return widget->isVisible() && o.contains(r);
}

// The WCAG contrast ratio of two colours (1 to 21).
double contrast(const QColor& a, const QColor& b)
{
    auto luminance = [](const QColor& c) {
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour of the drawing in `rect` of `picture` that stands out most
// from its background (its most frequent colour), and that background.
std::pair<QColor, QColor> inkAndBackground(const QImage& picture, const QRect& rect)
{
    QHash<QRgb, int> count;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            ++count[picture.pixel(x, y)];
    QRgb background = 0;
    int most = 0;
    for (auto it = count.begin(); it != count.end(); ++it)
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    QColor ink(background);
    double best = 1.0;
    for (auto it = count.begin(); it != count.end(); ++it)
        if (const double c = contrast(QColor(it.key()), QColor(background)); c > best) {
            best = c;
            ink = QColor(it.key());
        }
    return {ink, QColor(background)};
}

// How far the drawing of `rect` in `picture` stands out from its background.
double textContrast(const QImage& picture, const QRect& rect)
{
    const auto [ink, background] = inkAndBackground(picture, rect);
    return contrast(ink, background);
}

QColor farthestColour(const QImage& picture, const QRect& rect)
{
    return inkAndBackground(picture, rect).first;
}

void shoot(QWidget* window, const QString& name)
{
    const QString folder = qEnvironmentVariable("ORISCA_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    QTest::qWait(400); // animations settle
    const QString scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR")
                              ? u"-scale"_qs + qEnvironmentVariable("QT_SCALE_FACTOR")
                              : QString();
    window->grab().save(folder + u'/' + name + scale + u".png"_qs);
}

struct Window {
    ConversionViewModel model{services()};
    MainWindow window{model, AppSettings::shared()};
    Window()
    {
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    // Brings the window to `size` even below its minimum (a low screen).
    void squeeze(QSize size)
    {
        window.setMinimumSize(0, 0);
        window.resize(size);
        QTest::qWait(50);
    }
    JobRow* rowOf(const Job& job) const
    {
        window.jobList()->scrollToJob(job.id);
        return window.jobList()->row(job.id);
    }
};

} // namespace

class MainWindowLayoutTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void nothingIsCutAtTheLimits_data();
    void nothingIsCutAtTheLimits();
    void aLowWindowShowsTheDropAreaAsAStrip();
    void theWindowNeverOutgrowsItsScreen();
    void flowWrapsAndExpands();
    void narrowRowsPutTheirActionsUnderTheTexts();
    void aTallRowIsReachedWhollyByScrolling();
    void greyLinesAreDrawnGrey();
    void rowsFollowAPaletteSwitch();
    void disabledStartAndNameFieldReadInBothAppearances();
    void oneFinishedRowFitsAtTheDefaultSize();
    void screenshots();
};

void MainWindowLayoutTest::nothingIsCutAtTheLimits_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("withJobs");
    QTest::newRow("minimum, empty") << QSize(640, 560) << false;
    QTest::newRow("minimum, jobs") << QSize(640, 560) << true;
    // 1000 pixels high at scale 2, less a window frame.
    QTest::newRow("scale 2 screen, empty") << QSize(800, 470) << false;
    QTest::newRow("scale 2 screen, jobs") << QSize(800, 470) << true;
}

void MainWindowLayoutTest::nothingIsCutAtTheLimits()
{
    QFETCH(QSize, size);
    QFETCH(bool, withJobs);
    Window w;
    if (withJobs) {
        w.model.jobs = everyKind();
        w.model.isRunning = true; // the progress row takes its room too
        w.model.total = 5;
        w.model.completed = 1;
    }
    w.squeeze(size);
    QWidget* central = w.window.centralWidget();
    QTRY_VERIFY(inside(w.window.startButton(), central));
    if (withJobs)
        QVERIFY(inside(w.window.cancelOrClearButton(), central));
    QVERIFY(inside(w.window.historyButton(), central));
    QVERIFY(inside(w.window.dropArea()->chooseButton(), w.window.dropArea()));
    QVERIFY(inside(w.window.txtBox(), central));
    QVERIFY(inside(w.window.redactionBox(), central));
    QVERIFY(inside(w.window.saveModeLine(), central));
    QVERIFY(inside(w.window.paperPicker(), central));
    if (withJobs) {
        QVERIFY(inside(w.window.progressRow(), central));
        QVERIFY2(w.window.jobList()->height() >= 40, "the list has no room left for a row");
    }
}

void MainWindowLayoutTest::aLowWindowShowsTheDropAreaAsAStrip()
{
    Window w;
    w.model.jobs = everyKind();
    w.window.resize(760, 1000);
    QTRY_VERIFY(!w.window.dropArea()->isCompact());
    w.squeeze(QSize(800, 470));
    QTRY_VERIFY(w.window.dropArea()->isCompact());
    QVERIFY(w.window.dropArea()->height() <= w.window.dropArea()->compactHeight(w.window.dropArea()->width()));
    // The list gets the room the strip leaves: more than one row.
    QVERIFY(w.window.jobList()->height() > 80);
    w.window.resize(760, 1000);
    QTRY_VERIFY(!w.window.dropArea()->isCompact());
}

void MainWindowLayoutTest::theWindowNeverOutgrowsItsScreen()
{
    Window w;
    const QRect available = w.window.screen()->availableGeometry();
    w.window.hide();
    w.window.resize(available.width() + 300, available.height() + 300);
    w.window.show();
    QTRY_VERIFY(w.window.frameGeometry().height() <= available.height());
    QVERIFY(w.window.frameGeometry().width() <= available.width());
    QVERIFY(available.contains(w.window.frameGeometry()));
    QVERIFY(w.window.minimumHeight() <= available.height());
}

void MainWindowLayoutTest::flowWrapsAndExpands()
{
    QWidget box;
    auto* flow = new FlowLayout(&box, 12, 6);
    auto* a = new QLabel(u"テキスト(.txt)も書き出す"_qs);
    auto* b = new QLabel(u"墨消しモード"_qs);
    auto* field = new QLineEdit;
    field->setMinimumWidth(100);
    field->setMaximumWidth(300);
    field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    flow->addWidget(a);
    flow->addWidget(b);
    flow->addWidget(field);
    const int oneLine = a->sizeHint().width() + b->sizeHint().width() + field->sizeHint().width() + 24;
    QCOMPARE(flow->lineCount(oneLine), 1);
    QCOMPARE(flow->lineCount(oneLine - 1), 2);
    QCOMPARE(flow->lineCount(a->sizeHint().width()), 3);
    QVERIFY(flow->heightForWidth(a->sizeHint().width()) > flow->heightForWidth(oneLine));

    // The field takes what its line leaves, up to its maximum.
    box.resize(oneLine + 60, flow->heightForWidth(oneLine + 60));
    box.show();
    QTRY_COMPARE(field->width(), field->sizeHint().width() + 60);
    box.resize(2000, flow->heightForWidth(2000));
    QTRY_COMPARE(field->width(), 300);
    QCOMPARE(a->geometry().top(), field->geometry().top() - (a->height() - field->height()) / 2);
}

void MainWindowLayoutTest::narrowRowsPutTheirActionsUnderTheTexts()
{
    Window w;
    const Job job = finished(u"請求書"_qs);
    w.model.jobs = QList<Job>{job};
    w.window.resize(1100, 800);
    JobRow* row = nullptr;
    QTRY_VERIFY((row = w.rowOf(job)) && !row->actionsUnderTexts());
    w.window.resize(640, 560);
    QTRY_VERIFY((row = w.rowOf(job)) && row->actionsUnderTexts());
    // The name field keeps room for a name.
    QVERIFY(row->nameField()->width() >= QFontMetrics(row->nameField()->font()).horizontalAdvance(u'字') * 12);
    QVERIFY(inside(row->renameButton(), row));
}

void MainWindowLayoutTest::aTallRowIsReachedWhollyByScrolling()
{
    // A low window's list is shorter than a filed paper's row: scrolled to
    // its end, the row's last texts and its buttons are wholly in view.
    Window w;
    const Job job = filedIntoTheVault();
    w.model.jobs = QList<Job>{job};
    w.model.destination = Destination::archive;
    w.squeeze(QSize(640, 530));
    JobRow* row = nullptr;
    QTRY_VERIFY((row = w.rowOf(job)) && row->actionsUnderTexts());
    QScrollBar* bar = w.window.jobList()->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);
    bar->setValue(bar->maximum());
    QWidget* viewport = w.window.jobList()->viewport();
    for (QPushButton* button : row->findChildren<QPushButton*>())
        if (button->isVisible() && button->parentWidget() != row->findChild<QWidget*>(u"renameRow"_qs))
            QTRY_VERIFY2(inside(button, viewport), qPrintable(button->text()));
}

void MainWindowLayoutTest::greyLinesAreDrawnGrey()
{
    // Every grey status line of a filed paper, one line or wrapping, is
    // drawn in the secondary grey on the list's background, light and dark.
    const QPalette light = QApplication::palette();
    const auto restore = qScopeGuard([&] { QApplication::setPalette(light); });
    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? OriscaTest::darkPalette() : light);
        Window w;
        const Job job = filedIntoTheVault();
        w.model.jobs = QList<Job>{job};
        w.window.resize(1100, 900);
        JobRow* row = nullptr;
        QTRY_VERIFY((row = w.rowOf(job)));
        QTest::qWait(50);
        const QImage picture = w.window.grab().toImage();
        const qreal ratio = picture.devicePixelRatio();
        const QColor grey = Theme::secondaryText();
        int looked = 0;
        for (const JobStatusLine& line : jobStatusLines(job, w.model.destination.get())) {
            if (line.colour != JobStatusLine::Colour::grey)
                continue;
            QWidget* drawn = nullptr;
            for (QWidget* child : row->findChildren<QWidget*>())
                if (child->property("lineText").toString() == line.text)
                    drawn = child;
            QVERIFY(drawn);
            const QRect at(drawn->mapTo(&w.window, QPoint(0, 0)) * ratio, drawn->size() * ratio);
            const QColor ink = farthestColour(picture, at & picture.rect());
            QVERIFY2(std::abs(ink.red() - grey.red()) <= 40 && std::abs(ink.green() - grey.green()) <= 40,
                     qPrintable(u"%1: %2 instead of %3"_qs.arg(line.text, ink.name(), grey.name())));
            ++looked;
        }
        QVERIFY(looked >= 3);
    }
}

void MainWindowLayoutTest::rowsFollowAPaletteSwitch()
{
    // Rows made in one appearance are read in the other as soon as the
    // application palette has changed (a desktop that switches its theme)
    // and the event loop has taken one turn; so are the symbols of the
    // window's buttons.
    const QPalette light = QApplication::palette();
    const auto restore = qScopeGuard([&] { QApplication::setPalette(light); });
    for (const bool toDark : {true, false}) {
        QApplication::setPalette(toDark ? light : OriscaTest::darkPalette());
        Window w;
        w.model.jobs = everyKind();
        w.window.resize(1100, 900);
        QTRY_VERIFY(w.window.jobList()->row(w.model.jobs->first().id));
        QTest::qWait(50);
        QApplication::setPalette(toDark ? OriscaTest::darkPalette() : light);
        QCoreApplication::processEvents();
        for (const Job& job : w.model.jobs.get()) {
            JobRow* row = w.rowOf(job);
            QVERIFY(row);
            const QImage picture = w.window.grab().toImage();
            const qreal ratio = picture.devicePixelRatio();
            QStringList seen;
            for (QWidget* line : row->findChildren<QWidget*>()) {
                if (!line->isVisible() || (line->property("lineText").isNull() && line->objectName() != u"fileName"_qs))
                    continue;
                const QRect at(line->mapTo(&w.window, QPoint(0, 0)) * ratio, line->size() * ratio);
                const double ratioSeen = textContrast(picture, at & picture.rect());
                QVERIFY2(ratioSeen >= 3.0, qPrintable(u"%1 (%2): contrast %3"_qs.arg(
                                               line->property("lineText").toString(), job.input,
                                               QString::number(ratioSeen))));
                if (!line->property("lineText").isNull())
                    seen << line->property("lineText").toString();
            }
            seen.sort();
            QStringList expected = row->statusTexts();
            expected.sort();
            QCOMPARE(seen, expected);
        }
        // The symbols beside the history and dictionary titles.
        for (QPushButton* button : w.window.findChildren<QPushButton*>()) {
            if (button->property("symbol").isNull() || !button->isVisible())
                continue;
            const QImage symbol = button->icon().pixmap(QSize(20, 20), button->devicePixelRatioF()).toImage();
            QColor ink;
            for (int y = 0; y < symbol.height() && !ink.isValid(); ++y)
                for (int x = 0; x < symbol.width() && !ink.isValid(); ++x)
                    if (symbol.pixelColor(x, y).alpha() == 255)
                        ink = symbol.pixelColor(x, y);
            QVERIFY2(ink.isValid() && contrast(ink, button->palette().color(QPalette::Button)) >= 3.0,
                     qPrintable(button->text()));
        }
    }
}

void MainWindowLayoutTest::disabledStartAndNameFieldReadInBothAppearances()
{
    const QPalette light = QApplication::palette();
    const auto restore = qScopeGuard([&] { QApplication::setPalette(light); });
    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? OriscaTest::darkPalette() : light);
        Window w;
        const Job job = finished(u"請求書"_qs);
        w.model.jobs = QList<Job>{job};
        w.window.resize(1100, 800);
        JobRow* row = nullptr;
        QTRY_VERIFY((row = w.rowOf(job)) && row->nameField()->isVisible());
        QTest::qWait(50);
        const QImage picture = w.window.grab().toImage();
        const qreal ratio = picture.devicePixelRatio();
        auto rectOf = [&](const QWidget* widget, int grow) {
            return QRect(widget->mapTo(&w.window, QPoint(-grow, -grow)) * ratio,
                         (widget->size() + QSize(2 * grow, 2 * grow)) * ratio);
        };
        // The disabled start button's text on its grey fill: readable, yet
        // standing out less than the enabled button's text on the accent,
        // so that "変換しました" does not look like a button to press.
        QPushButton* start = w.window.startButton();
        QVERIFY(!start->isEnabled());
        const double disabledSeen = textContrast(picture, rectOf(start, 0).adjusted(6, 6, -6, -6));
        // The name field's edge against the rename box: the farthest pixel
        // of the band just around and on the field's border.
        const QColor box = row->nameField()->parentWidget()->palette().color(QPalette::Base);
        const QRect band = rectOf(row->nameField(), 2);
        double edge = 1.0;
        for (int y = band.top(); y <= band.bottom(); ++y)
            for (int x = band.left(); x <= band.right(); ++x) {
                const bool border = y < band.top() + 3 * ratio || y > band.bottom() - 3 * ratio
                                 || x < band.left() + 3 * ratio || x > band.right() - 3 * ratio;
                if (border && picture.rect().contains(x, y))
                    edge = std::max(edge, contrast(picture.pixelColor(x, y), box));
            }
        QVERIFY2(edge >= 2.0, qPrintable(QString::number(edge)));

        w.model.jobs = QList<Job>{job, jobIn(JobStates::pending{}, u"次.pdf"_qs)};
        QTRY_VERIFY(start->isEnabled());
        QTest::qWait(50);
        const double enabledSeen = textContrast(w.window.grab().toImage(), rectOf(start, 0).adjusted(6, 6, -6, -6));
        QVERIFY2(disabledSeen >= 2.0 && disabledSeen < enabledSeen,
                 qPrintable(u"disabled %1, enabled %2"_qs.arg(disabledSeen).arg(enabledSeen)));
    }
}

// At the window's first size one finished row is seen whole, and its lines
// are cut only where they do not fit, with the whole text as tooltip then.
void MainWindowLayoutTest::oneFinishedRowFitsAtTheDefaultSize()
{
    Window w;
    QCOMPARE(w.window.size(), QSize(760, 680));
    const Job job = finished(u"請求書"_qs);
    w.model.jobs = QList<Job>{job};
    JobRow* row = nullptr;
    QTRY_VERIFY((row = w.rowOf(job)) && row->isVisible());
    QWidget* viewport = w.window.jobList()->viewport();
    auto seenWhole = [&] { return viewport->rect().contains(QRect(row->mapTo(viewport, QPoint(0, 0)), row->size())); };
    QTRY_VERIFY2(seenWhole(), qPrintable(u"row %1 high, list %2"_qs.arg(row->height()).arg(viewport->height())));
    QTest::qWait(100);
    QVERIFY(seenWhole());
    shoot(&w.window, u"20-one-finished-row"_qs);

    auto check = [&](int width) {
        w.window.resize(width, 680);
        QTest::qWait(50);
        for (QWidget* line : row->findChildren<QWidget*>()) {
            const QString text = line->property("lineText").toString();
            if (text.isEmpty() || !line->isVisible() || line->inherits("QLabel"))
                continue;
            const bool fits = QFontMetrics(line->font()).horizontalAdvance(text) <= line->width();
            QVERIFY2(fits == !line->toolTip().startsWith(text),
                     qPrintable(u"%1 at %2 of %3 pixels: tooltip %4"_qs.arg(text).arg(line->width()).arg(
                         QFontMetrics(line->font()).horizontalAdvance(text)).arg(line->toolTip())));
        }
    };
    check(760);
    check(1100);
    check(640);

    // A status line narrower than the row is never cut to keep the actions
    // beside it: they go under the texts instead (at every width, so that the
    // few pixels where the texts just miss are met whatever the font).
    for (int width = 640; width <= 1100; width += 2) {
        w.window.resize(width, 680);
        QTest::qWait(0);
        for (QWidget* line : row->findChildren<QWidget*>()) {
            const QString text = line->property("lineText").toString();
            if (text.isEmpty() || !line->isVisible() || line->inherits("QLabel"))
                continue;
            const int needs = QFontMetrics(line->font()).horizontalAdvance(text);
            if (needs <= row->width() - 100)
                QVERIFY2(needs <= line->width(), qPrintable(u"%1 cut at %2 of %3 pixels in a row %4 wide"_qs.arg(text)
                                                                .arg(line->width()).arg(needs).arg(row->width())));
        }
    }
}

void MainWindowLayoutTest::screenshots()
{
    if (qEnvironmentVariable("ORISCA_SCREENSHOT_DIR").isEmpty())
        QSKIP("pictures only with ORISCA_SCREENSHOT_DIR");
    const QPalette light = QApplication::palette();
    for (const bool dark : {false, true}) {
        QApplication::setPalette(dark ? OriscaTest::darkPalette() : light);
        const QString look = dark ? u"dark"_qs : u"light"_qs;
        {
            Window w;
            w.model.jobs = everyKind();
            w.window.resize(w.window.minimumSize());
            shoot(&w.window, u"10-minimum-"_qs + look);
        }
        {
            // A paper filed into the vault (the tallest finished row), at
            // the minimum size and as low as the content is under a menu bar
            // in the window, scrolled to its end.
            Window w;
            w.model.jobs = QList<Job>{filedIntoTheVault()};
            w.model.destination = Destination::archive;
            w.window.resize(w.window.minimumSize());
            shoot(&w.window, u"12-filed-row-minimum-"_qs + look);
            w.squeeze(QSize(640, 530));
            w.window.jobList()->verticalScrollBar()->setValue(w.window.jobList()->verticalScrollBar()->maximum());
            shoot(&w.window, u"12b-filed-row-low-scrolled-"_qs + look);
        }
        {
            // 50 jobs, the 21st running.
            Window w;
            QList<Job> jobs;
            for (int i = 1; i <= 50; ++i) {
                const QString name = u"請求書_%1"_qs.arg(i, 2, 10, QLatin1Char('0'));
                jobs << (i <= 20 ? finished(name) : jobIn(JobStates::pending{}, name + u".pdf"_qs));
            }
            w.model.jobs = jobs;
            w.model.isRunning = true;
            w.model.total = 50;
            w.model.completed = 20;
            w.model.phaseLabel = u"21/50 請求書_21.pdf"_qs;
            w.model.fraction = 0.43;
            w.model.etaText = u"残り 約3分"_qs;
            w.model.changeJobAt(20, [](Job& job) { job.state = JobStates::running{}; });
            shoot(&w.window, u"11-fifty-jobs-mid-run-"_qs + look);
        }
    }
    QApplication::setPalette(light);
}

ORISCA_TEST_MAIN(MainWindowLayoutTest)
#include "tst_main_window_layout.moc"
