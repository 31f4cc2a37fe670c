// The Git check sheet: what it shows for each kind of push destinations,
// its buttons, and how the main window presents the model's requests and
// answers them.

#include "app/main_window.h"
#include "archive/obsidian_settings.h"
#include "archive/views/git_check_sheet.h"
#include "common/dark_palette.h"
#include "common/test_env.h"
#include "conversion/app_settings.h"
#include "conversion/conversion_view_model.h"

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QPushButton>
#include <QTemporaryDir>

namespace {

// Tests the sheet first by itself, then as the main window shows it for a request in the view
// model. By itself it is built from a repository state and two callbacks, one for confirming and
// one for stopping, and its labels, buttons and answers are read directly. In the window, setting
// git確かめ on the model brings up the sheet, and an answer clears that request and, when confirmed,
// saves and carries on. The services made here answer at once, so the model needs no real engine
// or tools. The last test only takes pictures, and only on demand.
ConversionViewModel::Services quietServices()
{
    ConversionViewModel::Services s;
    s.archiveToolsPresent = [] { return true; };
    s.canArchive = [] { return true; };
    s.engineAvailable = [] { return true; };
    // The future is already finished, so a probe gives its verdict without a background task.
    s.probeTextLayer = [](const QString&) {
        return QtFuture::makeReadyFuture(TextLayerProbe::Verdict::needsOCR({}));
    };
    return s;
}

// Gathers the non-empty labels at any depth, hidden ones included. Button captions are not labels
// and have to be checked through the buttons.
QStringList texts(const QWidget& sheet)
{
    QStringList all;
    for (const QLabel* label : sheet.findChildren<QLabel*>())
        if (!label->text().isEmpty())
            all << label->text();
    return all;
}

// Keeps the order of the buttons, so a comparison also checks that they follow the order of the
// destinations.
QStringList titles(const QList<QPushButton*>& buttons)
{
    QStringList t;
    for (const QPushButton* b : buttons)
        t << b->text();
    return t;
}

} // namespace

class GitCheckSheetTest : public QObject {
    Q_OBJECT

private slots:
    void contents_data()
    {
        // Destinations are what the sheet is given and listed is what it shows; the two differ for
        // the unreadable one.
        QTest::addColumn<QStringList>("destinations");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("confirm");
        // Each button carries the part after the host, so github.com/a/notes gives a/notes.
        QTest::newRow("two on GitHub")
            << QStringList{"github.com/a/notes", "github.com/b/vault"}
            << QStringList{"github.com/a/notes", "github.com/b/vault"}
            << QStringList{"GitHub で開いて確かめる（a/notes）", "GitHub で開いて確かめる（b/vault）"}
            << GitCheckTexts::howOnGitHub << GitCheckTexts::confirmPrivate;
        // One destination outside GitHub is enough to take away the buttons for all and to change
        // both the advice and the confirm text.
        QTest::newRow("one elsewhere") << QStringList{"github.com/a/notes", "git.example.org/a/notes"}
                                       << QStringList{"github.com/a/notes", "git.example.org/a/notes"}
                                       << QStringList{} << GitCheckTexts::howElsewhere << GitCheckTexts::confirmOther;
        // The path has three parts instead of owner and name, so there is no button, yet the
        // advice for GitHub stays.
        QTest::newRow("a group on GitHub") << QStringList{"github.com/a/g/notes"} << QStringList{"github.com/a/g/notes"}
                                           << QStringList{} << GitCheckTexts::howOnGitHub
                                           << GitCheckTexts::confirmPrivate;
        // The host is matched without regard to case, while list and button keep the spelling
        // given.
        QTest::newRow("host in capitals") << QStringList{"GITHUB.com/A/N"} << QStringList{"GITHUB.com/A/N"}
                                          << QStringList{"GitHub で開いて確かめる（A/N）"} << GitCheckTexts::howOnGitHub
                                          << GitCheckTexts::confirmPrivate;
        // The owner is not ASCII, which costs the button but not the place in the list or the
        // GitHub advice.
        QTest::newRow("a non-ASCII owner") << QStringList{"github.com/山田/notes"} << QStringList{"github.com/山田/notes"}
                                           << QStringList{} << GitCheckTexts::howOnGitHub
                                           << GitCheckTexts::confirmPrivate;
        // The question mark is not listed, and the sheet takes the cautious wording used for
        // places other than GitHub.
        QTest::newRow("unreadable") << QStringList{"?"} << QStringList{} << QStringList{}
                                    << GitCheckTexts::howElsewhere << GitCheckTexts::confirmOther;
    }
    void contents()
    {
        QFETCH(QStringList, destinations);
        QFETCH(QStringList, listed);
        QFETCH(QStringList, buttons);
        QFETCH(QString, how);
        QFETCH(QString, confirm);
        // Both callbacks are empty, as nothing is answered in this test.
        GitCheckSheet sheet(Git保管庫::様子{QStringLiteral("/r"), destinations}, {}, {});
        QCOMPARE(sheet.listedDestinations(), listed);
        QCOMPARE(titles(sheet.gitHubButtons()), buttons);
        QCOMPARE(sheet.confirmButton()->text(), confirm);
        const QStringList shown = texts(sheet);
        QVERIFY(shown.contains(how));
        // The unreadable text and the heading of the list exclude each other: an empty list brings
        // the first, a filled one the second.
        QCOMPARE(shown.contains(GitCheckTexts::unreadable), listed.isEmpty());
        QCOMPARE(shown.contains(GitCheckTexts::destinations), !listed.isEmpty());
        QVERIFY(shown.contains(GitCheckTexts::publicWarning) && shown.contains(GitCheckTexts::once));
        // 640 by 640 wherever the screen has room for it (a small or scaled
        // screen gets a smaller sheet, tested on its own).
        const QSize room = QGuiApplication::primaryScreen()->availableGeometry().size();
        // The sheet's 640 by 640 plus a margin of 40 across and 80 down gives these two bounds.
        if (room.width() >= 680 && room.height() >= 720)
            QCOMPARE(sheet.minimumSize(), QSize(640, 640));
    }

