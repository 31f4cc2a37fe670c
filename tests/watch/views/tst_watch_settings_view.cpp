// The watched-folder boxes of the settings window: choosing, changing and
// stopping a folder stores it with a fresh ledger and announces it; folders
// that overlap the vault (or, for conversion, the originals folder) are
// refused with nothing stored; a failed save shows its text and keeps the
// earlier folder; the vault box waits for a vault; the launch-at-login switch
// shows what the autostart entry file says, also after a failure.

#include "common/test_env.h"

#include "archive/obsidian_settings.h"
#include "archive/relay_application.h"
#include "conversion/app_settings.h"
#include "engine_bridge/engine_errors.h"
#include "foundation/atomic_file.h"
#include "foundation/user_defaults.h"
#include "conversion/views/settings_page_parts.h"
#include "watch/launch_at_login.h"
#include "watch/views/watch_settings_view.h"
#include "watch/watch_ledger.h"
#include "watch/watch_settings.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QSignalSpy>

#include <cerrno>

namespace {

// Joins without tidying: an empty name would give the home with a slash at its end, so a test that
// means the home itself calls OriscaTest::home().
QString home(const QString& relative)
{
    return OriscaTest::home() + u'/' + relative;
}

// A folder with one PDF already in it.
QString scannerFolder(const QString& name)
{
    // The folder is not made separately; it comes into being when the PDF is written into it.
    const QString folder = home(name);
    OriscaTest::writeFile(folder + u"/前からある.pdf"_qs, OriscaTest::tinyPdf());
    return folder;
}

// Parses the defaults file itself instead of asking the reader function, so it shows what reached
// the disk. A missing key gives an invalid QVariant.
QVariant storedConversionFolder()
{
    return QJsonDocument::fromJson(OriscaTest::readFile(userDefaultsPath())).object().value(
        WatchSettingsKeys::変換で見張るフォルダ).toVariant();
}

// With no settings to load this is an empty object, so looking up a member gives an undefined
// value rather than a failure.
QJsonObject storedArchive()
{
    return ObsidianArchive::loadSettings().value_or(QJsonObject());
}

// The chooser answers `answer` once and records where it started.
struct Chooser {
    // nullopt stands for a cancelled dialog.
    std::optional<QString> answer;
    std::optional<QString> start;
    bool asked = false;
    WatchSettingsSection::FolderChooser function()
    {
        // The closure captures this object and looks at the answer when it is called. A test can
        // therefore change the answer between clicks without installing the function again, but
        // the Chooser must stay alive as long as the box may ask.
        return [this](const std::optional<QString>& from, QWidget*) {
            asked = true;
            start = from;
            return answer;
        };
    }
};

} // namespace

// Works the two settings sections as a user would, through their buttons or by calling
// chooseFolder() and saveFolder(), and compares what the widgets show with what was stored. All
// tests share the settings member and the files below the test home, so init() resets both before
// each test and data row. The sections are built on that shared object, and a vault assigned to it
// later takes effect in a box already on screen.
class WatchSettingsViewTest : public QObject {
    Q_OBJECT

    AppSettings settings;

private Q_SLOTS:
    void init()
    {
        openUserDefaults()->remove(WatchSettingsKeys::変換で見張るフォルダ);
        QFile::remove(ObsidianSettings::filePath());
        QFile::remove(変換の帳面の場所());
        QFile::remove(書庫の帳面の場所());
        QFile::remove(launchAtLoginEntryPath());
        // QFile::remove does not delete a directory, and the last test puts one at this path. For
        // a path that does not exist this does nothing.
        QDir(launchAtLoginEntryPath()).removeRecursively();
        // The test object lives through the whole run, so a vault or originals folder set by one
        // test would otherwise make another refuse folders.
        settings.obsidianVault = std::nullopt;
        settings.backupFolder = std::nullopt;
    }

