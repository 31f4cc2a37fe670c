// The redaction run with the real orisca-engine, through the view model: a
// generated two-page paper (a scanned page and a page of real text) carries
// a telephone number, a postcode, an e-mail address, a name after 氏名 and an
// address. Every candidate is adopted and one box is drawn by hand; the
// blacked-out copy must leak none of it, neither as text nor as pixels under
// the boxes, while the original stays byte for byte and no work folder is
// left. With the vault as destination the blacked-out copy goes through the
// real archive scripts, and neither the filed PDF nor its notes carry the
// values. Cancelling during the detection and during the review leaves
// nothing behind and answers the review once.

#include "common/recording_desktop.h"
#include "common/test_env.h"

#include "archive/obsidian_settings.h"
#include "conversion/conversion_view_model.h"
#include "conversion/redaction_run.h"
#include "engine_bridge/engine_location.h"
#include "engine_bridge/work_place.h"
#include "foundation/paths.h"
#include "redaction/redaction_session.h"

#include <poppler-qt6.h>

#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cmath>
#include <memory>

namespace {

// Where one planted value went, in 300-dpi page pixels.
struct Planted {
    int page;
    QString text;
    QRect rect;
};

struct Row {
    const char* label;
    const char* value;
    const char* mark = ""; // drawn before the value, not personal itself
};

const Row kRows[] = {
    {"氏名", "山田 太郎"},
    {"郵便番号", "160-0023", "〒"},
    {"住所", "東京都新宿区西新宿2-8-1"},
    {"電話", "03-1234-5678"},
    {"メール", "taro.yamada@example.co.jp"},
};
// Not personal data the engine looks for: the user boxes it by hand.
const Row kByHand{"社員番号", "A7731-QX"};

QFont pageFont()
{
    QFont f(QStringLiteral("Noto Sans CJK JP"));
    f.setPixelSize(58);
    return f;
}

QList<Planted> drawRows(QPainter& p, int page, bool byHand)
{
    QList<Planted> planted;
    p.setFont(pageFont());
    p.setPen(Qt::black);
    const QFontMetrics fm(pageFont(), p.device());
    p.drawText(QPoint(240, 360), QStringLiteral("申込書"));
    int y = 560;
    QList<Row> rows(std::begin(kRows), std::end(kRows));
    if (byHand)
        rows << kByHand;
    for (const Row& r : rows) {
        const QString label = QString::fromUtf8(r.label) + QStringLiteral("　");
        const QString mark = QString::fromUtf8(r.mark);
        const QString value = QString::fromUtf8(r.value);
        p.drawText(QPoint(240, y), label + mark + value);
        const int x0 = 240 + fm.horizontalAdvance(label + mark);
        planted << Planted{page, value, QRect(x0, y - fm.ascent(), fm.horizontalAdvance(value), fm.ascent() + fm.descent())};
        y += 150;
    }
    return planted;
}

// Page 1 a picture of the rows (a scan), page 2 the rows as real text.
QList<Planted> makeInput(const QString& path)
{
    QImage scan(2480, 3508, QImage::Format_RGB32);
    scan.fill(Qt::white);
    QList<Planted> planted;
    {
        QPainter p(&scan);
        planted += drawRows(p, 1, true);
    }
    QPdfWriter w(path);
    w.setResolution(300);
    w.setPageSize(QPageSize(QPageSize::A4));
    w.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter p(&w);
    p.drawImage(QRect(0, 0, w.width(), w.height()), scan);
    w.newPage();
    planted += drawRows(p, 2, false);
    return planted;
}

QImage render(Poppler::Document& doc, int page)
{
    std::unique_ptr<Poppler::Page> p(doc.page(page - 1));
    const QSizeF pt = p->pageSizeF();
    return p->renderToImage(300, 300, 0, 0, int(std::lround(pt.width() * 300 / 72)),
                            int(std::lround(pt.height() * 300 / 72)))
        .convertToFormat(QImage::Format_Grayscale8);
}

Job jobFor(const QString& input)
{
    Job job;
    job.input = input;
    return job;
}

// The smallest rectangle around the dark pixels of `image` inside `rect`.
QRect inkOf(const QImage& image, const QRect& rect)
{
    QRect ink;
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (qGray(image.pixel(x, y)) < 128)
                ink |= QRect(x, y, 1, 1);
    return ink;
}

// The share of dark pixels in `rect`.
double darkShare(const QImage& image, const QRect& rect)
{
    int dark = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            dark += qGray(image.pixel(x, y)) < 60 ? 1 : 0;
    return double(dark) / double(rect.width() * rect.height());
}

QString squeezed(const QString& s)
{
    QString t = s.normalized(QString::NormalizationForm_KC);
    t.remove(QRegularExpression(QStringLiteral("\\s+")));
    return t;
}

ConversionViewModel::Services services()
{
    ConversionViewModel::Services s;
    s.archiveToolsPresent = [] { return false; };
    s.canArchive = [] { return false; };
    return s;
}

} // namespace

