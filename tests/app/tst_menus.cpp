// The menu bar (items, shortcuts, enabled states, actions) and the about
// panel's text.

#include "common/test_env.h"

#include "app/about_panel.h"
#include "app/feedback_window.h"
#include "app/menus.h"
#include "app/update_check.h"
#include "conversion/app_settings.h"
#include "conversion/conversion_view_model.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>

namespace {

// Fakes for the model's outside calls. The archive answers are fixed at false, so between tests
// only the engine's presence varies, through the captured bool.
ConversionViewModel::Services services(bool engine)
{
    ConversionViewModel::Services s;
    s.archiveToolsPresent = [] { return false; };
    s.canArchive = [] { return false; };
    s.engineAvailable = [engine] { return engine; };
    // A ready future answers the probe at once, so no PDF is opened and no worker has to finish
    // before a test can go on.
    s.probeTextLayer = [](const QString&) {
        return QtFuture::makeReadyFuture(TextLayerProbe::Verdict::needsOCR({}));
    };
    // The coroutine takes its strings by value, so they live in its own frame, and it hands the
    // given name straight back as the proposal.
    s.proposePhotoName = [](QString photo, QStringList) -> QCoro::Task<QString> { co_return photo; };
    return s;
}

Job job(const QString& input, JobState state)
{
    Job j;
    j.input = input;
    j.state = std::move(state);
    return j;
}

// A pending photo job. No title at all (nullopt) and a title of blanks are different inputs here,
// and convertFollowsTheModel tries both.
Job photo(const std::optional<QString>& title)
{
    Job j = job(QStringLiteral("/tmp/p.jpg"), JobStates::pending{});
    j.confirmedTitle = title;
    return j;
}

// The expected text is written out in full, so a changed word or licence fails credits(). Adjacent
// literals join without a break: only an explicit \n starts a new line, so the software list from
// Qt to Noto is one line.
const QString creditsOnly = QStringLiteral(
    "OCRエンジン: Tesseract と日本語の学習データ（tesseract-ocr-jpn / jpn-vert）\n"
    "Apache-2.0 のもとで利用しています。\n"
    "\n"
    "使用しているソフトウェア: Qt 6（LGPL-3.0 / GPL-2.0）、QCoro（MIT）、Poppler（GPL-2.0 / GPL-3.0）、"
    "qpdf（Apache-2.0）、OpenCV（Apache-2.0）、libical（MPL-2.0 / LGPL-2.1）、Leptonica（BSD-2-Clause）、"
    "Noto Sans CJK フォント（OFL-1.1）ほか。\n"
    "ライセンス本文は、各パッケージの /usr/share/doc/<パッケージ名>/copyright に入っています。");

} // namespace

class MenusTest : public QObject {
    Q_OBJECT

    struct Fixture {
        // Declared first, so it is built before the model and the update action and destroyed
        // after them.
        QMainWindow window;
        ConversionViewModel model;
        UpdateCheckAction update;
        AppMenus* menus = nullptr;
        int chooserCalls = 0;
        // Starts empty, so a first trigger of chooseFiles answers with no files until a test fills
        // it.
        QList<QUrl> chosen;
        int settingsCalls = 0;

        // The model gets its services in the initialiser list, so the engine's answer is settled
        // before installMenus sees the model.
        explicit Fixture(bool engine = true)
            : model(services(engine))
        {
            update.makeClient = [] { return UpdateCheck::Client{}; }; // empty host: no request
            // Swallows the outcome of a check, so no message waits for a click during the test.
            update.present = [](const UpdateCheck::Status&) {};
            MenuActions actions;
            // The lambdas keep this, so a Fixture has to stay where it was built; its QMainWindow
            // member already rules out copying. The list is read at each call, so a test may set
            // it after the menus exist.
            actions.chooseFiles = [this] {
                ++chooserCalls;
                return chosen;
            };
            actions.openSettings = [this] { ++settingsCalls; };
            menus = installMenus(&window, model, update, actions);
        }
        // The item is dereferenced unchecked, so the name must be one that installMenus has
        // registered.
        bool enabled(const char* name) const { return menus->item(QString::fromLatin1(name))->isEnabled(); }
    };

private slots:
    void menuBarLayout()
    {
        Fixture f;
        QStringList titles;
        QList<QStringList> items;
        // Flattens each menu into strings that can be compared in one go: a separator becomes "-",
        // and a shortcut follows the text after a space, as in "変換 Ctrl+Return". toString() gives
        // the portable form, which does not depend on the locale.
        for (QAction* m : f.window.menuBar()->actions()) {
            titles << m->text();
            QStringList inMenu;
            for (QAction* a : m->menu()->actions())
                inMenu << (a->isSeparator() ? u"-"_qs
                                            : a->text() + (a->shortcut().isEmpty() ? QString()
                                                                                   : u" "_qs + a->shortcut().toString()));
            items << inMenu;
        }
        // The extra parentheses are needed: without them the preprocessor would split the macro's
        // arguments at the commas inside the braces.
        QCOMPARE(titles, (QStringList{u"オリスカ"_qs, u"ファイル"_qs, u"表示"_qs, u"ヘルプ"_qs}));
        QCOMPARE(items.at(0), (QStringList{u"オリスカについて"_qs, u"-"_qs, u"設定… Ctrl+,"_qs, u"-"_qs, u"オリスカを終了 Ctrl+Q"_qs}));
        QCOMPARE(items.at(1), (QStringList{u"ファイルを選択… Ctrl+O"_qs, u"-"_qs, u"変換 Ctrl+Return"_qs}));
        QCOMPARE(items.at(2), (QStringList{u"効果の履歴を見る"_qs, u"辞書を編集…"_qs}));
        QCOMPARE(items.at(3), (QStringList{u"オリスカヘルプ Ctrl+?"_qs, u"-"_qs, u"ご意見・不具合を送る…"_qs,
                                           u"アップデートを確認"_qs, u"バージョン情報"_qs}));
    }

