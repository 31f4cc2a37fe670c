// Every entry of the main window leads somewhere: each menu item and each
// button opens its window (and closing that window clears the model field
// that asked for it) or changes the model. Entries whose window this build
// does not have are disabled, so that none opens nothing and leaves its field
// set.
//
// `entries()` is the table, one row per entry; `waiting` names the entries
// that stay disabled. A window that is wired into the main window moves its
// entries from `waiting` into the table. The completeness test fails for any
// enabled menu item or button that is in neither.

#include "common/archive_parts.h"
#include "common/fake_opener.h"
#include "common/recording_desktop.h"
#include "common/test_env.h"

#include "app/about_panel.h"
#include "app/application.h"
#include "app/drop_area.h"
#include "app/feedback_window.h"
#include "app/help_window.h"
#include "app/job_row.h"
#include "app/main_window.h"
#include "app/main_window_widgets.h"
#include "app/preview_sheet.h"
#include "app/settings_window.h"
#include "app/update_check.h"
#include "calendar/views/confirmation_sheet.h"
#include "conversion/conversion_view_model.h"
#include "engine_bridge/views/history_view.h"
#include "review/views/dictionary_editor_view.h"
#include "platform/desktop_services.h"

#include <QAbstractButton>
#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>

namespace {

RecordingDesktop& desktop()
{
    static RecordingDesktop d;
    return d;
}

QString writePDF(const QString& name)
{
    const QString path = OriscaTest::home() + u'/' + name;
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write("%PDF-1.4\n%%EOF\n");
    return path;
}

Job jobIn(JobState state, const QString& name)
{
    Job job;
    job.input = writePDF(name);
    job.state = std::move(state);
    return job;
}

// A finished job whose output exists and carries its identity.
Job doneJob(const QString& name)
{
    Job job = jobIn(JobStates::pending{}, name + u".pdf"_qs);
    JobStates::done done;
    done.pdf = writePDF(name + u"_orisca.pdf"_qs);
    done.ocr = std::make_shared<const OCRResult>(QList<OCRPage>{});
    done.記録.番号 = ファイルの番号::調べる(done.pdf);
    job.state = done;
    job.proposedName = name + u"_改名"_qs;
    job.読んだ予定 = 変換で読んだ予定{};
    return job;
}

Job photoJob()
{
    Job job;
    job.input = OriscaTest::home() + u"/棚.jpg"_qs;
    job.extraPhotos = {OriscaTest::home() + u"/棚2.jpg"_qs};
    job.confirmedTitle = u"棚"_qs;
    return job;
}

// One job of every kind a row can show.
QList<Job> everyKind()
{
    return {jobIn(JobStates::pending{}, u"待ち.pdf"_qs), jobIn(JobStates::skipped{u"文字あり"_qs}, u"文字.pdf"_qs),
            jobIn(JobStates::failed{u"読めませんでした"_qs}, u"失敗.pdf"_qs), doneJob(u"済み"_qs), photoJob()};
}

// The application as it starts, with a scripted engine that waits.
struct Walk {
    OriscaShell shell;
    ConversionViewModel& m = shell.model();
    MainWindow& w = shell.window();

    Walk()
    {
        desktop().revealed.clear();
        w.show();
    }
    ~Walk()
    {
        if (m.isRunning.get()) {
            m.cancelRun();
            QTRY_VERIFY(!m.isRunning.get());
        }
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top != &w && top->isVisible())
                top->close();
    }
    const Job* job(const QString& fileName) const
    {
        for (const Job& j : m.jobs.get())
            if (QFileInfo(j.input).fileName() == fileName)
                return &j;
        return nullptr;
    }
    void list(const QList<Job>& jobs) { m.jobs = jobs; }
    // The only job row on show.
    JobRow* row() const { return w.findChild<JobRow*>(); }
};

template <typename W>
W* openWindow()
{
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<W*>(top); found && found->isVisible())
            return found;
    return nullptr;
}

template <typename W>
W* openChild(QWidget* parent)
{
    for (W* found : parent->findChildren<W*>())
        if (found->isVisible())
            return found;
    return nullptr;
}

// Answers the next file or folder chooser with `path`.
void answerFileChooser(const QString& path)
{
    auto* poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, path] {
        if (auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            // Typed into the name field, as the folder listing loads later.
            chooser->findChild<QLineEdit*>(u"fileNameEdit"_qs)->setText(path);
            QMetaObject::invokeMethod(chooser, "accept");
            poll->deleteLater();
        }
    });
    poll->start();
}