class RedactionEndToEndTest : public QObject {
    Q_OBJECT

    QTemporaryDir tmp_;
    QString input_;
    QList<Planted> planted_;
    RecordingDesktop desktop_;

private slots:
    void initTestCase()
    {
        Paths::setResourcesFolder(OriscaTest::buildDir() + QStringLiteral("/resources"));
        if (!EngineRunner::engineExecutableURL())
            QSKIP("orisca-engine is not built (target orisca-engine)");
        DesktopServices::setCurrent(&desktop_);
        input_ = tmp_.path() + QStringLiteral("/申込書.pdf");
        planted_ = makeInput(input_);
    }

    void cleanup() { QTRY_COMPARE_WITH_TIMEOUT(OriscaTest::runWorkFolders(), QStringList(), 10000); }

    void adoptedCandidatesAndAHandDrawnBoxLeakNothing()
    {
        const QByteArray original = OriscaTest::readFile(input_);
        ConversionViewModel model(services());
        model.redactionMode = true;
        model.jobs = QList<Job>{jobFor(input_)};
        model.startRun();
        QTRY_VERIFY_WITH_TIMEOUT(model.redactionSession.get() != nullptr, 300000);
        const std::shared_ptr<RedactionSession> session = model.redactionSession.get();
        QCOMPARE(session->pages->size(), 2);
        QCOMPARE(session->adoptedCount(), session->candidateCount());
        QStringList kinds;
        for (const RedactionPage& page : session->pages.get())
            for (const RedactionCandidate& c : page.candidates)
                kinds << c.kind;
        for (const char* kind : {"name", "zip", "address", "tel", "email"})
            QVERIFY2(kinds.contains(QLatin1String(kind)), kind);
        const Planted byHand = planted_.at(5);
        QCOMPARE(byHand.text, QString::fromUtf8(kByHand.value));
        session->addManualBox(1, QRectF(byHand.rect).adjusted(-6, -6, 6, 6));
        model.finishRedactionReview(true);
        QTRY_VERIFY_WITH_TIMEOUT(!model.isRunning.get(), 300000);

        const auto* done = std::get_if<JobStates::done>(&model.jobs->at(0).state);
        QVERIFY2(done, std::holds_alternative<JobStates::failed>(model.jobs->at(0).state)
                           ? qPrintable(std::get<JobStates::failed>(model.jobs->at(0).state).message)
                           : "not done");
        QCOMPARE(done->pdf, tmp_.path() + QStringLiteral("/申込書_墨消し.pdf"));
        QCOMPARE(OriscaTest::readFile(input_), original);
        if (done->記録.控え)
            EngineRunner::作業場所の係::共有().控えを捨てる(*done->記録.控え);

        std::unique_ptr<Poppler::Document> in(Poppler::Document::load(input_));
        std::unique_ptr<Poppler::Document> out(Poppler::Document::load(done->pdf));
        QVERIFY(in && out);
        QCOMPARE(out->numPages(), 2);
        QString text;
        for (int i = 0; i < out->numPages(); ++i)
            text += std::unique_ptr<Poppler::Page>(out->page(i))->text(QRectF());
        QStringList leaked;
        for (const Planted& p : planted_) {
            if (squeezed(text).contains(squeezed(p.text)))
                leaked << p.text;
            // The white between the strokes of every planted value is black now.
            const QImage before = render(*in, p.page);
            const QImage after = render(*out, p.page);
            const QRect ink = inkOf(before, p.rect);
            QVERIFY(!ink.isEmpty());
            if (darkShare(after, ink) < 0.98)
                leaked << QStringLiteral("%1 (pixels on page %2)").arg(p.text).arg(p.page);
        }
        QVERIFY2(leaked.isEmpty(), qPrintable(leaked.join(u", ")));
        // The page outside the boxes is still there.
        QVERIFY(darkShare(render(*out, 1), QRect(240, 300, 200, 80)) > 0.02);
    }

