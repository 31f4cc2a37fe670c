// The archive outcome: the result line a run keeps, the outcome read from
// it (only for a note that really lies in the vault) and the row texts.

#include "archive/archive_outcome.h"
#include "common/test_env.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

using namespace ObsidianArchive;

namespace {

// Making the parent folders first lets callers name a file in a folder that does not exist yet.
// Opening truncates, so repeated calls for the same path leave the same one-byte file. A failed
// QVERIFY in here marks the running test as failed but returns only from this helper; the caller
// goes on.
void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("x");
}

} // namespace

// Feeds hand-made result lines to ArchiveOutput and compares what it reads back, next to plain
// checks of the text helpers. The vault is a subfolder of the temporary folder, which leaves room
// beside it for files that really exist but lie outside the vault.
class ArchiveOutcomeTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Must be set before any data function runs, because resultLines_data() builds this path into
    // its rows.
    QString vault_;

private slots:
    // Qt Test calls this once, before the first data function, so files made by one test stay in
    // the vault for the later ones.
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        vault_ = dir_.path() + QStringLiteral("/vault");
        QVERIFY(QDir().mkpath(vault_));
    }

    // The "got" column is worked out while the rows are built, so texts() only has to compare two
    // finished strings.
    void texts_data()
    {
        QTest::addColumn<QString>("got");
        QTest::addColumn<QString>("expected");
        // 1048575 is one byte short of 1024 × 1024. The unit follows the byte count and not the
        // rounded number, which is why 1023.999 shows as 1024KB and not as 1.0MB.
        QTest::newRow("just under a MiB") << sizeText(1048575) << QStringLiteral("1024KB");
        QTest::newRow("one MiB") << sizeText(1048576) << QStringLiteral("1.0MB");
        // The percentage is the share that is left, not the share saved: 1048576 / 3145728 = 33%.
        QTest::newRow("shrunk")
            << ShrinkOutcome{QStringLiteral("縮めた"), 3145728, 1048576}.text()
            << QStringLiteral("圧縮 3.0MB → 1.0MB（33%）");
        // A size of zero before shrinking has no percentage, so even the word for "shrunk" must
        // give the plain text.
        QTest::newRow("shrunk from nothing") << ShrinkOutcome{QStringLiteral("縮めた"), 0, 0}.text()
                                             << QStringLiteral("圧縮なし");
        QTest::newRow("no tool") << ShrinkOutcome{QStringLiteral("道具なし"), 10, 10}.text()
                                 << QStringLiteral("圧縮なし（縮める部品が入っていません）");
        QTest::newRow("unknown shrink word") << ShrinkOutcome{QStringLiteral("ほか"), {}, {}}.text()
                                             << QStringLiteral("圧縮なし");
        QTest::newRow("scan note") << verdictNote(QStringLiteral("スキャン"))
                                   << QStringLiteral("（紙を撮った画像のPDFでした）");
        QTest::newRow("digital has no note") << verdictNote(QStringLiteral("電子")) << QString();

        // One Outcome serves both status rows. statusLine() is evaluated as each row is added, so
        // setting shrink afterwards does not touch the first row. The seconds are cut to one
        // decimal place: 2.34 gives 2.3.
        Outcome o;
        o.why = QStringLiteral("文字を読み取りました");
        o.seconds = 2.34;
        QTest::newRow("status line without shrink") << o.statusLine()
                                                    << QStringLiteral("文字を読み取りました／圧縮なし／2.3秒");
        o.shrink = ShrinkOutcome{QStringLiteral("縮まない"), 5, 5};
        QTest::newRow("status line with shrink")
            << o.statusLine() << QStringLiteral("文字を読み取りました／圧縮なし（これ以上は小さくなりませんでした）／2.3秒");
        // The vault is not passed in, so the place is derived from the note's path alone: the year
        // folder 2024 is kept, _添付 goes in above it and the ending becomes pdf.
        QTest::newRow("attachment fallback")
            << expectedAttachmentURL(QStringLiteral("/v/2024/x.md")) << QStringLiteral("/v/_添付/2024/x.pdf");
    }
    void texts()
    {
        QFETCH(QString, got);
        QFETCH(QString, expected);
        QCOMPARE(got, expected);
    }

    // Steps a single Outcome through its states, so the order of the assignments matters. The
    // first check has a kind set but still no label, because summarized outranks the kind.
    void noSummaryLabels()
    {
        Outcome o;
        o.noSummaryKind = QStringLiteral("このMac");
        QCOMPARE(o.noSummaryLabel(), std::nullopt); // summarized when the key is absent
        o.summarized = false;
        QCOMPARE(o.noSummaryLabel(), OutcomeTexts::noSummaryHere);
        o.noSummaryKind = QStringLiteral("この紙");
        QCOMPARE(o.noSummaryLabel(), OutcomeTexts::noSummaryPaper);
        o.noSummaryKind = std::nullopt;
        QCOMPARE(o.noSummaryLabel(), OutcomeTexts::noSummary);
    }

    // Which line is kept, and whether it gives an outcome or an error text.
    void resultLines_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("noteName"); // empty: no outcome
        QTest::addColumn<QString>("error");    // empty: none
        // The braces are left out so that each row can put its own text around the pair. The file
        // it names is created by resultLines(), not here.
        const QString note = QStringLiteral("\"note\":\"%1/2024/請求書.md\"").arg(vault_);
        QTest::newRow("a later note wins over an early error")
            << QStringList{QStringLiteral("{\"error\":\"まだ\"}"), QLatin1Char('{') + note + QLatin1Char('}')}
            << QStringLiteral("請求書.md") << QString();
        QTest::newRow("an object without note or error does not replace it")
            << QStringList{QLatin1Char('{') + note + QLatin1Char('}'), QStringLiteral("{\"other\":1}")}
            << QStringLiteral("請求書.md") << QString();
        QTest::newRow("indented with blanks and a tab")
            << QStringList{QStringLiteral("  \t{") + note + QStringLiteral("}\r")} << QStringLiteral("請求書.md")
            << QString();
        // The brace has to be the first thing after any blanks; otherwise the line is passed over,
        // although its note is a real one.
        QTest::newRow("text before the brace") << QStringList{QStringLiteral("ok {") + note + QLatin1Char('}')}
                                               << QString() << QString();
        QTest::newRow("empty note with an error")
            << QStringList{QStringLiteral("{\"note\":\"\",\"error\":\"読めませんでした\"}")} << QString()
            << QStringLiteral("読めませんでした");
        // resultLines() creates elsewhere.md, so it is the place that rules this note out and not
        // a missing file.
        QTest::newRow("a note that is not in the vault")
            << QStringList{QStringLiteral("{\"note\":\"%1/elsewhere.md\"}").arg(dir_.path())} << QString()
            << QString();
        QTest::newRow("a note the script never wrote")
            << QStringList{QStringLiteral("{\"note\":\"%1/2024/gone.md\"}").arg(vault_)} << QString() << QString();
        // By its name link.md lies in the vault and it can be opened, so only a check that follows
        // the link to elsewhere.md turns it down.
        QTest::newRow("a note that is a link out of the vault")
            << QStringList{QStringLiteral("{\"note\":\"%1/link.md\"}").arg(vault_)} << QString() << QString();
        QTest::newRow("broken JSON") << QStringList{QStringLiteral("{\"note\":")} << QString() << QString();
    }
    void resultLines()
    {
        QFETCH(QStringList, lines);
        QFETCH(QString, noteName);
        QFETCH(QString, error);
        touch(vault_ + QStringLiteral("/2024/請求書.md"));
        touch(dir_.path() + QStringLiteral("/elsewhere.md"));
        // From the second row on the link is already there; the call then returns false and the
        // first link stays in use.
        QFile::link(dir_.path() + QStringLiteral("/elsewhere.md"), vault_ + QStringLiteral("/link.md"));

        // The kept line is state of this object, so each row needs a new one.
        ArchiveOutput output;
        for (const QString& line : lines)
            output.consider(line);
        const std::optional<Outcome> outcome = output.outcome(vault_);
        QCOMPARE(outcome ? outcome->noteName : QString(), noteName);
        QCOMPARE(output.errorText().value_or(QString()), error);
    }

    // Sends one line with many fields through the reader, then two short ones for the "pdf" field.
    void fieldsOfAnOutcome()
    {
        touch(vault_ + QStringLiteral("/2024/x.md"));
        // The line below has no "pdf" key, so pdfInVault can only come from this file.
        touch(vault_ + QStringLiteral("/_添付/2024/x.pdf"));
        touch(dir_.path() + QStringLiteral("/outside.pdf"));
        ArchiveOutput output;
        // The statistics travel as text: a marker followed by JSON, stored as a string inside the
        // outer JSON.
        const QString stats = QStringLiteral("@@STATS@@ ")
            + QString::fromUtf8(QJsonDocument(QJsonObject{
                  {"stem", "x"}, {"mode", "doc"}, {"input_class", "image_only"}, {"before_chars", 0},
                  {"after_chars", 9}, {"made_searchable_chars", 9}, {"layer_edit_chars", 0},
                  {"est_corrected_chars", 0}, {"nfkc_normalized_chars", 0}, {"wrap_joined", 0}})
                                    .toJson(QJsonDocument::Compact));
        const QJsonObject line{
            {"note", vault_ + QStringLiteral("/2024/x.md")},
            {QStringLiteral("判定"), QStringLiteral("スキャン")},
            {QStringLiteral("なぜ"), QStringLiteral("読みました")},
            {QStringLiteral("秒"), 3},
            {QStringLiteral("縮小"), QJsonObject{{QStringLiteral("結果"), QStringLiteral("縮めた")},
                                                {QStringLiteral("前"), 2048.9},
                                                {QStringLiteral("後"), 1024}}},
            {QStringLiteral("要約"), false},
            {QStringLiteral("要約なし"), QStringLiteral("この紙")},
            {QStringLiteral("要約文"), QStringLiteral("  ")},
            {QStringLiteral("予定"), QJsonArray{QJsonObject{{QStringLiteral("種類"), QStringLiteral("期限")},
                                                           {QStringLiteral("件名"), QStringLiteral("払う")},
                                                           {QStringLiteral("開始"), QStringLiteral("2024-05-01")}},
                                               QJsonObject{{QStringLiteral("種類"), QString()}}}},
            {QStringLiteral("効果"), stats}};
        // Compact output keeps the object on one line, which is the unit consider() takes.
        output.consider(QString::fromUtf8(QJsonDocument(line).toJson(QJsonDocument::Compact)));
        const auto o = output.outcome(vault_);
        QVERIFY(o);
        QCOMPARE(o->pdfInVault, vault_ + QStringLiteral("/_添付/2024/x.pdf")); // the fallback place
        QCOMPARE(o->verdict, QStringLiteral("スキャン"));
        QCOMPARE(o->seconds, 3.0);
        // Sizes lose their fraction and are not rounded up: 2048.9 becomes 2048.
        QCOMPARE(o->shrink, (ShrinkOutcome{QStringLiteral("縮めた"), 2048, 1024}));
        QVERIFY(!o->summarized);
        QCOMPARE(o->noSummaryKind, QStringLiteral("この紙"));
        // A summary text of blanks only counts as no text.
        QCOMPARE(o->要約文, std::nullopt);
        // Two entries went in; the one with an empty 種類 is dropped.
        QCOMPARE(o->予定.size(), 1);
        QVERIFY(o->stats);
        QCOMPARE(o->stats->afterChars, 9);
        QVERIFY(!o->黒塗りして入れた);

        // A "pdf" outside the vault is ignored; so is a missing one.
        ArchiveOutput outside;
        // Both outside.pdf and the fallback x.pdf exist at this point. An empty result therefore
        // also shows that a "pdf" that was named but turned down is not replaced by the fallback.
        outside.consider(QStringLiteral("{\"note\":\"%1/2024/x.md\",\"pdf\":\"%2/outside.pdf\"}").arg(vault_, dir_.path()));
        QCOMPARE(outside.outcome(vault_)->pdfInVault, std::nullopt);
        ArchiveOutput missing;
        missing.consider(QStringLiteral("{\"note\":\"%1/2024/x.md\",\"pdf\":\"%1/none.pdf\"}").arg(vault_));
        QCOMPARE(missing.outcome(vault_)->pdfInVault, std::nullopt);
    }
};

ORISCA_TEST_MAIN(ArchiveOutcomeTest)
#include "tst_archive_outcome.moc"
