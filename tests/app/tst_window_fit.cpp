// Every window and sheet opens inside the screen's available area with its
// buttons in view, on a large screen and on a small one at twice the scale.
//
// The screen is forced before the application starts: ORISCA_TEST_SCREEN is
// "<width>x<height>@<scale>" in device pixels (1600x1000@1 when unset; CTest
// also runs 1600x1000@2 and 1920x1080@2, which are 800 × 500 and 960 × 540
// logical), given to the offscreen platform with window frames, and the
// scale through QT_SCALE_FACTOR.

#include "common/test_env.h"

#include "app/about_panel.h"
#include "app/application.h"
#include "app/feedback_window.h"
#include "app/help_window.h"
#include "app/main_window.h"
#include "app/preview_sheet.h"
#include "app/settings_window.h"
#include "archive/views/git_check_sheet.h"
#include "calendar/drafts.h"
#include "calendar/views/confirmation_sheet.h"
#include "conversion/conversion_view_model.h"
#include "engine_bridge/views/history_view.h"
#include "redaction/redaction_session.h"
#include "redaction/views/redaction_window.h"
#include "review/views/dictionary_editor_view.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPdfWriter>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>

#include <QCoroTask>

namespace {

// The painter is destroyed before the writer, which ends the page and completes the file, so the
// PDF is whole when the caller gets the path. A second call with the same name overwrites the
// file.
QString writePDF(const QString& name)
{
    const QString path = OriscaTest::home() + u'/' + name;
    QPdfWriter writer(path);
    QPainter painter(&writer);
    painter.drawText(QPointF(100, 100), QStringLiteral("見本"));
    return path;
}

// A finished job whose input and output both exist on disk, with an empty list of recognised
// pages.
Job doneJob(const QString& name)
{
    Job job;
    job.input = writePDF(name + u".pdf"_qs);
    JobStates::done done;
    done.pdf = writePDF(name + u"_orisca.pdf"_qs);
    done.ocr = std::make_shared<const OCRResult>(QList<OCRPage>{});
    DocStats stats;
    stats.inputClass = u"image_only"_qs;
    stats.afterChars = stats.madeSearchableChars = 1234;
    done.stats = stats;
    job.state = done;
    job.proposedName = name + u"_改名"_qs;
    return job;
}

予定の確認 calendarRequest()
{
    予定の確認 c;
    c.紙の名前 = u"請求書_水道局_2025年4月分.pdf"_qs;
    for (const QString& subject : {u"さくら歯科 予約"_qs, u"説明会"_qs, u"水道料金 支払期限"_qs})
        c.下書き << *予定の下書きを作る(見つけた予定{u"予約"_qs, subject, u"2025-04-10T10:00"_qs, std::nullopt, std::nullopt},
                                    QString(), QTimeZone::systemTimeZone());
    return c;
}

// A review session over one page of 400 × 300 pixels with one candidate.
std::shared_ptr<RedactionSession> redactionSession()
{
    const QString temp = OriscaTest::home() + u"/orisca-redact"_qs;
    // QImage::save does not create folders, so the path must exist first.
    QDir().mkpath(temp + u"/_work/請求書/img"_qs);
    QImage picture(400, 300, QImage::Format_RGB32);
    picture.fill(Qt::white);
    picture.save(temp + u"/_work/請求書/img/page1.png"_qs);
    const QJsonObject candidate{{"id", "c1"}, {"kind", "phone"}, {"text", "03-1234-5678"}, {"bbox", QJsonArray{40, 90, 200, 30}}};
    // The size repeats that of the picture above; change the two together.
    const QJsonObject page{{"page", 1}, {"img_width", 400}, {"img_height", 300}, {"candidates", QJsonArray{candidate}}};
    const QJsonObject file{{"version", 1}, {"dpi", 300}, {"src_sha256", "feed"}, {"pages", QJsonArray{page}}};
    OriscaTest::writeFile(temp + u"/candidates.json"_qs, QJsonDocument(file).toJson());
    return RedactionSession::load(OriscaTest::home() + u"/請求書.pdf"_qs, temp, temp + u"/candidates.json"_qs);
}

// Returns the top-level window that holds the first visible W below parent, or nullptr if none is
// on show. It does not wait, so a case that sets a model property and calls this next relies on
// the sheet opening during the assignment.
template <typename W>
QWidget* shownChild(QWidget* parent)
{
    for (W* found : parent->findChildren<W*>())
        if (found->isVisible())
            return found->window();
    return nullptr;
}

// The application as it starts.
struct Shell {
    // Must stay the first member, since the two references below are taken from it.
    OriscaShell shell;
    ConversionViewModel& m = shell.model();
    MainWindow& w = shell.window();
    Shell() { w.show(); }
    ~Shell()
    {
        RedactionWindow::shared().show(nullptr, {}, {}, {});
        // Windows such as the feedback and about ones are opened without the shell and could stay
        // on show into the next row. The main window is left out because it goes with the shell,
        // which is still alive while this body runs.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top != &w && top->isVisible())
                top->close();
    }
};

// One row of the test. `open` gets a fresh Shell and may return nullptr, which the test reports as
// a window that did not open; `more` may be empty.
struct Case {
    QString name;
    std::function<QWidget*(Shell&)> open; // opens the window and returns it once it is on show
    std::function<void(QWidget*)> more = {}; // what else must hold for this window
};

// The part of `w` that its ancestors up to `window` leave in view.
QRect visiblePart(QWidget* w, QWidget* window);

// Takes the place of the mail opener and reports failure at once, so no real mail program is
// started by the test.
QCoro::Task<bool> mailFails(const FeedbackReport::Environment&)
{
    co_return false;
}

const QList<Case>& cases()
{
    // Built once. The data function and the test both refer to a row by its index, so the order
    // must not change during a run.
    static const QList<Case> table{
        {u"main window"_qs, [](Shell& s) -> QWidget* { return &s.w; }},
        {u"main window with finished rows"_qs,
         [](Shell& s) -> QWidget* {
             s.m.jobs = QList<Job>{doneJob(u"一"_qs), doneJob(u"二"_qs), doneJob(u"三"_qs)};
             return &s.w;
         }},
        {u"settings"_qs,
         [](Shell& s) -> QWidget* {
             s.shell.settingsWindow().present();
             return &s.shell.settingsWindow();
         }},
        {u"effect history"_qs,
         [](Shell& s) {
             s.m.showHistory = true;
             return shownChild<HistoryView>(&s.w);
         }},
        {u"dictionary"_qs,
         [](Shell& s) {
             s.m.showDictionary = true;
             return shownChild<DictionaryEditorView>(&s.w);
         }},
        {u"help"_qs,
         [](Shell& s) {
             s.m.showUsage = true;
             return shownChild<UsageView>(&s.w);
         }},
        {u"preview"_qs,
         [](Shell& s) {
             PreviewItem item;
             item.pdf = writePDF(u"見る_orisca.pdf"_qs);
             item.名前 = u"見る_orisca.pdf"_qs;
             s.m.previewItem = item;
             return shownChild<PreviewSheet>(&s.w);
         }},
        {u"calendar confirmation"_qs,
         [](Shell& s) {
             s.m.予定の確認中 = calendarRequest();
             return shownChild<CalendarConfirmationSheet>(&s.w);
         }},
        {u"Git check"_qs,
         [](Shell& s) {
             s.m.git確かめ = Git確かめの依頼{
                 {OriscaTest::home() + u"/保管庫"_qs,
                  {u"github.com/someone/vault"_qs, u"github.com/someone/notes"_qs}},
                 Git確かめの依頼::控えるだけ{}};
             return shownChild<GitCheckSheet>(&s.w);
         },
         [](QWidget* window) {
             // Where the screen has the room, its GitHub buttons are seen whole without scrolling.
             if (window->screen()->availableGeometry().height() < 900)
                 return;
             // Reached at 1600x1000@1 but not at twice the scale, where the screens are only 500
             // and 540 logical pixels high. The cast relies on the sheet being itself the
             // top-level window that shownChild returned.
             for (QPushButton* b : static_cast<GitCheckSheet*>(window)->gitHubButtons())
                 QVERIFY2(visiblePart(b, window).size() == b->size(), qPrintable(b->text()));
         }},
        {u"feedback"_qs,
         [](Shell&) {
             FeedbackWindow::shared().show(FeedbackReport::Environment{});
             return FeedbackWindow::shared().window();
         }},
        {u"feedback after the mail program failed"_qs,
         [](Shell&) -> QWidget* {
             FeedbackWindow::shared().openMail = mailFails;
             FeedbackWindow::shared().show(FeedbackReport::Environment{});
             QWidget* w = FeedbackWindow::shared().window();
             QTest::mouseClick(w->findChild<QAbstractButton*>(u"mailApp"_qs), Qt::LeftButton);
             // The mail opener is a coroutine and the warning may appear only after the click has
             // returned, so the event loop runs until it is there. On a timeout the nullptr makes
             // the row fail.
             if (!QTest::qWaitFor([w] { return w->findChild<QWidget*>(u"mailAppWarning"_qs) != nullptr; }))
                 return nullptr;
             return w;
         }},
        {u"about"_qs,
         [](Shell&) -> QWidget* {
             showAboutPanel();
             return openAboutPanel();
         }},
        {u"redaction review"_qs,
         [](Shell&) {
             RedactionWindow::shared().show(redactionSession(), {}, {}, {});
             return RedactionWindow::shared().window();
         }},
    };
    return table;
}

// The part of `w` that its ancestors up to `window` leave in view.
QRect visiblePart(QWidget* w, QWidget* window)
{
    // Starts in the widget's own coordinates; each round moves the rectangle into the parent's and
    // cuts it to the parent's area. A button 100 wide at x = 350 in a parent 400 wide keeps 50, so
    // a result smaller than the widget means that it is cut. Siblings lying on top are not taken
    // into account.
    QRect r = w->rect();
    for (QWidget* at = w; at != window && at->parentWidget(); at = at->parentWidget()) {
        r.translate(at->pos());
        r = r.intersected(at->parentWidget()->rect());
    }
    return r;
}

// Inside the content of a scroll area (which the user scrolls to), or a
// tab bar's own scroll arrow.
bool scrolls(QWidget* w, QWidget* window)
{
    // Begins at the parent and stops below the window, so a window that is itself a tab bar or
    // viewport does not count.
    for (QWidget* at = w->parentWidget(); at && at != window; at = at->parentWidget()) {
        if (qobject_cast<QTabBar*>(at))
            return true;
        // Only what lies in the viewport moves with the scrolling. A button set directly on the
        // scroll area, beside its viewport, must still be whole in view.
        if (auto* area = qobject_cast<QAbstractScrollArea*>(at->parentWidget()); area && area->viewport() == at)
            return true;
    }
    return false;
}

} // namespace

class WindowFitTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Set before the first row, so that no feedback window in this run can reach the real mail
        // opener.
        FeedbackWindow::shared().openMail = mailFails;
        qInfo() << "screen" << QGuiApplication::primaryScreen()->availableGeometry() << "scale"
                << QGuiApplication::primaryScreen()->devicePixelRatio();
    }

    void everyWindowFitsTheScreen_data()
    {
        QTest::addColumn<int>("index");
        // The rows carry an index because a Case holds functions; the test looks the case up again
        // in the same table.
        for (int i = 0; i < cases().size(); ++i)
            QTest::newRow(qPrintable(cases().at(i).name)) << i;
    }

    void everyWindowFitsTheScreen()
    {
        QFETCH(int, index);
        // Each row has its own application shell, and its destructor closes the leftover windows
        // even when a check below returns early.
        Shell shell;
        // Sheets open over the main window, so it has to be on the screen before the case runs.
        QVERIFY(QTest::qWaitForWindowExposed(&shell.w));
        QWidget* window = cases().at(index).open(shell);
        QVERIFY2(window, "the window did not open");
        QTRY_VERIFY(window->isVisible());
        QTest::qWait(400); // the fit after the window manager's frame

        const QRect available = window->screen()->availableGeometry();
        // The frame counts as well: a window whose content fits but whose title bar lies off the
        // screen fails here.
        const QRect frame = window->frameGeometry();
        QVERIFY2(available.contains(frame),
                 qPrintable(u"frame %1,%2 %3×%4 outside %5×%6"_qs.arg(frame.x()).arg(frame.y()).arg(frame.width())
                                .arg(frame.height()).arg(available.width()).arg(available.height())));
        QVERIFY(window->minimumWidth() <= window->width() && window->minimumHeight() <= window->height());

        // Every button outside scrolling content is whole in view.
        for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
            // findChildren also goes down into child windows such as open sheets. Their buttons
            // have another window() and are skipped here, as are hidden ones and those the user
            // can scroll to.
            if (!b->isVisibleTo(window) || b->window() != window || scrolls(b, window))
                continue;
            const QRect seen = visiblePart(b, window);
            QVERIFY2(seen.size() == b->size(), qPrintable(u"the button 「%1」 (%2) is cut: %3×%4 of %5×%6 in view"_qs
                                                              .arg(b->text(), b->objectName())
                                                              .arg(seen.width())
                                                              .arg(seen.height())
                                                              .arg(b->width())
                                                              .arg(b->height())));
        }
        // A failed check inside `more` leaves only that function; the row is marked as failed, but
        // the test goes on to the picture.
        if (cases().at(index).more)
            cases().at(index).more(window);

        // replace() changes the string in place, so it works on a copy of the name from the
        // constant table. The about window gives fit-1600x1000@1-about.png on the default screen.
        if (const QString folder = qEnvironmentVariable("ORISCA_SCREENSHOT_DIR"); !folder.isEmpty())
            window->grab().save(folder + u"/fit-"_qs + qEnvironmentVariable("ORISCA_TEST_SCREEN", u"1600x1000@1"_qs)
                                + u'-' + QString(cases().at(index).name).replace(u' ', u'-') + u".png"_qs);
    }
};