    void conversionFolderIsChosenChangedAndStopped()
    {
        WatchConvertSettingsView box(settings);
        Chooser chooser;
        box.setFolderChooser(chooser.function());
        // isVisible() is true only when the parents are shown too, so without this the visibility
        // checks below would say nothing.
        box.show();
        QCOMPARE(box.folderPath()->fullText(), WatchPageTexts::notWatching);
        QCOMPARE(box.chooseButton()->text(), WatchPageTexts::choose);
        QVERIFY(!box.stopButton()->isVisible());
        QVERIFY(!box.bullets()->isVisible());
        QVERIFY2(!box.launchBlock()->isVisible(), "the switch shows only while a folder is watched");

        const QString folder = scannerFolder(u"スキャン"_qs);
        chooser.answer = folder;
        QSignalSpy announced(&見張るフォルダの知らせ(), &WatchFolderSignal::changed);
        box.chooseButton()->click();
        QCOMPARE(chooser.start, std::nullopt); // the chooser opens at Documents
        QCOMPARE(storedConversionFolder(), QVariant(folder));
        QCOMPARE(announced.size(), 1);
        const std::optional<見張りの帳面> ledger = 見張りの帳面::読む(変換の帳面の場所());
        QVERIFY(ledger);
        QCOMPARE(ledger->フォルダ, folder);
        // The PDF lay in the folder before the choice, so the new ledger marks it as already
        // there.
        QCOMPARE(ledger->紙.value(u"前からある.pdf"_qs).状態, 帳面の状態::前から);
        QCOMPARE(box.folderPath()->fullText(), u"~/スキャン"_qs);
        QCOMPARE(box.chooseButton()->text(), WatchPageTexts::change);
        QVERIFY(box.stopButton()->isVisible());
        QVERIFY(box.bullets()->isVisible());
        QVERIFY(box.launchBlock()->isVisible());

        // "変更…" starts at the watched folder.
        const QString other = scannerFolder(u"別のスキャン"_qs);
        chooser.answer = other;
        box.chooseButton()->click();
        QCOMPARE(chooser.start, std::optional(folder));
        QCOMPARE(storedConversionFolder(), QVariant(other));

        // A cancelled chooser changes nothing.
        chooser.answer = std::nullopt;
        // The count of 3 at the end confirms that this click announced nothing either.
        box.chooseButton()->click();
        QCOMPARE(storedConversionFolder(), QVariant(other));

        box.stopButton()->click();
        // The key is gone altogether, not stored as empty text.
        QVERIFY(!storedConversionFolder().isValid());
        QVERIFY(!QFileInfo::exists(変換の帳面の場所()));
        QCOMPARE(box.folder(), std::nullopt);
        QCOMPARE(box.folderPath()->fullText(), WatchPageTexts::notWatching);
        // Choosing, changing and stopping, one announcement each.
        QCOMPARE(announced.size(), 3);
    }

