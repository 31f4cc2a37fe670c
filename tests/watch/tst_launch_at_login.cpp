// Launch at login: the autostart entry written and removed, its Exec= line
// read back by the desktop entry rules for awkward program paths, the state
// taken from the file, and failures that leave the previous state.

#include "common/test_env.h"

#include "foundation/atomic_file.h"
#include "foundation/errors.h"
#include "watch/launch_at_login.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

namespace {

// The Exec= value as a desktop reads it: the string escapes first, then the
// arguments split at blanks, quotes removed with their backslash escapes,
// and "%%" as one "%".
QStringList readExec(const QString& value)
{
    // The string escapes are undone over the whole value before a single quote is looked at,
    // because the two layers are nested. A backslash of the path inside quotes is written as four:
    // this pass leaves two, and the quote pass below leaves one.
    QString text;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == u'\\' && i + 1 < value.size()) {
            const QChar n = value[++i];
            // An escape other than s, n, t and r stands for the character itself, so a doubled
            // backslash yields one. A backslash at the very end has nothing to escape and is kept
            // by the other branch.
            text += n == u's' ? u' ' : n == u'n' ? u'\n' : n == u't' ? u'\t' : n == u'r' ? u'\r' : n;
        } else {
            text += value[i];
        }
    }
    QStringList args;
    QString current;
    // `any` records that a quote was opened, so that "" still counts as an argument, while a run
    // of blanks adds none.
    bool inQuotes = false, any = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (inQuotes) {
            // Inside quotes a backslash is an escape only before a double quote, backtick, dollar
            // sign or backslash. Before other characters it is an ordinary character and stays in
            // the argument.
            if (c == u'\\' && i + 1 < text.size() && QStringLiteral("\"`$\\").contains(text[i + 1]))
                current += text[++i];
            else if (c == u'"')
                inQuotes = false;
            else
                current += c;
        } else if (c == u'"') {
            inQuotes = any = true;
        } else if (c == u' ') {
            if (any || !current.isEmpty())
                args << current;
            current.clear();
            any = false;
        } else {
            current += c;
        }
    }
    if (any || !current.isEmpty())
        args << current;
    // The percent signs are folded last, on finished arguments: "%%f" in the line becomes the two
    // characters "%f" of a path.
    for (QString& a : args)
        a.replace(QStringLiteral("%%"), QStringLiteral("%"));
    return args;
}

QString execValue(const QByteArray& entry)
{
    for (const QByteArray& line : entry.split('\n'))
        if (line.startsWith("Exec="))
            return QString::fromUtf8(line.mid(5));
    // Without an Exec= line the result is empty, which the round-trip test rejects before it
    // compares arguments.
    return {};
}

QString entryPath()
{
    return launchAtLoginEntryPath();
}

} // namespace

class LaunchAtLoginTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test function and each data row, since they share one entry path. A plain
    // file or a link goes with the first call; the folder that failuresLeaveThePreviousState()
    // leaves there needs the second.
    void init()
    {
        QFile::remove(entryPath());
        QDir(entryPath()).removeRecursively();
    }

    void execLineReadsBackAsTheProgram_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("plain") << u"/usr/bin/orisca"_qs;
        QTest::newRow("blank") << u"/opt/My Apps/orisca"_qs;
        QTest::newRow("japanese") << u"/home/花子/アプリ/orisca"_qs;
        QTest::newRow("quote and backtick") << u"/opt/a\"b`c/orisca"_qs;
        QTest::newRow("dollar") << u"/opt/$HOME/orisca"_qs;
        QTest::newRow("backslash") << u"/opt/a\\b/orisca"_qs;
        QTest::newRow("percent") << u"/opt/100%/%f/orisca"_qs;
        // A raw line feed would cut the value short, as execValue() takes a single line of the
        // entry. The path reads back whole only if the line feed is written as an escape.
        QTest::newRow("line feed and tab") << u"/opt/a\nb\tc/orisca"_qs;
        QTest::newRow("shell characters") << u"/opt/a;b&c|d>e<f(g)*?#~/orisca"_qs;
        QTest::newRow("single quote") << u"/opt/it's/orisca"_qs;
    }
    void execLineReadsBackAsTheProgram()
    {
        QFETCH(QString, program);
        const QByteArray entry = launchAtLoginEntry(program);
        const QString exec = execValue(entry);
        QVERIFY2(!exec.contains(u'\n') && !exec.isEmpty(), qPrintable(exec));
        QCOMPARE(readExec(exec), QStringList{program});
        // Matches a lone percent sign followed by a letter. "%f" is caught; "%%f" is not, because
        // its first sign has another after it and its second has one before it.
        QVERIFY(!exec.contains(QRegularExpression(u"(?<!%)%(?!%)[a-zA-Z]"_qs))); // no field code
    }

    void switchedOnWritesTheEntryAndOffRemovesIt()
    {
        QVERIFY(!isLaunchAtLoginOn());
        setLaunchAtLogin(true);
        QVERIFY(isLaunchAtLoginOn());
        const QByteArray entry = OriscaTest::readFile(entryPath());
        QVERIFY(entry.startsWith("[Desktop Entry]\nType=Application\n"));
        QCOMPARE(readExec(execValue(entry)), QStringList{QCoreApplication::applicationFilePath()});
        QCOMPARE(QFileInfo(entryPath()).permissions() & QFileDevice::WriteOther, QFileDevice::Permissions());
        setLaunchAtLogin(false);
        QVERIFY(!QFileInfo::exists(entryPath()));
        QVERIFY(!isLaunchAtLoginOn());
        setLaunchAtLogin(false); // off already: fine
    }

    void stateIsReadFromTheFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("on");
        // A complete entry that counts as on. The next three rows add lines to it, so a changed
        // result comes from the added lines alone.
        const QByteArray head = "[Desktop Entry]\nType=Application\nExec=/usr/bin/orisca\n";
        QTest::newRow("ours") << head << true;
        QTest::newRow("hidden by the desktop") << head + "Hidden=true\n" << false;
        QTest::newRow("switched off in GNOME") << head + "X-GNOME-Autostart-enabled=false\n" << false;
        // The added group header puts Hidden=true outside [Desktop Entry], where it must not
        // switch the entry off.
        QTest::newRow("another group's switch") << head + "[Desktop Action x]\nHidden=true\n" << true;
        QTest::newRow("no command") << QByteArray("[Desktop Entry]\nType=Application\n") << false;
        QTest::newRow("not an entry") << QByteArray("garbage") << false;
    }
    void stateIsReadFromTheFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, on);
        OriscaTest::writeFile(entryPath(), content);
        QCOMPARE(isLaunchAtLoginOn(), on);
    }

    void failuresLeaveThePreviousState()
    {
        // A full disk: nothing half-written is left, the state stays off.
        AtomicFileFaults::setWriteFault([] { return ENOSPC; });
        QVERIFY_THROWS_EXCEPTION(FileSystemError, setLaunchAtLogin(true));
        // The fault stays set until it is replaced. Cleared here, it cannot be the cause of the
        // errors expected from the folder case below.
        AtomicFileFaults::setWriteFault({});
        QVERIFY(!isLaunchAtLoginOn());
        // Hidden files are listed too, so a temporary file whose name starts with a dot would also
        // be noticed.
        QCOMPARE(QDir(QFileInfo(entryPath()).absolutePath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());

        // A folder where the entry should be: neither written nor removed.
        QVERIFY(QDir().mkpath(entryPath()));
        QVERIFY_THROWS_EXCEPTION(FileSystemError, setLaunchAtLogin(true));
        QVERIFY_THROWS_EXCEPTION(FileSystemError, setLaunchAtLogin(false));
        // A path that exists is not enough for "on": a folder in the entry's place reads as off,
        // and the failed removal leaves it standing.
        QVERIFY(!isLaunchAtLoginOn());
        QVERIFY(QFileInfo(entryPath()).isDir());
    }

    void aLinkIsRemovedNotItsTarget()
    {
        const QString target = OriscaTest::home() + u"/my-entry.desktop"_qs;
        OriscaTest::writeFile(target, "[Desktop Entry]\nType=Application\nExec=/usr/bin/orisca\n");
        // QFile::link() does not create parent folders, so the folder of the entry has to exist
        // first.
        QVERIFY(QDir().mkpath(QFileInfo(entryPath()).absolutePath()));
        QVERIFY(QFile::link(target, entryPath()));
        QVERIFY(isLaunchAtLoginOn());
        setLaunchAtLogin(false);
        // exists() follows a link and is false for one whose target is gone, so isSymLink() is
        // asked as well. Together they show that nothing is left under the name.
        QVERIFY(!QFileInfo(entryPath()).isSymLink() && !QFileInfo::exists(entryPath()));
        QVERIFY(QFileInfo::exists(target));
    }
};

ORISCA_TEST_MAIN(LaunchAtLoginTest)
#include "tst_launch_at_login.moc"
