// The core folders include one another in one direction only: a folder may
// include folders on a lower level of the table in docs/ARCHITECTURE.md,
// never one on its own level or above, never a views/ folder and never app/.
// The table is read from the page itself, so the page and the check cannot
// drift apart.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Folder name -> level, from the rows "| `name/` | level | ..." of the table
// headed "| folder | level |" in `page`.
QHash<QString, int> levelsFrom(const QString& page)
{
    QHash<QString, int> levels;
    bool inTable = false;
    static const QRegularExpression row(QStringLiteral("^\\|\\s*`([a-z_]+)/`\\s*\\|\\s*(\\d+)\\s*\\|"));
    for (const QString& line : page.split(u'\n')) {
        if (line.startsWith(QStringLiteral("| folder | level |"))) {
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

// "file:line: from -> to" for every include in a core file of `root` that
// goes against `levels`. Files under views/ are not core.
QStringList wrongIncludes(const QString& root, const QHash<QString, int>& levels)
{
    static const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s*[<\"]([^>\"]+)[>\"]"));
    QStringList wrong;
    for (auto it = levels.constBegin(); it != levels.constEnd(); ++it) {
        const QString from = it.key();
        QDirIterator files(root + u'/' + from, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            const QString relative = QDir(root).relativeFilePath(path);
            if (relative.contains(QStringLiteral("/views/")))
                continue;
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                wrong << relative + QStringLiteral(": unreadable");
                continue;
            }
            int number = 0;
            for (const QByteArray& bytes : file.readAll().split('\n')) {
                ++number;
                const auto m = include.match(QString::fromUtf8(bytes));
                if (!m.hasMatch())
                    continue;
                const QStringList parts = m.captured(1).split(u'/');
                if (parts.size() < 2)
                    continue;
                const QString to = parts.first();
                if (to == from && !parts.contains(QStringLiteral("views")))
                    continue;
                const bool core = levels.contains(to) && !parts.contains(QStringLiteral("views"));
                const bool ours = core || to == QStringLiteral("app") || QFileInfo(root + u'/' + to).isDir();
                if (!ours)
                    continue; // a library's own folder, such as <QtCore/...>
                if (!core || levels.value(to) >= levels.value(from))
                    wrong << QStringLiteral("%1:%2: %3 -> %4").arg(relative).arg(number).arg(from, m.captured(1));
            }
        }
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
    }

    void coreFoldersIncludeOnlyLowerLevels()
    {
        const QHash<QString, int> levels = levelsFrom(readText(QStringLiteral(ORISCA_SOURCE_DIR "/docs/ARCHITECTURE.md")));
        QVERIFY(!levels.isEmpty());
        const QStringList wrong = wrongIncludes(QStringLiteral(ORISCA_SOURCE_DIR), levels);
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
};

QTEST_GUILESS_MAIN(FolderDirections)
#include "tst_folder_directions.moc"
