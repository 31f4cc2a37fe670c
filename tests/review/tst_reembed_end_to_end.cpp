// Corrections put into a real conversion by the real orisca-engine: a
// generated page is converted, a line is corrected through the job-list
// model, and the fix shows up in the PDF's text layer and the text file; a
// fix for a line the record does not know is counted as left out; an empty
// table gives the engine's text back, and a text file the user edited is
// left alone.

#include "common/recording_desktop.h"
#include "common/test_env.h"

#include "conversion/conversion_view_model.h"
#include "engine_bridge/convert_single.h"
#include "engine_bridge/engine_errors.h"
#include "engine_bridge/engine_location.h"
#include "foundation/paths.h"
#include "review/corrections_model.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

struct Converted {
    std::optional<EngineRunner::SingleResult> value;
    std::optional<QString> error;
    bool done = false;
};

QCoro::Task<> drive(std::shared_ptr<Converted> out, QCoro::Task<EngineRunner::SingleResult> task)
{
    try {
        out->value = co_await std::move(task);
    } catch (const EngineError& e) {
        out->error = e.message;
    } catch (const OriscaError& e) {
        out->error = e.description();
    }
    out->done = true;
}

// The text layer as poppler's pdftotext reads it, white space removed.
QString textLayer(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput()).remove(QRegularExpression(QStringLiteral("\\s+")));
}

using Notice = 直す係::知らせの中身;

} // namespace

class ReembedEndToEndTest : public QObject {
    Q_OBJECT

    RecordingDesktop desktop;

private slots:
    void initTestCase()
    {
        DesktopServices::setCurrent(&desktop);
        Paths::setResourcesFolder(OriscaTest::buildDir() + QStringLiteral("/resources"));
        if (!EngineRunner::engineExecutableURL())
            QSKIP("orisca-engine is not built");
    }
    void cleanupTestCase() { DesktopServices::setCurrent(nullptr); }

    void correctionsReachThePDFAndTheText()
    {
        QTemporaryDir papers(OriscaTest::home() + QStringLiteral("/papers-XXXXXX"));
        const QString input = papers.path() + QStringLiteral("/お知らせ.pdf");
        OriscaTest::writeScannedPage(input, {QStringLiteral("水道料金のお支払い"), QStringLiteral("ゆうちょ銀行の口座")});
        auto converted = std::make_shared<Converted>();
        drive(converted, EngineRunner::convertSingle(input, true, {}, PaperMode::doc, {}, Cancellation::none(), nullptr,
                                                         EngineRunner::correctionReadyExtras()));
        QTRY_VERIFY_WITH_TIMEOUT(converted->done, 240000);
        QVERIFY2(converted->value, qPrintable(converted->error.value_or(QString())));
        const EngineRunner::SingleResult& r = *converted->value;
        QVERIFY(r.txt && r.ocr && r.ocr->hasLines());

        ConversionViewModel::Services services = ConversionViewModel::Services::standard();
        services.probeTextLayer = [](const QString&) {
            return QtFuture::makeReadyFuture(TextLayerProbe::Verdict::needsOCR({}));
        };
        ConversionViewModel model(services);
        Job job;
        job.input = input;
        job.state = JobStates::done{r.pdf, r.txt, r.ocr, r.stats, r.記録};
        model.jobs = QList<Job>{job};
        const auto helper = model.correctionHelper(job);
        QVERIFY(helper->直せる());

        // The line the engine read first.
        const 行の鍵 first = helper->並び.first();
        const QString engineText = helper->元の文字.value(first);
        QVERIFY(!textLayer(r.pdf).contains(QStringLiteral("検算済み")));

        const auto apply = [&] {
            helper->PDFに反映する();
            QTRY_VERIFY_WITH_TIMEOUT(!helper->反映中.get() && !model.isRunning.get(), 60000);
        };

        // A fix, and one for a line the record does not have.
        helper->下書きにする(first, QStringLiteral("検算済み水道料金"));
        helper->下書きにする(行の鍵{1, 999}, QStringLiteral("どこにもない行"));
        apply();
        QCOMPARE(helper->知らせ.get(),
                 std::optional<Notice>(Notice{Notice::種類::注意,
                                              "PDFに直しを入れました（直した行は全部で2行です）。\n"
                                              "1行は、読み取りの記録と合わなかったので入れていません。"}));
        QVERIFY2(textLayer(r.pdf).contains(QStringLiteral("検算済み水道料金")), qPrintable(textLayer(r.pdf)));
        QVERIFY(QString::fromUtf8(OriscaTest::readFile(*r.txt)).contains(QStringLiteral("検算済み水道料金")));

        // The user edits the text file; then every line goes back to what
        // the engine read (an empty table).
        QFile text(*r.txt);
        QVERIFY(text.open(QIODevice::Append));
        text.write("\nメモ\n");
        text.close();
        const QByteArray edited = OriscaTest::readFile(*r.txt);
        helper->下書きにする(first, engineText);
        helper->下書きにする(行の鍵{1, 999}, QString());
        QVERIFY(helper->直しの表を作る().fixes.isEmpty());
        apply();
        QCOMPARE(helper->知らせ.get(),
                 std::optional<Notice>(Notice{Notice::種類::注意,
                                              "PDFを、読み取ったときの文字に戻しました。\n"
                                              "テキストのファイルは、変換したあとに書き換えられていたので、"
                                              "そのままにしました（PDFは直っています）。"}));
        QVERIFY(!textLayer(r.pdf).contains(QStringLiteral("検算済み")));
        QCOMPARE(OriscaTest::readFile(*r.txt), edited);
        QCOMPARE(OriscaTest::readFile(input).left(5), QByteArray("%PDF-")); // the original untouched
        EngineRunner::作業場所の係::共有().控えを全部捨てる();
    }
};

ORISCA_TEST_MAIN(ReembedEndToEndTest)
#include "tst_reembed_end_to_end.moc"