    // Which folder each box refuses, and that a refusal stores nothing and
    // leaves the earlier folder watched.
    void overlappingFoldersAreRefused_data()
    {
        QTest::addColumn<bool>("archive");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("refusal"); // empty: accepted
        const QString vault = WatchSettingsTexts::書庫と重なる;
        const QString backup = WatchSettingsTexts::原本の退避先と重なる;
        // Both boxes get the same six choices, and only the last has a different outcome. The kind
        // is put in the row name to keep the names apart.
        for (bool archive : {false, true}) {
            const char* kind = archive ? "vault box: " : "conversion box: ";
            QTest::addRow("%sthe vault", kind) << archive << u"保管庫"_qs << vault;
            QTest::addRow("%sinside the vault", kind) << archive << u"保管庫/受け箱"_qs << vault;
            // The empty name stands for the home folder, which contains the vault.
            QTest::addRow("%sholding the vault", kind) << archive << QString() << vault;
            QTest::addRow("%sa link to inside the vault", kind) << archive << u"近道"_qs << vault;
            // The name starts with the vault's name but is a sibling folder, so it must be
            // accepted.
            QTest::addRow("%sa name that only begins alike", kind) << archive << u"保管庫の外"_qs << QString();
            // Only the conversion box minds the originals folder; the vault box accepts the same
            // choice.
            QTest::addRow("%sinside the originals folder", kind)
                << archive << u"原本/受け箱"_qs << (archive ? QString() : backup);
        }
    }
    void overlappingFoldersAreRefused()
    {
        QFETCH(bool, archive);
        QFETCH(QString, chosen);
        QFETCH(QString, refusal);
        const QString vault = home(u"保管庫"_qs);
        QVERIFY(QDir().mkpath(vault + u"/受け箱"_qs));
        QVERIFY(QDir().mkpath(home(u"保管庫の外"_qs)));
        QVERIFY(QDir().mkpath(home(u"原本/受け箱"_qs)));
        // The link sits outside the vault and points into it, so its own path shows no overlap.
        QFile::link(vault + u"/受け箱"_qs, home(u"近道"_qs));
        // The vault is recorded both in the archive's store and in the shared settings object.
        ObsidianArchive::setVault(vault);
        settings.obsidianVault = vault;
        settings.backupFolder = home(u"原本"_qs);
        const QString earlier = scannerFolder(u"前の見張り"_qs);

        std::unique_ptr<WatchSettingsSection> box;
        if (archive)
            box = std::make_unique<WatchFolderSettingsView>(settings);
        else
            box = std::make_unique<WatchConvertSettingsView>(settings);
        Chooser chooser;
        box->setFolderChooser(chooser.function());
        // An accepted folder comes first, so that a refusal has an earlier setting and ledger to
        // leave untouched.
        chooser.answer = earlier;
        box->chooseFolder();
        QCOMPARE(box->folder(), std::optional(earlier));
        const QByteArray ledger = OriscaTest::readFile(archive ? 書庫の帳面の場所() : 変換の帳面の場所());

        chooser.answer = chosen.isEmpty() ? OriscaTest::home() : home(chosen);
        box->chooseFolder();
        const std::optional<QString> stored = archive ? 書庫の見張るフォルダ() : 変換で見張るフォルダを読む();
        // Rows that expect acceptance end here, after checking that the choice replaced the
        // earlier folder in box and store.
        if (refusal.isEmpty()) {
            QCOMPARE(box->notice(), std::nullopt);
            QCOMPARE(box->folder(), chooser.answer);
            QCOMPARE(stored, chooser.answer);
            return;
        }
        QCOMPARE(box->notice(), std::optional(refusal));
        QCOMPARE(box->noticeLabel()->text(), refusal);
        QCOMPARE(box->folder(), std::optional(earlier));
        QCOMPARE(stored, std::optional(earlier));
        // Compared byte by byte: a refusal must not even renew the ledger of the folder still
        // watched.
        QCOMPARE(OriscaTest::readFile(archive ? 書庫の帳面の場所() : 変換の帳面の場所()), ledger);

        // The next successful save clears the refusal.
        chooser.answer = earlier;
        box->chooseFolder();
        QCOMPARE(box->notice(), std::nullopt);
        // The box is never shown in this test, so isVisible() would be false in any case.
        // isVisibleTo() asks whether the label would appear if the box were shown.
        QVERIFY(!box->noticeLabel()->isVisibleTo(box.get()));
    }