    void theVaultRouteFilesTheBlackedOutCopyWithTheRealArchiveScripts()
    {
        QTemporaryDir vault;
        ObsidianArchive::setVault(vault.path());
        const QStringList before = QDir(tmp_.path()).entryList(QDir::Files);
        const QByteArray original = OriscaTest::readFile(input_);
        ConversionViewModel::Services s = ConversionViewModel::Services::standard();
        s.probeTextLayer = services().probeTextLayer;
        ConversionViewModel model(s);
        QVERIFY(model.archiveSupported);
        model.redactionMode = true;
        model.destination = Destination::archive;
        model.jobs = QList<Job>{jobFor(input_)};
        model.startRun();
        QTRY_VERIFY_WITH_TIMEOUT(model.redactionSession.get() != nullptr, 300000);
        QVERIFY(model.redactionSession.get()->書庫へ);
        model.finishRedactionReview(true);
        QTRY_VERIFY_WITH_TIMEOUT(!model.isRunning.get(), 300000);
        ObsidianArchive::setVault(std::nullopt);

        const Job& job = model.jobs->at(0);
        const auto* done = std::get_if<JobStates::done>(&job.state);
        QVERIFY2(done, std::holds_alternative<JobStates::failed>(job.state)
                           ? qPrintable(std::get<JobStates::failed>(job.state).message)
                           : "not done");
        QVERIFY(job.archive && job.archive->黒塗りして入れた);
        QVERIFY(!done->stats);
        QCOMPARE(std::optional<QString>(done->pdf), job.archive->pdfInVault);
        QVERIFY(done->pdf.startsWith(vault.path() + QLatin1Char('/')));
        if (done->記録.控え)
            EngineRunner::作業場所の係::共有().控えを捨てる(*done->記録.控え);
        // Nothing beside the original, which stays byte for byte.
        QCOMPARE(QDir(tmp_.path()).entryList(QDir::Files), before);
        QCOMPARE(OriscaTest::readFile(input_), original);

        // Neither the PDF in the vault nor any note carries what was blacked out
        // (the value left for a hand-drawn box is not looked for: none was drawn).
        std::unique_ptr<Poppler::Document> filed(Poppler::Document::load(done->pdf));
        QVERIFY(filed);
        QString text;
        for (int i = 0; i < filed->numPages(); ++i)
            text += std::unique_ptr<Poppler::Page>(filed->page(i))->text(QRectF());
        for (const QString& file : OriscaTest::filesUnder(vault.path()))
            if (file.endsWith(QStringLiteral(".md")))
                text += QString::fromUtf8(OriscaTest::readFile(vault.path() + QLatin1Char('/') + file));
        QVERIFY(text.contains(QStringLiteral("申込書"))); // what was not blacked out is read
        QStringList leaked;
        for (qsizetype i = 0; i < planted_.size(); ++i)
            if (i != 5 && squeezed(text).contains(squeezed(planted_.at(i).text)))
                leaked << planted_.at(i).text;
        QVERIFY2(leaked.isEmpty(), qPrintable(leaked.join(u", ")));
    }

    void cancellingDuringTheDetectionLeavesNothing()
    {
        const QStringList before = QDir(tmp_.path()).entryList(QDir::Files);
        ConversionViewModel model(services());
        model.redactionMode = true;
        model.jobs = QList<Job>{jobFor(input_)};
        model.startRun();
        // The engine is at work once it reports progress.
        QTRY_VERIFY_WITH_TIMEOUT(model.fraction->has_value(), 120000);
        model.cancelRun();
        QTRY_VERIFY_WITH_TIMEOUT(!model.isRunning.get(), 30000);
        QVERIFY(std::holds_alternative<JobStates::pending>(model.jobs->at(0).state));
        QVERIFY(!model.redactionSession.get());
        QCOMPARE(QDir(tmp_.path()).entryList(QDir::Files), before);
    }

    void cancellingDuringTheReviewAnswersOnce()
    {
        const QStringList before = QDir(tmp_.path()).entryList(QDir::Files);
        ConversionViewModel model(services());
        model.redactionMode = true;
        model.jobs = QList<Job>{jobFor(input_)};
        model.startRun();
        QTRY_VERIFY_WITH_TIMEOUT(model.redactionSession.get() != nullptr, 300000);
        int answers = 0;
        auto resume = model.redactionContinuation;
        model.redactionContinuation = [&answers, resume](bool answer) {
            ++answers;
            resume(answer);
        };
        model.cancelRun();
        model.finishRedactionReview(true); // the window's late confirm
        model.cancelRun();
        QTRY_VERIFY_WITH_TIMEOUT(!model.isRunning.get(), 30000);
        QCOMPARE(answers, 1);
        QVERIFY(std::holds_alternative<JobStates::pending>(model.jobs->at(0).state));
        QCOMPARE(QDir(tmp_.path()).entryList(QDir::Files), before);
    }
};

ORISCA_TEST_MAIN(RedactionEndToEndTest)
#include "tst_redaction_end_to_end.moc"
