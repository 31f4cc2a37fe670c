// The main window over a model: its frame, the rows that follow the model's
// fields, the job list kept per job id, the buttons and their shortcuts, the
// progress row, the alerts and the history sheet. With ORISCA_SCREENSHOT_DIR
// set, it also saves pictures of the window empty, with jobs in every state
// and during a run.

#include "common/test_env.h"

#include "app/job_row.h"
#include "app/main_window.h"
#include "app/main_window_widgets.h"
#include "conversion/app_settings.h"
#include "conversion/conversion_view_model.h"
#include "engine_bridge/views/history_view.h"
#include "foundation/json_file.h"
#include "review/dictionary_store.h"
#include "review/views/dictionary_editor_view.h"
#include "widgets/alerts.h"
#include "widgets/or_segmented.h"

#include <QDir>
#include <QCheckBox>
#include <QInputMethodEvent>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>

namespace {

// Swaps these services for fixed answers, so a test decides what the model believes is installed.
// Archiving is unavailable unless a test overrides it, as the vault test does.
ConversionViewModel::Services services(bool engine)
{
    ConversionViewModel::Services s;
    s.archiveToolsPresent = [] { return false; };
    s.canArchive = [] { return false; };
    s.engineAvailable = [engine] { return engine; };
    // The verdict does not depend on the path and the future is already finished, so for the probe
    // the made-up paths below need no file behind them.
    s.probeTextLayer = [](const QString&) {
        return QtFuture::makeReadyFuture(TextLayerProbe::Verdict::needsOCR({}));
    };
    return s;
}

// Builds a job directly in the wanted state, without running a conversion. The batch number
// decides where the list places the job, so tests about order have to pass it.
Job jobIn(JobState state, const QString& name = QStringLiteral("書類.pdf"), int batch = 0)
{
    Job job;
    job.input = QStringLiteral("/tmp/") + name;
    job.state = std::move(state);
    job.入った回 = batch;
    return job;
}

// All six jobs share batch 1, so the list keeps them in this order. screenshots() takes the failed
// job by its index, 4 (pending is 0), so inserting a job before it means changing that index.
QList<Job> everyState()
{
    QList<Job> jobs;
    jobs << jobIn(JobStates::pending{}, QStringLiteral("見積書.pdf"), 1);
    jobs << jobIn(JobStates::running{}, QStringLiteral("契約書_スキャン.pdf"), 1);
    JobStates::done done;
    done.pdf = QStringLiteral("/tmp/請求書_orisca.pdf");
    done.txt = QStringLiteral("/tmp/請求書_orisca.txt");
    DocStats stats;
    stats.inputClass = QStringLiteral("image_only");
    stats.afterChars = 2480;
    stats.madeSearchableChars = 2480;
    done.stats = stats;
    Job d = jobIn(done, QStringLiteral("請求書.pdf"), 1);
    d.proposedName = QStringLiteral("2026-12 請求書 株式会社サンプル");
    jobs << d;
    jobs << jobIn(JobStates::skipped{QStringLiteral("文字が 3,210 字入っています")}, QStringLiteral("電子版.pdf"), 1);
    jobs << jobIn(JobStates::failed{QStringLiteral("PDFを開けませんでした。\n詳しい出力: xref table broken")},
                  QStringLiteral("壊れた.pdf"), 1);
    jobs << jobIn(JobStates::confirming{}, QStringLiteral("住民票.pdf"), 1);
    return jobs;
}

// Sends the text as one input method commit, the way Japanese input arrives, instead of as key
// presses. sendEvent() delivers it before returning and does not take ownership, so the event can
// live on the stack and the field can be read right afterwards.
void typeText(QWidget* field, const QString& text)
{
    QInputMethodEvent event;
    event.setCommitString(text);
    QCoreApplication::sendEvent(field, &event);
}

// Looks through the window's children at every depth and returns the first visible box. Hidden
// boxes are passed over, so null means that no alert is on screen even if a closed one has not
// been deleted yet.
QMessageBox* shownAlert(QWidget* window)
{
    for (QMessageBox* box : window->findChildren<QMessageBox*>())
        if (box->isVisible())
            return box;
    return nullptr;
}

void shoot(QWidget* window, const QString& name)
{
    const QString folder = qEnvironmentVariable("ORISCA_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    QTest::qWait(400); // animations settle
    window->grab().save(folder + u'/' + name + QStringLiteral(".png"));
}

} // namespace

// Tests that need a window declare the model first. Locals are destroyed in reverse order, so the
// window goes before the model it was built over.
class MainWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test function and each data row. The settings object is shared by the whole
    // process, and a failed check returns from its test early, so a save mode left behind would
    // change the labels and hints seen by the next test.
    void init()
    {
        AppSettings::shared().saveMode = SaveMode::newFile;
    }

