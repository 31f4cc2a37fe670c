// The folders include one another in one direction only, as the two tables
// in docs/ARCHITECTURE.md say. In the core, a folder may include folders on a
// lower level, never one on its own level or above, never a views/ folder and
// never app/. On the screen side (the widget kit, the views/ folders, app/),
// a folder may include the core and screen folders on its own level or
// lower. The tables are read from the page itself, so the page and the check
// cannot drift apart.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace {

// Folder name -> level, from the rows "| `name/` | level | ..." of the table
// headed "| <heading> | level |" in `page`.
QHash<QString, int> levelsFrom(const QString& page, const QString& heading = QStringLiteral("folder"))
{
    QHash<QString, int> levels;
    bool inTable = false;
    static const QRegularExpression row(QStringLiteral("^\\|\\s*`([a-z_]+)/`\\s*\\|\\s*(\\d+)\\s*\\|"));
    for (const QString& line : page.split(u'\n')) {
        if (line.startsWith(QStringLiteral("| %1 | level |").arg(heading))) {
            inTable = true;
            continue;
        }
        if (!inTable)
            continue;
        if (!line.startsWith(u'|'))
            break;
        const auto m = row.match(line);
        if (m.hasMatch())
            levels.insert(m.captured(1), m.captured(2).toInt());
    }
    return levels;
}

// Calls `take(relative file, line number, included path)` for every quoted or
// angled include with a folder in the .h and .cpp files under root/folder.
void forEachInclude(const QString& root, const QString& folder, QStringList& wrong,
                    const std::function<void(const QString&, int, const QString&)>& take)
{
    static const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s*[<\"]([^>\"]+)[>\"]"));
    QDirIterator files(root + u'/' + folder, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        const QString relative = QDir(root).relativeFilePath(path);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            wrong << relative + QStringLiteral(": unreadable");
            continue;
        }
        int number = 0;
        for (const QByteArray& bytes : file.readAll().split('\n')) {
            ++number;
            const auto m = include.match(QString::fromUtf8(bytes));
            if (m.hasMatch() && m.captured(1).contains(u'/'))
                take(relative, number, m.captured(1));
        }
    }
}

// "file:line: from -> to" for every include in a core file of `root` that
// goes against `levels`. Files under views/ are not core.
QStringList wrongIncludes(const QString& root, const QHash<QString, int>& levels)
{
    QStringList wrong;
    for (auto it = levels.constBegin(); it != levels.constEnd(); ++it) {
        const QString from = it.key();
        forEachInclude(root, from, wrong, [&](const QString& relative, int number, const QString& included) {
            if (relative.contains(QStringLiteral("/views/")))
                return;
            const QStringList parts = included.split(u'/');
            const QString to = parts.first();
            if (to == from && !parts.contains(QStringLiteral("views")))
                return;
            const bool core = levels.contains(to) && !parts.contains(QStringLiteral("views"));
            const bool ours = core || to == QStringLiteral("app") || QFileInfo(root + u'/' + to).isDir();
            if (!ours)
                return; // a library's own folder, such as <QtCore/...>
            if (!core || levels.value(to) >= levels.value(from))
                wrong << QStringLiteral("%1:%2: %3 -> %4").arg(relative).arg(number).arg(from, included);
        });
    }
    wrong.sort();
    return wrong;
}

// The screen folder a path belongs to ("widgets", "views" for any views/
// folder, "app"), or empty for any other path.
QString screenFolderOf(const QString& path)
{
    if (path.split(u'/').contains(QStringLiteral("views")))
        return QStringLiteral("views");
    for (const QString& top : {QStringLiteral("widgets"), QStringLiteral("app")})
        if (path.startsWith(top + u'/'))
            return top;
    return {};
}

// "file:line: from -> to" for every include in a screen file of `root` that
// goes against `screen`: a screen file includes core folders (`core`) and
// screen folders on its own level or lower, nothing else of ours.
QStringList wrongScreenIncludes(const QString& root, const QHash<QString, int>& core, const QHash<QString, int>& screen)
{
    QStringList folders{QStringLiteral("widgets"), QStringLiteral("app")};
    for (auto it = core.constBegin(); it != core.constEnd(); ++it)
        folders << it.key() + QStringLiteral("/views");
    QStringList wrong;
    for (const QString& folder : folders) {
        forEachInclude(root, folder, wrong, [&](const QString& relative, int number, const QString& included) {
            const QString from = screenFolderOf(relative);
            const QString to = screenFolderOf(included);
            const QString top = included.section(u'/', 0, 0);
            if (to.isEmpty()) {
                const bool ours = core.contains(top) || QFileInfo(root + u'/' + top).isDir();
                if (!ours || core.contains(top))
                    return; // a library's own folder, or the core
            } else if (screen.contains(to) && screen.value(to) <= screen.value(from)) {
                return;
            }
            wrong << QStringLiteral("%1:%2: %3 -> %4").arg(relative).arg(number).arg(from, included);
        });
    }
    wrong.sort();
    return wrong;
}

QString readText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

void writeText(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

} // namespace

