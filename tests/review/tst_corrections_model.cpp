// The corrections model of one job: lines and their states, pending
// corrections, the fix table it builds, the fixes restored from the
// materials, the dictionary pairs and the candidate recount.

#include "common/test_env.h"

#include "review/corrections_model.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

OCRLine line(qint64 position, const QString& text)
{
    OCRLine l;
    l.id = QUuid::createUuid();
    l.記録の位置 = position;
    l.text = text;
    l.rect = QRectF(10, 10 + 40 * position, 200, 30);
    return l;
}

// Two pages: page 1 lines at positions 0, 2 (position 1 was dropped by the
// record reader), page 2 one line at 0.
OCRResultRef record()
{
    OCRPage p1;
    p1.imageSize = QSizeF(1000, 1400);
    p1.lines = {line(0, QStringLiteral("ABC")), line(2, QStringLiteral("ゆうちよ銀行"))};
    OCRPage p2;
    p2.imageSize = QSizeF(1000, 1400);
    p2.lines = {line(0, QStringLiteral("未払金額"))};
    return std::make_shared<const OCRResult>(QList<OCRPage>{p1, p2});
}

QString describe(const 直しの表& table)
{
    QStringList parts;
    for (const auto& f : table.fixes)
        parts << QStringLiteral("%1:%2:%3>%4").arg(f.page).arg(f.line).arg(f.before, f.after);
    return parts.join(u' ');
}

} // namespace

class CorrectionsModelTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;

    // A materials folder as a conversion leaves it.
    直しの材料 materials(const QByteArray& table = {})
    {
        const QString folder = dir->path() + QStringLiteral("/orisca-控え-X/直しの材料");
        QDir().mkpath(folder + QStringLiteral("/読み取りの記録"));
        QFile pdf(folder + QStringLiteral("/最初の出来上がり.pdf"));
        pdf.open(QIODevice::WriteOnly);
        if (!table.isEmpty()) {
            QFile f(folder + QStringLiteral("/直し.json"));
            f.open(QIODevice::WriteOnly);
            f.write(table);
        }
        return 直しの材料{folder};
    }