    void frame();
    void engineMissingBannerAndDisabledStart();
    void rowsAreKeptPerJobIdAndUpdatedInPlace();
    void newestAddFirst();
    void cancelAndClearSlot();
    void returnStartsUnlessANameFieldHasFocus();
    void ctrlPeriodCancelsOnlyDuringARun();
    void progressRow_data();
    void progressRow();
    void alertsFollowTheirFields();
    void historySheetFollowsItsFlag();
    void dictionarySheetKeepsWhatWasAdded();
    void paperKindHints();
    void paperKindFollowsTheVaultWhileTheConversionWatcherRuns();
    void optionsFollowDestinationAndRedaction();
    void noticesAndHeightInput();
    void targetHeights_data();
    void targetHeights();
    void screenshots();
};

void MainWindowTest::frame()
{
    ConversionViewModel model(services(true));
    MainWindow window(model, AppSettings::shared());
    QCOMPARE(window.objectName(), QStringLiteral("main"));
    QCOMPARE(window.windowTitle(), QStringLiteral("オリスカ"));
    QCOMPARE(window.minimumSize(), QSize(640, 560));
    QCOMPARE(window.size(), QSize(760, 680));
    QCOMPARE(window.font().pixelSize(), 18);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // A child of a window that is not shown reports isVisible() as false whatever its own state.
    // These checks therefore mean something only after show().
    QVERIFY(!window.banner()->isVisible());
    QVERIFY(!window.jobList()->isVisible());
    QVERIFY(!window.progressRow()->isVisible());
    QVERIFY(!window.cancelOrClearButton()->isVisible());
    QCOMPARE(window.startButton()->text(), QStringLiteral("変換"));
    // The engine is available here, so the button is disabled because the list is empty.
    QVERIFY(!window.startButton()->isEnabled());
    QCOMPARE(window.historyButton()->text(), QStringLiteral("効果の履歴"));
    QCOMPARE(window.dictionaryButton()->text(), QStringLiteral("辞書"));
}

void MainWindowTest::engineMissingBannerAndDisabledStart()
{
    ConversionViewModel model(services(false));
    MainWindow window(model, AppSettings::shared());
    window.show();
    // A pending job is added so that the missing engine is what disables the button. With an empty
    // list it would be disabled anyway, as frame() shows.
    model.jobs = QList<Job>{jobIn(JobStates::pending{})};
    QVERIFY(window.banner()->isVisible());
    QVERIFY(window.banner()->findChild<QLabel*>() != nullptr);
    QVERIFY(!window.startButton()->isEnabled());
}

void MainWindowTest::rowsAreKeptPerJobIdAndUpdatedInPlace()
{
    ConversionViewModel model(services(true));
    MainWindow window(model, AppSettings::shared());
    window.show();
    // A widget has keyboard focus only in the active window, so the hasFocus() check further down
    // depends on this wait.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    Job a = jobIn(JobStates::pending{}, QStringLiteral("a.pdf"));
    JobStates::done done;
    done.pdf = QStringLiteral("/tmp/b_orisca.pdf");
    Job b = jobIn(done, QStringLiteral("b.pdf"));
    b.proposedName = QStringLiteral("提案");
    model.jobs = QList<Job>{a, b};
    QVERIFY(window.jobList()->isVisible());
    // The row pointers are kept to compare after the update. The same pointer for the same id
    // proves that the row was updated and not rebuilt.
    JobRow* rowA = window.jobList()->row(a.id);
    JobRow* rowB = window.jobList()->row(b.id);
    QVERIFY(rowA && rowB);

    // The user types in b's name field; then a changes state.
    rowB->nameField()->setFocus();
    typeText(rowB->nameField(), QStringLiteral("続き"));
    const QString typed = rowB->nameField()->text();
    // Only a changes, but the window is told about the list as a whole. Rebuilding b's row here
    // would throw away the half-typed name and the focus, which is what the next checks guard
    // against.
    model.jobs.modify([&](QList<Job>& list) { list[0].state = JobStates::running{}; });
    QCOMPARE(window.jobList()->row(a.id), rowA);
    QCOMPARE(window.jobList()->row(b.id), rowB);
    QCOMPARE(rowA->statusTexts(), QStringList{JobRowTexts::runningConversion});
    QCOMPARE(rowB->nameField()->text(), typed);
    QVERIFY(rowB->nameField()->hasFocus());

    // A removed job loses its row.
    model.jobs = QList<Job>{model.jobs->at(1)};
    // The lookup goes by id because rowA may already be deleted at this point and must not be used
    // any more.
    QVERIFY(window.jobList()->row(a.id) == nullptr);
    QCOMPARE(window.jobList()->rowsInOrder().size(), 1);
}

