// The real archive scripts, run by the application's runner through the real
// engine on generated papers: what lands in a temporary vault, in both
// layouts, and whether a YAML reader accepts the notes' front matter.
// Hostile names and folders are tried on the scripts directly.

#include "archive/archive_runner.h"
#include "archive/obsidian_settings.h"
#include "common/test_env.h"
#include "common/tiny_disk.h"
#include "engine/conversion_test_support.h"
#include "engine_bridge/engine_errors.h"
#include "foundation/json_file.h"
#include "foundation/paths.h"

#include <QDirIterator>
#include <QPainter>
#include <QPdfWriter>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <memory>

using namespace ObsidianArchive;

namespace {

QString built(const QString& relative)
{
    return OriscaTest::buildDir() + QStringLiteral("/resources/") + relative;
}

struct Result {
    std::optional<Outcome> outcome;
    std::optional<QString> error;
    bool done = false;
};

QCoro::Task<> drive(std::shared_ptr<Result> out, QString pdf, QStringList photos, std::optional<QString> name)
{
    const EngineRunner::ProgressFunction progress = [](const EngineRunner::Progress&) {};
    try {
        auto task = archive(pdf, photos, name, progress);
        out->outcome = co_await std::move(task);
    } catch (const EngineError& e) {
        out->error = e.message;
    }
    out->done = true;
}

std::shared_ptr<Result> archiveNow(const QString& pdf, const QStringList& photos = {},
                                   const std::optional<QString>& name = std::nullopt)
{
    auto out = std::make_shared<Result>();
    auto task = drive(out, pdf, photos, name);
    QElapsedTimer clock;
    clock.start();
    while (!out->done && clock.elapsed() < 300000)
        QTest::qWait(20);
    return out;
}

// The note's front matter as a YAML reader sees it (as JSON), or an error text.
QJsonObject frontMatter(const QString& note, QString* problem = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import json,sys,yaml\n"
                            "t=open(sys.argv[1],encoding='utf-8').read()\n"
                            "assert t.startswith('---\\n')\n"
                            "head=t[4:t.index('\\n---\\n',4)]\n"
                            "print(json.dumps(yaml.safe_load(head),ensure_ascii=False,default=str))\n"),
             note});
    p.waitForFinished(30000);
    if (p.exitCode() != 0 && problem)
        *problem = QString::fromUtf8(p.readAllStandardError());
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

} // namespace

class ArchiveScriptsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    QString resources_;
    QString vault_;

    QString path(const QString& relative) const { return dir_->path() + QLatin1Char('/') + relative; }

    // The resources: links to the built engine and scripts, and to a built
    // tool when there is one (`tools`); otherwise a tool's name holds an
    // empty file that cannot run.
    void makeResources(const QStringList& tools)
    {
        resources_ = path(QStringLiteral("resources"));
        const QStringList parts{QStringLiteral("engine/orisca-engine"), Resources::archiveScript,
                                Resources::structureScript, Resources::noteMaker, Resources::shrinker};
        for (const QString& part : parts + tools) {
            const QString target = resources_ + QLatin1Char('/') + part;
            QDir().mkpath(QFileInfo(target).absolutePath());
            if (QFileInfo::exists(built(part)))
                QVERIFY(QFile::link(built(part), target));
        }
        if (!QFileInfo::exists(resources_ + QLatin1Char('/') + Resources::textReader)) {
            QFile placeholder(resources_ + QLatin1Char('/') + Resources::textReader);
            QVERIFY(placeholder.open(QIODevice::WriteOnly));
        }
        Paths::setResourcesFolder(resources_);
    }

    void writeSettings(const QJsonObject& extra)
    {
        QJsonObject settings = extra;
        settings.insert(QStringLiteral("vault"), vault_);
        writeJsonAtomically(ObsidianSettings::filePath(), settings);
    }

    QString scan(const QString& name, const ConversionTest::PageSpec& spec)
    {
        const QString pdf = path(name);
        if (!ConversionTest::writeImagePdf(pdf, {ConversionTest::renderPage(spec, false, 0.3, 7, 60)}))
            return {};
        return pdf;
    }

    // The script run by hand through the engine, for inputs the application
    // would clean first. Returns the last output line.
    QString runScriptDirectly(const QStringList& extra)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.setStandardInputFile(QProcess::nullDevice());
        p.setWorkingDirectory(dir_->path());
        p.start(built(QStringLiteral("engine/orisca-engine")),
                QStringList{QStringLiteral("__py__"), built(Resources::archiveScript), QStringLiteral("--vault"), vault_,
                            QStringLiteral("--reader"), path(QStringLiteral("none")), QStringLiteral("--structured"),
                            built(Resources::structureScript), QStringLiteral("--make-note"),
                            built(Resources::noteMaker)}
                    + extra);
        p.waitForFinished(60000);
        const QStringList lines = QString::fromUtf8(p.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return lines.isEmpty() ? QString() : lines.last();
    }

