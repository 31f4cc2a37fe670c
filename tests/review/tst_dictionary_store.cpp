/*
 * Exercises DictionaryStore against a real file in the data folder, checking three things side by
 * side: the entries in memory, the status message and the bytes on disk. A typical test puts raw
 * bytes in place, constructs a store, which loads them, changes it and reads the file back without
 * the store's help. The data folder and the dictionaryEnabled setting are shared by the tests, so
 * init() clears both before each run. Raw content has to be written before the store is
 * constructed or load() is called, since the store works from what it last loaded.
 */
#include "common/dictionary_pairs.h"
#include "common/test_env.h"

#include "foundation/json_file.h"
#include "foundation/paths.h"
#include "foundation/user_defaults.h"
#include "review/dictionary_store.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QString dictPath()
{
    return DictionaryStore::fileURL();
}

// Creates the folder first because init() removes it. A failing QVERIFY returns from this helper
// alone; the calling test is marked as failed but carries on.
void writeRaw(const QByteArray& bytes)
{
    QDir().mkpath(Paths::dataFolder());
    QFile f(dictPath());
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Gives an empty array both for an empty file and for one that cannot be opened, so an empty
// result does not prove that the file exists.
QByteArray readRaw(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A file that is missing or does not parse looks like an empty object here. Tests that care about
// the difference also check for the file or for a key.
QJsonObject fileObject()
{
    return readJsonObject(dictPath()).value_or(QJsonObject{});
}

// The "置換" array of the file as pairs.
Pairs filePairs()
{
    Pairs out;
    // A missing key or a value that is not a string turns into an empty string, so a malformed
    // pair shows up in the comparison instead of being skipped.
    for (const QJsonValue& v : fileObject().value(QStringLiteral("置換")).toArray())
        out.append({v[QStringLiteral("誤")].toString(), v[QStringLiteral("正")].toString()});
    return out;
}

QStringList brokenCopies()
{
    return QDir(Paths::dataFolder()).entryList({QStringLiteral("dictionary.json.broken-*")}, QDir::Files);
}

} // namespace

class DictionaryStoreTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before every test function and every data row. Removing the whole folder
    // also clears the broken copies and FIFOs that earlier tests leave behind.
    void init()
    {
        QDir(Paths::dataFolder()).removeRecursively();
        openUserDefaults()->remove(QStringLiteral("dictionaryEnabled"));
    }

    void missingFileStartsEmptyAndIsWrittenOnlyByTheFirstChange()
    {
        DictionaryStore store;
        QVERIFY(store.entries->isEmpty());
        QCOMPARE(store.statusMessage.get(), std::nullopt);
        QCOMPARE(store.root(), DictionaryStore::defaultRoot());
        QVERIFY(!QFile::exists(dictPath()));

        store.add(QStringLiteral("霊雪"), QStringLiteral("霊園"));
        // The default root has no pair array, so the expected file is that root plus the one added
        // pair.
        QJsonObject expected = DictionaryStore::defaultRoot();
        expected.insert(QStringLiteral("置換"), QJsonArray{QJsonObject{{QStringLiteral("誤"), QStringLiteral("霊雪")},
                                                                        {QStringLiteral("正"), QStringLiteral("霊園")}}});
        QCOMPARE(fileObject(), expected);
        QCOMPARE(store.root(), expected);
        // Pretty-printed with the keys in code-point order.
        const QByteArray bytes = readRaw(dictPath());
        // The object comparison above cannot see key order, so byte positions are compared. The
        // first characters are U+4F8B, U+7248, U+7F6E and U+8AAC, in rising order.
        QVERIFY(bytes.indexOf("例") < bytes.indexOf("版"));
        QVERIFY(bytes.indexOf("版") < bytes.indexOf("置換"));
        QVERIFY(bytes.indexOf("置換") < bytes.indexOf("説明"));
        QVERIFY(bytes.count('\n') > 5);
    }

    void defaultExamplesUseTheVariantCharacters()
    {
        const QJsonArray examples = DictionaryStore::defaultRoot().value(QStringLiteral("例")).toArray();
        QCOMPARE(examples.size(), 2);
        // Escapes are used because the two forms look nearly alike in print; with literal
        // characters a mix-up would be hard to spot.
        QCOMPARE(examples[0][QStringLiteral("誤")].toString(), QStringLiteral("聖\u5FB7学園"));
        QCOMPARE(examples[0][QStringLiteral("正")].toString(), QStringLiteral("聖\u5FB3学園"));
        QCOMPARE(examples[1][QStringLiteral("誤")].toString(), QStringLiteral("\uFA11玉県"));
        QCOMPARE(examples[1][QStringLiteral("正")].toString(), QStringLiteral("\u57FC玉県"));
        QVERIFY(!DictionaryStore::defaultRoot().contains(QStringLiteral("置換")));
    }

    void unknownKeysAndTheVersionSurviveEveryRewrite()
    {
        // The file is rewritten twice, by add() and by remove(). The pair a→b is loaded, c→d is
        // appended and the first entry is removed, which leaves c→d next to the untouched version
        // 3 and the foreign key.
        writeRaw(R"({"版": 3, "自作": {"a": [1, 2]}, "置換": [{"誤": "a", "正": "b"}]})");
        DictionaryStore store;
        QCOMPARE(pairsOf(store.entries), (Pairs{{"a", "b"}}));
        store.add(QStringLiteral("c"), QStringLiteral("d"));
        store.remove(store.entries.get().first().id);
        const QJsonObject o = fileObject();
        QCOMPARE(o.value(QStringLiteral("版")).toInt(), 3);
        QCOMPARE(o.value(QStringLiteral("自作")), QJsonValue(QJsonObject{{QStringLiteral("a"), QJsonArray{1, 2}}}));
        QVERIFY(!o.contains(QStringLiteral("説明"))); // only a new file gets the default keys
        QCOMPARE(filePairs(), (Pairs{{"c", "d"}}));
    }

    void fileWithoutVersionGetsOne()
    {
        writeRaw(R"({"置換": []})");
        DictionaryStore store;
        store.add(QStringLiteral("x"), QStringLiteral("y"));
        QCOMPARE(fileObject().value(QStringLiteral("版")), QJsonValue(1));
    }

    void storedPairsAreShownAsStoredAndWrittenTrimmed()
    {
        // The line break reaches the file as a JSON escape, while the tab and the U+3000 are raw
        // characters. The fourth pair has a number as its right form and is left out on loading
        // without a status message.
        writeRaw("{\"置換\": [{\"誤\": \" \u3000雲園\t\", \"正\": \"霊園 \"}, {\"誤\": \"\u3000 \", \"正\": \"x\"},"
                 " {\"誤\": \"改\\n行 \", \"正\": \"\"}, {\"誤\": \"数\", \"正\": 1}]}");
        DictionaryStore store;
        QCOMPARE(pairsOf(store.entries), (Pairs{{" \u3000雲園\t", "霊園 "}, {"\u3000 ", "x"}, {"改\n行 ", ""}}));
        QCOMPARE(store.statusMessage.get(), std::nullopt);
        store.save();
        // Blank-only wrong form dropped, line break inside kept, only the ends trimmed.
        QCOMPARE(filePairs(), (Pairs{{"雲園", "霊園"}, {"改\n行", ""}}));
        // Saving trims and filters only what goes to the file. The entries in memory keep their
        // blanks, and even the blank-only row stays.
        QCOMPARE(pairsOf(store.entries), (Pairs{{" \u3000雲園\t", "霊園 "}, {"\u3000 ", "x"}, {"改\n行 ", ""}}));
    }

    // The third call trims to the same wrong form as the first, so it replaces 霊園 with 雪 and keeps
    // the entry's position and id. The last call has a blank wrong form and adds nothing. The
    // no-break space U+00A0 is trimmed too.
    void addTrimsAndOverwritesTheFirstEqualWrongForm()
    {
        DictionaryStore store;
        store.add(QStringLiteral("\u3000霊雪\u3000"), QStringLiteral(" 霊園\u00a0"));
        const QUuid first = store.entries->at(0).id;
        store.add(QStringLiteral("他"), QString());
        store.add(QStringLiteral("霊雪"), QStringLiteral("雪"));
        store.add(QStringLiteral(" \u3000\t"), QStringLiteral("無視"));
        QCOMPARE(pairsOf(store.entries), (Pairs{{"霊雪", "雪"}, {"他", ""}}));
        QCOMPARE(store.entries->at(0).id, first);
        QCOMPARE(filePairs(), (Pairs{{"霊雪", "雪"}, {"他", ""}}));
    }

    void addMany_data()
    {
        QTest::addColumn<QString>("wrong");
        QTest::addColumn<QString>("right");
        QTest::addColumn<int>("count");
        QTest::addColumn<Pairs>("expected");
        // The typed parameters let the rows below pass plain literals and braced lists, which the
        // stream operator of a test row could not convert itself.
        auto row = [](const char* name, const QString& wrong, const QString& right, int count, const Pairs& expected) {
            QTest::newRow(name) << wrong << right << count << expected;
        };
        row("two forms", "霊雪|雲園", "霊園", 2, {{"霊雪", "霊園"}, {"雲園", "霊園"}});
        row("full-width bar", "霊雪｜雲園", "霊園", 2, {{"霊雪", "霊園"}, {"雲園", "霊園"}});
        // Splitting gives empty pieces, 霊雪, a blank piece and 霊園. The last equals the right form
        // once that is trimmed, so a single entry is added and counted.
        row("blank and equal pieces skipped", "||霊雪| \u3000 |霊園|", " 霊園 ", 1, {{"霊雪", "霊園"}});
        row("overwrite counts", "既存", "新", 1, {{"既存", "新"}});
        row("nothing", "", "霊園", 0, {});
    }

    void addMany()
    {
        QFETCH(QString, wrong);
        QFETCH(QString, right);
        QFETCH(int, count);
        QFETCH(Pairs, expected);
        DictionaryStore store;
        // The row is recognised by its tag, so renaming it in the table means changing this string
        // too. Without the earlier entry the row would test a plain add.
        if (QString::fromUtf8(QTest::currentDataTag()) == QStringLiteral("overwrite counts"))
            store.add(QStringLiteral("既存"), QStringLiteral("旧"));
        QCOMPARE(store.addMany(wrong, right), count);
        QCOMPARE(pairsOf(store.entries), expected);
    }

    void mergeOverwritesInPlaceAndAppendsNewForms()
    {
        DictionaryStore store;
        store.add(QStringLiteral("a"), QStringLiteral("1"));
        store.add(QStringLiteral("b"), QStringLiteral("2"));
        const QUuid idOfA = store.entries->at(0).id;
        // Traced in order: c is appended with x, " a " is trimmed and overwrites a, the second c
        // turns x into z, the blank form is skipped, and d is appended with its right form
        // trimmed. Later entries of the same list therefore win.
        store.merge(entriesOf({{"c", "x"}, {" a ", "y"}, {"c", "z"}, {"\u3000", "ignored"}, {"d", " w "}}));
        QCOMPARE(pairsOf(store.entries), (Pairs{{"a", "y"}, {"b", "2"}, {"c", "z"}, {"d", "w"}}));
        QCOMPARE(store.entries->at(0).id, idOfA);
        QCOMPARE(filePairs(), pairsOf(store.entries));
    }

    // Unlike merge(), equal wrong forms are not folded together: "c" and "c " both end up as c,
    // with x and z. New ids keep such rows apart and separate them from the list passed in.
    void replaceAllKeepsDuplicatesWithFreshIds()
    {
        DictionaryStore store;
        store.add(QStringLiteral("old"), QStringLiteral("gone"));
        const QList<DictEntry> list = entriesOf({{"c", "x"}, {" ", "dropped"}, {"c ", " z"}});
        store.replaceAll(list);
        QCOMPARE(pairsOf(store.entries), (Pairs{{"c", "x"}, {"c", "z"}}));
        QVERIFY(store.entries->at(0).id != list[0].id);
        QVERIFY(store.entries->at(0).id != store.entries->at(1).id);
        QCOMPARE(filePairs(), (Pairs{{"c", "x"}, {"c", "z"}}));
    }

    void removeOfAnUnknownIdStillRewritesTheFile()
    {
        DictionaryStore store;
        store.add(QStringLiteral("a"), QStringLiteral("b"));
        // With the file gone, its return after the next call proves that remove() wrote it even
        // though no entry matched.
        QVERIFY(QFile::remove(dictPath()));
        store.remove(QUuid::createUuid());
        QCOMPARE(filePairs(), (Pairs{{"a", "b"}}));
        store.remove(store.entries->at(0).id);
        QCOMPARE(filePairs(), Pairs{});
        // An empty pair list would also be the result for a missing file, so this checks that the
        // emptied array was really written.
        QVERIFY(fileObject().value(QStringLiteral("置換")).isArray());
    }

    void rowEditsThroughTheEntriesFieldAreSaved()
    {
        DictionaryStore store;
        store.add(QStringLiteral("a"), QStringLiteral("b"));
        // No save() follows: a change made through modify() has to reach the file by itself, which
        // is what editing a row relies on.
        store.entries.modify([](QList<DictEntry>& list) { list[0].right = QStringLiteral("edited"); });
        QCOMPARE(filePairs(), (Pairs{{"a", "edited"}}));
    }

    void loadingWritesNothing()
    {
        // The blank before the a would be trimmed by a save, so a write during construction or
        // load() would change the bytes.
        writeRaw(R"({"置換": [{"誤": " a ", "正": "b"}]})");
        const QByteArray before = readRaw(dictPath());
        DictionaryStore store;
        store.load();
        QCOMPARE(readRaw(dictPath()), before);
    }

    void createFileIfMissingWritesOnlyANewFile()
    {
        DictionaryStore store;
        store.createFileIfMissing();
        QJsonObject expected = DictionaryStore::defaultRoot();
        expected.insert(QStringLiteral("置換"), QJsonArray{});
        QCOMPARE(fileObject(), expected);

        // The extra key marks this content. It survives only if the second call leaves the
        // existing file alone.
        writeRaw(R"({"置換": [], "mine": true})");
        store.createFileIfMissing();
        QVERIFY(fileObject().contains(QStringLiteral("mine")));
    }

    // The message column separates files with no usable top-level object, which are reported, from
    // those where only the pair list or single pairs are malformed, which load silently. Both
    // kinds must be kept aside before the first write. An empty file counts as broken, not as
    // missing.
    void brokenFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("message");
        QTest::newRow("top level array") << QByteArray(R"([{"誤": "a", "正": "b"}])") << true;
        QTest::newRow("not JSON") << QByteArray("{\"置換\": [") << true;
        QTest::newRow("empty file") << QByteArray() << true;
        QTest::newRow("置換 holds a string") << QByteArray(R"({"置換": [{"誤": "a", "正": "b"}, "c"]})") << false;
        QTest::newRow("置換 is an object") << QByteArray(R"({"置換": {"誤": "a", "正": "b"}})") << false;
        QTest::newRow("pair without a right form") << QByteArray(R"({"置換": [{"誤": "a"}, {"誤": "c", "正": "d"}]})")
                                                   << false;
    }

    // A file the store could not take whole is kept aside before the first
    // change replaces it, so no pair the user had is lost.
    void brokenFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, message);
        writeRaw(content);
        DictionaryStore store;
        QCOMPARE(store.statusMessage.get(),
                 message ? std::optional<QString>(DictionaryTexts::brokenFile) : std::optional<QString>());
        QCOMPARE(readRaw(dictPath()), content); // reading changes nothing
        QVERIFY(brokenCopies().isEmpty());

        store.add(QStringLiteral("new"), QStringLiteral("pair"));
        QCOMPARE(store.statusMessage.get(), std::nullopt);
        const QStringList copies = brokenCopies();
        QCOMPARE(copies.size(), 1);
        // The name carries a date and a time down to the second, so two copies made within one
        // second would ask for the same name.
        QVERIFY(QRegularExpression(QStringLiteral("^dictionary\\.json\\.broken-\\d{8}-\\d{6}$")).match(copies[0]).hasMatch());
        QCOMPARE(readRaw(Paths::dataFolder() + u'/' + copies[0]), content);
        // Tests for containment because a partly readable file may contribute pairs of its own
        // beside the new one.
        QVERIFY(filePairs().contains(QPair<QString, QString>("new", "pair")));
        // Where the top level was unusable there is nothing to carry over, so the new file starts
        // from the default root.
        if (message) {
            QJsonObject expected = DictionaryStore::defaultRoot();
            expected.insert(QStringLiteral("置換"), QJsonArray{QJsonObject{{QStringLiteral("誤"), QStringLiteral("new")},
                                                                            {QStringLiteral("正"), QStringLiteral("pair")}}});
            QCOMPARE(fileObject(), expected);
        }

        // Kept once: later changes simply rewrite the now sound file.
        store.add(QStringLiteral("more"), QStringLiteral("x"));
        QCOMPARE(brokenCopies().size(), 1);
    }

    // Three stores in a row each load a broken file and replace it, most likely within the same
    // second. All three contents must survive under different names.
    void brokenCopyNeverTakesAnExistingName()
    {
        writeRaw("not json");
        DictionaryStore first;
        first.add(QStringLiteral("a"), QStringLiteral("b"));
        writeRaw("still not json");
        DictionaryStore second;
        second.add(QStringLiteral("c"), QStringLiteral("d"));
        writeRaw("again not json");
        DictionaryStore third;
        third.add(QStringLiteral("e"), QStringLiteral("f"));
        QStringList contents;
        for (const QString& name : brokenCopies())
            contents << QString::fromUtf8(readRaw(Paths::dataFolder() + u'/' + name));
        // Sorted because the order of the names need not match the order in which the copies were
        // made.
        contents.sort();
        QCOMPARE(contents, (QStringList{"again not json", "not json", "still not json"}));
    }

    void brokenFileIsNotReplacedWhenItCannotBeKept()
    {
        writeRaw("not json");
        // The store has to load while the file is still an ordinary one, so that it notes the
        // content as broken and not the file as unreadable.
        DictionaryStore store;
        // Before the first change the file turns into something that cannot
        // be read (a FIFO), so no copy of it can be made.
        QVERIFY(QFile::remove(dictPath()));
        QVERIFY(::mkfifo(QFile::encodeName(dictPath()).constData(), 0600) == 0);
        store.add(QStringLiteral("a"), QStringLiteral("b"));
        QCOMPARE(store.statusMessage.get(), std::optional<QString>(DictionaryTexts::brokenFileNotKept));
        QVERIFY(!QFileInfo(dictPath()).isFile()); // not replaced
        QVERIFY(brokenCopies().isEmpty());
        QCOMPARE(pairsOf(store.entries), (Pairs{{"a", "b"}}));

        // Once the broken file is readable again it is kept, then replaced.
        QVERIFY(QFile::remove(dictPath()));
        writeRaw("still not json");
        // The copy is still owed after the refused write, so save() tries again. It keeps what is
        // on disk now, then writes the pair that had stayed in memory.
        store.save();
        QCOMPARE(store.statusMessage.get(), std::nullopt);
        QCOMPARE(brokenCopies().size(), 1);
        QCOMPARE(filePairs(), (Pairs{{"a", "b"}}));
    }

    void unreadableFileIsNeverOverwrittenUntilALoadSucceeds()
    {
        // A FIFO at the file's name exists but cannot be read as a file.
        QDir().mkpath(Paths::dataFolder());
        QVERIFY(::mkfifo(QFile::encodeName(dictPath()).constData(), 0600) == 0);
        DictionaryStore store;
        QCOMPARE(store.statusMessage.get(), std::optional<QString>(DictionaryTexts::unreadableFile));
        QVERIFY(store.entries->isEmpty());

        // Each of the three ways to write is tried, and none may replace the FIFO. The message
        // from loading must also still stand afterwards.
        store.add(QStringLiteral("a"), QStringLiteral("b"));
        store.createFileIfMissing();
        store.save();
        QCOMPARE(store.statusMessage.get(), std::optional<QString>(DictionaryTexts::unreadableFile));
        QFileInfo info(dictPath());
        QVERIFY(!info.isFile()); // still the FIFO
        QVERIFY(brokenCopies().isEmpty());
        QCOMPARE(pairsOf(store.entries), (Pairs{{"a", "b"}})); // the change stays in memory

        // Still unreadable at the next load: still refused.
        store.load();
        store.add(QStringLiteral("c"), QStringLiteral("d"));
        QVERIFY(!QFileInfo(dictPath()).isFile());

        // Once the file reads again, saving works.
        QVERIFY(QFile::remove(dictPath()));
        writeRaw(R"({"置換": [{"誤": "x", "正": "y"}]})");
        // A successful load replaces the entries in memory, so a→b and the earlier c→d, both added
        // while writing was refused, are gone. The file then holds x→y and the c→d added below.
        store.load();
        QCOMPARE(store.statusMessage.get(), std::nullopt);
        store.add(QStringLiteral("c"), QStringLiteral("d"));
        QCOMPARE(filePairs(), (Pairs{{"x", "y"}, {"c", "d"}}));
    }

    void unreadableBecauseOfPermissions()
    {
        writeRaw(R"({"置換": [{"誤": "x", "正": "y"}]})");
        // Write permission stays, so the store could overwrite the file but not read it; only its
        // own refusal protects the content.
        QFile::setPermissions(dictPath(), QFileDevice::WriteOwner);
        if (::access(QFile::encodeName(dictPath()).constData(), R_OK) == 0) {
            QFile::setPermissions(dictPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            QSKIP("permissions do not stop this user from reading (running as root)");
        }
        DictionaryStore store;
        store.add(QStringLiteral("a"), QStringLiteral("b"));
        // Reading must be allowed again before the comparison, or filePairs() would return an
        // empty list whatever the file holds.
        QFile::setPermissions(dictPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QCOMPARE(store.statusMessage.get(), std::optional<QString>(DictionaryTexts::unreadableFile));
        QCOMPARE(filePairs(), (Pairs{{"x", "y"}}));
    }

    void aFailedWriteKeepsTheChangeAndTheOldFile()
    {
        // The data folder is a plain file: nothing can be written below it.
        QDir().mkpath(QFileInfo(Paths::dataFolder()).absolutePath());
        {
            // The inner scope closes the file before the store is constructed. The plain file
            // takes the folder's name, so the dictionary path below it can be neither found nor
            // created.
            QFile blocker(Paths::dataFolder());
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        DictionaryStore store;
        QCOMPARE(store.statusMessage.get(), std::nullopt); // counts as missing
        store.add(QStringLiteral("a"), QStringLiteral("b"));
        QVERIFY(store.statusMessage.get().has_value());
        QVERIFY(!store.statusMessage.get()->isEmpty());
        QCOMPARE(pairsOf(store.entries), (Pairs{{"a", "b"}}));
        // root() reflects what was last loaded or written, not the pending change. After a failed
        // write it therefore still lacks the pair array.
        QVERIFY(!store.root().contains(QStringLiteral("置換")));

        QVERIFY(QFile::remove(Paths::dataFolder()));
        store.save();
        QCOMPARE(store.statusMessage.get(), std::nullopt);
        QCOMPARE(filePairs(), (Pairs{{"a", "b"}}));
    }

    // Only a stored boolean false switches the dictionary off. A missing value and the string "no"
    // both leave it on.
    void enabledUnlessStoredFalse()
    {
        QVERIFY(DictionaryStore::isEnabled());
        auto defaults = openUserDefaults();
        defaults->setValue(QStringLiteral("dictionaryEnabled"), QStringLiteral("no"));
        QVERIFY(DictionaryStore::isEnabled());
        defaults->setValue(QStringLiteral("dictionaryEnabled"), false);
        QVERIFY(!DictionaryStore::isEnabled());
        defaults->setValue(QStringLiteral("dictionaryEnabled"), true);
        QVERIFY(DictionaryStore::isEnabled());
    }

    // Both conditions are tested apart: enabled without a file gives nothing, and so does a file
    // that exists while the setting is false.
    void activeFileOnlyWhenEnabledAndPresent()
    {
        QCOMPARE(DictionaryStore::activeFile(), std::nullopt);
        DictionaryStore store;
        store.createFileIfMissing();
        QCOMPARE(DictionaryStore::activeFile(), std::optional<QString>(dictPath()));
        openUserDefaults()->setValue(QStringLiteral("dictionaryEnabled"), false);
        QCOMPARE(DictionaryStore::activeFile(), std::nullopt);
    }
};

ORISCA_TEST_MAIN(DictionaryStoreTest)
#include "tst_dictionary_store.moc"