void MainWindowTest::newestAddFirst()
{
    ConversionViewModel model(services(true));
    MainWindow window(model, AppSettings::shared());
    const Job first = jobIn(JobStates::pending{}, QStringLiteral("1.pdf"), 1);
    const Job second = jobIn(JobStates::pending{}, QStringLiteral("2.pdf"), 1);
    const Job later = jobIn(JobStates::pending{}, QStringLiteral("3.pdf"), 2);
    model.jobs = QList<Job>{first, second, later};
    // The newer batch comes first, and inside a batch the order of adding is kept. Batches 1, 1, 2
    // for 1.pdf, 2.pdf, 3.pdf therefore give 3, 1, 2 and not a plain reversal, which would be 3,
    // 2, 1.
    QCOMPARE(window.jobList()->order(), (QList<QUuid>{later.id, first.id, second.id}));
    QVERIFY(window.jobList()->topMarker()->objectName() == QStringLiteral("一覧のいちばん上"));
}

// One button has two roles. It clears the list while idle and cancels during a run, so its text
// and its action both have to follow isRunning.
void MainWindowTest::cancelAndClearSlot()
{
    ConversionViewModel model(services(true));
    MainWindow window(model, AppSettings::shared());
    window.show();
    model.jobs = QList<Job>{jobIn(JobStates::skipped{QStringLiteral("r")})};
    QCOMPARE(window.cancelOrClearButton()->text(), QStringLiteral("クリア"));
    QVERIFY(window.cancelOrClearButton()->isVisible());
    // The flag is set by hand and no conversion starts, which shows that the buttons follow this
    // field alone.
    model.isRunning = true;
    QCOMPARE(window.cancelOrClearButton()->text(), QStringLiteral("キャンセル"));
    QCOMPARE(window.startButton()->text(), QStringLiteral("実行中…"));
    QVERIFY(!window.startButton()->isEnabled());
    model.isRunning = false;
    // With the run over, the same button must clear and not cancel. The emptied list then leaves
    // it nothing to do, so it hides.
    window.cancelOrClearButton()->click();
    QVERIFY(model.jobs->isEmpty());
    QVERIFY(!window.cancelOrClearButton()->isVisible());
}

void MainWindowTest::returnStartsUnlessANameFieldHasFocus()
{
    // A start the model refuses with an alert shows that Return reached it:
    // a photo in 墨消しモード.
    ConversionViewModel model(services(true));
    MainWindow window(model, AppSettings::shared());
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    Job photo = jobIn(JobStates::pending{}, QStringLiteral("箱.jpg"));
    photo.confirmedTitle = QStringLiteral("殺虫剤");
    JobStates::done done;
    done.pdf = QStringLiteral("/tmp/x_orisca.pdf");
    Job named = jobIn(done, QStringLiteral("x.pdf"));
    named.proposedName = QStringLiteral("提案");
    model.redactionMode = true;
    model.jobs = QList<Job>{photo, named};
    // Checked before any key is pressed. With start disabled, Return could raise no start alert,
    // and the first half of the test would pass for the wrong reason.
    QVERIFY(window.startButton()->isEnabled());

    JobRow* row = window.jobList()->row(named.id);
    row->nameField()->setFocus();
    // The field's focus is mirrored in the model. Waiting for it here, and for its removal later,
    // makes sure each key press meets a settled state.
    QTRY_VERIFY(model.focusedRenameJobID->has_value());
    QTest::keyClick(row->nameField(), Qt::Key_Return);
    // A start that was let through would have set this field, because the model refuses the photo
    // with an alert.
    QVERIFY(!model.alertMessage->has_value());
    // Return went to the field: it asked for the rename (the output is not
    // there, so the rename alert answers).
    QTRY_VERIFY(model.renameMessage->has_value());
    QTRY_VERIFY(shownAlert(&window) != nullptr);
    // The rename alert has to be gone before the second half. shownAlert() returns the first
    // visible box, so a leftover one would be mistaken for the start alert.
    shownAlert(&window)->buttons().first()->click();
    QTRY_VERIFY(!model.renameMessage->has_value());

    row->nameField()->clearFocus();
    QTRY_VERIFY(!model.focusedRenameJobID->has_value());
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window)); // back from the alert
    // This time the key goes to the window itself with no name field focused, so it has to act as
    // the start button.
    QTest::keyClick(&window, Qt::Key_Return);
    QTRY_VERIFY(model.alertMessage->has_value());
    QTRY_VERIFY(shownAlert(&window) != nullptr);
}