    void buttonsAnswerOnce()
    {
        QList<QUrl> opened;
        // The opener is returned by reference, so assigning to it replaces it; the address is
        // recorded and no browser starts.
        GitCheckSheet::pageOpener() = [&](const QUrl& url) { opened << url; };
        int confirmed = 0;
        int stopped = 0;
        GitCheckSheet sheet(Git保管庫::様子{QStringLiteral("/r"), {QStringLiteral("github.com/a/notes")}},
                            [&] { ++confirmed; }, [&] { ++stopped; });
        sheet.show();
        // Waiting until the window is on screen lets the mouse and key events below reach a sheet
        // that is really shown.
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        QTest::mouseClick(sheet.gitHubButtons().front(), Qt::LeftButton);
        QCOMPARE(opened, QList<QUrl>{QUrl(QStringLiteral("https://github.com/a/notes"))});
        QVERIFY(sheet.isVisible()); // the page opens, the sheet stays
        QTest::keyClick(&sheet, Qt::Key_Return); // no keyboard shortcut confirms
        QCOMPARE(confirmed, 0);
        QTest::keyClick(&sheet, Qt::Key_Escape);
        // Escape counts as stopping, so the caller gets an answer even when no button is pressed.
        QCOMPARE(stopped, 1);
        QVERIFY(!sheet.isVisible());
        sheet.close();
        // Closing a sheet that has already answered must not call a second time, hence a sum of
        // one.
        QCOMPARE(stopped + confirmed, 1);
    }

