// The archive boxes of the Obsidian settings page: addressee names, names and
// places, property names. Each writes obsidian.json at once (the property
// names only from their sheet), shows what the file holds, and shows the
// store's refusal when the file cannot be read, leaving it as it was.

#include "common/test_env.h"

#include "archive/obsidian_settings.h"
#include "archive/relay_application.h"
#include "archive/views/addressee_settings_view.h"
#include "archive/views/archive_layout_settings_view.h"
#include "archive/views/property_names_settings_view.h"
#include "engine_bridge/engine_errors.h"
#include "foundation/atomic_file.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>

#include <cerrno>

namespace {

// Drives the three settings boxes through their fields, buttons and sheet, then compares what each
// shows with what obsidian.json holds. Most tests first prepare the file, through the store's
// setters or as raw bytes, then build a box, act on it and read the file back with this helper.
// Reading afresh matters, because a box could show a value it never saved. Failures come from two
// sources: bytes that are not JSON, and a write fault that acts like a full disk. The settings
// file and the vault folder are shared, so init() resets both before each test function and data
// row.
QJsonObject stored()
{
    return ObsidianArchive::loadSettings().value_or(QJsonObject());
}

// Goes round the store's setters, which makes it possible to set up hand-edited or broken
// contents.
void storeRaw(const QByteArray& bytes)
{
    OriscaTest::writeFile(ObsidianSettings::filePath(), bytes);
}

// A file the store refuses to replace: not JSON.
const QByteArray unreadable = "{\"vault\": \"/x\", cut off";

// Every write of the atomic writer fails as on a full disk while it lives.
struct FullDisk {
    // The fault is set for the whole process, not for one box, so it must be taken away before a
    // save that should succeed.
    FullDisk() { AtomicFileFaults::setWriteFault([] { return ENOSPC; }); }
    // An empty function removes the fault when the scope ends, even if a failed check leaves the
    // test early.
    ~FullDisk() { AtomicFileFaults::setWriteFault({}); }
};

// Lies under the test home, with a non-ASCII name, so every path built from it also exercises such
// names.
QString vaultFolder()
{
    return OriscaTest::home() + u"/保管庫"_qs;
}

} // namespace

class ArchiveBoxesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // A missing file is the starting point that several tests rely on when they check that
        // nothing was written. Files placed elsewhere under the test home are not removed here.
        QFile::remove(ObsidianSettings::filePath());
        QDir(vaultFolder()).removeRecursively();
        QVERIFY(QDir().mkpath(vaultFolder()));
    }

    // Addressee names -----------------------------------------------------------------------

    void addingANameStoresItsNormalForm_data()
    {
        QTest::addColumn<QString>("typed");
        // The same list is expected in the box and in the file; an empty list goes with a refusal.
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<bool>("refused");
        // The wide Japanese blank is dropped, not turned into an ordinary one.
        QTest::newRow("blank between family and given name") << u"山田　花子"_qs << QStringList{u"山田花子"_qs} << false;
        // Full-width letters become ASCII letters, and the blank between the words goes too.
        QTest::newRow("full-width letters") << u"Ｙａｍａｄａ Ｓｈｏｐ"_qs << QStringList{u"YamadaShop"_qs} << false;
        // The last sound is typed as two half-width characters, ﾀ and ﾞ, which join into one ダ:
        // four characters in, three out.
        QTest::newRow("half-width katakana") << u"ﾔﾏﾀﾞ"_qs << QStringList{u"ヤマダ"_qs} << false;
        // With the two rows below, this fixes the accepted length at 2 to 20 letters, both ends
        // included.
        QTest::newRow("20 letters") << QString(20, u'あ') << QStringList{QString(20, u'あ')} << false;
        QTest::newRow("21 letters") << QString(21, u'あ') << QStringList{} << true;
        QTest::newRow("one letter") << u"花"_qs << QStringList{} << true;
        QTest::newRow("empty") << QString() << QStringList{} << true;
        QTest::newRow("slash") << u"山田/花子"_qs << QStringList{} << true;
        QTest::newRow("hash") << u"#山田"_qs << QStringList{} << true;
        QTest::newRow("brackets") << u"[山田]"_qs << QStringList{} << true;
        QTest::newRow("quotation mark") << u"山田\"花子"_qs << QStringList{} << true;
    }
    void addingANameStoresItsNormalForm()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, listed);
        QFETCH(bool, refused);
        AddresseeSettingsView box;
        box.field()->setText(typed);
        QTest::keyClick(box.field(), Qt::Key_Return); // also with the button disabled
        QCOMPARE(box.names(), listed);
        // The box and the file are checked separately, since either could be right alone.
        QCOMPARE(ObsidianArchive::addressees(stored()), listed);
        QCOMPARE(box.notice(), refused ? std::optional(AddresseeTexts::refused) : std::nullopt);
        QCOMPARE(box.field()->text(), refused ? typed : QString()); // a refused name stays to be mended
        // init() removed the file, so its mere existence would show that a refused name had caused
        // a write.
        if (refused)
            QVERIFY(!QFile::exists(ObsidianSettings::filePath()));
    }

    void aListedNameIsNotAddedTwice()
    {
        ObsidianArchive::setAddressees({u"Yamada"_qs});
        const QByteArray before = OriscaTest::readFile(ObsidianSettings::filePath());
        AddresseeSettingsView box;
        // One letter is too short. It is here to leave a notice behind, which the duplicate below
        // must clear.
        box.field()->setText(u"山"_qs);
        box.add(); // refused, notice shown
        // Full-width letters normalise to the name already listed, so the comparison is made on
        // the normal form, not on what was typed.
        box.field()->setText(u"Ｙａｍａｄａ"_qs);
        box.addButton()->click();
        QCOMPARE(box.field()->text(), QString());
        QCOMPARE(box.notice(), std::nullopt);
        // A duplicate is treated as done: field and notice are cleared, and the file keeps the
        // same bytes.
        QCOMPARE(OriscaTest::readFile(ObsidianSettings::filePath()), before);
    }

    void twentyNamesAreTheMost()
    {
        QStringList twenty;
        for (int i = 0; i < 20; ++i)
            twenty << u"名前"_qs + QString::number(i);
        ObsidianArchive::setAddressees(twenty);
        AddresseeSettingsView box;
        // The name itself is valid, so the full list is the one reason for the disabled button.
        box.field()->setText(u"二十一人目"_qs);
        QVERIFY(!box.addButton()->isEnabled());
        // Return reaches the box in spite of the disabled button, so the limit has to hold in the
        // store as well.
        QTest::keyClick(box.field(), Qt::Key_Return);
        QCOMPARE(box.names(), twenty); // the store keeps the first 20
        // Hitting the limit is not reported as a refusal: the text is cleared and no notice
        // appears.
        QCOMPARE(box.field()->text(), QString());
        QCOMPARE(box.notice(), std::nullopt);
    }

    void deletingEmptiesTheFieldAndTheLastRemovesTheKey()
    {
        ObsidianArchive::setAddressees({u"山田花子"_qs, u"山田太郎"_qs});
        AddresseeSettingsView box;
        // Half-typed text is put in so that the deletion has something to clear.
        box.field()->setText(u"書きかけ"_qs);
        box.removeButton(u"山田花子"_qs)->click();
        QCOMPARE(box.names(), QStringList{u"山田太郎"_qs});
        QCOMPARE(box.field()->text(), QString());
        // The button is looked up by name, and the lookup gives null once the name has left the
        // list.
        QVERIFY(!box.removeButton(u"山田花子"_qs));
        box.removeButton(u"山田太郎"_qs)->click();
        // Removing the last name takes the key out of the file instead of leaving an empty list.
        QVERIFY(!stored().contains(ObsidianSettings::addresseesKey));
    }

    void aHandEditedNameThatBreaksTheRulesDisappears()
    {
        // "x" is too short and "a/b" has a slash; the box lists just the one name that keeps the
        // rules.
        storeRaw(R"({"宛名": ["山田花子", "x", "a/b"]})");
        AddresseeSettingsView box;
        QCOMPARE(box.names(), QStringList{u"山田花子"_qs});
        box.field()->setText(u"鈴木"_qs);
        box.add();
        // After the next save the file holds the surviving name and the new one, so the two bad
        // entries are gone from disk too.
        QCOMPARE(stored().value(ObsidianSettings::addresseesKey).toVariant().toStringList(),
                 (QStringList{u"山田花子"_qs, u"鈴木"_qs}));
    }

    void addresseeSaveFailuresAreShownAndTheFileKept()
    {
        // The box must still open on a file it cannot parse; the error shows when a save is tried.
        storeRaw(unreadable);
        AddresseeSettingsView box;
        box.field()->setText(u"山田花子"_qs);
        box.add();
        QCOMPARE(box.notice(), std::optional(ObsidianSettings::unreadableFileMessage(ObsidianSettings::filePath())));
        // The typed name stays in the field, so the user can try again once the file is mended.
        QCOMPARE(box.field()->text(), u"山田花子"_qs);
        QCOMPARE(OriscaTest::readFile(ObsidianSettings::filePath()), unreadable);

        // With the broken file gone, the full disk is the one cause of failure left.
        QFile::remove(ObsidianSettings::filePath());
        {
            FullDisk full;
            box.add();
        }
        QCOMPARE(box.notice(), std::optional(UserTexts::diskFull));
        // A name whose save failed is not listed, so the box never shows more than the file holds.
        QVERIFY(box.names().isEmpty());
        // The field still has the name from the failed tries, so add() needs no new typing.
        box.add(); // the next successful save clears the text
        QCOMPARE(box.notice(), std::nullopt);
    }

    // Names and places ------------------------------------------------------------------------

    void chosenFoldersMustLieInTheVault_data()
    {
        QTest::addColumn<QString>("chosen"); // relative to the vault unless absolute
        // The mark is needed because an empty string is a valid result: it stands for the vault
        // itself.
        QTest::addColumn<QString>("stored"); // "!" = refused
        QTest::newRow("the vault itself") << u""_qs << u""_qs;
        QTest::newRow("attachments") << u"_添付"_qs << u"_添付"_qs;
        QTest::newRow("nested") << u"2026/ノート"_qs << u"2026/ノート"_qs;
        // A folder whose name begins with a dot is refused, and the next row shows that the same
        // goes for anything below it.
        QTest::newRow("dot folder") << u".obsidian"_qs << u"!"_qs;
        QTest::newRow("below a dot folder") << u".obsidian/plugins"_qs << u"!"_qs;
        QTest::newRow("bracket") << u"メモ[古い]"_qs << u"!"_qs;
        QTest::newRow("hash") << u"a#b"_qs << u"!"_qs;
        QTest::newRow("caret") << u"a^b"_qs << u"!"_qs;
        QTest::newRow("bar") << u"a|b"_qs << u"!"_qs;
        // From the vault, sub/../../外 goes down one level and up two, so it ends beside the vault.
        QTest::newRow("up and out") << u"sub/../../外"_qs << u"!"_qs;
        // Here one step down and one up cancel out, and the stored path is the short form without
        // "sub/..".
        QTest::newRow("up and back in") << u"sub/../入れ物"_qs << u"入れ物"_qs;
        QTest::newRow("outside") << u"/tmp"_qs << u"!"_qs;
    }
    void chosenFoldersMustLieInTheVault()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, stored);
        const QString path = chosen.startsWith(u'/') ? chosen : vaultFolder() + u'/' + chosen;
        QVERIFY(QDir().mkpath(path));
        QVERIFY(QDir().mkpath(vaultFolder() + u"/sub"_qs));
        ArchiveLayoutSettingsView box(vaultFolder());
        // Stands in for the folder dialog, so no window waits for a user. The path is cleaned
        // before it is handed over.
        box.setFolderChooser([path](const QString&, QWidget*) { return std::optional(QDir::cleanPath(path)); });
        // Button 1 asks for a folder as soon as it is clicked; button 0 is the choice with no
        // stored placement.
        box.placePicker()->button(1)->click();
        if (stored == u"!") {
            QCOMPARE(box.notice(), std::optional(ArchiveLayoutTexts::refusedFolder));
            QCOMPARE(box.placement(), std::nullopt);
            // After a refusal the picker goes back to button 0, because nothing was stored for
            // button 1.
            QVERIFY(box.placePicker()->button(0)->isChecked());
            // The leading :: is needed, as the fetched string of the same name hides the helper
            // function.
            QVERIFY(!::stored().contains(ObsidianSettings::placementKey));
        } else {
            // One choice from the picker sets the folder for notes and for PDFs alike.
            QCOMPARE(box.placement(), std::optional(ObsidianArchive::Placement{stored, stored}));
            QCOMPARE(box.notice(), std::nullopt);
            // An empty path would show as a blank line, so the vault itself gets a text of its
            // own.
            QCOMPARE(box.noteLine().path->fullText(), stored.isEmpty() ? ArchiveLayoutTexts::vaultTop : stored);
        }
    }

    void linksCountWhereTheyLead()
    {
        QVERIFY(QDir().mkpath(vaultFolder() + u"/本当の場所"_qs));
        QVERIFY(QDir().mkpath(OriscaTest::home() + u"/外の場所"_qs));
        // The first argument is the target: this link lies outside the vault and leads into it,
        // while the next one lies inside and leads out.
        QVERIFY(QFile::link(vaultFolder() + u"/本当の場所"_qs, OriscaTest::home() + u"/近道"_qs));
        QVERIFY(QFile::link(OriscaTest::home() + u"/外の場所"_qs, vaultFolder() + u"/外への近道"_qs));
        ArchiveLayoutSettingsView box(vaultFolder());
        QString answer = OriscaTest::home() + u"/近道"_qs;
        // The answer is captured by reference, so assigning to it changes what the next call of
        // the chooser returns.
        box.setFolderChooser([&](const QString&, QWidget*) { return std::optional(answer); });
        // The stored name is that of the real folder, not of the link that was picked.
        QCOMPARE(box.chooseFolderInVault(std::nullopt), std::optional(u"本当の場所"_qs));
        answer = vaultFolder() + u"/外への近道"_qs; // shown inside the vault, lies outside
        QCOMPARE(box.chooseFolderInVault(std::nullopt), std::nullopt);
        QCOMPARE(box.notice(), std::optional(ArchiveLayoutTexts::refusedFolder));
    }

    void aVaultWithABracketInItsPathStillTakesItsFolders()
    {
        // Brackets are refused in a chosen folder's name, but the rule looks at the part below the
        // vault, so a bracket in the vault's own path does no harm.
        const QString vault = OriscaTest::home() + u"/書庫[2026]"_qs;
        QVERIFY(QDir().mkpath(vault + u"/ノート"_qs));
        ArchiveLayoutSettingsView box(vault);
        box.setFolderChooser([&](const QString&, QWidget*) { return std::optional(vault + u"/ノート"_qs); });
        QCOMPARE(box.chooseFolderInVault(std::nullopt), std::optional(u"ノート"_qs));
    }

    void eachRowChangesItsOwnFolderAndYearFoldersRemoveTheKey()
    {
        for (const char* f : {"一", "二", "三"})
            QVERIFY(QDir().mkpath(vaultFolder() + u'/' + QString::fromUtf8(f)));
        ArchiveLayoutSettingsView box(vaultFolder());
        QStringList starts;
        std::optional<QString> answer;
        // Records where each dialog would open and gives back the current answer; an empty answer
        // stands for a cancel.
        box.setFolderChooser([&](const QString& start, QWidget*) {
            starts << start;
            return answer;
        });
        box.placePicker()->button(1)->click(); // cancelled
        // A cancel puts the picker back and writes no file. The dialog had started at the vault,
        // as no folder was set yet.
        QVERIFY(box.placePicker()->button(0)->isChecked());
        QVERIFY(!QFile::exists(ObsidianSettings::filePath()));
        QCOMPARE(starts.last(), vaultFolder());

        answer = vaultFolder() + u"/一"_qs;
        box.placePicker()->button(1)->click();
        answer = vaultFolder() + u"/二"_qs;
        box.noteLine().choose->click();
        // The dialog opens at the folder the row has now, 一, which the picker had set for both
        // rows.
        QCOMPARE(starts.last(), vaultFolder() + u"/一"_qs);
        answer = vaultFolder() + u"/三"_qs;
        box.pdfLine().choose->click();
        // The PDF row changed from 一 to 三, while the note row kept the 二 chosen just before.
        QCOMPARE(box.placement(), std::optional(ObsidianArchive::Placement{u"二"_qs, u"三"_qs}));
        const QJsonObject place = stored().value(ObsidianSettings::placementKey).toObject();
        QCOMPARE(place.value(u"ノート"_qs).toString(), u"二"_qs);
        QCOMPARE(place.value(u"PDF"_qs).toString(), u"三"_qs);

        // Only the PDF folder is taken from the disk, so one row must show the text and the other
        // must not.
        QVERIFY(QDir(vaultFolder() + u"/三"_qs).removeRecursively());
        box.hide();
        box.show(); // the missing-folder text follows the disk
        QVERIFY(!box.noteLine().missing->isVisible());
        QVERIFY(box.pdfLine().missing->isVisible());

        answer = vaultFolder() + u"/.git"_qs;
        QVERIFY(QDir().mkpath(*answer));
        // The refused folder leaves a notice, which the cancel after it must not wipe out.
        box.noteLine().choose->click(); // refused
        QVERIFY(box.notice().has_value());
        answer.reset();
        box.noteLine().choose->click(); // a cancel keeps the refusal text
        QVERIFY(box.notice().has_value());
        // Going back to button 0 is a save in its own right: it clears the notice and removes the
        // whole key.
        box.placePicker()->button(0)->click(); // a successful save clears it
        QCOMPARE(box.notice(), std::nullopt);
        QVERIFY(!stored().contains(ObsidianSettings::placementKey));
        // Asks whether the row would show within the box, whatever the state of the box itself.
        QVERIFY(!box.noteLine().block->isVisibleTo(&box));
    }

    void namingIsStoredAndAFailureFallsBack()
    {
        ArchiveLayoutSettingsView box(vaultFolder());
        box.show();
        box.namingPicker()->button(1)->click();
        // The second naming is stored as a text, while the first is the default and is expressed
        // by leaving the key out.
        QCOMPARE(stored().value(ObsidianSettings::namingKey).toString(), u"元のまま"_qs);
        QVERIFY(box.keep());
        box.namingPicker()->button(0)->click();
        QVERIFY(!stored().contains(ObsidianSettings::namingKey));

        // The file is broken after the box was built, so it is the save that fails and not the
        // first reading.
        storeRaw(unreadable);
        box.namingPicker()->button(1)->click();
        QCOMPARE(box.notice(), std::optional(ObsidianSettings::unreadableFileMessage(ObsidianSettings::filePath())));
        // Nothing can be read from the broken file, so the picker shows the default.
        QVERIFY(box.namingPicker()->button(0)->isChecked()); // back on what is stored
        QCOMPARE(OriscaTest::readFile(ObsidianSettings::filePath()), unreadable);
    }

    void relayLineFollowsItsInstallation()
    {
        ArchiveLayoutSettingsView box(vaultFolder());
        box.show();
        QVERIFY(!box.relayLine()->isVisible());
        // This is the user's own folder for desktop entries, under the test home.
        const QString entry = OriscaTest::home() + u"/.local/share/applications/"_qs + relayDesktopEntry;
        OriscaTest::writeFile(entry, "[Desktop Entry]\nType=Application\nName=ミルテ\n");
        // The box is hidden and shown again because the line is brought up to date on showing, not
        // at the moment the entry appears.
        box.hide();
        box.show();
        QVERIFY(box.relayLine()->isVisible());
        // init() does not clear this folder, so the test removes the entry itself.
        QFile::remove(entry);
    }

    // Property names ---------------------------------------------------------------------------

    void sheetStartsFromTheDefaultsAndSavesSampleNames()
    {
        PropertyNamesSettingsView box;
        QCOMPARE(box.summary()->text(), PropertyNamesTexts::unchanged);
        box.changeButton()->click();
        PropertyNamesSheet* sheet = box.sheet();
        QVERIFY(sheet && sheet->isVisible());
        // In the fresh sheet each name equals its id, and a name field can be edited just when its
        // property is included.
        for (const ObsidianArchive::PropertyItem& item : ObsidianArchive::propertyItems()) {
            QCOMPARE(sheet->nameField(item.id)->text(), item.id);
            QCOMPARE(sheet->includeBox(item.id)->isChecked(), item.既定で入れる);
            QCOMPARE(sheet->nameField(item.id)->isEnabled(), item.既定で入れる);
        }
        QVERIFY(!sheet->includeBox(u"説明"_qs)->isChecked() && !sheet->includeBox(u"取込日時"_qs)->isChecked());
        sheet->sampleButton()->click();
        sheet->saveButton()->click();
        QVERIFY(!box.editing());
        // The sample names touch more fields than are counted: a sample equal to the default is no
        // change.
        QCOMPARE(box.summary()->text(), PropertyNamesTexts::changed(3));
        // The line above compares with the function that makes the text; this one pins down the
        // words themselves.
        QCOMPARE(box.summary()->text(), u"今は、3個の項目を変えています。"_qs);
    }

    void switchingOnPutsTheIdBackAndProblemsKeepTheSheetOpen()
    {
        PropertyNamesSettingsView box;
        box.openSheet();
        PropertyNamesSheet* sheet = box.sheet();
        const QString id = u"取込日"_qs;
        // The field is emptied with key presses, as a user would do it, not by setting the text
        // from code.
        QTest::keyClick(sheet->nameField(id), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(sheet->nameField(id), Qt::Key_Backspace);
        sheet->includeBox(id)->click(); // off: the empty name stays
        QCOMPARE(sheet->nameField(id)->text(), QString());
        // Switching on an empty name would be a problem at once, so the id is put back as a usable
        // start.
        sheet->includeBox(id)->click(); // on: the id comes back
        QCOMPARE(sheet->nameField(id)->text(), id);

        QTest::keyClicks(sheet->nameField(u"タイトル"_qs), u"2"_qs); // typed: "タイトル2"
        QCOMPARE(sheet->choices().value(u"タイトル"_qs).名前, u"タイトル2"_qs);
        QTest::keyClicks(sheet->nameField(id), u"2"_qs); // "取込日2"
        // The name comes first and the id second; this replaces the "取込日2" typed just before and
        // sets up the clash.
        sheet->setPropertyName(u"タイトル2"_qs, id);      // one name on two properties
        sheet->saveButton()->click();
        QVERIFY(sheet->isVisible());
        QVERIFY(sheet->problem().has_value());
        // The clash is found before writing, so there is still no file.
        QVERIFY(!QFile::exists(ObsidianSettings::filePath()));
        sheet->includeBox(id)->click(); // any edit clears the problem
        QCOMPARE(sheet->problem(), std::nullopt);
    }

    void resetThenCancelChangesNothingResetThenSaveRemovesTheKey()
    {
        ObsidianArchive::PropertyChoices choices = ObsidianArchive::defaultPropertyChoices();
        // A change must be on disk first, otherwise reset and cancel would have nothing to leave
        // alone.
        choices[u"取込日"_qs].名前 = u"created"_qs;
        ObsidianArchive::setPropertyChoices(choices);
        const QByteArray before = OriscaTest::readFile(ObsidianSettings::filePath());
        PropertyNamesSettingsView box;
        QCOMPARE(box.summary()->text(), PropertyNamesTexts::changed(1));

        box.openSheet();
        box.sheet()->resetButton()->click();
        // The reset has touched the sheet alone, and Escape drops it, so the file keeps the same
        // bytes.
        QTest::keyClick(box.sheet(), Qt::Key_Escape);
        QVERIFY(!box.editing());
        QCOMPARE(OriscaTest::readFile(ObsidianSettings::filePath()), before);

        box.openSheet();
        // A newly opened sheet starts from the stored name, not from the state of the cancelled
        // one.
        QCOMPARE(box.sheet()->nameField(u"取込日"_qs)->text(), u"created"_qs);
        box.sheet()->resetButton()->click();
        box.sheet()->saveButton()->click();
        // Saving the defaults removes the key, the same rule the store follows for a map without
        // changes.
        QVERIFY(!stored().contains(ObsidianSettings::propertyNamesKey));
        QCOMPARE(box.summary()->text(), PropertyNamesTexts::unchanged);
    }

    void unusableStoredNamesAndUnreadableFiles()
    {
        // The name has a colon and is refused, so the box reports the stored names as unusable as
        // soon as it is built.
        storeRaw(R"({"プロパティの名前": {"取込日": {"名前": "a:b"}}})");
        PropertyNamesSettingsView box;
        QVERIFY(box.unusable());
        QCOMPARE(box.summary()->text(), PropertyNamesTexts::unusable);

        storeRaw(unreadable);
        box.openSheet();
        box.sheet()->sampleButton()->click();
        box.sheet()->saveButton()->click();
        // A failed save shows its message in the sheet, which stays open with the entries, and the
        // file is left alone.
        QCOMPARE(box.sheet()->problem(),
                 std::optional(ObsidianSettings::unreadableFileMessage(ObsidianSettings::filePath())));
        QVERIFY(box.sheet()->isVisible());
        QCOMPARE(OriscaTest::readFile(ObsidianSettings::filePath()), unreadable);
        // Cancel still closes the sheet after a failed save.
        box.sheet()->cancelButton()->click();
        QVERIFY(!box.editing());
    }
};

ORISCA_TEST_MAIN(ArchiveBoxesTest)
#include "tst_archive_boxes.moc"
