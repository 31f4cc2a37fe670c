#include "common/test_env.h"

#include "foundation/paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

namespace {
std::unique_ptr<QTemporaryDir> tempHome;
}

namespace OriscaTest {

void prepareEnvironment()
{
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
    if (!QDir().mkpath(resources + QStringLiteral("/engine")) || !QFile::copy(script, engine))
        return {};
    QFile(engine).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    Paths::setResourcesFolder(resources);
    return resources;
}

} // namespace OriscaTest