// Has a main of its own because Qt reads the platform and the scale factor while QApplication is
// constructed. The screen file and both variables must be ready before that line.
int main(int argc, char** argv)
{
    OriscaTest::prepareEnvironment();
    const QString screen = qEnvironmentVariable("ORISCA_TEST_SCREEN", u"1600x1000@1"_qs);
    // "1920x1080@2" gives 1920 and 1080 here and the scale "2" below. Without an @ the scale is
    // empty, and 1 is used further down.
    const QStringList size = screen.section(u'@', 0, 0).split(u'x');
    const QString scale = screen.section(u'@', 1, 1);
    const QString config = OriscaTest::home() + u"/screen.json"_qs;
    // Both DPI values are 96, so they add no scaling of their own and QT_SCALE_FACTOR alone sets
    // the scale. A missing width or height would become 0.
    const QJsonObject one{{"name", "fit"}, {"x", 0}, {"y", 0}, {"width", size.value(0).toInt()},
                          {"height", size.value(1).toInt()}, {"logicalDpi", 96}, {"logicalBaseDpi", 96}};
    // windowFrameMargins gives the windows a frame on the offscreen platform, without which the
    // frameGeometry check would see the bare content only.
    OriscaTest::writeFile(config, QJsonDocument(QJsonObject{{"windowFrameMargins", true},
                                                            {"screens", QJsonArray{one}}})
                                      .toJson());
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toLocal8Bit());
    qputenv("QT_SCALE_FACTOR", scale.isEmpty() ? QByteArray("1") : scale.toLatin1());
    QApplication app(argc, argv);
    WindowFitTest tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_window_fit.moc"