    void aNoticeBelowTheVisiblePartIsScrolledIntoView()
    {
        const QString vault = home(u"保管庫"_qs);
        QVERIFY(QDir().mkpath(vault));
        settings.obsidianVault = vault;
        SettingsPage page;
        // Six captions in a window 300 pixels high push the box, and the notice with it, below the
        // visible part.
        for (int i = 0; i < 6; ++i) // a long page above the box
            page.column()->addWidget(settingsCaption(WatchPageTexts::convertIntro, &page));
        // Adding it to the page's layout gives it a parent, which deletes it along with the page.
        auto* box = new WatchConvertSettingsView(settings);
        page.column()->addWidget(box);
        page.resize(560, 300);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        Chooser chooser;
        // Choosing the vault itself is a sure way to get a notice.
        chooser.answer = vault;
        box->setFolderChooser(chooser.function());
        box->chooseFolder();
        QCOMPARE(box->notice(), std::optional(WatchSettingsTexts::書庫と重なる));
        QWidget* viewport = page.scrollArea()->viewport();
        const auto inView = [&] {
            // The label's rectangle is translated into viewport coordinates, and contains()
            // demands that all of it be visible, not just an edge.
            const QRect shown(box->noticeLabel()->mapTo(viewport, QPoint(0, 0)), box->noticeLabel()->size());
            return viewport->rect().contains(shown);
        };
        // Retried while events are processed, since layout and scrolling may finish only after
        // chooseFolder() has returned.
        QTRY_VERIFY(inView());
    }

    void failedSavesAreShownAndKeepTheEarlierFolder()
    {
        const QString vault = home(u"保管庫"_qs);
        QVERIFY(QDir().mkpath(vault));
        ObsidianArchive::setVault(vault);
        settings.obsidianVault = vault;
        const QString earlier = scannerFolder(u"前の見張り"_qs);
        const QString next = scannerFolder(u"次の見張り"_qs);
        WatchFolderSettingsView archive(settings);
        WatchConvertSettingsView conversion(settings);
        // Both boxes may watch the same folder, as each kind has its own ledger and setting.
        archive.saveFolder(earlier);
        conversion.saveFolder(earlier);

        // A full disk while the ledger is written.
        AtomicFileFaults::setWriteFault([] { return ENOSPC; });
        archive.saveFolder(next);
        conversion.saveFolder(next);
        AtomicFileFaults::setWriteFault({});
        // The same text is expected from both boxes, though it is built with the archive ledger's
        // path: for a full disk the wording does not depend on the file.
        const QString full = userMessage(FileSystemError(ENOSPC, 書庫の帳面の場所()), WatchSettingsTexts::保存できない);
        QCOMPARE(archive.notice(), std::optional(full));
        QCOMPARE(conversion.notice(), std::optional(full));
        QCOMPARE(archive.folder(), std::optional(earlier));
        QCOMPARE(conversion.folder(), std::optional(earlier));
        QCOMPARE(書庫の見張るフォルダ(), std::optional(earlier));
        QCOMPARE(変換で見張るフォルダを読む(), std::optional(earlier));
        QCOMPARE(見張りの帳面::読む(書庫の帳面の場所())->フォルダ, earlier);
        QCOMPARE(見張りの帳面::読む(変換の帳面の場所())->フォルダ, earlier);

        // An obsidian.json that cannot be read is refused with the store's
        // text and kept as it is, also when watching is stopped.
        const QByteArray broken = "{\"vault\": ";
        OriscaTest::writeFile(ObsidianSettings::filePath(), broken);
        // The first pass picks another folder, the second passes nullopt, which is how watching is
        // stopped.
        for (const std::optional<QString>& folder : {std::optional(next), std::optional<QString>()}) {
            archive.saveFolder(folder);
            QCOMPARE(archive.notice(), std::optional(ObsidianSettings::unreadableFileMessage(ObsidianSettings::filePath())));
            QCOMPARE(OriscaTest::readFile(ObsidianSettings::filePath()), broken);
            QCOMPARE(archive.folder(), std::optional(earlier));
            // Stopping normally deletes the ledger, so in the second pass this shows that the
            // refusal came before any deletion.
            QCOMPARE(見張りの帳面::読む(書庫の帳面の場所())->フォルダ, earlier);
        }
    }