    void convertFollowsTheModel()
    {
        Fixture f;
        QVERIFY(!f.enabled("convert")); // no job
        // The state is checked right after the assignment, with no event loop in between, so the
        // menus have to follow the model synchronously.
        f.model.jobs = {job(u"/tmp/a.pdf"_qs, JobStates::pending{})};
        QVERIFY(f.enabled("convert"));
        QVERIFY(f.enabled("chooseFiles"));

        // During a run neither choosing nor converting.
        f.model.isRunning = true;
        QVERIFY(!f.enabled("convert"));
        QVERIFY(!f.enabled("chooseFiles"));
        // The finished list arrives while the run is still on, as at the end of a conversion.
        // Clearing isRunning then frees chooseFiles at once, while convert stays off.
        f.model.jobs = {job(u"/tmp/a.pdf"_qs, JobStates::done{})};
        f.model.isRunning = false;
        QVERIFY(f.enabled("chooseFiles"));
        QVERIFY(!f.enabled("convert")); // nothing runnable left
        f.model.jobs = {job(u"/tmp/a.pdf"_qs, JobStates::done{}), job(u"/tmp/b.pdf"_qs, JobStates::failed{u"x"_qs})};
        QVERIFY(f.enabled("convert")); // a failed job runs again

        // A pending photo without a title blocks it; a title frees it.
        f.model.jobs = {job(u"/tmp/a.pdf"_qs, JobStates::pending{}), photo(u" \n"_qs)};
        QVERIFY(!f.enabled("convert"));
        f.model.jobs = {job(u"/tmp/a.pdf"_qs, JobStates::pending{}), photo(std::nullopt)};
        QVERIFY(!f.enabled("convert"));
        f.model.jobs = {job(u"/tmp/a.pdf"_qs, JobStates::pending{}), photo(u"領収書"_qs)};
        QVERIFY(f.enabled("convert"));
    }

    void convertNeedsTheEngine()
    {
        Fixture f(false);
        // The same pending job enables convert in convertFollowsTheModel, so here only the absent
        // engine can hold it back.
        f.model.jobs = {job(u"/tmp/a.pdf"_qs, JobStates::pending{})};
        QVERIFY(!f.enabled("convert"));
        QVERIFY(f.enabled("chooseFiles"));
    }

    void calendarConfirmationBlocksTheSheets()
    {
        Fixture f;
        // Leaves out convert, which is off anyway without jobs.
        const QStringList all{"about", "chooseFiles", "history", "dictionary", "help", "feedback", "updateCheck", "version"};
        for (const QString& n : all)
            QVERIFY2(f.menus->item(n)->isEnabled(), qPrintable(n));
        // A default-made value is enough: what counts is that the optional holds something.
        f.model.予定の確認中 = 予定の確認{};
        for (const QString& n : all) {
            // For "history" sheet is true and the item must be off; for "about" it is false and
            // the item must stay on.
            const bool sheet = n == u"history" || n == u"dictionary" || n == u"help";
            QCOMPARE(f.menus->item(n)->isEnabled(), !sheet);
        }
        f.model.予定の確認中 = std::nullopt;
        for (const QString& n : all)
            QVERIFY(f.menus->item(n)->isEnabled());
    }