// Escape in a window: the usual way to close a sheet.
void pressEscape(QWidget* window)
{
    QTest::keyClick(window, Qt::Key_Escape);
}

struct Entry {
    QString name; // "menu:<item>", "button:<name>" (main window), "row:<name>" (a job row)
    std::function<void(Walk&)> prepare;
    std::function<bool(Walk&)> reached; // its window is open, or the model changed
    std::function<void(Walk&)> close = {};  // a window entry: closes its window
    std::function<bool(Walk&)> closed = {}; // …and the window is gone, its field cleared
};

bool aboutOpen(Walk&) { return openAboutPanel() && openAboutPanel()->isVisible(); }
void closeAbout(Walk&) { openAboutPanel()->close(); }
bool aboutClosed(Walk&) { return !openAboutPanel(); }

bool settingsOpen(Walk& w) { return w.shell.settingsWindow().isVisible() && w.shell.settingsWindow().tabs()->count() > 0; }
void closeSettings(Walk& w) { w.shell.settingsWindow().close(); }
bool settingsClosed(Walk& w) { return !w.shell.settingsWindow().isVisible(); }

bool historyOpen(Walk& w) { return w.m.showHistory.get() && openChild<HistoryView>(&w.w); }
void closeHistory(Walk& w) { pressEscape(openChild<HistoryView>(&w.w)); }
bool historyClosed(Walk& w) { return !w.m.showHistory.get() && !openChild<HistoryView>(&w.w); }

bool dictionaryOpen(Walk& w) { return w.m.showDictionary.get() && openChild<DictionaryEditorView>(&w.w); }
void closeDictionary(Walk& w) { pressEscape(openChild<DictionaryEditorView>(&w.w)); }
bool dictionaryClosed(Walk& w) { return !w.m.showDictionary.get() && !openChild<DictionaryEditorView>(&w.w); }

bool previewOpen(Walk& w) { return w.m.previewItem->has_value() && openChild<PreviewSheet>(&w.w); }
void closePreview(Walk& w) { pressEscape(openChild<PreviewSheet>(&w.w)); }
bool previewClosed(Walk& w) { return !w.m.previewItem->has_value() && !openChild<PreviewSheet>(&w.w); }

bool helpOpen(Walk& w) { return w.m.showUsage.get() && openChild<UsageView>(&w.w); }
void closeHelp(Walk& w) { pressEscape(openChild<UsageView>(&w.w)); }
bool helpClosed(Walk& w) { return !w.m.showUsage.get() && !openChild<UsageView>(&w.w); }

bool calendarOpen(Walk& w) { return w.m.予定の確認中->has_value() && openChild<CalendarConfirmationSheet>(&w.w); }
void closeCalendar(Walk& w) { pressEscape(openChild<CalendarConfirmationSheet>(&w.w)); }
bool calendarClosed(Walk& w)
{
    return !w.m.予定の確認中->has_value() && !openChild<CalendarConfirmationSheet>(&w.w);
}

void chooseAFile(Walk&) { answerFileChooser(writePDF(u"選んだ.pdf"_qs)); }

// A plain folder (no Git) to choose as the vault.
QString vaultFolder()
{
    const QString folder = OriscaTest::home() + u"/保管庫"_qs;
    QDir().mkpath(folder);
    return folder;
}
bool fileAdded(Walk& w) { return w.job(u"選んだ.pdf"_qs) != nullptr; }

// A job that goes to the engine at once (no start-time probe).
void onePending(Walk& w)
{
    Job job = jobIn(JobStates::pending{}, u"待ち.pdf"_qs);
    job.forcedOCR = true;
    w.list({job});
}
bool runStarted(Walk& w) { return w.m.isRunning.get(); }