private slots:
    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        vault_ = path(QStringLiteral("vault"));
        QVERIFY(QDir().mkpath(vault_));
        setPythonCandidates({});
    }

    void billInYearFolders()
    {
        makeResources({});
        writeSettings({{QStringLiteral("宛名"), QJsonArray{QStringLiteral("山田 花子")}}});
        const QString pdf = scan(QStringLiteral("scan_0001.pdf"),
                                 {{QStringLiteral("株式会社さくら電機"), QStringLiteral("発行日 2025年4月1日"),
                                   QStringLiteral("山田花子 様"), QStringLiteral("ご請求金額 12,345円"),
                                   QStringLiteral("お支払期限 2025年4月30日")},
                                  {},
                                  QStringLiteral("請求書")});
        QVERIFY(!pdf.isEmpty());
        const auto r = archiveNow(pdf);
        QVERIFY2(r->outcome, qPrintable(r->error.value_or(QStringLiteral("?"))));
        const Outcome& o = *r->outcome;
        QCOMPARE(o.verdict, QStringLiteral("スキャン"));
        QVERIFY(o.stats && o.stats->madeSearchableChars > 0);
        QVERIFY(!o.summarized);
        QCOMPARE(o.noSummaryLabel(), OutcomeTexts::noSummaryHere);
        QCOMPARE(o.予定.size(), 1);
        QCOMPARE(o.予定[0].種類, QStringLiteral("期限"));
        QCOMPARE(o.予定[0].開始, QStringLiteral("2025-04-30"));

        const QString stem = QStringLiteral("請求書_株式会社さくら電機_2025-04-01");
        QCOMPARE(o.noteName, stem + QStringLiteral(".md"));
        QCOMPARE(o.pdfInVault, vault_ + QStringLiteral("/_添付/2025/") + stem + QStringLiteral(".pdf"));
        QCOMPARE(OriscaTest::filesUnder(vault_),
                 (QStringList{QStringLiteral("2025/") + stem + QStringLiteral(".md"),
                              QStringLiteral("_添付/2025/") + stem + QStringLiteral(".pdf"),
                              QStringLiteral("宛名/山田花子.md"), QStringLiteral("発行元/株式会社さくら電機.md")}));
        QVERIFY(ConversionTest::pdftotext(*o.pdfInVault).contains(QStringLiteral("請求")));

        QString problem;
        const QJsonObject fm = frontMatter(vault_ + QStringLiteral("/2025/") + o.noteName, &problem);
        QVERIFY2(!fm.isEmpty(), qPrintable(problem));
        QCOMPARE(fm.value(QStringLiteral("タイトル")).toString(), QStringLiteral("請求書"));
        QCOMPARE(fm.value(QStringLiteral("種類")).toString(), QStringLiteral("請求書"));
        QCOMPARE(fm.value(QStringLiteral("発行元")).toString(), QStringLiteral("[[株式会社さくら電機]]"));
        QCOMPARE(fm.value(QStringLiteral("宛名")).toArray(), QJsonArray{QStringLiteral("[[山田花子]]")});
        QCOMPARE(fm.value(QStringLiteral("発行日")).toString(), QStringLiteral("2025-04-01"));
        QCOMPARE(fm.value(QStringLiteral("発行月")).toString(), QStringLiteral("2025-04"));
        QCOMPARE(fm.value(QStringLiteral("納期限")).toString(), QStringLiteral("2025-04-30"));
        QCOMPARE(fm.value(QStringLiteral("合計金額")).toInt(), 12345);
        QCOMPARE(fm.value(QStringLiteral("個人情報")).toBool(), true);
        QCOMPARE(fm.value(QStringLiteral("要確認")).toBool(), false);
        QCOMPARE(fm.value(QStringLiteral("元のファイル名")).toString(), QStringLiteral("scan_0001.pdf"));
        QVERIFY(!fm.contains(QStringLiteral("説明")) && !fm.contains(QStringLiteral("取込日時")));

        // The same paper again: a free name beside the first, nothing replaced.
        const auto again = archiveNow(pdf);
        QVERIFY(again->outcome);
        QCOMPARE(again->outcome->noteName, stem + QStringLiteral(" 2.md"));
        QVERIFY(QFileInfo::exists(vault_ + QStringLiteral("/_添付/2025/") + stem + QStringLiteral(" 2.pdf")));
    }

    void verticalNoticeInChosenFolders()
    {
        makeResources({});
        writeSettings({{QStringLiteral("置き場所"),
                        QJsonObject{{QStringLiteral("ノート"), QStringLiteral("紙/ノート")},
                                    {QStringLiteral("PDF"), QStringLiteral("紙/PDF")}}},
                       {QStringLiteral("名前の付け方"), QStringLiteral("元のまま")},
                       {QStringLiteral("プロパティの名前"),
                        QJsonObject{{QStringLiteral("取込日"), QStringLiteral("created")},
                                    {QStringLiteral("説明"), true},
                                    {QStringLiteral("tags"), false}}}});
        const QString pdf = scan(QStringLiteral("[012] 町内#会^.pdf"),
                                 {{}, {QStringLiteral("道路の工事を行います"), QStringLiteral("さくら建設株式会社")},
                                  QStringLiteral("工事のお知らせ")});
        const auto r = archiveNow(pdf);
        QVERIFY2(r->outcome, qPrintable(r->error.value_or(QStringLiteral("?"))));
        // The original name without the characters that break a link.
        QCOMPARE(r->outcome->noteName, QStringLiteral("012 町内会.md"));
        QCOMPARE(OriscaTest::filesUnder(vault_),
                 (QStringList{QStringLiteral("紙/PDF/012 町内会.pdf"), QStringLiteral("紙/ノート/012 町内会.md")}));
        const QJsonObject fm = frontMatter(vault_ + QStringLiteral("/紙/ノート/012 町内会.md"));
        QCOMPARE(fm.value(QStringLiteral("タイトル")).toString(), QStringLiteral("工事のお知らせ"));
        QVERIFY(fm.value(QStringLiteral("発行元")).toString().contains(QStringLiteral("建設")));
        QVERIFY(fm.value(QStringLiteral("説明")).toString().startsWith(QStringLiteral("工事のお知らせ（")));
        QVERIFY(fm.contains(QStringLiteral("created")) && !fm.contains(QStringLiteral("取込日")));
        QVERIFY(!fm.contains(QStringLiteral("tags")));
    }

    void hostileNamesAndFoldersStayInsideTheVault()
    {
        QVERIFY(ConversionTest::writeImagePdf(path(QStringLiteral("p.pdf")), {QImage(40, 40, QImage::Format_Grayscale8)}));
        writeSettings({});
        for (const QString& name : {QStringLiteral("../../x"), QStringLiteral("a: b\n- c"), QStringLiteral("---")}) {
            const QString line = runScriptDirectly(
                {QStringLiteral("--pdf"), path(QStringLiteral("p.pdf")), QStringLiteral("--name=") + name});
            const QJsonObject result = QJsonDocument::fromJson(line.toUtf8()).object();
            const QString note = result.value(QStringLiteral("note")).toString();
            QVERIFY2(isRegularFileInside(note, vault_), qPrintable(line));
            QString problem;
            const QJsonObject fm = frontMatter(note, &problem);
            QVERIFY2(!fm.isEmpty(), qPrintable(problem));
            QCOMPARE(fm.value(QStringLiteral("タイトル")).toString(), name.simplified());
            QCOMPARE(fm.value(QStringLiteral("要確認")).toBool(), true); // nothing could read its text
        }
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("x.md"))) && !QFileInfo::exists(path(QStringLiteral("../x.md"))));
        QVERIFY(QFileInfo::exists(vault_ + QStringLiteral("/") + QDate::currentDate().toString(QStringLiteral("yyyy"))
                                  + QStringLiteral("/x.md")));

        // Folders of the settings that leave the vault or hide are refused; nothing is written.
        const QStringList before = OriscaTest::filesUnder(dir_->path());
        for (const QString& folder : {QStringLiteral("../out"), QStringLiteral("/tmp"), QStringLiteral("a/.hidden")}) {
            writeSettings({{QStringLiteral("置き場所"), QJsonObject{{QStringLiteral("ノート"), folder}}}});
            const QString line = runScriptDirectly({QStringLiteral("--pdf"), path(QStringLiteral("p.pdf"))});
            QVERIFY2(line.contains(QStringLiteral("\"error\"")) && line.contains(QStringLiteral("置き場所")),
                     qPrintable(line));
        }
        QCOMPARE(OriscaTest::filesUnder(dir_->path()), before);

        // A folder inside the vault that links out of it is refused as well.
        QVERIFY(QDir().mkpath(path(QStringLiteral("outside"))));
        QVERIFY(QFile::link(path(QStringLiteral("outside")), vault_ + QStringLiteral("/out")));
        writeSettings({{QStringLiteral("置き場所"), QJsonObject{{QStringLiteral("ノート"), QStringLiteral("out")}}}});
        const QString line = runScriptDirectly({QStringLiteral("--pdf"), path(QStringLiteral("p.pdf"))});
        QVERIFY2(line.contains(QStringLiteral("\"error\"")), qPrintable(line));
        QCOMPARE(OriscaTest::filesUnder(path(QStringLiteral("outside"))), QStringList());
    }

    void aFullVaultDiskFailsWithItsTextAndLeavesTheVaultAsItWas()
    {
        TinyDisk disk;
        MOUNT_TINY_DISK_OR_SKIP(disk, 512);
        makeResources({});
        vault_ = disk.path() + QStringLiteral("/vault");
        QVERIFY(QDir().mkpath(vault_ + QStringLiteral("/2025")));
        writeSettings({});
        const QString pdf = scan(QStringLiteral("scan_0002.pdf"),
                                 {{QStringLiteral("株式会社さくら電機"), QStringLiteral("発行日 2025年4月1日")},
                                  {},
                                  QStringLiteral("請求書")});
        QVERIFY(!pdf.isEmpty());
        const QByteArray original = OriscaTest::readFile(pdf);
        disk.fill();
        const auto r = archiveNow(pdf);
        QVERIFY(!r->outcome);
        QCOMPARE(r->error, std::optional<QString>(
                               QStringLiteral("保管庫のディスクの空きが足りません。要らないファイルを消してから、もう一度お試しください。")));
        QCOMPARE(OriscaTest::filesUnder(vault_), QStringList());
        QCOMPARE(QDir(vault_).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{QStringLiteral("2025")});
        QCOMPARE(OriscaTest::readFile(pdf), original);
    }

    void digitalPdfThroughTextrum()
    {
        if (!QFileInfo::exists(built(Resources::textReader)))
            QSKIP("Textrum is not built");
        makeResources({Resources::textReader});
        writeSettings({});
        const QString pdf = path(QStringLiteral("電子.pdf"));
        {
            QPdfWriter writer(pdf);
            writer.setResolution(300);
            QPainter p(&writer);
            QFont font(QStringLiteral("Noto Sans CJK JP"));
            font.setPixelSize(90);
            p.setFont(font);
            p.drawText(QPoint(200, 300), QStringLiteral("会費のご案内"));
            font.setPixelSize(40);
            p.setFont(font);
            const QStringList lines{QStringLiteral("さくら町内会"), QStringLiteral("発行日 2025年3月1日"),
                                    QStringLiteral("今年度の会費の納入をお願いいたします。"),
                                    QStringLiteral("納期限 2025年3月31日までにお納めください。")};
            for (int i = 0; i < lines.size(); ++i)
                p.drawText(QPoint(200, 500 + i * 80), lines[i]);
        }
        const auto r = archiveNow(pdf);
        QVERIFY2(r->outcome, qPrintable(r->error.value_or(QStringLiteral("?"))));
        QCOMPARE(r->outcome->verdict, QStringLiteral("電子"));
        QVERIFY(!r->outcome->stats); // nothing was read anew
        QVERIFY(r->outcome->pdfInVault);
        if (r->outcome->shrink && r->outcome->shrink->verdict != QStringLiteral("縮めた"))
            QCOMPARE(OriscaTest::readFile(*r->outcome->pdfInVault), OriscaTest::readFile(pdf));
        const QJsonObject fm = frontMatter(vault_ + QStringLiteral("/2025/") + r->outcome->noteName);
        QCOMPARE(fm.value(QStringLiteral("タイトル")).toString(), QStringLiteral("会費のご案内"));
        QCOMPARE(fm.value(QStringLiteral("納期限")).toString(), QStringLiteral("2025-03-31"));
    }

    void photosWhenPlakettIsThere()
    {
        if (!QFileInfo::exists(built(Resources::photoTool)))
            QSKIP("Plakett is not built");
        makeResources({Resources::photoTool});
        writeSettings({});
        const QImage page = ConversionTest::renderPage({{QStringLiteral("ネコソギ粒剤"), QStringLiteral("株式会社ミドリ")}, {}, {}},
                                                       false, 0.5, 3, 40);
        QVERIFY(page.save(path(QStringLiteral("IMG_1.jpg"))) && page.save(path(QStringLiteral("IMG_2.jpg"))));
        const auto r = archiveNow(path(QStringLiteral("IMG_1.jpg")), {path(QStringLiteral("IMG_2.jpg"))},
                                  QStringLiteral("ネコソギ 粒剤"));
        QVERIFY2(r->outcome, qPrintable(r->error.value_or(QStringLiteral("?"))));
        QCOMPARE(r->outcome->verdict, QStringLiteral("写真"));
        QVERIFY(r->outcome->noteName.startsWith(QStringLiteral("ネコソギ 粒剤")));
        QVERIFY(r->outcome->pdfInVault);
    }

    void photosWithoutPlakettAreRefused()
    {
        makeResources({});
        writeSettings({});
        QVERIFY(QImage(20, 20, QImage::Format_RGB32).save(path(QStringLiteral("IMG_1.jpg"))));
        const auto r = archiveNow(path(QStringLiteral("IMG_1.jpg")), {}, QStringLiteral("題"));
        QVERIFY(r->error && r->error->contains(QStringLiteral("Plakett")));
        QCOMPARE(OriscaTest::filesUnder(vault_), QStringList());
    }
};

ORISCA_TEST_MAIN(ArchiveScriptsTest)
#include "tst_archive_scripts.moc"