void MainWindowTest::ctrlPeriodCancelsOnlyDuringARun()
{
    ConversionViewModel model(services(true));
    MainWindow window(model, AppSettings::shared());
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    Cancellation token;
    // The test keeps its own handle on the token it gives the model, so a cancel made through the
    // model can be seen here without a real run.
    model.runTask = token;
    QTest::keyClick(&window, Qt::Key_Period, Qt::ControlModifier);
    // The token is already in place, yet the shortcut must do nothing. It is isRunning that
    // decides, not the presence of a task.
    QVERIFY(!token.isCancelled());
    model.isRunning = true;
    QTest::keyClick(&window, Qt::Key_Period, Qt::ControlModifier);
    QVERIFY(token.isCancelled());
}

// Without a fraction the label shows completed/total and the bar shows their ratio. With one, the
// bar shows it limited to 0..1 and the label gives whole percent, unless an eta text takes the
// label's place.
void MainWindowTest::progressRow_data()
{
    QTest::addColumn<int>("completed");
    QTest::addColumn<int>("total");
    QTest::addColumn<std::optional<double>>("fraction");
    QTest::addColumn<std::optional<QString>>("eta");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("bar");
    // A total of zero must give an empty bar and not a division by zero.
    QTest::newRow("0/0") << 0 << 0 << std::optional<double>() << std::optional<QString>() << QStringLiteral("0/0") << 0.0;
    QTest::newRow("2/5") << 2 << 5 << std::optional<double>() << std::optional<QString>() << QStringLiteral("2/5") << 0.4;
    // The fraction may overshoot: 1.2 is limited to 1.0, so the label says 100% and the bar is
    // just full.
    QTest::newRow("over 1") << 0 << 1 << std::optional<double>(1.2) << std::optional<QString>() << QStringLiteral("100%")
                            << 1.0;
    // Percent is cut, not rounded, for the label only: 0.427 reads 42% while the bar keeps 0.427.
    QTest::newRow("42%") << 0 << 1 << std::optional<double>(0.427) << std::optional<QString>() << QStringLiteral("42%")
                         << 0.427;
    QTest::newRow("below 0") << 0 << 1 << std::optional<double>(-0.5) << std::optional<QString>() << QStringLiteral("0%")
                             << 0.0;
    // The eta text replaces the percentage in the label, but the bar still follows the fraction.
    QTest::newRow("eta") << 0 << 1 << std::optional<double>(0.5) << std::optional<QString>(QStringLiteral("残り 約3分"))
                         << QStringLiteral("残り 約3分") << 0.5;
    // Tests the drawing at the low end. A filled part drawn with too large a minimum width would
    // show clearly more than the 2% told.
    QTest::newRow("near 0") << 0 << 1 << std::optional<double>(0.021) << std::optional<QString>() << QStringLiteral("2%")
                            << 0.021;
    QTest::newRow("half") << 0 << 1 << std::optional<double>(0.5) << std::optional<QString>() << QStringLiteral("50%")
                          << 0.5;
    // Cutting matters most here: rounding 99.5 would announce 100% before the work is finished.
    QTest::newRow("99%") << 0 << 1 << std::optional<double>(0.995) << std::optional<QString>() << QStringLiteral("99%")
                         << 0.995;
}

namespace {
// The part of the bar's groove drawn filled, along its middle line: a column
// counts as filled when it looks more like the full bar's than the empty one's.
double drawnFraction(QProgressBar* bar)
{
    const int value = bar->value();
    // Three pictures of the same bar are taken: as it stands, empty and full. The last two serve
    // as references, so the measurement needs no knowledge of the style's colours.
    const QImage drawn = bar->grab().toImage();
    bar->setValue(bar->minimum());
    const QImage empty = bar->grab().toImage();
    bar->setValue(bar->maximum());
    const QImage full = bar->grab().toImage();
    // The bar under test was changed to get the reference pictures, so its own value has to be put
    // back.
    bar->setValue(value);
    // Adds up the differences of red, green and blue, giving 0 for equal colours and 765 for black
    // against white.
    const auto distance = [](QRgb a, QRgb b) {
        return qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b));
    };
    const int y = drawn.height() / 2;
    int groove = 0;
    int filled = 0;
    for (int x = 0; x < drawn.width(); ++x) {
        const QRgb e = empty.pixel(x, y), f = full.pixel(x, y), d = drawn.pixel(x, y);
        // Where empty and full look almost alike, as at a border or margin, the column says
        // nothing about progress. Counting it would make a full bar measure less than 1.
        if (distance(e, f) < 30)
            continue;
        ++groove;
        if (distance(d, f) < distance(d, e))
            ++filled;
    }
    // With 200 groove columns of which 86 look full the result is 0.43. If no groove was found, -1
    // is at least 1 away from every expected share, so the caller's check fails instead of reading
    // an empty bar.
    return groove ? double(filled) / groove : -1;
}
} // namespace

