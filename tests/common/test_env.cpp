/*
 * Gives tests a throwaway home, an engine to run, small input files and ways to wait for a run and
 * look at what it left. prepareEnvironment comes first: it makes the temporary home that home()
 * names and points the environment into it. For a scripted run, prepareScriptedEngineRoom installs
 * the engine and makes the work place, setScriptedEnginePlan writes the steps, and waitForEnd
 * turns the event loop until the caller's flag is set. Many helpers end the program with qFatal
 * when their set-up fails, while installEngine returns an empty text.
 */
#include "common/test_env.h"

#include "engine_bridge/work_place.h"
#include "foundation/paths.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QPageSize>
#include <QPainter>
#include <QProcess>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <memory>

namespace {
std::unique_ptr<QTemporaryDir> tempHome;
}

namespace OriscaTest {

void prepareEnvironment()
{
    // A second call keeps the first home, so paths already handed out stay valid.
    if (tempHome)
        return;
    tempHome = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/orisca-test-home-XXXXXX"));
    if (!tempHome->isValid())
        qFatal("cannot make a temporary home");
    const QString h = tempHome->path();
    for (const char* sub : {"/.local/share", "/.config", "/.cache", "/Documents"})
        QDir().mkpath(h + QLatin1String(sub));
    qputenv("HOME", QFile::encodeName(h));
    qputenv("XDG_DATA_HOME", QFile::encodeName(h + QStringLiteral("/.local/share")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(h + QStringLiteral("/.config")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(h + QStringLiteral("/.cache")));
    qputenv("XDG_DOCUMENTS_DIR", QFile::encodeName(h + QStringLiteral("/Documents")));
    qputenv("ORISCA_TEST_HOST", "1");
    std::atexit([] { tempHome.reset(); });
}

QString home()
{
    return tempHome ? tempHome->path() : QString();
}

QString fixturesDir()
{
    return QStringLiteral(ORISCA_FIXTURES_DIR);
}

QString buildDir()
{
    return QStringLiteral(ORISCA_BUILD_DIR);
}

QStringList functionsTheEngineLacks(const QStringList& names)
{
    const QString engine = buildDir() + QStringLiteral("/resources/engine/orisca-engine");
    QProcess nm;
    nm.start(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--defined-only"), engine});
    // If nm is absent, fails or takes over 30 seconds, the symbol list is empty and all the names
    // are reported as lacking.
    const QByteArray symbols = nm.waitForFinished(30000) && nm.exitCode() == 0 ? nm.readAllStandardOutput() : QByteArray();
    QStringList missing;
    for (const QString& name : names)
        if (!symbols.contains(" T " + name.toLatin1() + "\n"))
            missing << name;
    return missing;
}

void writeScript(const QString& path, const QByteArray& text)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write script");
    f.write(text);
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                     | QFile::ExeGroup);
}

QString installEngine(const QString& folder, const QString& script)
{
    const QString resources = folder + QStringLiteral("/resources");
    const QString engine = resources + QStringLiteral("/engine/orisca-engine");
    // QFile::copy does not overwrite, so a second install into the same folder returns an empty
    // text and leaves the resources folder setting as it was.
    if (!QDir().mkpath(resources + QStringLiteral("/engine")) || !QFile::copy(script, engine))
        return {};
    QFile(engine).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    Paths::setResourcesFolder(resources);
    return resources;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

QByteArray tinyPdf(const QByteArray& marker, int pages)
{
    QByteArray pdf = "%PDF-1.4\n%" + marker + "\n";
    QList<qsizetype> offsets;
    QByteArray kids;
    // Objects 1 and 2 are the catalog and the page tree, so pages are numbered from 3: two pages
    // give "3 0 R 4 0 R".
    for (int i = 0; i < pages; ++i)
        kids += QByteArray::number(3 + i) + " 0 R ";
    QList<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>",
                              "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>"};
    for (int i = 0; i < pages; ++i)
        objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>";
    for (int i = 0; i < objects.size(); ++i) {
        // The cross-reference table needs each object's byte position, so it is noted just before
        // the object is appended. With an empty marker the first is 11: 9 bytes of header line and
        // 2 of comment line.
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    // PDF fixes each table entry at 20 bytes, hence the zero padding and the space before the
    // newline: offset 11 becomes "0000000011 00000 n".
    for (const qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
        + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

bool entryExists(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

void setScriptedEnginePlan(const QString& folder, const QJsonArray& steps)
{
    const QString path = folder + QStringLiteral("/plan.json");
    writeFile(path, QJsonDocument(steps).toJson());
    qputenv("ORISCA_SCRIPTED_ENGINE_PLAN", QFile::encodeName(path));
}

QJsonObject step(const char* key, const QJsonValue& value)
{
    return QJsonObject{{QLatin1String(key), value}};
}

void writeTextPDF(const QString& path)
{
    QPdfWriter writer(path);
    // Declared after the writer, the painter is destroyed first and so finishes the PDF while its
    // device still exists.
    QPainter painter(&writer);
    QFont font;
    font.setPixelSize(120);
    painter.setFont(font);
    for (int line = 0; line < 8; ++line)
        painter.drawText(200, 400 + line * 200, QStringLiteral("This invoice already carries its own text layer %1").arg(line));
}

void writeScannedPage(const QString& path, const QStringList& lines)
{
    // A6 landscape is 148 × 105 mm, which at 150 dpi is 874 × 620 pixels, so the picture has the
    // page's own pixel size.
    QImage scan(874, 620, QImage::Format_RGB32);
    scan.fill(Qt::white);
    {
        // The block ends this painter before the finished picture is drawn onto the page.
        QPainter p(&scan);
        QFont font(QStringLiteral("Noto Sans CJK JP"));
        font.setPixelSize(44);
        p.setFont(font);
        p.setPen(Qt::black);
        // This is the baseline of the first line. The fifth lands at 600, and a sixth, at 720,
        // would fall below the 620-pixel picture.
        int y = 120;
        for (const QString& line : lines) {
            p.drawText(QPoint(60, y), line);
            y += 120;
        }
    }
    QPdfWriter w(path);
    // Resolution, size, orientation and margins have to be set before a painter opens the first
    // page. With no margins, width() and height() cover the whole page.
    w.setResolution(150);
    w.setPageSize(QPageSize(QPageSize::A6));
    w.setPageOrientation(QPageLayout::Landscape);
    w.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter p(&w);
    p.drawImage(QRect(0, 0, w.width(), w.height()), scan);
}

ConversionViewModel::Services runServices(bool vault)
{
    ConversionViewModel::Services s;
    s.archiveToolsPresent = [vault] { return vault; };
    s.canArchive = [vault] { return vault; };
    s.engineAvailable = [] { return true; };
    s.probeTextLayer = [](const QString&) {
        return QtFuture::makeReadyFuture(TextLayerProbe::Verdict::needsOCR({}));
    };
    return s;
}

ConversionViewModel::Services quietServices()
{
    ConversionViewModel::Services s = runServices();
    s.engineAvailable = [] { return false; };
    return s;
}

void waitForEnd(const bool& done, int timeoutMs, const char* what)
{
    QElapsedTimer clock;
    clock.start();
    // The flag is a reference, read again after each 10 ms turn of the event loop, so a callback
    // run by that loop can end the wait.
    while (!done && clock.elapsed() < timeoutMs)
        QTest::qWait(10);
    if (!done)
        qFatal("%s", what);
}

void prepareScriptedEngineRoom(std::unique_ptr<QTemporaryDir>& root,
                               std::unique_ptr<EngineRunner::作業場所の係>& keeper)
{
    root = std::make_unique<QTemporaryDir>();
    if (!root->isValid()
        || installEngine(root->path(), fixturesDir() + QStringLiteral("/engines/scripted_engine.py")).isEmpty())
        qFatal("cannot install the scripted engine");
    keeper = std::make_unique<EngineRunner::作業場所の係>(root->path() + QStringLiteral("/place"));
    if (!QDir().mkpath(keeper->置き場()))
        qFatal("cannot make the work place %s", qPrintable(keeper->置き場()));
}

QStringList runWorkFolders()
{
    return runWorkFolders(EngineRunner::作業場所の係::共有());
}

QStringList runWorkFolders(const EngineRunner::作業場所の係& keeper)
{
    QStringList found;
    const QDir place(keeper.置き場());
    // QDir::System also lists broken links and special files such as sockets, which would
    // otherwise go unnoticed.
    for (const QString& name : place.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System))
        if (!name.startsWith(QStringLiteral("orisca-控え-")))
            found << name;
    return found;
}

QList<QJsonObject> jsonLines(const QString& path)
{
    QList<QJsonObject> list;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return list;
    // The text after the last newline is empty and skipped. A line that is not a JSON object still
    // adds an empty object, so the count matches the non-empty lines.
    for (const QByteArray& line : f.readAll().split('\n'))
        if (!line.isEmpty())
            list << QJsonDocument::fromJson(line).object();
    return list;
}

StandardErrorCapture::StandardErrorCapture() : file_(new QTemporaryFile)
{
    file_->open();
    // Flushes text buffered earlier to the old target, so that it does not end up in the capture.
    fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    ::dup2(file_->handle(), STDERR_FILENO);
}

StandardErrorCapture::~StandardErrorCapture()
{
    restore();
    delete file_;
}

QString StandardErrorCapture::text()
{
    // Restoring first flushes the last text into the file. The file is then opened anew by name,
    // to read from its start and not from where writing stopped.
    restore();
    QFile f(file_->fileName());
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll());
}

void StandardErrorCapture::restore()
{
    if (saved_ >= 0) {
        // Has to happen while the descriptor still points at the file, or buffered text would miss
        // the capture.
        fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        // Marks the capture as ended, so the destructor after text() does not restore twice.
        saved_ = -1;
    }
}

QStringList filesUnder(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next().mid(folder.size() + 1);
    files.sort();
    return files;
}

} // namespace OriscaTest