private slots:
    void init() { dir = std::make_unique<QTemporaryDir>(); }

    void withoutMaterialsNothingChanges()
    {
        直す係 m(QUuid::createUuid(), std::nullopt, record(), QStringLiteral("この紙は、ここでは直せません。"));
        QVERIFY(!m.直せる());
        QCOMPARE(m.直せない訳, std::optional<QString>(QStringLiteral("この紙は、ここでは直せません。")));
        QVERIFY(m.候補たち->has_value());
        QVERIFY(m.候補たち->value().isEmpty());
        m.下書きにする(行の鍵{1, 0}, QStringLiteral("XYZ"));
        QVERIFY(m.下書き->isEmpty());
        m.PDFに反映する();
        QCOMPARE(m.知らせ.get(), std::nullopt);
        QCOMPARE(m.今の文字(行の鍵{1, 2}), QStringLiteral("ゆうちよ銀行"));

        直す係 withMaterials(QUuid::createUuid(), materials(), record(), QStringLiteral("理由"));
        QVERIFY(withMaterials.直せる());
        QCOMPARE(withMaterials.直せない訳, std::nullopt);
        QCOMPARE(withMaterials.並び, (QList<行の鍵>{{1, 0}, {1, 2}, {2, 0}}));
    }

    void pendingCorrectionsFollowWhatThePDFCarries()
    {
        直す係 m(QUuid::createUuid(), materials(), record(), std::nullopt);
        const 行の鍵 key{1, 0};
        QCOMPARE(m.様子(key), 直す係::行の様子::そのまま);

        m.下書きにする(key, QStringLiteral("AB\nD\t"));
        QCOMPARE(m.下書き->value(key), QStringLiteral("ABD"));
        QCOMPARE(m.様子(key), 直す係::行の様子::まだ入れていない);
        QCOMPARE(m.今の文字(key), QStringLiteral("ABD"));
        QCOMPARE(m.PDFの文字(key), QStringLiteral("ABC"));

        m.下書きにする(key, QStringLiteral("ABC")); // the engine's text again
        QVERIFY(m.下書き->isEmpty());
        QCOMPARE(m.様子(key), 直す係::行の様子::そのまま);

        // Applied: green; typing the applied text back drops the draft;
        // the engine's text on an applied line stays pending (a removal).
        m.反映済みにする({行の直し{1, 0, QStringLiteral("ABC"), QStringLiteral("ABD")}});
        QCOMPARE(m.様子(key), 直す係::行の様子::入れた);
        m.下書きにする(key, QStringLiteral("ABX"));
        m.下書きにする(key, QStringLiteral("ABD"));
        QCOMPARE(m.様子(key), 直す係::行の様子::入れた);
        m.下書きにする(key, QStringLiteral("ABC"));
        QCOMPARE(m.様子(key), 直す係::行の様子::まだ入れていない);

        // Nothing is taken while an apply step runs.
        m.反映中 = true;
        m.下書きにする(行の鍵{2, 0}, QStringLiteral("末払金額"));
        QVERIFY(!m.下書き->contains(行の鍵{2, 0}));
    }

    void theTableDescribesTheWholeWantedState()
    {
        直す係 m(QUuid::createUuid(), materials(), record(), std::nullopt);
        m.反映済みにする({行の直し{1, 0, "ABC", "ABD"}, 行の直し{2, 0, "未払金額", "末払金額"},
                          行の直し{3, 5, "古い", "新しい"}});
        m.下書きにする(行の鍵{1, 0}, "ABC");          // back to the engine's text: no fix
        m.下書きにする(行の鍵{1, 2}, "ゆうちょ銀行");   // new
        m.下書きにする(行の鍵{3, 5}, "もっと新しい");   // unknown line: the applied fix's before
        m.下書きにする(行の鍵{4, 1}, "どこか");         // unknown and never fixed: before ""
        QCOMPARE(describe(m.直しの表を作る()), QStringLiteral("1:2:ゆうちよ銀行>ゆうちょ銀行 2:0:未払金額>末払金額 "
                                                       "3:5:古い>もっと新しい 4:1:>どこか"));
        QCOMPARE(m.直しの表を作る().version, 1);

        直す係 fresh(QUuid::createUuid(), materials(), record(), std::nullopt);
        QVERIFY(fresh.直しの表を作る().fixes.isEmpty()); // valid: every line back to the engine's text
    }

    void appliedFixesComeBackFromTheMaterials()
    {
        const QByteArray table = R"({"version": 1, "fixes": [
            {"page": 2, "line": 0, "before": "未払金額", "after": "末払金額"},
            {"page": 1, "line": 0, "before": "ABC", "after": "ABX"},
            {"page": 1, "line": 0, "before": "ABC", "after": "ABD"}]})";
        直す係 m(QUuid::createUuid(), materials(table), record(), std::nullopt);
        QCOMPARE(m.PDFの文字(行の鍵{1, 0}), QStringLiteral("ABD")); // the later one wins
        QCOMPARE(m.様子(行の鍵{2, 0}), 直す係::行の様子::入れた);

        直す係 broken(QUuid::createUuid(), materials(R"({"fixes": []})"), record(), std::nullopt);
        QVERIFY(broken.反映済み->isEmpty());
    }

    void dictionaryPairsOfTheAppliedFixes()
    {
        直す係 m(QUuid::createUuid(), materials(), record(), std::nullopt);
        m.反映済みにする({行の直し{2, 0, "未払金額", "末払金額"}, 行の直し{1, 2, "ゆうちよ銀行", "ゆうちょ銀行"},
                          行の直し{3, 0, "未払い", "末払い"}, 行の直し{3, 1, "12", "13"}});
        const QList<辞書の組> pairs = m.辞書の組を作る();
        QCOMPARE(pairs.size(), 2); // 未払 → 末払 once; digits give none
        QCOMPARE(pairs[0], (辞書の組{"ちよ銀", "ちょ銀"}));
        QCOMPARE(pairs[1], (辞書の組{"未払", "末払"}));
    }

    void applyingAsksTheRequesterOrSaysTheJobIsGone()
    {
        直す係 m(QUuid::createUuid(), materials(), record(), std::nullopt);
        m.PDFに反映する(); // nothing pending: nothing happens
        QCOMPARE(m.知らせ.get(), std::nullopt);
        m.下書きにする(行の鍵{1, 0}, "ABD");
        m.PDFに反映する(); // no requester
        QCOMPARE(m.知らせ.get()->種類, 直す係::知らせの中身::種類::注意);
        QCOMPARE(m.知らせ.get()->文, CorrectionTexts::jobGone);

        QList<直す係*> asked;
        m.知らせ = std::nullopt;
        m.依頼先 = [&](直す係* who) {
            asked << who;
            return true;
        };
        m.PDFに反映する();
        QCOMPARE(asked, QList<直す係*>{&m});
        QCOMPARE(m.知らせ.get(), std::nullopt);
        m.依頼先 = [](直す係*) { return false; }; // the job list is gone
        m.PDFに反映する();
        QCOMPARE(m.知らせ.get()->文, CorrectionTexts::jobGone);
    }

    void onlyTheLatestCountIsPublished()
    {
        直す係 m(QUuid::createUuid(), materials(), record(), std::nullopt);
        QTRY_VERIFY(m.候補たち->has_value());

        QList<std::optional<QList<読み違いの候補>>> published;
        QObject context;
        m.候補たち.subscribe(&context, [&](const auto& v) { published << v; });
        // Two applies back to back: the first count must never be published.
        m.反映済みにする({行の直し{1, 0, "ABC", "ゆうちょ銀行ゆうちょ銀行"}});
        QCOMPARE(m.入れ直した回数.get(), 1);
        QVERIFY(!m.候補たち->has_value());
        m.反映済みにする({行の直し{1, 0, "ABC", "ゆうちょ銀行ゆうちょ銀行"}, 行の直し{2, 0, "未払金額", "お知らせ"}});
        QTRY_VERIFY(m.候補たち->has_value());
        QTest::qWait(50);
        QCOMPARE(published.size(), 3); // nil, nil, the second count
        QCOMPARE(m.数えた回, 3);
        QVERIFY(m.下書き->isEmpty());
        QCOMPARE(m.入れ直した回数.get(), 2);
        // Counted on the PDF's text: "ゆうちよ銀行" once beside the fixed line's twice.
        QCOMPARE(m.候補たち->value().size(), 1);
        QCOMPARE(m.候補たち->value().first().行, (行の鍵{1, 2}));
    }
};

ORISCA_TEST_MAIN(CorrectionsModelTest)
#include "tst_corrections_model.moc"
