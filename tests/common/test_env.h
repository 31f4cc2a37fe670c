#pragma once
// Test helpers shared by every test executable.
//
// ORISCA_TEST_MAIN(Class) is QTEST_MAIN with one difference: before the
// application object exists, HOME and the XDG folders point into a fresh
// temporary folder, so no test touches the real home.

#include "conversion/conversion_view_model.h"
#include "engine_bridge/work_place.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtTest>

#include <memory>

#ifdef QT_WIDGETS_LIB
#include <QApplication>
#define ORISCA_TEST_APP_CLASS QApplication
#elif defined(QT_GUI_LIB)
#include <QGuiApplication>
#define ORISCA_TEST_APP_CLASS QGuiApplication
#else
#include <QCoreApplication>
#define ORISCA_TEST_APP_CLASS QCoreApplication
#endif

namespace OriscaTest {

// Makes the temporary home and points HOME, XDG_DATA_HOME, XDG_CONFIG_HOME,
// XDG_CACHE_HOME and XDG_DOCUMENTS_DIR into it. Removed at exit.
void prepareEnvironment();

// The temporary home made by prepareEnvironment().
QString home();

// tests/fixtures in the source tree.
QString fixturesDir();

// The build tree (for <build>/resources).
QString buildDir();

// Which of `names` the built engine program does not export as functions of
// its own (all exported: an empty list). The engine defines some library
// functions itself; exported, they take the libraries' calls.
QStringList functionsTheEngineLacks(const QStringList& names);

// Writes an executable script to `path` (shebang included in `text`).
void writeScript(const QString& path, const QByteArray& text);

// Puts a copy of the executable `script` at <folder>/resources/engine/orisca-engine
// and makes that resources folder the application's. Returns the resources
// folder, or an empty text when the copy failed.
QString installEngine(const QString& folder, const QString& script);

// Catches what is written to standard error while it lives.
class StandardErrorCapture {
public:
    StandardErrorCapture();
    ~StandardErrorCapture();
    StandardErrorCapture(const StandardErrorCapture&) = delete;
    StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;
    // What was written so far; ends the capture.
    QString text();

private:
    void restore();
    QTemporaryFile* file_;
    int saved_ = -1;
};

// A room for engine runs of one test: `root` becomes a fresh temporary folder
// whose resources hold a copy of tests/fixtures/engines/scripted_engine.py as
// the application's engine, and `keeper` the work place keeper of
// <root>/place, a folder that exists. A failure ends the test run.
void prepareScriptedEngineRoom(std::unique_ptr<QTemporaryDir>& root,
                               std::unique_ptr<EngineRunner::作業場所の係>& keeper);

// Writes `bytes` to `path` (folders made as needed); a failure ends the test run.
void writeFile(const QString& path, const QByteArray& bytes);

// A small valid PDF of `pages` empty pages that carries `marker` in a
// comment line, so that tests can tell such files apart by their bytes.
QByteArray tinyPdf(const QByteArray& marker = {}, int pages = 1);

// The bytes of `path`, or "<missing>" when it cannot be read.
QByteArray readFile(const QString& path);

// Whether `path` names an entry of its folder; a link counts as itself,
// whether or not its target exists.
bool entryExists(const QString& path);

// Writes the plan of tests/fixtures/engines/scripted_engine.py (a JSON list of
// steps) into `folder` and points the scripted engine at it.
void setScriptedEnginePlan(const QString& folder, const QJsonArray& steps);
// One step of such a plan: {key: value}.
QJsonObject step(const char* key, const QJsonValue& value);

// A scanned page: the lines drawn as a picture (no text layer) on an A6
// landscape PDF page at 150 dpi, one line every 120 pixels.
void writeScannedPage(const QString& path, const QStringList& lines);
// A PDF that already carries a text layer (eight lines of English text).
void writeTextPDF(const QString& path);
// Services for a view model in run tests: the engine is there, every PDF
// needs the engine (the probe answers at once), and the vault archive's
// tools and vault are there only when `vault` is true.
ConversionViewModel::Services runServices(bool vault = false);
// runServices() without the engine: a run start is refused quietly.
ConversionViewModel::Services quietServices();

// Runs the event loop until `done`. A run that has not ended after
// `timeoutMs` leaves nothing to check: the test program ends with `what`.
void waitForEnd(const bool& done, int timeoutMs = 20000, const char* what = "the run did not end");

// The entries of the shared work place (or of `keeper`'s) left by runs:
// everything but the kept copies of placed outputs ("orisca-控え-…"), which
// stay by design.
QStringList runWorkFolders();
QStringList runWorkFolders(const EngineRunner::作業場所の係& keeper);

// The JSON objects of a JSON-lines file (none when it cannot be read).
QList<QJsonObject> jsonLines(const QString& path);

// The files below `folder` (hidden ones included), as sorted paths relative to it.
QStringList filesUnder(const QString& folder);

} // namespace OriscaTest

#define ORISCA_TEST_MAIN(TestObject)                                  \
    int main(int argc, char** argv)                                   \
    {                                                                 \
        OriscaTest::prepareEnvironment();                             \
        ORISCA_TEST_APP_CLASS app(argc, argv);                        \
        app.setAttribute(Qt::AA_Use96Dpi, true);                      \
        TestObject tc;                                                \
        QTEST_SET_MAIN_SOURCE_PATH                                    \
        return QTest::qExec(&tc, argc, argv);                         \
    }