    void updateItemFollowsTheCheck()
    {
        Fixture f;
        QAction* item = f.menus->item(u"updateCheck"_qs);
        // The flag is set by hand, so the item's text and state are tested apart from a real
        // check.
        f.update.isChecking = true;
        QCOMPARE(item->text(), u"アップデートを確認中…"_qs);
        QVERIFY(!item->isEnabled());
        f.update.isChecking = false;
        QCOMPARE(item->text(), u"アップデートを確認"_qs);
        QVERIFY(item->isEnabled());

        // Choosing it runs a check (here without a host: it ends at once).
        QSignalSpy finished(&f.update, &UpdateCheckAction::checkFinished);
        // The spy is attached before the trigger, so even a check that ends immediately is
        // counted.
        item->trigger();
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(item->text(), u"アップデートを確認"_qs);
    }

    void itemsAct()
    {
        Fixture f;
        // The chooser's answer goes to the model, even when empty.
        f.menus->item(u"chooseFiles"_qs)->trigger();
        QCOMPARE(f.chooserCalls, 1);
        // The chooser ran, but its empty list must add no job.
        QVERIFY(f.model.jobs->isEmpty());
        QTemporaryDir dir;
        const QString pdf = dir.filePath(u"a.pdf"_qs);
        QFile file(pdf);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("%PDF-1.4\n");
        // Closing writes the buffered bytes out before the path is given to the model.
        file.close();
        f.chosen = {QUrl::fromLocalFile(pdf)};
        f.menus->item(u"chooseFiles"_qs)->trigger();
        QCOMPARE(f.model.jobs->size(), 1);

        f.menus->item(u"history"_qs)->trigger();
        QVERIFY(f.model.showHistory.get());
        f.menus->item(u"dictionary"_qs)->trigger();
        QVERIFY(f.model.showDictionary.get());
        f.menus->item(u"help"_qs)->trigger();
        QVERIFY(f.model.showUsage.get());
        f.menus->item(u"settings"_qs)->trigger();
        QCOMPARE(f.settingsCalls, 1);

        f.menus->item(u"version"_qs)->trigger();
        QVERIFY(openAboutPanel());
        // Compared with aboutCredits() and not with creditsOnly, because the panel's text may
        // begin with a build label.
        QCOMPARE(openAboutPanel()->findChild<QLabel*>(u"credits"_qs)->text(), About::aboutCredits());
        f.menus->item(u"about"_qs)->trigger(); // the same panel again
        QCOMPARE(f.window.findChildren<AboutPanel*>().size(), 1);
        openAboutPanel()->close();

        FeedbackWindow::shared().openMail = [](const FeedbackReport::Environment&) -> QCoro::Task<bool> {
            co_return false;
        };
        f.menus->item(u"feedback"_qs)->trigger();
        QTRY_VERIFY(FeedbackWindow::shared().window()); // once the facts are gathered
        QCOMPARE(FeedbackWindow::shared().chooser()->step(), FeedbackChooser::Step::choose);
        FeedbackWindow::shared().window()->close();

        // Shown first, since a window that was never shown would pass the next check even if quit
        // did nothing.
        f.window.show();
        f.menus->item(u"quit"_qs)->trigger();
        QVERIFY(!f.window.isVisible());
    }

    void settingsItemNeedsAWindow()
    {
        QMainWindow window;
        ConversionViewModel model(services(true));
        UpdateCheckAction update;
        // Called without MenuActions, so there is no openSettings to run: the item still exists
        // under its name but is hidden.
        AppMenus* menus = installMenus(&window, model, update);
        QVERIFY(!menus->item(u"settings"_qs)->isVisible());
    }

    void credits()
    {
        QCOMPARE(About::creditsText(), creditsOnly);
        QCOMPARE(About::buildLabelFor(u"2026-07-01T10:00:00Z"_qs), u"ビルド 2026-07-01T10:00:00Z"_qs);
        // A label is followed by one empty line and then the credits. With an empty build string
        // both the label and the empty line go, as the checks below show.
        QCOMPARE(About::aboutCreditsFor(u"42"_qs), u"ビルド 42\n\n"_qs + creditsOnly);
        QCOMPARE(About::buildLabelFor(QString()), QString());
        QCOMPARE(About::aboutCreditsFor(QString()), creditsOnly);
        // The label of the running build is not known here, so only the end of the text is
        // checked.
        QVERIFY(About::aboutCredits().endsWith(creditsOnly));
        QVERIFY(!About::aboutCredits().endsWith(u'\n'));
    }
};

ORISCA_TEST_MAIN(MenusTest)
#include "tst_menus.moc"
