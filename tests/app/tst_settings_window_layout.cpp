// The settings window's pages at the window's one size, light and dark:
// nothing is cut (every text has the room it needs, every button its width,
// no page is wider than the window). With ORISCA_SCREENSHOT_DIR set, each
// page is also saved whole as a picture (and at QT_SCALE_FACTOR when set).

#include "common/test_env.h"
#include "common/archive_parts.h"
#include "common/dark_palette.h"

#include "app/settings_window.h"
#include "archive/archive_runner.h"
#include "archive/obsidian_settings.h"
#include "archive/views/obsidian_settings_view.h"
#include "archive/views/property_names_settings_view.h"
#include "conversion/app_settings.h"
#include "conversion/views/save_settings_view.h"
#include "foundation/paths.h"
#include "archive/relay_application.h"
#include "watch/launch_at_login.h"
#include "watch/watch_settings.h"

#include <QAbstractButton>
#include <QDir>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>

namespace {

// Measures the widgets of each settings page, and of the property names sheet, against the room
// they need, and saves pictures on request. Stored settings are filled once before the rows, with
// long paths and names that press on the width; each row then builds its own window from the
// shared settings under one palette. cutParts() returns its findings as text, so a failed check
// can tell what is cut and on which tab. Layout has to settle before anything is measured, which
// is why events are processed after each change of page or size.
void shoot(QWidget* widget, const QString& name)
{
    const QString folder = qEnvironmentVariable("ORISCA_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    // A scale factor of 1.5 turns settings-0-light.png into settings-0-light-scale1.5.png, so runs
    // at different scales do not overwrite each other's pictures.
    const QString scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR")
                              ? u"-scale"_qs + qEnvironmentVariable("QT_SCALE_FACTOR")
                              : QString();
    widget->grab().save(folder + u'/' + name + scale + u".png"_qs);
}

// What is cut inside `scope`, one line per finding.
QStringList cutParts(QWidget* scope)
{
    QStringList found;
    const QRect room(QPoint(0, 0), scope->size());
    for (QWidget* w : scope->findChildren<QWidget*>()) {
        // Visibility is asked relative to the scope, so parts hidden on purpose are passed over.
        if (!w->isVisibleTo(scope) || qobject_cast<QScrollBar*>(w))
            continue;
        // Positions are relative to each widget's parent, so they are mapped to the scope before
        // they are compared with its edge.
        const QRect r(w->mapTo(scope, QPoint(0, 0)), w->size());
        // One pixel of overhang is tolerated. In a scope 500 wide, room.right() is 499: a widget
        // whose last pixel is at 500 passes, one at 501 is reported.
        if (r.right() > room.right() + 1)
            found << u"beyond the right edge: "_qs + w->metaObject()->className() + u' ' + w->objectName();
        // Elided labels are left out, since they shorten their text to the width they have and
        // being narrower than the full text is normal for them.
        if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().isEmpty()
            && !qobject_cast<ElidedLabel*>(label)) {
            // A wrapped text takes more lines as it gets narrower, so what counts is the height it
            // needs at its present width. A label on a single line is judged by its width instead.
            if (label->wordWrap() && label->height() < label->heightForWidth(label->width()))
                found << u"text cut below: "_qs + label->text().left(30);
            if (!label->wordWrap() && label->width() < label->sizeHint().width())
                found << u"text cut at the side: "_qs + label->text().left(30);
        }
        // QAbstractButton also covers check boxes and radio buttons, so their texts are measured
        // too. Buttons without text are passed over.
        if (auto* button = qobject_cast<QAbstractButton*>(w); button && !button->text().isEmpty()
            && button->width() < button->sizeHint().width())
            found << u"button too narrow: "_qs + button->text();
    }
    return found;
}

// A vault in a Git repository with an unconfirmed remote, chosen folders,
// names and changed property names: every box of the Obsidian page on show.
void fillArchiveSettings()
{
    const QString home = OriscaTest::home();
    OriscaTest::installArchiveParts(home + u"/resources"_qs);
    using namespace ObsidianArchive;
    const QString vault = home + u"/Obsidian/とても長い名前の保管庫のフォルダ"_qs;
    OriscaTest::writeFile(vault + u"/.git/config"_qs,
                          "[remote \"origin\"]\n\turl = git@github.com:hanako/papers-and-more-papers.git\n");
    // The folder for the notes is made before it is named in the placement below.
    QVERIFY(QDir().mkpath(vault + u"/ノート/2026年の書類/スキャンしたもの"_qs));
    setVault(vault);
    setKeepOriginalNames(true);
    setPlacement(Placement{u"ノート/2026年の書類/スキャンしたもの"_qs, u"添付/PDF"_qs});
    setAddressees({u"山田花子"_qs, u"株式会社サンプル商事"_qs});
    PropertyChoices choices = defaultPropertyChoices();
    // Only this one property gets another name; the rest keep their defaults, so the page has a
    // change to show.
    choices[u"取込日"_qs].名前 = u"created"_qs;
    setPropertyChoices(choices);
}

} // namespace

class SettingsWindowLayoutTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // This comes first because the vault path copied into the shared settings just below is
        // read back from what it stores.
        fillArchiveSettings();
        AppSettings& settings = AppSettings::shared();
        settings.obsidianVault = ObsidianArchive::vaultPath();
        settings.backupFolder = OriscaTest::home() + u"/Documents/オリスカ/原本の控え/とても長い名前のフォルダ/その下"_qs;
        settings.saveMode = SaveMode::replace;

        // Both watched folders, the relay application and the autostart
        // entry: every part of the watch boxes on show.
        const QString scans = OriscaTest::home() + u"/スキャナーの保存先/とても長い名前のフォルダ/その下のフォルダ"_qs;
        // Two separate folders, one for each watch box, and both exist before they are saved.
        QVERIFY(QDir().mkpath(scans + u"/変換"_qs) && QDir().mkpath(scans + u"/書庫"_qs));
        変換の見張るフォルダを保存する(scans + u"/変換"_qs);
        書庫の見張るフォルダを保存する(scans + u"/書庫"_qs);
        OriscaTest::writeFile(OriscaTest::home() + u"/.local/share/applications/"_qs + relayDesktopEntry,
                              "[Desktop Entry]\nType=Application\nName=Mirute\nExec=mirute\n");
        setLaunchAtLogin(true);
    }

    void nothingIsCut_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void nothingIsCut()
    {
        QFETCH(bool, dark);
        // The palette belongs to the whole application, so the old one is kept and set again at
        // the end; otherwise the next test would start in the dark.
        const QPalette light = QApplication::palette();
        if (dark)
            QApplication::setPalette(OriscaTest::darkPalette());
        SettingsWindow window;
        addSettingsPages(window, AppSettings::shared());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.size(), QSize(560, 460));
        const QString look = dark ? u"dark"_qs : u"light"_qs;
        for (int i = 0; i < window.tabs()->count(); ++i) {
            // A page that is not current may not have been laid out yet. It is brought to the
            // front and its events are processed before its sizes are read.
            window.tabs()->setCurrentIndex(i);
            auto* page = qobject_cast<SettingsPage*>(window.tabs()->widget(i));
            QVERIFY(page);
            QApplication::processEvents();
            // This is the whole content of the scroll area, including what lies below the visible
            // part, so texts further down are measured as well.
            QWidget* content = page->scrollArea()->widget();
            // Content wider than the viewport could only be read by scrolling sideways.
            QVERIFY2(content->width() <= page->scrollArea()->viewport()->width(), "the page is wider than the window");
            const QStringList cut = cutParts(content);
            QVERIFY2(cut.isEmpty(), qPrintable(window.tabs()->tabText(i) + u": "_qs + cut.join(u"; "_qs)));
            // Two pictures per page: the window as the user sees it, and the content at its full
            // height.
            shoot(&window, u"settings-"_qs + QString::number(i) + u'-' + look);
            shoot(content, u"settings-"_qs + QString::number(i) + u"-whole-"_qs + look);
        }

        // The property names sheet at its smallest.
        auto* obsidian = window.findChild<ObsidianSettingsView*>();
        obsidian->propertyNamesBox()->openSheet();
        PropertyNamesSheet* sheet = obsidian->propertyNamesBox()->sheet();
        // The smallest size is the hardest case: what fits here has at least as much room in a
        // larger sheet.
        sheet->resize(sheet->minimumSize());
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        QApplication::processEvents();
        auto* sheetContent = sheet->findChild<QScrollArea*>()->widget();
        QVERIFY2(sheetContent->width() <= sheet->findChild<QScrollArea*>()->viewport()->width(), qPrintable(QString::number(sheetContent->width()) + u" "_qs + QString::number(sheet->findChild<QScrollArea*>()->viewport()->width()) + u" sample "_qs + QString::number(sheet->sampleButton()->sizeHint().width())));
        // The scope is the sheet and not just its scrolled content, so buttons outside the scroll
        // area are checked too.
        const QStringList cut = cutParts(sheet);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(u"; "_qs)));
        shoot(sheet, u"settings-property-sheet-"_qs + look);
        shoot(sheetContent, u"settings-property-sheet-whole-"_qs + look);
        // Closed as if cancelled, so that this row does not save property names the next one would
        // then show.
        sheet->reject();
        window.close();
        QApplication::setPalette(light);
    }
};

ORISCA_TEST_MAIN(SettingsWindowLayoutTest)
#include "tst_settings_window_layout.moc"