void MainWindowTest::progressRow()
{
    QFETCH(int, completed);
    QFETCH(int, total);
    QFETCH(std::optional<double>, fraction);
    QFETCH(std::optional<QString>, eta);
    QFETCH(QString, text);
    QFETCH(double, bar);
    ConversionViewModel model(services(true));
    MainWindow window(model, AppSettings::shared());
    window.show();
    // The row is switched on before its fields are set, so each later assignment has to update a
    // row that is already on screen.
    model.isRunning = true;
    model.phaseLabel = QString();
    model.completed = completed;
    model.total = total;
    model.fraction = fraction;
    model.etaText = eta;
    QVERIFY(window.progressRow()->isVisible());
    QCOMPARE(window.progressText()->text(), text);
    const QProgressBar* p = window.progressBar();
    // Compares the position as a share of the bar's range, so the test does not fix the range. The
    // tolerance leaves room for the bar's whole-number steps.
    QVERIFY(qAbs(double(p->value() - p->minimum()) / double(p->maximum() - p->minimum()) - bar) < 0.002);
    // What is drawn says what the label says.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const double drawn = drawnFraction(window.progressBar());
    // A label such as "42%" is turned back into 0.42. Labels without a percentage, such as "2/5"
    // or the remaining time, fall back to the expected bar value.
    const double told = text.endsWith(u'%') ? text.chopped(1).toDouble() / 100 : bar;
    // The tolerance covers whole pixels and the cut percentage: 0.427 drawn against 0.42 told is
    // off by only 0.007.
    QVERIFY2(qAbs(drawn - told) < 0.03, qPrintable(QStringLiteral("drawn %1, told %2").arg(drawn).arg(told)));
    model.phaseLabel = QStringLiteral("2/5 ページ目を読んでいます");
    QCOMPARE(window.phaseText()->text(), QStringLiteral("2/5 ページ目を読んでいます"));
    model.isRunning = false;
    QVERIFY(!window.progressRow()->isVisible());
}

void MainWindowTest::alertsFollowTheirFields()
{
    ConversionViewModel model(services(true));
    MainWindow window(model, AppSettings::shared());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // Ties a model field to the title its alert must carry. The field is held by pointer so that
    // the loop can write to the model itself.
    struct Case {
        Observed<std::optional<QString>>* field;
        QString title;
    };
    const QList<Case> cases{{&model.alertMessage, AlertTitles::cannotStart},
                            {&model.renameMessage, AlertTitles::cannotRename},
                            {&model.見つからない知らせ, AlertTitles::outputMissing},
                            {&model.開けない知らせ, FileManagerTexts::cannotOpenTitle}};
    // Each round has to end with no alert on screen, because shownAlert() cannot tell which field
    // a box belongs to.
    for (const Case& c : cases) {
        *c.field = QStringLiteral("理由の文\n二行目");
        // There is no wait here: the alert must be up when the assignment returns. An alert run
        // with exec() would hold the test at the assignment instead.
        QMessageBox* box = shownAlert(&window);
        QVERIFY(box);
        QCOMPARE(box->windowTitle(), c.title);
        QCOMPARE(box->informativeText(), QStringLiteral("理由の文\n二行目"));
        QCOMPARE(box->buttons().size(), 1);
        // The link also works the other way: dismissing the box clears the model's field, so the
        // same text can be raised again later.
        box->buttons().first()->click();
        QTRY_VERIFY(!c.field->get().has_value());
        QTRY_VERIFY(shownAlert(&window) == nullptr);

        // A field cleared elsewhere closes the alert; an empty text still shows.
        *c.field = QString();
        // Whether the optional holds a value decides, not the text in it. A null QString is still
        // a value, while an empty optional means no alert.
        QVERIFY(shownAlert(&window) != nullptr);
        *c.field = std::optional<QString>();
        QTRY_VERIFY(shownAlert(&window) == nullptr);
    }
}

