/*
 * Feeds hand-written engine output lines to the parsers and line handlers and compares the
 * resulting values, texts and log entries; no engine process is started. Parsers are tested alone
 * first, then the handlers that route a line by its marker into a LineAccumulator and callbacks.
 * The single-run, redaction and batch handlers accept different markers, and a recognised marker
 * stays out of the log even where its content is dropped. Later tests cover the folder check for
 * engine paths, the messages shown to the user and the diagnostics captured from standard error.
 */
#include "common/test_env.h"

#include "engine_bridge/doc_stats.h"
#include "engine_bridge/engine_errors.h"
#include "engine_bridge/engine_protocol.h"
#include "redaction/redaction_write_error.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <cerrno>
#include <stdexcept>
#include <unistd.h>

using EngineRunner::Progress;

// Lets the data tables store these optional types in a QVariant and QFETCH take them out again.
// The declarations must stand outside any namespace and before their first use.
Q_DECLARE_METATYPE(std::optional<Progress>)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<DocManifest>)
Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {

using OriscaTest::StandardErrorCapture;

// Many rows below make a variant by replacing an exact piece of this text. If its spelling or key
// order changes, such a replace does nothing and the row tests the unmodified line, so both must
// be changed together.
const QString fullStats = QStringLiteral(
    R"({"stem":"s","mode":"doc","input_class":"image_only","before_chars":0,"after_chars":1234,)"
    R"("made_searchable_chars":1234,"layer_edit_chars":0,"est_corrected_chars":0,)"
    R"("nfkc_normalized_chars":3,"wrap_joined":2,"dict_fixed_chars":5,"dict_fixed_terms":2,"i":1})");

// Sets just the three text fields. Tests fill in the counts they look at, and the optional fields
// stay empty unless set.
DocStats baseStats()
{
    DocStats s;
    s.stem = QStringLiteral("s");
    s.mode = QStringLiteral("doc");
    s.inputClass = QStringLiteral("text");
    return s;
}

// Returns the optional type itself because a data row must match its column type exactly.
std::optional<Progress> progress(const QString& label, double fraction)
{
    return Progress{label, fraction};
}

} // namespace