    void mainWindowPresentsAndAnswersRequests()
    {
        QTemporaryDir dir;
        const QString vault = dir.path();
        ConversionViewModel model(quietServices());
        MainWindow window(model, AppSettings::shared());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The repository root is the vault folder itself, which is what the saved root is compared
        // with later.
        const Git保管庫::様子 state{vault, {QStringLiteral("github.com/a/notes")}};

        // Stopping saves nothing and changes nothing.
        model.git確かめ = Git確かめの依頼{state, Git確かめの続き{Git確かめの依頼::入れ始める{}}};
        // The sheet may come up after the request is set, so the check is repeated while the event
        // loop runs.
        QTRY_VERIFY(window.findChild<GitCheckSheet*>());
        QVERIFY(model.isPresentingSheet());
        QTest::mouseClick(window.findChild<GitCheckSheet*>()->stopButton(), Qt::LeftButton);
        // The request is empty as soon as the click returns, while the sheet itself may take
        // longer to go.
        QCOMPARE(model.git確かめ.get(), std::nullopt);
        // The sheet may have been deleted or just hidden by now, and either will do.
        QTRY_VERIFY(!window.findChild<GitCheckSheet*>() || !window.findChild<GitCheckSheet*>()->isVisible());
        QVERIFY(!ObsidianArchive::loadSettings().value_or(QJsonObject()).contains(QStringLiteral("git_ok")));

        // Confirming a chosen vault stores the confirmation, the vault and the destination.
        model.git確かめ = Git確かめの依頼{
            state, Git確かめの続き{Git確かめの依頼::保管庫にする{QUrl::fromLocalFile(vault), true}}};
        // Visibility is asked for as well, because the sheet from the first request could still be
        // a hidden child of the window.
        QTRY_VERIFY(window.findChild<GitCheckSheet*>() && window.findChild<GitCheckSheet*>()->isVisible());
        QTest::mouseClick(window.findChild<GitCheckSheet*>()->confirmButton(), Qt::LeftButton);
        QCOMPARE(model.git確かめ.get(), std::nullopt);
        const QJsonObject saved = ObsidianArchive::loadSettings().value_or(QJsonObject());
        // The confirmation is kept with the root it was given for, not as a bare yes.
        QCOMPARE(saved.value(QStringLiteral("git_ok")).toObject().value(QStringLiteral("root")).toString(), vault);
        QCOMPARE(ObsidianArchive::vaultPath(), vault);
        // The request named a vault to be chosen, so confirming also carries that step through and
        // switches the destination to the archive.
        QCOMPARE(model.destination.get(), Destination::archive);
        QTRY_VERIFY(!window.findChild<GitCheckSheet*>() || !window.findChild<GitCheckSheet*>()->isVisible());

        // Closing the sheet by Escape answers as stopping.
        model.git確かめ = Git確かめの依頼{state, Git確かめの続き{Git確かめの依頼::控えるだけ{}}};
        QTRY_VERIFY(window.findChild<GitCheckSheet*>() && window.findChild<GitCheckSheet*>()->isVisible());
        // The key goes to the sheet, not to the window behind it; the emptied request below is the
        // sign that an answer arrived.
        QTest::keyClick(window.findChild<GitCheckSheet*>(), Qt::Key_Escape);
        QCOMPARE(model.git確かめ.get(), std::nullopt);
    }

    void pictures()
    {
        const QString dir = qEnvironmentVariable("ORISCA_SCREENSHOT_DIR");
        // Skipped in an ordinary run, as the pictures are for looking at and nothing is compared.
        if (dir.isEmpty())
            QSKIP("pictures only with ORISCA_SCREENSHOT_DIR");
        // The palette belongs to the whole application, so the old one is kept and put back at the
        // end.
        const QPalette light = QApplication::palette();
        // Light comes first because the dark palette, once set, stays until the loop is over.
        for (const bool dark : {false, true}) {
            if (dark)
                QApplication::setPalette(OriscaTest::darkPalette());
            const QString suffix = dark ? QStringLiteral("-dark") : QStringLiteral("-light");
            // Three kinds of destinations in two palettes make six files, such as
            // git-sheet-github-light.png.
            for (const auto& [name, destinations] :
                 {std::pair{QStringLiteral("github"), QStringList{"github.com/yamada/notes", "github.com/yamada/vault-backup"}},
                  std::pair{QStringLiteral("other"), QStringList{"git.example.org/家族/ノート"}},
                  std::pair{QStringLiteral("unreadable"), QStringList{"?"}}}) {
                GitCheckSheet sheet(Git保管庫::様子{QStringLiteral("/home/u/Notes"), destinations}, {}, {});
                sheet.show();
                // The sheet is grabbed only after it is on screen, so its layout is settled in the
                // picture.
                QVERIFY(QTest::qWaitForWindowExposed(&sheet));
                sheet.grab().save(dir + QStringLiteral("/git-sheet-") + name + suffix + QStringLiteral(".png"));
            }
        }
        QApplication::setPalette(light);
    }
};

ORISCA_TEST_MAIN(GitCheckSheetTest)
#include "tst_git_check_sheet.moc"