void MainWindowTest::historySheetFollowsItsFlag()
{
    ConversionViewModel model(services(true));
    MainWindow window(model, AppSettings::shared());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.historyButton()->click();
    QVERIFY(model.showHistory.get());
    QDialog* sheet = window.historySheet()->dialog();
    QVERIFY(qobject_cast<HistoryView*>(sheet));
    QTRY_VERIFY(sheet->isVisible());
    // Closing the sheet from inside has to reset the model's flag. If it stayed true, setting it
    // to true again would be no change to react to.
    QTest::keyClick(sheet, Qt::Key_Escape);
    QTRY_VERIFY(!model.showHistory.get());
    QTRY_VERIFY(window.historySheet()->dialog() == nullptr);

    // Cleared by the model: the sheet closes.
    model.showHistory = true;
    // The dialog may be deleted when it closes. QPointer turns null in that case, so the last
    // check can accept a sheet that is gone as well as one that is hidden.
    QPointer<QDialog> again = window.historySheet()->dialog();
    QVERIFY(again);
    model.showHistory = false;
    QTRY_VERIFY(!again || !again->isVisible());
}

void MainWindowTest::dictionarySheetKeepsWhatWasAdded()
{
    ConversionViewModel model(services(true));
    MainWindow window(model, AppSettings::shared());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.dictionaryButton()->click();
    QVERIFY(model.showDictionary.get());
    auto* editor = qobject_cast<DictionaryEditorView*>(window.dictionarySheet()->dialog());
    QVERIFY(editor);
    QTRY_VERIFY(editor->isVisible());
    editor->newWrongField()->setText(QStringLiteral("聖德学園"));
    editor->newRightField()->setText(QStringLiteral("聖徳学園"));
    editor->addButton()->click();
    // The sheet is closed straight after adding, with no separate save step, so the pair has to be
    // stored by then.
    editor->closeButton()->click();
    QTRY_VERIFY(!model.showDictionary.get());
    QTRY_VERIFY(window.dictionarySheet()->dialog() == nullptr);
    QVERIFY(!model.isPresentingSheet());

    // Opened again: the pair is there, and in dictionary.json.
    model.showDictionary = true;
    // The earlier pointer belonged to the closed sheet, so the editor is fetched anew before it is
    // used.
    editor = qobject_cast<DictionaryEditorView*>(window.dictionarySheet()->dialog());
    QVERIFY(editor);
    QTRY_VERIFY(editor->isVisible());
    QCOMPARE(editor->countLabel()->text(), QStringLiteral("1 語"));
    // Read from the file and not from the editor, which proves that the pair reached the disk.
    // Pairs are kept as an array under 置換, with the wrong form under 誤. A count of 1 also relies
    // on a dictionary that was empty before.
    const QJsonArray pairs = readJsonObject(DictionaryStore::fileURL())->value(QStringLiteral("置換")).toArray();
    QCOMPARE(pairs.size(), 1);
    QCOMPARE(pairs[0][QStringLiteral("誤")].toString(), QStringLiteral("聖德学園"));
    QTest::keyClick(editor, Qt::Key_Escape);
    QTRY_VERIFY(!model.showDictionary.get());
}

void MainWindowTest::paperKindHints()
{
    ConversionViewModel model(services(true));
    MainWindow window(model, AppSettings::shared());
    window.show();
    QVERIFY(!window.paperHint()->isVisible());

    Job digital = jobIn(JobStates::pending{});
    // Set by hand, as if the probe had found text. When the only job is digital, the paper kind
    // changes nothing, so the picker is greyed.
    digital.probedDigital = true;
    model.jobs = QList<Job>{digital};
    QVERIFY(!paperModeMatters(model));
    QVERIFY(window.paperHint()->isVisible());
    QCOMPARE(window.paperHint()->text(), MainWindowTexts::hintDigital);
    QVERIFY(!window.paperPicker()->isEnabled());
    QVERIFY(!window.paperPicker()->showsSelection());
    // Only the display drops the selection. The model keeps its value, so the picker has something
    // to show once it matters again.
    QCOMPARE(model.paperMode.get(), PaperMode::doc);

    model.jobs = QList<Job>{jobIn(JobStates::pending{})};
    AppSettings::shared().saveMode = SaveMode::replace;
    // The replace hint depends on the save mode and the paper kind together: it appears for a
    // receipt and disappears for a book.
    model.paperMode = PaperMode::receipt;
    QVERIFY(window.paperPicker()->isEnabled());
    QCOMPARE(window.paperHint()->text(), MainWindowTexts::hintReplace);
    model.paperMode = PaperMode::book;
    QVERIFY(!window.paperHint()->isVisible());

    // The picker writes the model; a run disables it.
    window.paperPicker()->segment(1)->click();
    // Segment 1 stands for the receipt kind, so this also fixes the order of the picker's
    // segments.
    QCOMPARE(model.paperMode.get(), PaperMode::receipt);
    model.isRunning = true;
    QVERIFY(!window.paperPicker()->isEnabled());
    model.isRunning = false;
    AppSettings::shared().saveMode = SaveMode::newFile;
}