class ProtocolTest : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the tests. Expected texts such as 1,234字 group their digits with commas, so
    // the locale is fixed here instead of being taken from the machine.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan)); }

    // ---- progress lines ----

    void phaseTableStartsAddUp()
    {
        const auto& table = EngineRunner::phaseTable();
        QCOMPARE(table.size(), size_t(8));
        // Each start is the sum of the weights before it: 0.052 for the first phase, then 0.052 +
        // 0.92 = 0.972, and so on up to 0.997, which leaves 0.003 for the last. A change to one
        // weight moves all later starts.
        const double starts[] = {0, 0.052, 0.972, 0.982, 0.984, 0.987, 0.992, 0.997};
        double weights = 0;
        for (size_t k = 0; k < table.size(); ++k) {
            // Sums of decimal fractions are not exact in binary, hence the tolerance instead of
            // equality.
            QVERIFY2(qAbs(table[k].start - starts[k]) < 1e-12, qPrintable(table[k].key));
            weights += table[k].weight;
        }
        QVERIFY(qAbs(weights - 1.0) < 1e-12);
    }

    void parsesProgressLines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<std::optional<Progress>>("expected");
        const auto none = std::optional<Progress>();

        // A phase line carries no page numbers, so its fraction is simply the start of that phase.
        QTest::newRow("phase ocr") << "@@PHASE@@ ocr" << progress("文字を読み取り中…", 0.052);
        QTest::newRow("phase render") << "@@PHASE@@ render" << progress("画像に展開中…", 0);
        QTest::newRow("phase stats") << "@@PHASE@@ stats" << progress("効果を集計中…", 0.997);
        // Runs of blanks count as one separator, and pieces after the key are ignored.
        QTest::newRow("phase with extra pieces and blanks")
            << "@@PHASE@@   write  more" << progress("保存中…", 0.992);
        QTest::newRow("phase unknown key") << "@@PHASE@@ bake" << none;
        QTest::newRow("phase key with suffix") << "@@PHASE@@ ocrx" << none;
        QTest::newRow("phase empty") << "@@PHASE@@ " << none;
        // The blank is part of the marker, so without it the line is not a phase line at all.
        QTest::newRow("phase without blank") << "@@PHASE@@ocr" << none;
        // Only a blank separates pieces; the tab stays attached to the key, which then matches no
        // phase.
        QTest::newRow("phase tab is not a blank") << "@@PHASE@@ \tocr" << none;
        // The fraction is start + weight * done / total, here 0.052 + 0.92 * 3 / 12 = 0.282.
        QTest::newRow("progress ocr 3/12")
            << "@@PROGRESS@@ ocr 3 12" << progress("文字を読み取り中… 3/12ページ", 0.052 + 0.92 * 3 / 12);
        // Gives 0.13, well past the phase's own share of 0.052. Whoever draws the progress must
        // expect such values.
        QTest::newRow("progress beyond total is not clamped")
            << "@@PROGRESS@@ render 5 2" << progress("画像に展開中… 5/2ページ", 0.052 * 5 / 2);
        // The label shows 1 and not +1, since it is built from the parsed number rather than from
        // the original text.
        QTest::newRow("progress with plus sign") << "@@PROGRESS@@ embed +1 2"
                                                 << progress("文字を埋め込み中… 1/2ページ", 0.987 + 0.005 / 2);
        // Gives 0.052 - 0.23 = -0.178, so a fraction can also fall below 0.
        QTest::newRow("progress negative done") << "@@PROGRESS@@ ocr -1 4"
                                                << progress("文字を読み取り中… -1/4ページ", 0.052 - 0.92 / 4);
        QTest::newRow("progress two pieces") << "@@PROGRESS@@ ocr 3" << none;
        QTest::newRow("progress four pieces") << "@@PROGRESS@@ ocr 3 12 1" << none;
        // The total must be above 0, which also rules out a division by zero. The done count has
        // no such limit, as the rows above show.
        QTest::newRow("progress total 0") << "@@PROGRESS@@ ocr 3 0" << none;
        QTest::newRow("progress negative total") << "@@PROGRESS@@ ocr 3 -2" << none;
        QTest::newRow("progress unknown key") << "@@PROGRESS@@ bake 1 2" << none;
        QTest::newRow("progress not a number") << "@@PROGRESS@@ ocr 1.5 2" << none;
        // The total exceeds the largest 64-bit integer. The failed conversion rejects the whole
        // line instead of yielding a wrapped or capped number.
        QTest::newRow("progress overflow") << "@@PROGRESS@@ ocr 1 99999999999999999999" << none;
        QTest::newRow("other marker") << "@@STATS@@ {}" << none;
        QTest::newRow("free text") << "ocr 1 2" << none;
    }

    void parsesProgressLines()
    {
        QFETCH(QString, line);
        QFETCH(std::optional<Progress>, expected);
        const auto got = EngineRunner::parseProgressLine(line);
        // Presence is compared first, so that the values below are read only when both sides hold
        // one.
        QCOMPARE(got.has_value(), expected.has_value());
        if (got) {
            QCOMPARE(got->label, expected->label);
            QVERIFY2(qAbs(got->fraction - expected->fraction) < 1e-12, qPrintable(QString::number(got->fraction)));
        }
    }

    void progressOfOcrThreeOfTwelveIsAbout0282()
    {
        const auto p = EngineRunner::parseProgressLine(QStringLiteral("@@PROGRESS@@ ocr 3 12"));
        QVERIFY(p);
        // The table computes its expectation by formula; this is the finished number, written out
        // independently of it.
        QVERIFY(qAbs(p->fraction - 0.282) < 1e-9);
    }

    // ---- proposed name and manifests ----

    void parsesProposedName_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<std::optional<QString>>("name");
        QTest::newRow("name") << R"(@@NAME@@ {"name":"2024-05 請求書"})" << std::optional<QString>("2024-05 請求書");
        // Outer blanks and the slash come through as sent, and unknown keys do no harm. The result
        // is therefore a raw proposal and not yet a usable file name.
        QTest::newRow("name kept unchanged") << R"(@@NAME@@ {"name":" a/b ","x":1})" << std::optional<QString>(" a/b ");
        // An empty name gives the same result as a missing one, so callers need a single check.
        QTest::newRow("empty name") << R"(@@NAME@@ {"name":""})" << std::optional<QString>();
        QTest::newRow("name not a string") << R"(@@NAME@@ {"name":3})" << std::optional<QString>();
        QTest::newRow("missing name") << R"(@@NAME@@ {"title":"x"})" << std::optional<QString>();
        QTest::newRow("broken JSON") << R"(@@NAME@@ {"name":)" << std::optional<QString>();
        QTest::newRow("key case matters") << R"(@@NAME@@ {"Name":"x"})" << std::optional<QString>();
        QTest::newRow("no blank after marker") << R"(@@NAME@@{"name":"x"})" << std::optional<QString>();
        QTest::newRow("not at the start") << R"( @@NAME@@ {"name":"x"})" << std::optional<QString>();
        // U+FFFD stands where bytes could not be decoded. These characters are removed, while the
        // blank between the remaining words stays.
        QTest::newRow("undecodable characters dropped")
            << QStringLiteral("@@NAME@@ {\"name\":\"\uFFFD請求書\uFFFD 5月\"}") << std::optional<QString>("請求書 5月");
        // The emptiness check has to come after the removal; otherwise this would return an empty
        // name instead of none.
        QTest::newRow("nothing but undecodable characters")
            << QStringLiteral("@@NAME@@ {\"name\":\"\uFFFD\uFFFD\"}") << std::optional<QString>();
    }

    void parsesProposedName()
    {
        QFETCH(QString, line);
        QFETCH(std::optional<QString>, name);
        QCOMPARE(EngineRunner::parseProposedName(line), name);
    }

    void decodesDocManifest_data()
    {
        QTest::addColumn<QString>("payload");
        QTest::addColumn<std::optional<DocManifest>>("expected");
        DocManifest full{2, "a", 3, 40, "/w/a_OCR.pdf", QString("/w/a.txt"), QString("/w/ocr")};
        // An index of 0 and a line count of 0 are valid values and must not be mistaken for
        // missing ones.
        DocManifest bare{0, "b", 1, 0, "/w/b.pdf", std::nullopt, std::nullopt};
        QTest::newRow("all keys") << R"({"i":2,"stem":"a","pages":3,"lines":40,"pdf":"/w/a_OCR.pdf","txt":"/w/a.txt","ocr":"/w/ocr"})"
                                  << std::optional(full);
        // For an optional key, null means the same as absence. The unknown key "extra" is ignored.
        QTest::newRow("optional keys absent or null")
            << R"({"i":0,"stem":"b","pages":1,"lines":0,"pdf":"/w/b.pdf","txt":null,"extra":[1]})" << std::optional(bare);
        QTest::newRow("missing lines") << R"({"i":0,"stem":"b","pages":1,"pdf":"/w/b.pdf"})"
                                       << std::optional<DocManifest>();
        // Numbers in quotes are not converted, and the next row shows that fractions are not
        // rounded.
        QTest::newRow("index as text") << R"({"i":"0","stem":"b","pages":1,"lines":0,"pdf":"/w/b.pdf"})"
                                       << std::optional<DocManifest>();
        QTest::newRow("fractional index") << R"({"i":0.5,"stem":"b","pages":1,"lines":0,"pdf":"/w/b.pdf"})"
                                          << std::optional<DocManifest>();
        // A wrong type in an optional key makes the whole manifest unreadable; it is not treated
        // as absent.
        QTest::newRow("txt of the wrong type") << R"({"i":0,"stem":"b","pages":1,"lines":0,"pdf":"/w/b.pdf","txt":1})"
                                               << std::optional<DocManifest>();
        QTest::newRow("not an object") << "[1]" << std::optional<DocManifest>();
    }

    void decodesDocManifest()
    {
        QFETCH(QString, payload);
        QFETCH(std::optional<DocManifest>, expected);
        QCOMPARE(DocManifest::decode(payload), expected);
    }

    void decodesRedactManifest()
    {
        QCOMPARE(RedactManifest::decode(R"({"stem":"a","candidates":"/w/c.json","pages":2})"),
                 std::optional(RedactManifest{"a", "/w/c.json", 2}));
        // Unlike the optional keys of DocManifest, all three keys are required here, and pages
        // must be a real number.
        QCOMPARE(RedactManifest::decode(R"({"stem":"a","candidates":"/w/c.json"})"), std::nullopt);
        QCOMPARE(RedactManifest::decode(R"({"stem":"a","candidates":"/w/c.json","pages":"2"})"), std::nullopt);
    }

    // ---- statistics ----

    void parsesStatsLines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("readable");
        QTest::newRow("complete") << "@@STATS@@ " + fullStats << true;
        QTest::newRow("without trailing blank") << "@@STATS@@" + fullStats << false;
        QTest::newRow("prefix not at the start") << "x @@STATS@@ " + fullStats << false;
        // The marker takes one blank and the second stays in front of the payload, where JSON
        // permits whitespace.
        QTest::newRow("payload with leading blank") << "@@STATS@@  " + fullStats << true;
        // The comma goes together with the key, so the text remains valid JSON and the missing key
        // is the sole reason for the rejection.
        QTest::newRow("missing wrap_joined") << "@@STATS@@ " + QString(fullStats).replace("\"wrap_joined\":2,", "")
                                             << false;
        QTest::newRow("count as text") << "@@STATS@@ " + QString(fullStats).replace("\"after_chars\":1234", "\"after_chars\":\"1234\"")
                                       << false;
        QTest::newRow("fractional count") << "@@STATS@@ " + QString(fullStats).replace("\"after_chars\":1234", "\"after_chars\":12.5")
                                          << false;
        QTest::newRow("null required") << "@@STATS@@ " + QString(fullStats).replace("\"stem\":\"s\"", "\"stem\":null")
                                       << false;
        // The index is optional, so null is accepted here, whereas null for the required stem
        // makes the line unreadable.
        QTest::newRow("optional null") << "@@STATS@@ " + QString(fullStats).replace("\"i\":1", "\"i\":null") << true;
        QTest::newRow("optional of the wrong type") << "@@STATS@@ " + QString(fullStats).replace("\"i\":1", "\"i\":\"1\"")
                                                    << false;
        // The payload must be one complete JSON document; a readable beginning is not enough.
        QTest::newRow("trailing garbage") << "@@STATS@@ " + fullStats + "x" << false;
        QTest::newRow("array") << "@@STATS@@ []" << false;
    }

    void parsesStatsLines()
    {
        QFETCH(QString, line);
        QFETCH(bool, readable);
        QCOMPARE(parseStatsLine(line).has_value(), readable);
    }

    void statsFieldsAndOptionalKeys()
    {
        const auto s = parseStatsLine("@@STATS@@ " + fullStats);
        QVERIFY(s);
        QCOMPARE(s->inputClass, QStringLiteral("image_only"));
        QCOMPARE(s->afterChars, 1234);
        QCOMPARE(s->madeSearchableChars, 1234);
        QCOMPARE(s->nfkcNormalizedChars, 3);
        QCOMPARE(s->wrapJoined, 2);
        QCOMPARE(s->dictFixedChars, 5);
        QCOMPARE(s->dictFixedTerms, 2);
        QCOMPARE(s->i, 1);

        QString bare = fullStats;
        // Removes all three optional keys at once, with the comma before them, to show that they
        // come back empty and not as 0.
        bare.replace(",\"dict_fixed_chars\":5,\"dict_fixed_terms\":2,\"i\":1", "");
        const auto b = parseStatsLine("@@STATS@@ " + bare);
        QVERIFY(b);
        QCOMPARE(b->dictFixedChars, std::nullopt);
        QCOMPARE(b->dictFixedTerms, std::nullopt);
        QCOMPARE(b->i, std::nullopt);

        // Large counts keep every digit.
        QString big = fullStats;
        // This is 2^53 + 1, the first whole number a double cannot hold. Reading the count through
        // a double would give 9007199254740992.
        big.replace("\"before_chars\":0", "\"before_chars\":9007199254740993");
        QCOMPARE(parseStatsLine("@@STATS@@ " + big)->beforeChars, Q_INT64_C(9007199254740993));
    }

    void statsWireFormRoundTrips()
    {
        DocStats s = baseStats();
        s.beforeChars = 7;
        // A present 0 must be told apart from an empty value: dict_fixed_terms appears among the
        // keys below, while the unset dict_fixed_chars and i are left out.
        s.dictFixedTerms = 0;
        const QJsonObject o = s.toJson();
        // QJsonObject returns its keys sorted, so this order says nothing about the order of the
        // fields.
        QCOMPARE(o.keys(), (QStringList{"after_chars", "before_chars", "dict_fixed_terms", "est_corrected_chars",
                                        "input_class", "layer_edit_chars", "made_searchable_chars", "mode",
                                        "nfkc_normalized_chars", "stem", "wrap_joined"}));
        QCOMPARE(DocStats::fromJson(o), std::optional(s));
    }

    void snakeCaseKeys_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("field");
        QTest::newRow("two words") << "input_class" << "inputClass";
        QTest::newRow("three words") << "made_searchable_chars" << "madeSearchableChars";
        // Without an underscore the key is returned untouched, so the capital J is not lowered.
        QTest::newRow("no underscore stays") << "wrapJoined" << "wrapJoined";
        QTest::newRow("single letter") << "i" << "i";
        // The first word is lowered completely; later words get a capital first letter and a
        // lowered rest.
        QTest::newRow("upper case words") << "Before_CHARS" << "beforeChars";
        // The empty piece between two underscores adds nothing to the result.
        QTest::newRow("doubled underscore") << "after__chars" << "afterChars";
        // Underscores at the ends are set aside and put back; just the inner ones separate words.
        QTest::newRow("leading and trailing underscores kept") << "_wrap_joined_" << "_wrapJoined_";
        // With no word between them there is nothing to convert, and the key comes back as it is.
        QTest::newRow("only underscores") << "__" << "__";
    }

    void snakeCaseKeys()
    {
        QFETCH(QString, key);
        QFETCH(QString, field);
        QCOMPARE(JsonKeys::fromSnakeCase(key), field);
    }

    void statsTexts_data()
    {
        QTest::addColumn<QString>("inputClass");
        QTest::addColumn<qint64>("made");
        QTest::addColumn<qint64>("edit");
        QTest::addColumn<qint64>("corrected");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<std::optional<QString>>("detail");

        // For image_only both texts take 1,234 from the made count. The two nines must not appear,
        // which shows that the edit and corrected counts are ignored for a scan.
        QTest::newRow("scan") << "image_only" << qint64(1234) << qint64(9) << qint64(9)
                              << "検索できなかった文書を 1,234字 検索可能にしました"
                              << std::optional<QString>("0字 → 1,234字");
        // Other classes use the edit count in the summary and the corrected count in the detail;
        // the made count of 5 is not shown.
        QTest::newRow("text layer with corrections")
            << "text" << qint64(5) << qint64(12345) << qint64(1) << "従来のテキストから 12,345字を作り直しました"
            << std::optional<QString>("うち 約1字は誤読の修正（推定）");
        // A corrected count of 0 gives no detail at all, rather than a text about 0 characters.
        QTest::newRow("text layer without corrections")
            << "mixed" << qint64(0) << qint64(0) << qint64(0) << "従来のテキストから 0字を作り直しました"
            << std::optional<QString>();
        // Upper case does not match image_only, so the edit count 4 is shown and the made count 3
        // is not.
        QTest::newRow("class is compared exactly") << "IMAGE_ONLY" << qint64(3) << qint64(4) << qint64(0)
                                                   << "従来のテキストから 4字を作り直しました" << std::optional<QString>();
    }

    void statsTexts()
    {
        QFETCH(QString, inputClass);
        QFETCH(qint64, made);
        QFETCH(qint64, edit);
        QFETCH(qint64, corrected);
        QFETCH(QString, summary);
        QFETCH(std::optional<QString>, detail);
        DocStats s = baseStats();
        s.inputClass = inputClass;
        s.madeSearchableChars = made;
        s.layerEditChars = edit;
        s.estCorrectedChars = corrected;
        QCOMPARE(s.summaryText(), summary);
        QCOMPARE(s.detailText(), detail);
    }

    void dictionaryAndSearchAidTexts_data()
    {
        QTest::addColumn<std::optional<qint64>>("chars");
        QTest::addColumn<std::optional<qint64>>("terms");
        QTest::addColumn<qint64>("normalized");
        QTest::addColumn<qint64>("joined");
        QTest::addColumn<std::optional<QString>>("dictionary");
        QTest::addColumn<QStringList>("aids");
        using O = std::optional<qint64>;
        using T = std::optional<QString>;
        QTest::newRow("nothing") << O() << O() << qint64(0) << qint64(0) << T() << QStringList();
        QTest::newRow("chars without terms") << O(5) << O() << qint64(0) << qint64(0) << T("辞書で 5字を確定修正")
                                             << QStringList();
        // Zero terms drop the bracketed part just as missing terms do.
        QTest::newRow("zero terms") << O(5) << O(0) << qint64(1) << qint64(0) << T("辞書で 5字を確定修正")
                                    << QStringList{"表記ゆれ 1字を統一（検索ヒット向上）"};
        // With terms present, their number follows in brackets after the grouped character count.
        QTest::newRow("with terms") << O(1500) << O(2) << qint64(0) << qint64(3) << T("辞書で 1,500字（2語）を確定修正")
                                    << QStringList{"行またぎ 3箇所を連結（全文検索可）"};
        // Zero characters suppress the dictionary text even though 4 terms are given. The search
        // aids do not depend on it and keep their order, spelling variants before joined lines.
        QTest::newRow("zero chars") << O(0) << O(4) << qint64(2) << qint64(7) << T()
                                    << QStringList{"表記ゆれ 2字を統一（検索ヒット向上）", "行またぎ 7箇所を連結（全文検索可）"};
    }

    void dictionaryAndSearchAidTexts()
    {
        QFETCH(std::optional<qint64>, chars);
        QFETCH(std::optional<qint64>, terms);
        QFETCH(qint64, normalized);
        QFETCH(qint64, joined);
        QFETCH(std::optional<QString>, dictionary);
        QFETCH(QStringList, aids);
        DocStats s = baseStats();
        s.dictFixedChars = chars;
        s.dictFixedTerms = terms;
        s.nfkcNormalizedChars = normalized;
        s.wrapJoined = joined;
        QCOMPARE(s.dictionaryText(), dictionary);
        QCOMPARE(s.searchAidLines(), aids);
    }

    // ---- line handlers ----

    void singleRunHandlerDispatch()
    {
        // One accumulator receives all lines in turn, as in a run, so later lines can show whether
        // they disturb earlier results.
        LineAccumulator acc;
        QList<Progress> seen;
        const EngineRunner::ProgressFunction report = [&](const Progress& p) { seen << p; };
        // Two of these twelve lines report progress and two reach the log. The rest carry known
        // markers and either fill a field of the accumulator or vanish.
        const QStringList lines{
            "@@PHASE@@ render",
            "page 1 read",
            "@@PROGRESS@@ ocr 1",                 // malformed: dropped, not logged
            "@@STATS@@ " + fullStats,
            R"(@@NAME@@ {"name":"first"})",
            R"(@@NAME@@ {"name":""})",             // leaves the name
            R"(@@FIELDS@@ {"fields":{"予定":[]}})",
            R"(@@REDACT@@ {"stem":"a"})",
            R"(@@DOC@@ {"i":0})",
            "@@STATS@@ {broken",
            "@ not a marker",
            "@@PROGRESS@@ ocr 2 4",
        };
        for (const QString& line : lines)
            EngineRunner::handleSingleRunLine(line, report, acc);
        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen[0].label, QStringLiteral("画像に展開中…"));
        QCOMPARE(seen[1].label, QStringLiteral("文字を読み取り中… 2/4ページ"));
        QCOMPARE(acc.log, (QStringList{"page 1 read", "@ not a marker"}));
        // The broken statistics line came after the good one, so an unreadable line does not erase
        // what is already stored.
        QVERIFY(acc.soloStats);
        QCOMPARE(acc.soloStats->madeSearchableChars, 1234);
        QCOMPARE(acc.proposedName, std::optional<QString>("first"));
        QCOMPARE(acc.redactJSON, std::nullopt);
        // The payload has an index of 1, but a single run stores its statistics in soloStats and
        // leaves the indexed collection alone.
        QVERIFY(acc.stats.empty());

        // Without a progress function, progress lines are still not logged.
        EngineRunner::handleSingleRunLine("@@PHASE@@ ocr", {}, acc);
        // An empty function must be tolerated, not called. The log still has its two earlier
        // entries.
        QCOMPARE(acc.log.size(), 2);
    }

    void redactionHandlersDispatch()
    {
        LineAccumulator detect;
        int reports = 0;
        const EngineRunner::ProgressFunction report = [&](const Progress&) { ++reports; };
        // Detection recognises progress and redaction markers. Statistics and name lines are
        // swallowed: they appear neither in their fields nor in the log.
        for (const QString& line : {QStringLiteral("@@PHASE@@ ocr"), QStringLiteral(R"(@@REDACT@@ {"x":1})"),
                                    QStringLiteral(R"(@@REDACT@@ {"stem":"a","candidates":"/c","pages":1})"),
                                    QStringLiteral("@@STATS@@ ") + fullStats, QStringLiteral(R"(@@NAME@@ {"name":"n"})"),
                                    QStringLiteral("detect log")})
            EngineRunner::handleRedactDetectLine(line, report, detect);
        QCOMPARE(reports, 1);
        // What is kept is the JSON text after the marker, not a decoded manifest. The first
        // redaction line lacks the required keys and leaves no trace.
        QCOMPARE(detect.redactJSON, std::optional<QString>(R"({"stem":"a","candidates":"/c","pages":1})"));
        QCOMPARE(detect.soloStats, std::nullopt);
        QCOMPARE(detect.proposedName, std::nullopt);
        QCOMPARE(detect.log, QStringList{"detect log"});

        LineAccumulator apply;
        // When applying, a redaction line is not stored either, and an unknown phase is dropped
        // without a report or a log entry.
        for (const QString& line : {QStringLiteral("@@PROGRESS@@ write 1 1"), QStringLiteral(R"(@@REDACT@@ {})"),
                                    QStringLiteral("@@PHASE@@ nope"), QStringLiteral("apply log")})
            EngineRunner::handleRedactApplyLine(line, report, apply);
        // The counter is shared with the detection part above, so just one of the two reports
        // comes from this loop.
        QCOMPARE(reports, 2);
        QCOMPARE(apply.redactJSON, std::nullopt);
        QCOMPARE(apply.log, QStringList{"apply log"});
    }

    void batchHandlerDispatch()
    {
        QTemporaryDir work;
        const QString w = work.path();
        QVERIFY(QDir(w).mkpath("ocr-a"));
        LineAccumulator acc;
        QStringList phases;
        QList<QPair<qint64, qint64>> pages;
        QList<QPair<DocManifest, std::optional<DocStats>>> finished;
        EngineRunner::BatchLineSink sink;
        // Valid document indexes are therefore 0 to 2.
        sink.inputCount = 3;
        sink.workFolder = w;
        sink.phase = [&](const QString& t) { phases << t; };
        sink.ocrProgress = [&](qint64 d, qint64 t) { pages << qMakePair(d, t); };
        // Statistics are fetched by index at the moment the document finishes, and taking them
        // removes them from the accumulator. A statistics line thus has to arrive before its
        // document line to be used.
        sink.finishDocument = [&](const DocManifest& m) { finished << qMakePair(m, acc.takeStats(m.i)); };

        auto stats = [](int i) {
            return QStringLiteral("@@STATS@@ ") + QString(fullStats).replace("\"i\":1", "\"i\":" + QString::number(i));
        };
        // The path and the extra text are filled in by one arg call, so a percent sign in the path
        // cannot be taken for the next placeholder.
        auto doc = [&](int i, const QString& pdf, const QString& extra = {}) {
            return QStringLiteral(R"(@@DOC@@ {"i":%1,"stem":"a","pages":1,"lines":2,"pdf":"%2"%3})")
                .arg(i)
                .arg(pdf, extra);
        };
        // Statistics and document lines are mixed on purpose: they are matched by index and not by
        // position. None of the pdf files exists, which the folder check permits.
        const QStringList lines{
            "@@PHASE@@ renderpages",
            "@@PHASE@@ ocr",
            "@@PHASE@@ embed",
            "@@PROGRESS@@ ocr 0 -1",
            "@@PROGRESS@@ ocr 1",
            "@@PROGRESS@@ render 1 2",
            "@@STATS@@ " + QString(fullStats).replace(",\"i\":1", ""), // no index: dropped
            stats(2),
            doc(1, w + "/b_OCR.pdf"),                       // no stats for 1
            doc(2, w + "/c_OCR.pdf", ",\"ocr\":\"" + w + "/ocr-a\""),
            doc(1, w + "/b2_OCR.pdf"),                      // 1 again: placed once only
            stats(0),
            doc(3, w + "/d_OCR.pdf"),                       // index outside the inputs
            doc(0, "/etc/passwd"),                          // outside the work folder
            doc(0, w + "/../x.pdf"),                        // climbs out
            R"(@@DOC@@ {"i":0})",                           // unreadable
            "@@NAME@@ {\"name\":\"n\"}",
            "batch log",
        };
        for (const QString& line : lines)
            EngineRunner::handleBatchLine(line, acc, sink);

        // A batch has its own phase keys and shorter texts; embed, known to the single run,
        // produces no call here.
        QCOMPARE(phases, (QStringList{"描画中…", "OCR中…"}));
        // The negative total is passed on, unlike in parseProgressLine, which rejects it. The
        // incomplete line and the one for render are dropped.
        QCOMPARE(pages, (QList<QPair<qint64, qint64>>{{0, -1}}));
        QCOMPARE(finished.size(), 2);
        QCOMPARE(finished[0].first.i, 1);
        // Missing statistics do not hold a document back; it finishes with an empty value.
        QCOMPARE(finished[0].second, std::nullopt);
        QCOMPARE(finished[1].first.i, 2);
        QVERIFY(finished[1].second);
        QCOMPARE(finished[1].second->i, 2);
        QCOMPARE(finished[1].first.ocr, std::optional<QString>(w + "/ocr-a"));
        QCOMPARE(acc.log, QStringList{"batch log"});
        // The three lines for document 0 that were turned down did not use up its statistics
        // either.
        QCOMPARE(acc.stats.size(), size_t(1)); // index 0 waits for its document line
        QCOMPARE(acc.proposedName, std::nullopt);
    }

    void enginePathsMustStayInsideTheWorkFolder()
    {
        QTemporaryDir work;
        QTemporaryDir elsewhere;
        const QString w = work.path();
        QFile inside(w + "/a.pdf");
        QVERIFY(inside.open(QIODevice::WriteOnly));
        inside.close();
        // One link leads out of the work folder and the other to a file inside it, to separate the
        // two reasons for a refusal.
        QVERIFY(QFile::link(elsewhere.path(), w + "/linkdir"));
        QVERIFY(QFile::link(w + "/a.pdf", w + "/link.pdf"));

        QVERIFY(EngineRunner::isInsideWorkFolder(w + "/a.pdf", w));
        // The file need not exist yet, but its folder must, as the last check of this test shows.
        QVERIFY(EngineRunner::isInsideWorkFolder(w + "/not-yet.txt", w));
        // The dots are resolved in the text of the path, so it does not matter that sub does not
        // exist.
        QVERIFY(EngineRunner::isInsideWorkFolder(w + "/./sub/../a.pdf", w));
        // Refused although its target lies inside: the last part of the path may not be a link.
        QVERIFY(!EngineRunner::isInsideWorkFolder(w + "/link.pdf", w));       // a link
        QVERIFY(!EngineRunner::isInsideWorkFolder(w + "/linkdir/x.pdf", w));  // through a link out
        QVERIFY(!EngineRunner::isInsideWorkFolder(w + "/../a.pdf", w));
        // The work folder does not count as being inside itself.
        QVERIFY(!EngineRunner::isInsideWorkFolder(w, w));
        QVERIFY(!EngineRunner::isInsideWorkFolder("a.pdf", w));
        // This path begins with the same characters as the work folder. A plain prefix comparison
        // without the separator would accept it.
        QVERIFY(!EngineRunner::isInsideWorkFolder(w + "-other/a.pdf", w));
        QVERIFY(!EngineRunner::isInsideWorkFolder(w + "/missing/a.pdf", w));
    }

    // ---- errors and diagnostics ----

    void userMessageTexts_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        // Several system codes share one text, because the user can do the same about each of
        // them.
        QTest::newRow("ENOENT") << ENOENT << UserTexts::fileNotFound;
        QTest::newRow("ENOTDIR") << ENOTDIR << UserTexts::fileNotFound;
        QTest::newRow("EACCES") << EACCES << UserTexts::noPermission;
        QTest::newRow("EPERM") << EPERM << UserTexts::noPermission;
        QTest::newRow("damaged") << int(FileSystemError::damagedFileCode) << UserTexts::damagedFile;
        QTest::newRow("ENOSPC") << ENOSPC << UserTexts::diskFull;
        QTest::newRow("EDQUOT") << EDQUOT << UserTexts::diskFull;
        QTest::newRow("EROFS") << EROFS << UserTexts::readOnlyPlace;
        // Codes without a text of their own give the sentence passed in by the caller, which names
        // the action that failed.
        QTest::newRow("EIO falls back") << EIO << QStringLiteral("名前を変更できませんでした。");
        QTest::newRow("EEXIST falls back") << EEXIST << QStringLiteral("名前を変更できませんでした。");
    }

    void userMessageTexts()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        StandardErrorCapture capture;
        const QString got = userMessage(FileSystemError(code, "/tmp/x.pdf"), QStringLiteral("名前を変更できませんでした。"));
        const QString written = capture.text();
        QCOMPARE(got, text);
        // The diagnostic is written for the known codes too, since the text shown to the user no
        // longer tells which code it was.
        QCOMPARE(written.count('\n'), 1);
        QVERIFY2(written.startsWith(QStringLiteral("[診断] 見分けの付かない失敗: FileSystemError: ")), qPrintable(written));
    }

    void textsThatMayBeShownPassUnchanged()
    {
        StandardErrorCapture capture;
        QCOMPARE(userMessage(EngineError(QStringLiteral("同梱エンジンが見つかりません。")), QStringLiteral("fb")),
                 QStringLiteral("同梱エンジンが見つかりません。"));
        const RedactionWriteError redaction(4, 1);
        QCOMPARE(userMessage(redaction, QStringLiteral("fb")), redaction.errorDescription());
        // An error held in an exception_ptr gives the same result as the error passed directly.
        const std::exception_ptr held = std::make_exception_ptr(EngineError(QStringLiteral("held")));
        QCOMPARE(userMessage(held, QStringLiteral("fb")), QStringLiteral("held"));
        // These errors bring a text meant for the user, so nothing is lost by showing it and no
        // diagnostic is written.
        QCOMPARE(capture.text(), QString());
    }

    void otherErrorsGetTheFallback()
    {
        StandardErrorCapture capture;
        QCOMPARE(userMessage(std::runtime_error("boom"), QStringLiteral("fb")), QStringLiteral("fb"));
        QCOMPARE(userMessage(CancellationError(), QStringLiteral("fb2")), QStringLiteral("fb2"));
        // The user sees just the fallback, so type name and description go to standard error, one
        // line for each error in the order of the calls.
        QCOMPARE(capture.text(), QStringLiteral("[診断] 見分けの付かない失敗: runtime_error: boom\n"
                                                "[診断] 見分けの付かない失敗: CancellationError: cancelled\n"));
    }

    void diagnosticCutsTheDescriptionTo300Characters()
    {
        // 500 user-perceived characters, each a base letter with a combining mark.
        QString description;
        for (int k = 0; k < 500; ++k)
            description += QStringLiteral("e\u0301");
        StandardErrorCapture capture;
        writeDiagnostic(QStringLiteral("書き出し"), EngineError(description));
        writeDiagnostic(QStringLiteral("ただの行"));
        const QStringList written = capture.text().split('\n');
        QCOMPARE(written.size(), 3);
        // Each visible character takes two QChars, so 300 of them are 600 units. Cutting at 300
        // units would keep just 150 letters and could separate a mark from its letter.
        QCOMPARE(written[0], QStringLiteral("[診断] 書き出し: EngineError: ") + description.left(600));
        QCOMPARE(written[1], QStringLiteral("[診断] ただの行"));
        // Both diagnostics end in a line feed, which leaves an empty third piece after the split.
        QCOMPARE(written[2], QString());
    }

    void failureDumpShowsTheLast12Lines_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<QString>("shown");
        QTest::newRow("5 lines") << 5 << "1\n2\n3\n4\n5";
        // The last 12 of 30 lines start at 30 - 12 + 1 = 19.
        QTest::newRow("30 lines") << 30 << "19\n20\n21\n22\n23\n24\n25\n26\n27\n28\n29\n30";
        // With no log at all a fixed note is printed, so that an empty dump is not taken for a
        // lost one.
        QTest::newRow("empty log") << 0 << EngineRunner::noEngineOutputNote;
    }

    void failureDumpShowsTheLast12Lines()
    {
        QFETCH(int, lines);
        QFETCH(QString, shown);
        LineAccumulator acc;
        // Each entry is its own number, so the dump shows directly which lines were kept.
        for (int k = 1; k <= lines; ++k)
            acc.appendLog(QString::number(k));
        StandardErrorCapture capture;
        const QString user = EngineRunner::engineFailureMessage(
            QStringLiteral("この紙を変換できませんでした。元のPDFはそのまま残っています。"),
            QStringLiteral("変換: エンジンが終了コード 3 で落ちた"), acc.logText());
        // The text for the user comes back unchanged, while the reason and the log lines go to
        // standard error.
        QCOMPARE(user, QStringLiteral("この紙を変換できませんでした。元のPDFはそのまま残っています。"));
        QCOMPARE(capture.text(), QStringLiteral("[診断] 変換: エンジンが終了コード 3 で落ちた\n") + shown + "\n");
    }

    void failureDumpKeepsEmptyPieces()
    {
        StandardErrorCapture capture;
        EngineRunner::engineFailureMessage(QStringLiteral("u"), QStringLiteral("d"), QStringLiteral("a\n\nb\n"));
        // The log splits into a, an empty piece, b and another empty piece. All four are printed
        // and one line feed closes the dump, which makes two at the end.
        QCOMPARE(capture.text(), QStringLiteral("[診断] d\na\n\nb\n\n"));
    }

    void redactionWriteErrorTexts()
    {
        const QString tail = QStringLiteral(
            "\n\nこのまま進めると、塗り残しがあるのに塗れたように見えるPDFができてしまうため、書き出しを取りやめました。元のPDFはそのままです。"
            "\n\nお手数ですが、もう一度「変換」からやり直してください。それでも同じときは、黒く塗りたい場所を空白部のドラッグでご自分で囲んでから「黒く塗って書き出す」を押してください。");
        QCOMPARE(RedactionWriteError(12, 3).画面に出す文(),
                 QStringLiteral("黒く塗るはずの12か所のうち、3か所が紙のどこにあたるか分からなくなっていました。") + tail);
        // When all places are lost, the opening sentence changes and drops the counts; the advice
        // after it stays the same.
        QCOMPARE(RedactionWriteError(2, 2).画面に出す文(), QStringLiteral("黒く塗る場所を1か所も作れませんでした。") + tail);
        // The count is written as 1000 without a comma, unlike in the statistics texts. The first
        // 22 characters reach just past the second number.
        QCOMPARE(RedactionWriteError(1000, 999).errorDescription().left(22),
                 QStringLiteral("黒く塗るはずの1000か所のうち、999か所"));
        QVERIFY(RedactionWriteError(3, 1) == RedactionWriteError(3, 1));
        // Equality covers the number of lost places as well as the total.
        QVERIFY(!(RedactionWriteError(3, 1) == RedactionWriteError(3, 2)));
    }
};

ORISCA_TEST_MAIN(ProtocolTest)
#include "tst_protocol.moc"