const QList<Entry>& entries()
{
    static const QList<Entry> table{
        {u"menu:about"_qs, {}, aboutOpen, closeAbout, aboutClosed},
        {u"menu:version"_qs, {}, aboutOpen, closeAbout, aboutClosed},
        {u"menu:settings"_qs, {}, settingsOpen, closeSettings, settingsClosed},
        {u"menu:quit"_qs,
         [](Walk& w) { QObject::disconnect(&w.w, &MainWindow::closed, qApp, nullptr); }, // the test goes on
         [](Walk& w) { return !w.w.isVisible(); }},
        {u"menu:chooseFiles"_qs, chooseAFile, fileAdded},
        {u"menu:convert"_qs, onePending, runStarted},
        {u"menu:history"_qs, {}, historyOpen, closeHistory, historyClosed},
        {u"menu:dictionary"_qs, {}, dictionaryOpen, closeDictionary, dictionaryClosed},
        {u"menu:help"_qs, {}, helpOpen, closeHelp, helpClosed},
        {u"menu:feedback"_qs, {},
         [](Walk&) { return FeedbackWindow::shared().window() && FeedbackWindow::shared().window()->isVisible(); },
         [](Walk&) { FeedbackWindow::shared().window()->close(); },
         [](Walk&) { return !FeedbackWindow::shared().window(); }},
        {u"menu:updateCheck"_qs,
         [](Walk&) { UpdateCheckAction::shared().makeClient = [] { return UpdateCheck::Client{}; }; },
         [](Walk&) { return openWindow<QMessageBox>() != nullptr; },
         [](Walk&) { openWindow<QMessageBox>()->close(); },
         [](Walk&) { return !openWindow<QMessageBox>(); }},

        {u"button:chooseFiles"_qs, chooseAFile, fileAdded},
        {u"button:historyButton"_qs, {}, historyOpen, closeHistory, historyClosed},
        {u"button:dictionaryButton"_qs, {}, dictionaryOpen, closeDictionary, dictionaryClosed},
        {u"button:startButton"_qs, onePending, runStarted},
        {u"button:cancelOrClear"_qs, onePending, [](Walk& w) { return w.m.jobs->isEmpty(); }}, // クリア
        {u"button:cancelOrClear"_qs,                                                           // キャンセル
         [](Walk& w) {
             onePending(w);
             w.m.startRun();
         },
         [](Walk& w) {
             return !w.m.isRunning.get() && std::holds_alternative<JobStates::pending>(w.m.jobs->first().state);
         }},
        {u"button:writeTxt"_qs, {}, [](Walk& w) { return w.m.writeTxt.get(); }},
        // The review window it leads to is walked in tests/redaction/views.
        {u"button:redactionMode"_qs, {}, [](Walk& w) { return w.m.redactionMode.get(); }},
        {u"button:destinationPicker"_qs, [](Walk&) { answerFileChooser(vaultFolder()); },
         [](Walk& w) { return w.m.destination.get() == Destination::archive; }},
        {u"button:paperPicker"_qs, {}, [](Walk& w) { return w.m.paperMode.get() != PaperMode::doc; }},

        {u"row:splitButton"_qs, [](Walk& w) { w.list({photoJob()}); },
         [](Walk& w) { return w.m.jobs->size() == 2; }},
        {u"row:detailButton"_qs, [](Walk& w) { w.list({jobIn(JobStates::failed{u"読めませんでした"_qs}, u"失敗.pdf"_qs)}); },
         [](Walk& w) { return w.row()->errorPopover() != nullptr; },
         [](Walk& w) { w.row()->errorPopover()->close(); },
         [](Walk& w) { return w.row()->errorPopover() == nullptr; }},
        {u"row:rerunButton"_qs, [](Walk& w) { w.list({jobIn(JobStates::skipped{u"文字あり"_qs}, u"文字.pdf"_qs)}); },
         [](Walk& w) { return w.m.jobs->first().forcedOCR; }},
        {u"row:removeButton"_qs, onePending, [](Walk& w) { return w.m.jobs->isEmpty(); }},
        {u"row:calendarButton"_qs, [](Walk& w) { w.list({doneJob(u"予定"_qs)}); }, calendarOpen, closeCalendar,
         calendarClosed},
        {u"row:revealButton"_qs, [](Walk& w) { w.list({doneJob(u"見せる"_qs)}); },
         [](Walk&) { return desktop().revealed.size() == 1; }},
        {u"row:previewButton"_qs, [](Walk& w) { w.list({doneJob(u"見る"_qs)}); }, previewOpen, closePreview,
         previewClosed},
        {u"row:renameButton"_qs, [](Walk& w) { w.list({doneJob(u"名前"_qs)}); },
         [](Walk& w) { return QFileInfo::exists(OriscaTest::home() + u"/名前_改名.pdf"_qs); }},
    };
    return table;
}