// A later start with the 変換 watched folder set (the watcher reports at
// once) and a vault: choosing the vault greys the paper kind, as in the
// first start.
void MainWindowTest::paperKindFollowsTheVaultWhileTheConversionWatcherRuns()
{
    ConversionViewModel::Services withVault = services(true);
    withVault.archiveToolsPresent = [] { return true; };
    withVault.canArchive = [] { return true; };
    ConversionViewModel model(withVault);
    QVERIFY(model.archiveSupported);
    // The vault is a shared setting like the save mode, but init() does not reset it, so the test
    // clears it at the end.
    AppSettings::shared().obsidianVault = QDir::homePath() + QStringLiteral("/保管庫");
    MainWindow window(model, AppSettings::shared());
    window.show();
    // Set before there is any job, to match a start in which the watcher reports first.
    model.変換の見張りの見え方 = 見張りの様子{見張りの様子の場合::見張り中{QStringLiteral("/home/u/スキャン"), 見張りの種類::変換}};
    model.jobs = QList<Job>{jobIn(JobStates::pending{})};
    QVERIFY(window.paperPicker()->isEnabled());

    // A reporting conversion watcher makes the paper kind matter by itself, but the archive
    // destination has to win over it.
    model.destination = Destination::archive;
    QVERIFY(!paperModeMatters(model));
    QVERIFY(!window.paperPicker()->isEnabled());
    QVERIFY(!window.paperPicker()->showsSelection());
    QVERIFY(window.paperHint()->isVisible());
    QCOMPARE(window.paperHint()->text(), MainWindowTexts::hintArchive);
    // A mouse click on the greyed picker must leave the model alone, so doc is still chosen
    // afterwards.
    QTest::mouseClick(window.paperPicker()->segment(1), Qt::LeftButton);
    QCOMPARE(model.paperMode.get(), PaperMode::doc);

    // Back to saving beside the originals, the watcher makes it matter again.
    model.destination = Destination::save;
    QVERIFY(window.paperPicker()->isEnabled());
    AppSettings::shared().obsidianVault = std::nullopt;
}

void MainWindowTest::optionsFollowDestinationAndRedaction()
{
    ConversionViewModel model(services(true));
    MainWindow window(model, AppSettings::shared());
    window.show();
    QCOMPARE(window.saveModeLine()->text(), MainWindowTexts::saveNewFile);
    AppSettings::shared().saveMode = SaveMode::replace;
    QCOMPARE(window.saveModeLine()->text(), MainWindowTexts::saveReplace);
    AppSettings::shared().saveMode = SaveMode::newFile;

    window.txtBox()->click();
    QVERIFY(model.writeTxt.get());
    // The switch waits for a review window to present the session.
    QVERIFY(!window.redactionBox()->isEnabled());
    // Tells the window that something will present this session. Without the call the switch stays
    // disabled and the click below would have no effect.
    window.markPresented(&model.redactionSession);
    window.redactionBox()->click();
    QVERIFY(model.redactionMode.get());
    // Redaction greys the text output and the paper kind, but its own switch has to stay usable,
    // or the mode could not be turned off again.
    QVERIFY(!window.txtBox()->isEnabled());
    QVERIFY(!window.paperPicker()->isEnabled());
    QVERIFY(window.redactionBox()->isEnabled());
    QCOMPARE(window.redactionBox()->toolTip(), MainWindowTexts::redactionTipSave);
    window.redactionBox()->click();
    QVERIFY(window.txtBox()->isEnabled());

    // services() reports no archive tools, yet the widgets change: they follow the destination
    // field itself.
    model.destination = Destination::archive;
    QVERIFY(!window.txtBox()->isEnabled());
    QVERIFY(!window.saveModeLine()->isVisible());
    QCOMPARE(window.redactionBox()->toolTip(), MainWindowTexts::redactionTipArchive);
    model.isRunning = true;
    QVERIFY(!window.redactionBox()->isEnabled());
}

