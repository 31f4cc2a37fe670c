// The dictionary's CSV form: the parser's quote and line rules, decoding
// (UTF-8, Windows' Shift-JIS, neither), the import's header and skip rules,
// the exact bytes of an export, round trips, and failures on both sides.

#include "common/dictionary_pairs.h"
#include "common/test_env.h"

#include "engine_bridge/engine_errors.h"
#include "foundation/atomic_file.h"
#include "foundation/folders.h"
#include "foundation/user_defaults.h"
#include "review/dictionary_editor_rules.h"
#include "review/dictionary_store.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <sys/stat.h>

using Rows = QList<QStringList>;

namespace {

// A failed check ends this helper and not the calling test, which runs on but is already marked as
// failed.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// A file that cannot be opened gives empty bytes, so a caller has to compare with content that is
// not empty to notice a missing file.
QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// The parsing rows call the static parser on text alone; the other tests go through a store and
// real files, which adds decoding, the header, trimming and messages. One temporary folder serves
// the whole run, so names are either numbered or overwritten.
class DictionaryCsvTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        QVERIFY(dir_.isValid());
        // The store's path is static and shared by every store object, so entries saved by an
        // earlier test could otherwise turn up in the next one.
        QFile::remove(DictionaryStore::fileURL());
    }

    void parsing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Rows>("rows");
        QTest::newRow("CR LF") << QStringLiteral("a,b\r\nc,d\r\n") << Rows{{"a", "b"}, {"c", "d"}};
        QTest::newRow("LF") << QStringLiteral("a,b\nc,d") << Rows{{"a", "b"}, {"c", "d"}};
        QTest::newRow("lone CR") << QStringLiteral("a,b\rc,d\r") << Rows{{"a", "b"}, {"c", "d"}};
        // The two line ends enclose a blank line, which is dropped; taken as one line end, the
        // result would look the same.
        QTest::newRow("CR CR is two line ends") << QStringLiteral("a\r\rb") << Rows{{"a"}, {"b"}};
        QTest::newRow("comma and line feed in quotes")
            << QStringLiteral("\"x,\ny\",z\r\n") << Rows{{QStringLiteral("x,\ny"), "z"}};
        // Line ends within quotes are text and are not normalised, so both characters survive.
        QTest::newRow("CR LF kept inside quotes") << QStringLiteral("\"x\r\ny\"") << Rows{{QStringLiteral("x\r\ny")}};
        QTest::newRow("doubled quotes") << QStringLiteral("\"a\"\"b\",c") << Rows{{"a\"b", "c"}};
        // A quote may open in the middle of a field. Here the quoted part is "c,d", so its comma
        // does not separate, and the field becomes ab + c,d + e.
        QTest::newRow("quotes in mid-field") << QStringLiteral("ab\"c,d\"e,f") << Rows{{"abc,de", "f"}};
        QTest::newRow("text after a closing quote") << QStringLiteral("\"a\"b,c") << Rows{{"ab", "c"}};
        // The last quote opens a quoted part that ends at once with the text; it adds nothing and
        // is no error.
        QTest::newRow("final lone quote") << QStringLiteral("a,b\"") << Rows{{"a", "b"}};
        // With no closing quote, the later line feed and comma both become part of the single
        // field.
        QTest::newRow("unclosed quote runs to the end") << QStringLiteral("\"a\nb,c") << Rows{{QStringLiteral("a\nb,c")}};
        QTest::newRow("trailing comma") << QStringLiteral("a,") << Rows{{"a", ""}};
        // Blank lines vanish at the start, in the middle and at the end. The row "c" keeps its one
        // field, as the parser does not pad rows.
        QTest::newRow("blank lines dropped") << QStringLiteral("\n\r\n\na,b\n\n\nc\n") << Rows{{"a", "b"}, {"c"}};
        // The comma makes two empty fields, which sets this line apart from a blank one.
        QTest::newRow("comma-only line kept") << QStringLiteral(",\na") << Rows{{"", ""}, {"a"}};
        QTest::newRow("empty") << QString() << Rows{};
        // One empty field is all that a blank line gives as well, so the quotes do not save the
        // row.
        QTest::newRow("empty quoted field alone") << QStringLiteral("\"\"") << Rows{};
        // These characters take two UTF-16 units each, which must stay together when the fields
        // are built unit by unit.
        QTest::newRow("characters outside the BMP")
            << QStringLiteral("𠮷野家,\"𩸽,\"") << Rows{{QStringLiteral("𠮷野家"), QStringLiteral("𩸽,")}};
    }
    void parsing()
    {
        QFETCH(QString, text);
        QFETCH(Rows, rows);
        QCOMPARE(DictionaryStore::parseCSV(text), rows);
    }

    void reading_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Pairs>("pairs");
        const QByteArray bom("\xEF\xBB\xBF");
        // The BOM has to go before the header is compared, or the first field would not equal 誤
        // and the header would come in as an entry.
        QTest::newRow("UTF-8 with BOM and header")
            << bom + QStringLiteral("誤,正\r\n聖德,聖徳\r\n﨑玉,埼玉\r\n").toUtf8()
            << Pairs{{"聖德", "聖徳"}, {"﨑玉", "埼玉"}};
        QTest::newRow("UTF-8 without BOM or header") << QStringLiteral("霊雪,霊園").toUtf8() << Pairs{{"霊雪", "霊園"}};
        QTest::newRow("header WRONG") << QByteArray("WRONG,RIGHT\nab,cd\n") << Pairs{{"ab", "cd"}};
        // Blank lines are gone before the header is looked for, so the third line still counts as
        // the first row. Together with the row above, it shows that letter case does not matter.
        QTest::newRow("header Wrong after blank lines") << QByteArray("\r\n\r\nWrong,Right\r\nab,cd") << Pairs{{"ab", "cd"}};
        // Blanks around the field, the ideographic space among them, are trimmed before the
        // comparison.
        QTest::newRow("header padded with blanks")
            << QStringLiteral("\u3000誤 ,正\nab,cd").toUtf8() << Pairs{{"ab", "cd"}};
        // Further down, the same words are ordinary entries, since a user may want to correct
        // them.
        QTest::newRow("header only on the first row")
            << QStringLiteral("ab,cd\nwrong,right\n誤,正").toUtf8()
            << Pairs{{"ab", "cd"}, {"wrong", "right"}, {"誤", "正"}};
        QTest::newRow("one field gives an empty right form") << QByteArray("ab\n") << Pairs{{"ab", ""}};
        QTest::newRow("fields after the second ignored") << QByteArray("ab,cd,ef,gh") << Pairs{{"ab", "cd"}};
        // Trimming covers the tab, the ideographic space and the no-break space outside the text,
        // but not the line feed within it.
        QTest::newRow("blanks trimmed, line breaks kept")
            << QStringLiteral("\t ab\u3000,\u00A0\"c\nd\" \n").toUtf8() << Pairs{{"ab", "c\nd"}};
        // The forms differ only in blanks, so the entry would replace a text with itself.
        QTest::newRow("equal after trimming skipped")
            << QStringLiteral("ab, ab\u3000\ncd,ef").toUtf8() << Pairs{{"cd", "ef"}};
        QTest::newRow("blank wrong form skipped") << QByteArray(" ,x\n,y\nab,cd") << Pairs{{"ab", "cd"}};
        QTest::newRow("duplicates kept") << QByteArray("ab,1\nab,2") << Pairs{{"ab", "1"}, {"ab", "2"}};
        // One BOM is removed at most. The second stays in the wrong form as U+FEFF, and trimming
        // does not take it away.
        QTest::newRow("a second BOM is text")
            << bom + bom + QByteArray("ab,cd") << Pairs{{QStringLiteral("\uFEFFab"), "cd"}};
        // Windows' Shift-JIS as a spreadsheet writes it: header, CR LF, and
        // characters of the NEC and IBM extensions (①, Ⅰ, ㈱, 髙) beside
        // ordinary kanji and half-width katakana.
        QTest::newRow("CP932 with extensions")
            << QByteArray("\x8C\xEB,\x90\xB3\r\n"           // 誤,正
                          "\x87\x40\x94\xD4,\x88\xEA\x94\xD4\r\n" // ①番,一番
                          "\x87\x54,\x82\x50\r\n"           // Ⅰ,１
                          "\x87\x8A\x8E\x52\x93\x63,\x8A\x94\x8E\xAE\x89\xEF\x8E\xD0\x8E\x52\x93\x63\r\n" // ㈱山田,株式会社山田
                          "\xFB\xFC\x8B\xB4,\x8D\x82\x8B\xB4\r\n" // 髙橋,高橋
                          "\xB6\xC5,\x83\x4A\x83\x69\r\n")  // ｶﾅ,カナ
            << Pairs{{"①番", "一番"}, {"Ⅰ", "１"}, {"㈱山田", "株式会社山田"}, {"髙橋", "高橋"}, {"ｶﾅ", "カナ"}};
        // A file without entries reads as an empty list and not as a failure, which the reading
        // test tells apart by has_value.
        QTest::newRow("empty file") << QByteArray() << Pairs{};
        QTest::newRow("only the header") << QStringLiteral("誤,正\r\n").toUtf8() << Pairs{};
        QTest::newRow("only blank lines") << QByteArray("\r\n\n\r") << Pairs{};
    }
    void reading()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(Pairs, pairs);
        const QString path = dir_.filePath(QStringLiteral("in.csv"));
        // Every row reuses the same path; the helper truncates the old content first.
        writeBytes(path, bytes);
        DictionaryStore store;
        const auto read = store.readCSV(path);
        QVERIFY(read.has_value());
        QCOMPARE(pairsOf(*read), pairs);
        QVERIFY(!store.statusMessage->has_value());
        // Every entry gets an id of its own.
        QSet<QUuid> ids;
        for (const DictEntry& e : *read)
            ids.insert(e.id);
        // The set drops repeated ids, so it would be smaller than the list if two entries shared
        // one.
        QCOMPARE(ids.size(), read->size());
    }

    void readFailures_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        QTest::newRow("neither UTF-8 nor CP932")
            << "file" << QByteArray("ab,\xFF\xFE\xFD\n") << DictionaryTexts::csvUnknownEncoding;
        // 0x90 needs a second byte. The characters before it are valid, but the file is refused as
        // a whole instead of losing its end.
        QTest::newRow("CP932 cut off after a lead byte")
            << "file" << QByteArray("\x8C\xEB,\x90") << DictionaryTexts::csvUnknownEncoding;
        // In UTF-8, 0xE9 must be followed by continuation bytes, and the comma is none. A BOM
        // therefore does not excuse broken text after it.
        QTest::newRow("UTF-8 BOM before Latin-1 text")
            << "file" << QByteArray("\xEF\xBB\xBF" "caf\xE9,x") << DictionaryTexts::csvUnknownEncoding;
        // The cause follows when it is known.
        QTest::newRow("missing") << "missing" << QByteArray() << DictionaryTexts::csvCannotOpen + UserTexts::fileNotFound;
        QTest::newRow("over 64 MB") << "large" << QByteArray() << DictionaryTexts::csvCannotOpen + DictionaryTexts::csvTooLarge;
        QTest::newRow("a folder") << "folder" << QByteArray() << DictionaryTexts::csvCannotOpen;
        // An ordinary open for reading waits until somebody opens the FIFO for writing. Nobody
        // does here, so a blocking read would hang the test.
        QTest::newRow("a FIFO, without blocking") << "fifo" << QByteArray() << DictionaryTexts::csvCannotOpen;
    }
    void readFailures()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        // A new number for each row keeps the path free: "missing" must find nothing there, and
        // mkdir and mkfifo fail on an existing name.
        const QString path = dir_.filePath(QStringLiteral("bad-") + QString::number(++serial_));
        // The kind "missing" has no branch below, so nothing is created for it.
        if (kind == u"file")
            writeBytes(path, bytes);
        else if (kind == u"folder")
            QVERIFY(QDir().mkdir(path));
        else if (kind == u"fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else if (kind == u"large") {
            QFile large(path);
            // Sets the length without writing data. 65 MB is just over the limit of 64 MB.
            QVERIFY(large.open(QIODevice::WriteOnly) && large.resize(65 * 1024 * 1024));
        }
        DictionaryStore store;
        QVERIFY(!store.readCSV(path).has_value());
        // The store is new, so the message can only come from this read.
        QCOMPARE(store.statusMessage.get(), std::optional<QString>(message));
    }

    void exportWritesTheExactBytes()
    {
        DictionaryStore store;
        // Set directly, to include forms that need cleaning. The export trims both sides, leaves
        // out the entry whose wrong form is blank, and keeps the order and both entries for "ab".
        // Quotes appear only around fields with a comma, a quote or a line break; rows end in CR
        // LF while the break inside a field stays LF.
        store.entries = entriesOf({{"ab", ""},
                                   {QStringLiteral("\u3000聖德\t"), QStringLiteral(" 聖徳 ")},
                                   {"a,b", "q\"x"},
                                   {"  ", "left out"},
                                   {"line", "one\ntwo"},
                                   {"ab", "again"}});
        const QString path = dir_.filePath(QStringLiteral("out.csv"));
        QVERIFY(store.exportCSV(path));
        QCOMPARE(readBytes(path),
                 QByteArray("\xEF\xBB\xBF") + QStringLiteral("誤,正\r\n"
                                                             "ab,\r\n"
                                                             "聖德,聖徳\r\n"
                                                             "\"a,b\",\"q\"\"x\"\r\n"
                                                             "line,\"one\ntwo\"\r\n"
                                                             "ab,again\r\n")
                                                  .toUtf8());
    }

    void roundTrip_data()
    {
        // The pairs have no outer blanks, no blank wrong form and no equal sides, because those
        // would be trimmed or skipped and could not come back unchanged.
        QTest::addColumn<Pairs>("pairs");
        QTest::newRow("quotes, commas, line ends")
            << Pairs{{"\"start", "end\""}, {"mid\"dle", "a,b"}, {"cr\rhere", "lf\nhere"}, {"crlf\r\nhere", ","}};
        QTest::newRow("a lone quote") << Pairs{{"\"", "”"}};
        QTest::newRow("empty right forms and duplicates") << Pairs{{"ab", ""}, {"ab", "x"}, {"①", "1"}};
        // First in the list but second in the file, as the export writes its own header above it.
        // Without that header, the import would take this pair for one and drop it.
        QTest::newRow("looks like a header, not first") << Pairs{{"wrong", "right"}};
    }
    void roundTrip()
    {
        QFETCH(Pairs, pairs);
        DictionaryStore store;
        store.entries = entriesOf(pairs);
        const QString path = dir_.filePath(QStringLiteral("round.csv"));
        QVERIFY(store.exportCSV(path));
        const auto read = store.readCSV(path);
        QVERIFY(read.has_value());
        QCOMPARE(pairsOf(*read), pairs);
    }

    void failedExportSaysSoAndKeepsTheOldFile()
    {
        DictionaryStore store;
        store.entries = entriesOf({{"ab", "cd"}});
        // A folder of its own, so that the listing further down shows nothing but what this export
        // left.
        const QString folder = dir_.filePath(QStringLiteral("export"));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/kept.csv");
        writeBytes(path, "old");

        // The fault is global and makes writes fail as on a full disk. It is taken out again
        // before any check, because a failing QVERIFY leaves the function and would pass the fault
        // on to later tests.
        AtomicFileFaults::setWriteFault([] { return ENOSPC; });
        const bool written = store.exportCSV(path);
        AtomicFileFaults::setWriteFault({});
        QVERIFY(!written);
        QCOMPARE(store.statusMessage.get(), std::optional<QString>(UserTexts::diskFull));
        QCOMPARE(readBytes(path), QByteArray("old"));
        // Hidden files are listed too, so a temporary file left behind by the failed write would
        // show.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("kept.csv")});

        // A place that cannot hold the file at all: the generic text.
        store.statusMessage = std::nullopt;
        // Folders cannot be created under /proc, so this fails for a real reason instead of an
        // injected one. The message was cleared before, so having one proves that this call set
        // it.
        QVERIFY(!store.exportCSV(QStringLiteral("/proc/no-such-dir/x.csv")));
        QVERIFY(store.statusMessage->has_value());

        // A success leaves an earlier message as it was.
        store.statusMessage = QStringLiteral("earlier");
        // The same path that failed above works now, over the old file.
        QVERIFY(store.exportCSV(path));
        QCOMPARE(store.statusMessage.get(), std::optional<QString>(QStringLiteral("earlier")));
    }

    void panelFolderRemembersAndFallsBack()
    {
        const QString documents = appDocumentsFolder();
        // Removed so that csvPanelFolder has to create the folder itself, which the isDir check
        // below confirms.
        QDir(documents).removeRecursively();
        openUserDefaults()->remove(csvLastDirectoryKey);
        QCOMPARE(csvPanelFolder(), documents);
        QVERIFY(QFileInfo(documents).isDir());

        const QString chosen = dir_.filePath(QStringLiteral("chosen"));
        QVERIFY(QDir().mkpath(chosen));
        // The file need not exist; just the folder part of its path is remembered.
        rememberCSVFolder(chosen + QStringLiteral("/list.csv"));
        QCOMPARE(openUserDefaults()->value(csvLastDirectoryKey).toString(), chosen);
        QCOMPARE(csvPanelFolder(), chosen);

        // The remembered folder is still in the settings but no longer on disk, so it has to be
        // checked at each use before it is offered.
        QVERIFY(QDir(chosen).removeRecursively());
        QCOMPARE(csvPanelFolder(), documents);
    }

private:
    QTemporaryDir dir_;
    // Counts up over the rows of readFailures, as the test object lives through all of them.
    int serial_ = 0;
};

ORISCA_TEST_MAIN(DictionaryCsvTest)
#include "tst_dictionary_csv.moc"
