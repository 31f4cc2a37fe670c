#pragma once
// Running a built command-line tool from a test: its exit status, standard
// output and standard error, with optional bytes on standard input.

#include "common/test_env.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace ToolRun {

struct Result {
    int status = -1; // -1 when the tool crashed
    QByteArray out, err;
    QJsonObject json() const { return QJsonDocument::fromJson(out).object(); }
};

// <build>/resources/<relative>
inline QString toolPath(const QString& relative)
{
    return OriscaTest::buildDir() + QStringLiteral("/resources/") + relative;
}

inline Result run(const QString& program, const QStringList& args, const QByteArray& input = {},
                  const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(environment);
    if (input.isNull())
        p.setStandardInputFile(QProcess::nullDevice());
    p.start(program, args);
    if (!input.isNull()) {
        p.write(input);
        p.closeWriteChannel();
    }
    if (!p.waitForFinished(120000))
        qFatal("%s did not finish", qPrintable(program));
    return { p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
             p.readAllStandardError() };
}

} // namespace ToolRun