// Entries that set a field nothing presents in this build: they stay disabled.
const QStringList waiting{
};

// The enabled-or-not entries on show: menu items by object name, buttons by
// their own or their nearest named ancestor's object name.
QHash<QString, bool> entriesOnShow(MainWindow& window)
{
    QHash<QString, bool> found;
    for (QAction* menu : window.menuBar()->actions())
        for (QAction* item : menu->menu()->actions())
            if (!item->isSeparator() && item->isVisible())
                found[u"menu:"_qs + item->objectName()] |= item->isEnabled();
    auto collect = [&](QWidget* scope, bool rows) {
        for (QAbstractButton* b : scope->findChildren<QAbstractButton*>()) {
            if (!b->isVisibleTo(&window) || b->window() != &window)
                continue;
            bool inRow = false;
            for (QWidget* up = b->parentWidget(); up && !inRow; up = up->parentWidget())
                inRow = qobject_cast<JobRow*>(up) != nullptr;
            if (inRow != rows)
                continue;
            QObject* named = b;
            while (named && named->objectName().isEmpty())
                named = named->parent();
            found[(rows ? u"row:"_qs : u"button:"_qs) + (named ? named->objectName() : QString())] |= b->isEnabled();
        }
    };
    collect(&window, false);
    // Rows exist only in view: bring each job's row into view in turn.
    for (const QUuid& id : window.jobList()->order()) {
        window.jobList()->scrollToJob(id);
        if (JobRow* row = window.jobList()->row(id))
            collect(row, true);
    }
    return found;
}

// The entry by its table name, triggered as a user would.
bool trigger(Walk& walk, const QString& name)
{
    const QString kind = name.section(u':', 0, 0);
    const QString object = name.section(u':', 1);
    if (kind == u"menu") {
        for (QAction* menu : walk.w.menuBar()->actions())
            for (QAction* item : menu->menu()->actions())
                if (item->objectName() == object && item->isEnabled() && item->isVisible()) {
                    item->trigger();
                    return true;
                }
        return false;
    }
    QWidget* scope = kind == u"row" ? static_cast<QWidget*>(walk.row()) : &walk.w;
    if (!scope)
        return false;
    for (QAbstractButton* b : scope->findChildren<QAbstractButton*>()) {
        QObject* named = b;
        while (named && named->objectName().isEmpty())
            named = named->parent();
        if (named && named->objectName() == object && b->isVisibleTo(&walk.w) && b->isEnabled()
            && !b->isChecked()) {
            QTest::mouseClick(b, Qt::LeftButton);
            return true;
        }
    }
    return false;
}

} // namespace

class MainWindowEntriesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void everyEntryLeadsSomewhere_data();
    void everyEntryLeadsSomewhere();
    void everyEntryIsInTheTable();
    void folderButtonsSayWhenNothingOpensTheFolder_data();
    void folderButtonsSayWhenNothingOpensTheFolder();
};

void MainWindowEntriesTest::initTestCase()
{
    DesktopServices::setCurrent(&desktop());
    // An engine that works until it is told to stop.
    const QString script = OriscaTest::home() + u"/slow-engine"_qs;
    OriscaTest::writeScript(script, "#!/bin/sh\nexec sleep 60\n");
    // The vault archive's parts, so that the destination row is there too,
    // with that engine in place of the empty one.
    const QString folder = OriscaTest::home() + u"/build"_qs;
    OriscaTest::installArchiveParts(folder + u"/resources"_qs);
    QFile::remove(folder + u"/resources/engine/orisca-engine"_qs);
    QVERIFY(!OriscaTest::installEngine(folder, script).isEmpty());
}

void MainWindowEntriesTest::cleanupTestCase()
{
    DesktopServices::setCurrent(nullptr);
}

void MainWindowEntriesTest::everyEntryLeadsSomewhere_data()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < entries().size(); ++i)
        QTest::newRow(qPrintable(entries().at(i).name)) << i;
}

void MainWindowEntriesTest::everyEntryLeadsSomewhere()
{
    QFETCH(int, index);
    const Entry& entry = entries().at(index);
    Walk walk;
    if (entry.prepare)
        entry.prepare(walk);
    QVERIFY2(trigger(walk, entry.name), "the entry is not there or not enabled");
    QTRY_VERIFY2(entry.reached(walk), "it led nowhere");
    if (entry.close) {
        entry.close(walk);
        QTRY_VERIFY2(entry.closed(walk), "closing its window left it open or its field set");
    }
}