    void theVaultBoxWaitsForAVaultAndWarnsOfTheRelay()
    {
        WatchFolderSettingsView box(settings);
        box.show();
        QVERIFY(!box.chooseButton()->isEnabled());
        QVERIFY(box.vaultFirstLabel()->isVisible());
        // The bullets depend on a watched folder, not on the vault; they are still hidden below
        // once the vault is set.
        QVERIFY(!box.bullets()->isVisible());
        QVERIFY2(box.launchBlock()->isVisible(), "the vault box always offers the switch");
        QVERIFY(!box.relayWarning()->isVisible());

        const QString vault = home(u"保管庫"_qs);
        QVERIFY(QDir().mkpath(vault));
        ObsidianArchive::setVault(vault);
        // Nothing is called on the box afterwards, so it has to notice the change of the settings
        // object by itself.
        settings.obsidianVault = vault; // chosen higher up on the same page
        QVERIFY(box.chooseButton()->isEnabled());
        QVERIFY(!box.vaultFirstLabel()->isVisible());
        QVERIFY(!box.bullets()->isVisible());
        box.saveFolder(scannerFolder(u"スキャン"_qs));
        QVERIFY(box.bullets()->isVisible());
        QCOMPARE(storedArchive().value(ObsidianSettings::watchFolderKey), QJsonValue(home(u"スキャン"_qs)));

        const QString entry = home(u".local/share/applications/"_qs) + relayDesktopEntry;
        OriscaTest::writeFile(entry, "[Desktop Entry]\nType=Application\nName=ミルテ\nExec=mirute\n");
        // The entry file appeared while the box was on screen; showing the box again makes it look
        // for the relay anew.
        box.hide();
        box.show();
        QVERIFY(box.relayWarning()->isVisible());
        // init() does not remove this entry, so the test clears it away itself.
        QFile::remove(entry);
    }

    void theSwitchShowsTheEntryFile()
    {
        settings.obsidianVault = home(u"保管庫"_qs);
        WatchFolderSettingsView box(settings);
        WatchConvertSettingsView other(settings);
        // The conversion box shows its switch only while a folder is watched, so it needs one
        // before the switch can be used.
        other.saveFolder(scannerFolder(u"スキャン"_qs));
        box.show();
        other.show();
        QVERIFY(!box.launchSwitch()->isChecked());

        box.launchSwitch()->click();
        QVERIFY(isLaunchAtLoginOn());
        QVERIFY(box.launchSwitch()->isChecked());
        QCOMPARE(box.notice(), std::nullopt);
        other.hide(); // the other page follows when it comes on screen
        other.show();
        QVERIFY(other.launchSwitch()->isChecked());

        // Switching off deletes the entry file rather than marking it as disabled.
        other.launchSwitch()->click();
        QVERIFY(!QFileInfo::exists(launchAtLoginEntryPath()));
        QVERIFY(!other.launchSwitch()->isChecked());

        // A full disk: the entry is not written, the switch stays off.
        box.hide();
        box.show();
        QVERIFY(!box.launchSwitch()->isChecked());
        AtomicFileFaults::setWriteFault([] { return ENOSPC; });
        box.launchSwitch()->click();
        AtomicFileFaults::setWriteFault({});
        // The click itself checks the box, so the switch has to be set back after the failed write
        // to agree with the missing file.
        QVERIFY(!box.launchSwitch()->isChecked());
        QVERIFY(!QFileInfo::exists(launchAtLoginEntryPath()));
        QCOMPARE(box.notice(), std::optional(userMessage(FileSystemError(ENOSPC, launchAtLoginEntryPath()),
                                                         WatchPageTexts::launchFailed)));

        // A folder in the entry's place: neither written nor removed.
        QVERIFY(QDir().mkpath(launchAtLoginEntryPath()));
        box.launchSwitch()->click();
        QVERIFY(!box.launchSwitch()->isChecked());
        QVERIFY(box.notice());
        QVERIFY(QFileInfo(launchAtLoginEntryPath()).isDir());
    }
};

ORISCA_TEST_MAIN(WatchSettingsViewTest)
#include "tst_watch_settings_view.moc"