void MainWindowTest::noticesAndHeightInput()
{
    ConversionViewModel model(services(true));
    MainWindow window(model, AppSettings::shared());
    window.show();
    QVERIFY(!window.notices()[0]->isVisible());
    QCOMPARE(heightInput(model), 高さの材料{});

    // The notice shows only the last part of the path, 受信 for /home/u/受信, and its wording depends
    // on the kind of watcher.
    model.見張りの見え方 = 見張りの様子{見張りの様子の場合::見張り中{QStringLiteral("/home/u/受信"), 見張りの種類::書庫}};
    QVERIFY(window.notices()[0]->isVisible());
    QCOMPARE(window.notices()[0]->text(),
             QStringLiteral("フォルダを見張っています：受信（新しく届いたPDFを自動でObsidian書庫に入れます）"));
    QVERIFY(!window.notices()[0]->stopped());

    // A pause reason turns the conversion watcher's notice into a stopped one.
    model.変換の見張りの見え方 =
        見張りの様子{見張りの様子の場合::待っている{QStringLiteral("/home/u/スキャン"), QStringLiteral("a.pdf")}};
    QCOMPARE(window.notices()[1]->text(),
             QStringLiteral("フォルダを見張っています：スキャン（「a.pdf」が書き終わるのを待っています）"));
    model.変換の見張りを止めている理由 = QStringLiteral("墨消しモードの間は止めています");
    // The reason takes the place of the waiting text although the watcher's state is still set, so
    // it has to be looked at first.
    QVERIFY(window.notices()[1]->stopped());
    QCOMPARE(window.notices()[1]->text(), QStringLiteral("墨消しモードの間は止めています"));
    // One flag for each notice shown, in display order, where true means stopped. targetHeights()
    // uses the same list as its "one of each" row.
    QCOMPARE(heightInput(model).知らせ, (QList<bool>{false, true}));
    // The paper kind matters while the conversion watcher reports a state.
    Job digital = jobIn(JobStates::pending{});
    digital.probedDigital = true;
    model.jobs = QList<Job>{digital};
    // The same digital job greys the picker in paperKindHints(). Here the watcher's state is
    // enough to make the choice matter.
    QVERIFY(paperModeMatters(model));

    // The window never shrinks when notices go away.
    const int height = window.height();
    model.見張りの見え方 = std::optional<見張りの様子>();
    // A shrink could be delayed or animated, so measuring at once would miss it.
    QTest::qWait(400);
    QVERIFY(window.height() >= height);
}

void MainWindowTest::targetHeights_data()
{
    QTest::addColumn<QList<bool>>("notices");
    QTest::addColumn<int>("height");
    // No notices means no target height at all. The 0 stands for that missing value, through
    // value_or(0) in the test.
    QTest::newRow("none") << QList<bool>{} << 0;
    // The heights fit 560, the minimum height checked in frame(), plus 64 for a watching notice
    // and 84 for a stopped one: 560 + 64 = 624, and 560 + 64 + 84 = 708.
    QTest::newRow("watching") << QList<bool>{false} << 624;
    QTest::newRow("stopped") << QList<bool>{true} << 644;
    QTest::newRow("one of each") << QList<bool>{false, true} << 708;
    QTest::newRow("two stopped") << QList<bool>{true, true} << 728;
}

void MainWindowTest::targetHeights()
{
    QFETCH(QList<bool>, notices);
    QFETCH(int, height);
    QCOMPARE(targetContentHeight(高さの材料{notices}).value_or(0), height);
}

void MainWindowTest::screenshots()
{
    if (qEnvironmentVariable("ORISCA_SCREENSHOT_DIR").isEmpty())
        QSKIP("pictures only with ORISCA_SCREENSHOT_DIR");
    ConversionViewModel model(services(true));
    MainWindow window(model, AppSettings::shared());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    shoot(&window, QStringLiteral("01-empty"));
    model.jobs = everyState();
    window.resize(760, 900);
    shoot(&window, QStringLiteral("02-every-state"));
    window.jobList()->verticalScrollBar()->setValue(window.jobList()->verticalScrollBar()->maximum());
    shoot(&window, QStringLiteral("02b-every-state-lower"));
    model.isRunning = true;
    model.total = 6;
    model.completed = 2;
    model.phaseLabel = QStringLiteral("3/6 契約書_スキャン.pdf");
    model.fraction = 0.42;
    model.etaText = QStringLiteral("残り 約2分");
    shoot(&window, QStringLiteral("03-during-run"));
    model.isRunning = false;
    // Index 4 is the failed job of everyState(). Its row is scrolled into view before its detail
    // button is pressed.
    window.jobList()->scrollToJob(model.jobs->at(4).id);
    window.jobList()->row(model.jobs->at(4).id)->detailButton()->click();
    // The popover is grabbed by itself and not as part of the window's picture.
    shoot(window.jobList()->row(model.jobs->at(4).id)->errorPopover(), QStringLiteral("04-error-popover"));
    model.showHistory = true;
    shoot(window.historySheet()->dialog(), QStringLiteral("05-history-empty"));
}

ORISCA_TEST_MAIN(MainWindowTest)
#include "tst_main_window.moc"