void MainWindowEntriesTest::everyEntryIsInTheTable()
{
    Walk walk;
    walk.list(everyKind());
    QSet<QString> listed;
    for (const Entry& e : entries())
        listed.insert(e.name);
    const QHash<QString, bool> shown = entriesOnShow(walk.w);
    for (auto it = shown.begin(); it != shown.end(); ++it) {
        if (waiting.contains(it.key()))
            QVERIFY2(!it.value(), qPrintable(it.key() + u" is enabled: move it from `waiting` into the table"_qs));
        else
            QVERIFY2(listed.contains(it.key()), qPrintable(it.key() + u" leads nowhere the table knows of"_qs));
    }
    for (const QString& name : waiting)
        QVERIFY2(shown.contains(name), qPrintable(name + u" is not on show"_qs));
}

void MainWindowEntriesTest::folderButtonsSayWhenNothingOpensTheFolder_data()
{
    QTest::addColumn<int>("opener");
    QTest::newRow("no xdg-open") << int(OpenerDesktop::Opener::none);
    QTest::newRow("xdg-open fails") << int(OpenerDesktop::Opener::failing);
    QTest::newRow("xdg-open opens") << int(OpenerDesktop::Opener::working);
}

// The row's folder button and the preview's, with nothing on the bus to show
// the file: the folder goes to xdg-open, and whatever keeps it from opening
// is told in the window the button is in.
void MainWindowEntriesTest::folderButtonsSayWhenNothingOpensTheFolder()
{
    QFETCH(int, opener);
    const bool opens = OpenerDesktop::Opener(opener) == OpenerDesktop::Opener::working;
    OpenerDesktop opening{OpenerDesktop::Opener(opener)};
    DesktopServices::setCurrent(&opening);
    const auto restore = qScopeGuard([] { DesktopServices::setCurrent(&desktop()); });

    Walk walk;
    const Job job = doneJob(u"見せる"_qs);
    const QString output = std::get<JobStates::done>(job.state).pdf;
    const QString folder = QFileInfo(output).absolutePath();
    walk.list({job});
    QVERIFY(trigger(walk, u"row:revealButton"_qs));
    QTRY_COMPARE(opening.revealed.size(), 1);
    if (opens) {
        QTRY_COMPARE(opening.openedFolders(), QStringList{folder});
        QTest::qWait(100);
        QVERIFY(!walk.m.開けない知らせ->has_value());
        QVERIFY(!openChild<QMessageBox>(&walk.w));
    } else {
        QTRY_VERIFY(openChild<QMessageBox>(&walk.w));
        QMessageBox* box = openChild<QMessageBox>(&walk.w);
        QCOMPARE(box->windowTitle(), FileManagerTexts::cannotOpenTitle);
        QVERIFY(box->informativeText().contains(output));
        box->buttons().first()->click();
        QTRY_VERIFY(!walk.m.開けない知らせ->has_value());
    }

    QVERIFY(trigger(walk, u"row:previewButton"_qs));
    QTRY_VERIFY(previewOpen(walk));
    PreviewSheet* sheet = openChild<PreviewSheet>(&walk.w);
    sheet->revealButton()->click();
    QTRY_COMPARE(opening.revealed.size(), 2);
    if (opens) {
        QTRY_COMPARE(opening.openedFolders(), (QStringList{folder, folder}));
        QTest::qWait(100);
        QVERIFY(!sheet->cannotOpenAlert()->box());
    } else {
        QTRY_VERIFY(sheet->cannotOpenAlert()->box());
        QMessageBox* box = sheet->cannotOpenAlert()->box();
        QCOMPARE(box->windowTitle(), FileManagerTexts::cannotOpenTitle);
        QVERIFY(box->informativeText().contains(output));
        box->buttons().first()->click();
        QTRY_VERIFY(!sheet->cannotOpenAlert()->box());
        QVERIFY(sheet->isVisible()); // the preview stays
    }
    closePreview(walk);
    QTRY_VERIFY(previewClosed(walk));
}

ORISCA_TEST_MAIN(MainWindowEntriesTest)
#include "tst_main_window_entries.moc"