class FolderDirections : public QObject {
    Q_OBJECT
private slots:
    void thePageListsEveryCoreFolder()
    {
        const QHash<QString, int> levels = levelsFrom(readText(QStringLiteral(ORISCA_SOURCE_DIR "/docs/ARCHITECTURE.md")));
        for (const char* folder : {"foundation", "platform", "engine_bridge", "calendar", "redaction", "review",
                                   "archive", "watch", "conversion"})
            QVERIFY2(levels.contains(QString::fromLatin1(folder)), folder);
        QCOMPARE(levels.value(QStringLiteral("foundation")), 0);

        const QHash<QString, int> screen = levelsFrom(
            readText(QStringLiteral(ORISCA_SOURCE_DIR "/docs/ARCHITECTURE.md")), QStringLiteral("screen folder"));
        QCOMPARE(screen.keys().size(), 3);
        QVERIFY(screen.value(QStringLiteral("widgets")) < screen.value(QStringLiteral("views")));
        QVERIFY(screen.value(QStringLiteral("views")) < screen.value(QStringLiteral("app")));
    }

    void coreFoldersIncludeOnlyLowerLevels()
    {
        const QHash<QString, int> levels = levelsFrom(readText(QStringLiteral(ORISCA_SOURCE_DIR "/docs/ARCHITECTURE.md")));
        QVERIFY(!levels.isEmpty());
        const QStringList wrong = wrongIncludes(QStringLiteral(ORISCA_SOURCE_DIR), levels);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n')));
    }

    void screenFoldersIncludeOnlyTheCoreAndTheirLevelOrLower()
    {
        const QString page = readText(QStringLiteral(ORISCA_SOURCE_DIR "/docs/ARCHITECTURE.md"));
        const QHash<QString, int> core = levelsFrom(page);
        const QHash<QString, int> screen = levelsFrom(page, QStringLiteral("screen folder"));
        QVERIFY(!core.isEmpty() && !screen.isEmpty());
        const QStringList wrong = wrongScreenIncludes(QStringLiteral(ORISCA_SOURCE_DIR), core, screen);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n')));
    }

    void theCheckFindsIncludesAgainstTheDirection()
    {
        QTemporaryDir root;
        const QHash<QString, int> levels{{QStringLiteral("low"), 0}, {QStringLiteral("mid"), 1},
                                         {QStringLiteral("side"), 1}, {QStringLiteral("high"), 2}};
        writeText(root.path() + "/low/a.h", "#pragma once\n#include <QtCore/QString>\n#include \"low/b.h\"\n");
        writeText(root.path() + "/mid/c.cpp", "#include \"mid/c.h\"\n#include \"low/a.h\"\n#include \"high/d.h\"\n");
        writeText(root.path() + "/mid/views/v.cpp", "#include \"app/window.h\"\n"); // view code: not checked
        writeText(root.path() + "/side/e.h", "#  include \"mid/c.h\"\n#include \"mid/views/v.h\"\n");
        writeText(root.path() + "/high/d.h", "#include \"side/e.h\"\n#include \"app/window.h\"\n");
        QDir().mkpath(root.path() + "/app");
        QCOMPARE(wrongIncludes(root.path(), levels),
                 (QStringList{"high/d.h:2: high -> app/window.h", "mid/c.cpp:3: mid -> high/d.h",
                              "side/e.h:1: side -> mid/c.h", "side/e.h:2: side -> mid/views/v.h"}));
    }

    void theScreenCheckFindsIncludesAgainstTheDirection()
    {
        QTemporaryDir root;
        const QHash<QString, int> core{{QStringLiteral("low"), 0}, {QStringLiteral("mid"), 1}};
        const QHash<QString, int> screen{{QStringLiteral("widgets"), 0}, {QStringLiteral("views"), 1},
                                         {QStringLiteral("app"), 2}};
        writeText(root.path() + "/widgets/kit.h", "#include <QtWidgets/QWidget>\n#include \"low/a.h\"\n"
                                                  "#include \"widgets/theme.h\"\n#include \"mid/views/v.h\"\n"
                                                  "#include \"app/window.h\"\n");
        writeText(root.path() + "/mid/views/v.cpp", "#include \"mid/c.h\"\n#include \"widgets/kit.h\"\n"
                                                    "#include \"low/views/w.h\"\n#include \"app/window.h\"\n"
                                                    "#include \"tools/t.h\"\n");
        writeText(root.path() + "/low/views/w.h", "#include \"mid/views/v.h\"\n");
        writeText(root.path() + "/mid/c.cpp", "#include \"app/window.h\"\n"); // core: the other check's
        writeText(root.path() + "/app/window.cpp", "#include \"app/window.h\"\n#include \"mid/views/v.h\"\n"
                                                   "#include \"widgets/kit.h\"\n#include \"mid/c.h\"\n");
        QDir().mkpath(root.path() + "/tools");
        QCOMPARE(wrongScreenIncludes(root.path(), core, screen),
                 (QStringList{"mid/views/v.cpp:4: views -> app/window.h", "mid/views/v.cpp:5: views -> tools/t.h",
                              "widgets/kit.h:4: widgets -> mid/views/v.h", "widgets/kit.h:5: widgets -> app/window.h"}));
    }
};

QTEST_GUILESS_MAIN(FolderDirections)
#include "tst_folder_directions.moc"
