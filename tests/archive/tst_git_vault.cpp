#include "common/test_env.h"

#include "archive/git_vault.h"
#include "archive/obsidian_settings.h"
#include "foundation/json_file.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace Git保管庫;

namespace {

using OriscaTest::writeFile;

// A repository folder with a ".git" folder holding `config`.
QString makeRepository(const QString& parent, const QString& name, const QByteArray& config)
{
    const QString root = parent + QLatin1Char('/') + name;
    QDir().mkpath(root + QStringLiteral("/.git"));
    if (!config.isNull())
        writeFile(root + QStringLiteral("/.git/config"), config);
    return root;
}

const QByteArray originConfig = "[core]\n\tbare = false\n[remote \"origin\"]\n\turl = git@github.com:Owner/Notes.git\n"
                                "\tfetch = +refs/heads/*:refs/remotes/origin/*\n";

QJsonObject parseObject(const QByteArray& json)
{
    return QJsonDocument::fromJson(json).object();
}

std::optional<QJsonObject> loadSettingsFile()
{
    return readJsonObject(ObsidianSettings::filePath());
}

} // namespace

Q_DECLARE_METATYPE(std::optional<QStringList>)

class GitVaultTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        QFile::remove(ObsidianSettings::filePath());
    }

    // ---- configuration values ------------------------------------------------

    void configValue_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("value");
        QTest::newRow("plain, trimmed") << " https://h/o/r.git  " << "https://h/o/r.git";
        QTest::newRow("quoted") << " \"https://h/o/r\" " << "https://h/o/r";
        QTest::newRow("quoted then # comment") << " \"https://h/o/r\" # mirror" << "https://h/o/r";
        QTest::newRow("; comment") << " https://h/o/r ; old" << "https://h/o/r";
        QTest::newRow("# inside quotes stays") << "\"https://h/o/r#main\"" << "https://h/o/r#main";
        QTest::newRow("; inside quotes stays") << "\"a;b\" c" << "a;b c";
        QTest::newRow("quote in the middle") << "ab\"c d\"e" << "abc de";
        QTest::newRow("escaped quote") << "a\\\"b" << "a\"b";
        QTest::newRow("escaped backslash") << "a\\\\b" << "a\\b";
        QTest::newRow("backslash n is the letter n") << "a\\nb" << "anb";
        QTest::newRow("escaped #") << "a\\#b" << "a#b";
        QTest::newRow("trailing backslash kept") << "https://h/a\\" << "https://h/a\\";
        QTest::newRow("spaces inside quotes trimmed at the ends") << "\"  x y  \"" << "x y";
        QTest::newRow("only a comment") << " # nothing" << "";
        QTest::newRow("unclosed quote runs to the end") << "\"a # b" << "a # b";
    }
    void configValue()
    {
        QFETCH(QString, raw);
        QFETCH(QString, value);
        QCOMPARE(gitConfigValue(raw), value);
    }

    // ---- configuration files -------------------------------------------------

    void configFile_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<QStringList>>("remotes");
        const auto list = [](QStringList l) { return std::optional<QStringList>(std::move(l)); };
        const std::optional<QStringList> unreadable;

        QTest::newRow("one remote") << QString::fromUtf8(originConfig) << list({"github.com/Owner/Notes"});
        QTest::newRow("url and pushurl, in order")
            << "[remote \"origin\"]\n url = https://a.example/x\n pushurl = ssh://git@b.example:2222/y.git\n"
            << list({"a.example/x", "b.example/y"});
        QTest::newRow("section and key names ignore case")
            << "[Remote \"Origin\"]\n\tURL = https://h.example/Owner/Repo\n" << list({"h.example/Owner/Repo"});
        QTest::newRow("old dotted subsection") << "[remote.origin]\nurl = https://h.example/a/b\n"
                                               << list({"h.example/a/b"});
        QTest::newRow("two remotes, one destination")
            << "[remote \"a\"]\nurl = git@github.com:o/r.git\n[remote \"b\"]\nurl = https://github.com/o/r/\n"
            << list({"github.com/o/r"});
        QTest::newRow("fetch-only remote counts too")
            << "[remote \"upstream\"]\nurl = https://h.example/up/r\nfetch = +refs/heads/*:refs/remotes/up/*\n"
            << list({"h.example/up/r"});
        QTest::newRow("branch remote by name adds nothing")
            << "[branch \"main\"]\n\tremote = origin\n\tmerge = refs/heads/main\n" << list({});
        QTest::newRow("branch pushremote as scp adds it")
            << "[branch \"main\"]\n\tpushremote = me@h.example:o/r.git\n" << list({"h.example/o/r"});
        QTest::newRow("pushdefault .") << "[remote]\n\tpushdefault = .\n" << list({});
        QTest::newRow("pushdefault name") << "[remote]\n\tpushdefault = origin\n" << list({});
        QTest::newRow("pushdefault URL") << "[remote]\n\tpushdefault = https://h.example/p/q\n"
                                         << list({"h.example/p/q"});
        QTest::newRow("key on the header line")
            << "[remote \"o\"] url = https://h.example/k/l\n" << list({"h.example/k/l"});
        QTest::newRow("comment after the header")
            << "[remote \"o\"] # the main one\nurl = https://h.example/k/l\n" << list({"h.example/k/l"});
        QTest::newRow("header without ]")
            << "[remote \"o\"\nurl = https://h.example/k/l\n" << list({"h.example/k/l"});
        QTest::newRow("comments and blank lines")
            << "# top\n; another\n\n[remote \"o\"]\n  # url = https://hidden.example/x\n  url = https://h.example/v ; inline\n"
            << list({"h.example/v"});
        QTest::newRow("quoted url with comment")
            << "[remote \"o\"]\nurl = \"https://h.example/a#b\" # note\n" << list({"h.example/a"});
        QTest::newRow("other sections ignored")
            << "[core]\nurl = https://core.example/x\n[url \"https://x.example/\"]\ninsteadOf = gh:\n"
               "[submodule \"s\"]\nurl = https://sub.example/s\n"
            << list({});
        QTest::newRow("key without value, empty value")
            << "[remote \"o\"]\nurl\nurl =\nurl = \"\"\n" << list({});
        QTest::newRow("no remote or branch section") << "[core]\n\tbare = false\n" << list({});
        QTest::newRow("empty text") << "" << list({});
        QTest::newRow("byte-order mark and CRLF")
            << QString(QChar(0xFEFF)) + "[remote \"o\"]\r\n\turl = https://h.example/c/d\r\n" << list({"h.example/c/d"});
        QTest::newRow("continuation is not joined")
            << "[remote \"o\"]\nurl = https://h.example/a\\\nb\n" << list({"h.example/a\\"});
        QTest::newRow("a value of only /") << "[remote \"o\"]\nurl = /\n" << list({"?"});
        QTest::newRow("include") << "[include]\n\tpath = other.config\n" << unreadable;
        QTest::newRow("includeIf after the remotes, any case")
            << "[remote \"o\"]\nurl = https://h.example/a\n[IncludeIf \"gitdir:~/work/\"]\npath = w.config\n"
            << unreadable;
        QTest::newRow("include.path dotted") << "[include.x]\npath = y\n" << unreadable;
        QTest::newRow("a section named includes is ordinary") << "[includes]\npath = y\n" << list({});
    }
    void configFile()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<QStringList>, remotes);
        QCOMPARE(parseGitConfig(text), remotes);
    }

    void realisticConfigFixture()
    {
        QFile f(OriscaTest::fixturesDir() + QStringLiteral("/git/config-mixed"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const auto remotes = parseGitConfig(QString::fromUtf8(f.readAll()));
        QVERIFY(remotes);
        QCOMPARE(*remotes, (QStringList{"github.com/Owner/Notes", "gitlab.example.org/team/archive",
                                        "backup.example.net/srv/git/notes", "/srv/git/notes-mirror"}));
        for (const QString& r : *remotes)
            QVERIFY2(!r.contains(QLatin1String("hunter2")) && !r.contains(QLatin1String("ghp_")), qPrintable(r));
    }

    // ---- normalising destinations ------------------------------------------------

    void normalise_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("normalised");
        QTest::newRow("scp form keeps case") << "git@github.com:Owner/Repo.git" << "github.com/Owner/Repo";
        QTest::newRow("scp without user") << "host.example:path/to/repo" << "host.example/path/to/repo";
        QTest::newRow("scp, leading slashes dropped") << "git@h.example://srv/r.git" << "h.example/srv/r";
        QTest::newRow("scp, user with @") << "a@b@h.example:o/r" << "h.example/o/r";
        QTest::newRow("scp with query") << "git@h.example:o/r.git?x=1" << "h.example/o/r";
        QTest::newRow("ssh with port 22") << "ssh://git@github.com:22/Owner/Repo.git" << "github.com/Owner/Repo";
        QTest::newRow("https, trailing /") << "https://github.com/Owner/Repo/" << "github.com/Owner/Repo";
        QTest::newRow("https with user and password")
            << "https://me:hunter2@github.com/Owner/Repo.git" << "github.com/Owner/Repo";
        QTest::newRow("https with token containing @")
            << "https://x-access-token:ghp_a@b@github.com/o/r" << "github.com/o/r";
        QTest::newRow("https with port") << "https://h.example:8443/o/r" << "h.example/o/r";
        QTest::newRow("scheme in capitals") << "HTTPS://H.example/O/R.GIT" << "H.example/O/R";
        QTest::newRow("query dropped") << "https://h.example/o/r?private_token=abc" << "h.example/o/r";
        QTest::newRow("fragment dropped") << "https://h.example/o/r#readme" << "h.example/o/r";
        QTest::newRow("host and query only") << "https://h.example?token=abc" << "h.example";
        QTest::newRow("host with credentials and fragment only") << "https://u:p@h.example#f" << "h.example";
        QTest::newRow("IPv6 with port") << "ssh://git@[::1]:2222/srv/r.git" << "[::1]/srv/r";
        QTest::newRow("git+ssh scheme") << "git+ssh://h.example/o/r" << "h.example/o/r";
        QTest::newRow("file URL of a bare repository") << "file:///srv/git/notes.git" << "/srv/git/notes";
        QTest::newRow("file URL with query") << "file:///srv/git/n?x" << "/srv/git/n";
        QTest::newRow("absolute path") << "/srv/git/notes.git/" << "/srv/git/notes";
        QTest::newRow("relative path unchanged") << "../backup" << "../backup";
        QTest::newRow("path with colon after a slash") << "./a:b" << "./a:b";
        QTest::newRow("leading colon unchanged") << ":odd" << ":odd";
        QTest::newRow(".git then slashes") << "https://h.example/o/r.git/" << "h.example/o/r";
        QTest::newRow(".Git, then inner slashes") << "/srv/x/.Git" << "/srv/x";
        QTest::newRow("white space around") << "  https://h.example/o/r \n" << "h.example/o/r";
        QTest::newRow("only /") << "/" << "?";
        QTest::newRow("empty") << "" << "?";
        QTest::newRow("only .git") << ".git" << "?";
    }
    void normalise()
    {
        QFETCH(QString, value);
        QFETCH(QString, normalised);
        QCOMPARE(normalizeRemote(value), normalised);
    }

    void helpers()
    {
        QVERIFY(!looksLikeRemoteLocation(QStringLiteral(".")));
        QVERIFY(!looksLikeRemoteLocation(QStringLiteral("origin")));
        QVERIFY(looksLikeRemoteLocation(QStringLiteral("../x")));
        QVERIFY(looksLikeRemoteLocation(QStringLiteral("h:x")));
        QCOMPARE(stripQueryAndFragment(QStringLiteral("a#b?c")), QStringLiteral("a"));
        QCOMPARE(stripQueryAndFragment(QStringLiteral("abc")), QStringLiteral("abc"));
        QCOMPARE(resolveGitPath(QStringLiteral("../../x/./y"), QStringLiteral("/r/.git/worktrees/w")),
                 QStringLiteral("/r/.git/x/y"));
        QCOMPARE(resolveGitPath(QStringLiteral("/abs//p/"), QStringLiteral("/ignored")), QStringLiteral("/abs/p"));
        QCOMPARE(resolveGitPath(QStringLiteral("a/./b/"), QStringLiteral("rel")), QStringLiteral("rel/a/b"));
        // ".." after a link leads to the link target's parent, as the file system has it.
        QTemporaryDir tmp;
        const QString real = QFileInfo(tmp.path()).canonicalFilePath();
        QDir().mkpath(real + QStringLiteral("/b/c"));
        QDir().mkpath(real + QStringLiteral("/a"));
        QVERIFY(QFile::link(real + QStringLiteral("/b/c"), real + QStringLiteral("/a/link")));
        QCOMPARE(resolveGitPath(QStringLiteral("link/../x"), real + QStringLiteral("/a")), real + QStringLiteral("/b/x"));
    }

    // ---- finding the repository ----------------------------------------------------

    void rootIsTheNearestFolderWithGit()
    {
        QTemporaryDir tmp;
        const QString outer = makeRepository(tmp.path(), QStringLiteral("outer"), originConfig);
        const QString inner = makeRepository(outer, QStringLiteral("nested"), "[core]\n");
        const QString vault = inner + QStringLiteral("/保管庫/a/b");
        QVERIFY(QDir().mkpath(vault));
        const QString realInner = QFileInfo(inner).canonicalFilePath();
        QCOMPARE(findRepositoryRoot(vault), std::optional<QString>(realInner));
        QCOMPARE(findRepositoryRoot(inner), std::optional<QString>(realInner));
        // A ".git" file counts as well as a folder.
        const QString withFile = outer + QStringLiteral("/wt");
        writeFile(withFile + QStringLiteral("/.git"), "gitdir: /nowhere\n");
        QCOMPARE(findRepositoryRoot(withFile + QStringLiteral("/")),
                 std::optional<QString>(QFileInfo(withFile).canonicalFilePath()));
    }

    void rootWalkResolvesLinksAndMissingFolders()
    {
        QTemporaryDir tmp;
        const QString repo = makeRepository(tmp.path(), QStringLiteral("repo"), originConfig);
        QDir().mkpath(repo + QStringLiteral("/vault"));
        // A link into the repository finds the repository, not the link's folder.
        const QString elsewhere = tmp.path() + QStringLiteral("/elsewhere");
        QDir().mkpath(elsewhere);
        QVERIFY(QFile::link(repo + QStringLiteral("/vault"), elsewhere + QStringLiteral("/link")));
        const QString realRepo = QFileInfo(repo).canonicalFilePath();
        QCOMPARE(findRepositoryRoot(elsewhere + QStringLiteral("/link")), std::optional<QString>(realRepo));
        // A folder that does not exist is walked up as written.
        QCOMPARE(findRepositoryRoot(realRepo + QStringLiteral("/gone/deeper")), std::optional<QString>(realRepo));
        // Outside any repository.
        QCOMPARE(findRepositoryRoot(elsewhere), std::nullopt);
        QCOMPARE(findRepositoryRoot(QStringLiteral("relative/not/here")), std::nullopt);
        if (!QFileInfo::exists(QStringLiteral("/.git")))
            QCOMPARE(findRepositoryRoot(QStringLiteral("/")), std::nullopt);
    }

    void worktreeReadsTheCommonConfiguration()
    {
        QTemporaryDir tmp;
        const QString main = makeRepository(tmp.path(), QStringLiteral("main"), originConfig);
        const QString wtGit = main + QStringLiteral("/.git/worktrees/notes-wt");
        writeFile(wtGit + QStringLiteral("/commondir"), "../..\n");
        writeFile(wtGit + QStringLiteral("/config"), "[remote \"wrong\"]\nurl = https://wrong.example/x\n");
        const QString worktree = tmp.path() + QStringLiteral("/notes-wt");
        writeFile(worktree + QStringLiteral("/.git"), "gitdir: ../main/.git/worktrees/notes-wt\n");

        const QString realWorktree = QFileInfo(worktree).canonicalFilePath();
        QCOMPARE(findRepositoryRoot(worktree), std::optional<QString>(realWorktree));
        QCOMPARE(resolveGitDir(realWorktree),
                 std::optional<QString>(QFileInfo(main).canonicalFilePath() + QStringLiteral("/.git/config")));
        QCOMPARE(readRemotes(realWorktree), std::optional<QStringList>(QStringList{"github.com/Owner/Notes"}));
    }

    void submoduleAndAbsoluteGitdir()
    {
        QTemporaryDir tmp;
        const QString super = makeRepository(tmp.path(), QStringLiteral("super"), "[remote \"o\"]\nurl = https://h.example/super\n");
        writeFile(super + QStringLiteral("/.git/modules/sub/config"), "[remote \"origin\"]\nurl = https://h.example/sub.git\n");
        const QString sub = super + QStringLiteral("/sub");
        writeFile(sub + QStringLiteral("/.git"), "  gitdir:   ../.git/modules/sub  \nsecond line ignored\n");
        QCOMPARE(readRemotes(sub), std::optional<QStringList>(QStringList{"h.example/sub"}));
        // The Git folder named with an absolute path; a relative commondir under it.
        const QString other = tmp.path() + QStringLiteral("/other");
        const QString store = tmp.path() + QStringLiteral("/store");
        writeFile(store + QStringLiteral("/wt/commondir"), "  ..  ");
        writeFile(store + QStringLiteral("/config"), "[remote \"o\"]\nurl = /srv/abs.git\n");
        writeFile(other + QStringLiteral("/.git"), "gitdir: " + QFile::encodeName(store) + "/wt");
        QCOMPARE(readRemotes(other), std::optional<QStringList>(QStringList{"/srv/abs"}));
        // An empty commondir file means the Git folder itself.
        writeFile(store + QStringLiteral("/wt/commondir"), "\n\n");
        QCOMPARE(resolveGitDir(other), std::optional<QString>(store + QStringLiteral("/wt/config")));
    }

    void unreadableRepositories_data()
    {
        QTest::addColumn<QByteArray>("dotGitFile");
        QTest::newRow("no gitdir line") << QByteArray("this is not a link\n");
        QTest::newRow("gitdir on the second line") << QByteArray("\ngitdir: ../x\n");
        QTest::newRow("gitdir in capitals") << QByteArray("GITDIR: ../x\n");
        QTest::newRow("gitdir without a path") << QByteArray("gitdir:   \n");
        QTest::newRow("empty file") << QByteArray();
    }
    void unreadableRepositories()
    {
        QFETCH(QByteArray, dotGitFile);
        QTemporaryDir tmp;
        const QString repo = tmp.path() + QStringLiteral("/r");
        writeFile(repo + QStringLiteral("/.git"), dotGitFile);
        const QString real = QFileInfo(repo).canonicalFilePath();
        QCOMPARE(resolveGitDir(real), std::nullopt);
        QCOMPARE(readRemotes(real), std::nullopt);
        // The user is still asked, with the unreadable mark.
        const auto state = needsConfirmation(repo, std::nullopt);
        QVERIFY(state);
        QCOMPARE(state->根, real);
        QCOMPARE(state->送り先, QStringList{"?"});
    }

    void missingOrOddConfigurationIsUnreadable()
    {
        QTemporaryDir tmp;
        const QString noConfig = makeRepository(tmp.path(), QStringLiteral("a"), QByteArray());
        QCOMPARE(readRemotes(noConfig), std::nullopt);
        const QString folderConfig = makeRepository(tmp.path(), QStringLiteral("b"), QByteArray());
        QDir().mkpath(folderConfig + QStringLiteral("/.git/config"));
        QCOMPARE(readRemotes(folderConfig), std::nullopt);
        // A pipe in place of a file is not read (opening it would wait for a writer).
        const QString piped = makeRepository(tmp.path(), QStringLiteral("p"), QByteArray());
        QCOMPARE(::mkfifo(QFile::encodeName(piped + QStringLiteral("/.git/config")).constData(), 0600), 0);
        QCOMPARE(readRemotes(piped), std::nullopt);
        const QString pipedLink = tmp.path() + QStringLiteral("/pl");
        QDir().mkpath(pipedLink);
        QCOMPARE(::mkfifo(QFile::encodeName(pipedLink + QStringLiteral("/.git")).constData(), 0600), 0);
        QCOMPARE(resolveGitDir(pipedLink), std::nullopt);
        // Bytes that are not UTF-8 are replaced and reading goes on.
        const QString latin = makeRepository(tmp.path(), QStringLiteral("c"),
                                             "[remote \"\xe9t\xe9\"]\n# caf\xe9\nurl = https://h.example/\xff/r\n");
        QCOMPARE(readRemotes(latin), std::optional<QStringList>(QStringList{QStringLiteral("h.example/\uFFFD/r")}));
    }

    // ---- the four steps -----------------------------------------------------------

    void vaultCheckAsksOnlyWhenNeeded()
    {
        QTemporaryDir tmp;
        const QString plain = tmp.path() + QStringLiteral("/plain");
        QDir().mkpath(plain);
        QCOMPARE(needsConfirmation(plain, std::nullopt), std::nullopt); // not Git-managed

        const QString local = makeRepository(tmp.path(), QStringLiteral("local"), "[core]\n\tbare = false\n");
        QDir().mkpath(local + QStringLiteral("/vault"));
        QCOMPARE(needsConfirmation(local + QStringLiteral("/vault"), std::nullopt), std::nullopt); // pushes nowhere

        const QString pushed = makeRepository(tmp.path(), QStringLiteral("pushed"), originConfig);
        QDir().mkpath(pushed + QStringLiteral("/vault"));
        const auto state = needsConfirmation(pushed + QStringLiteral("/vault"), std::nullopt);
        QVERIFY(state);
        QCOMPARE(state->根, QFileInfo(pushed).canonicalFilePath());
        QCOMPARE(state->送り先, QStringList{"github.com/Owner/Notes"});
    }

    // ---- the confirmation --------------------------------------------------------

    void acknowledged_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QString>("root");
        QTest::addColumn<QStringList>("destinations");
        QTest::addColumn<bool>("acknowledged");
        const QByteArray stored = R"({"git_ok": {"root": "/home/u/Notes", "remotes": ["h/a", "h/b"]}})";
        QTest::newRow("empty list needs nothing") << QByteArray() << "/x" << QStringList{} << true;
        QTest::newRow("no settings") << QByteArray() << "/x" << QStringList{"h/a"} << false;
        QTest::newRow("no record") << QByteArray(R"({"vault": "/x"})") << "/x" << QStringList{"h/a"} << false;
        QTest::newRow("same") << stored << "/home/u/Notes" << QStringList{"h/a", "h/b"} << true;
        QTest::newRow("subset") << stored << "/home/u/Notes" << QStringList{"h/b"} << true;
        QTest::newRow("a new destination") << stored << "/home/u/Notes" << QStringList{"h/a", "h/c"} << false;
        QTest::newRow("root differs in case") << stored << "/HOME/u/notes" << QStringList{"h/a"} << true;
        QTest::newRow("destination differs in case") << stored << "/home/u/Notes" << QStringList{"H/a"} << false;
        QTest::newRow("another root") << stored << "/home/u/Other" << QStringList{"h/a"} << false;
        QTest::newRow("root differs in composition")
            << QByteArray(R"({"git_ok": {"root": "/home/u/\u30ce\u30fc\u30c8", "remotes": ["h/a"]}})")
            << QStringLiteral("/home/u/\u30ce\u30fc\u30c8").normalized(QString::NormalizationForm_D)
            << QStringList{"h/a"} << true;
        QTest::newRow("empty stored list")
            << QByteArray(R"({"git_ok": {"root": "/r", "remotes": []}})") << "/r" << QStringList{"h/a"} << false;
        QTest::newRow("non-string elements ignored")
            << QByteArray(R"({"git_ok": {"root": "/r", "remotes": [1, null, "h/a"]}})") << "/r"
            << QStringList{"h/a"} << true;
        QTest::newRow("remotes not an array")
            << QByteArray(R"({"git_ok": {"root": "/r", "remotes": "h/a"}})") << "/r" << QStringList{"h/a"} << false;
        QTest::newRow("root not a string")
            << QByteArray(R"({"git_ok": {"root": 5, "remotes": ["h/a"]}})") << "/r" << QStringList{"h/a"} << false;
        QTest::newRow("record not an object") << QByteArray(R"({"git_ok": true})") << "/r" << QStringList{"h/a"}
                                              << false;
        QTest::newRow("unreadable mark confirmed")
            << QByteArray(R"({"git_ok": {"root": "/r", "remotes": ["?"]}})") << "/r" << QStringList{"?"} << true;
    }
    void acknowledged()
    {
        QFETCH(QByteArray, settings);
        QFETCH(QString, root);
        QFETCH(QStringList, destinations);
        QFETCH(bool, acknowledged);
        const std::optional<QJsonObject> dict =
            settings.isNull() ? std::nullopt : std::optional<QJsonObject>(parseObject(settings));
        QCOMPARE(isAcknowledged(root, destinations, dict), acknowledged);
    }

    void savedConfirmationHoldsUntilANewDestination()
    {
        QTemporaryDir tmp;
        const QString repo = makeRepository(tmp.path(), QStringLiteral("repo"), originConfig);
        const QString vault = repo + QStringLiteral("/vault");
        QDir().mkpath(vault);
        writeJsonAtomically(ObsidianSettings::filePath(), parseObject(R"({"vault": "/v", "宛名": ["山田太郎"]})"));

        const auto state = needsConfirmation(vault);
        QVERIFY(state);
        saveAcknowledgement(state->根, state->送り先);

        const auto saved = loadSettingsFile();
        QVERIFY(saved);
        QCOMPARE(saved->value("vault").toString(), QStringLiteral("/v"));
        QCOMPARE(saved->value("宛名").toArray().size(), 1);
        const QJsonObject record = saved->value("git_ok").toObject();
        QCOMPARE(record.value("root").toString(), state->根);
        QCOMPARE(record.value("remotes").toArray(), QJsonArray{"github.com/Owner/Notes"});
        QCOMPARE(needsConfirmation(vault), std::nullopt);
        // Another vault folder in the same repository needs nothing new.
        QDir().mkpath(repo + QStringLiteral("/other"));
        QCOMPARE(needsConfirmation(repo + QStringLiteral("/other")), std::nullopt);

        // A remote that was not confirmed asks again, with every destination.
        writeFile(repo + QStringLiteral("/.git/config"),
                  originConfig + "[remote \"mirror\"]\n\turl = https://gitlab.example/o/n.git\n");
        const auto again = needsConfirmation(vault);
        QVERIFY(again);
        QCOMPARE(again->送り先, (QStringList{"github.com/Owner/Notes", "gitlab.example/o/n"}));
        // A destination that disappears asks nothing.
        writeFile(repo + QStringLiteral("/.git/config"), "[core]\n");
        QCOMPARE(needsConfirmation(vault), std::nullopt);
    }

    void withdrawingRemovesOnlyTheRecord()
    {
        writeJsonAtomically(ObsidianSettings::filePath(),
                            parseObject(R"({"vault": "/v", "git_ok": {"root": "/r", "remotes": ["h/a"]}})"));
        saveAcknowledgement(std::nullopt, {QStringLiteral("h/a")});
        QCOMPARE(*loadSettingsFile(), parseObject(R"({"vault": "/v"})"));

        saveAcknowledgement(QStringLiteral("/r"), {QStringLiteral("h/a")});
        saveAcknowledgement(QStringLiteral("/r"), {});
        QCOMPARE(*loadSettingsFile(), parseObject(R"({"vault": "/v"})"));

        // Confirming a second repository replaces the first.
        saveAcknowledgement(QStringLiteral("/r1"), {QStringLiteral("h/a")});
        saveAcknowledgement(QStringLiteral("/r2"), {QStringLiteral("h/b"), QStringLiteral("h/a")});
        QCOMPARE(loadSettingsFile()->value("git_ok").toObject(),
                 parseObject(R"({"root": "/r2", "remotes": ["h/b", "h/a"]})"));
    }

    void savingOverAnUnreadableFileRaisesAndKeepsIt()
    {
        QDir().mkpath(QFileInfo(ObsidianSettings::filePath()).absolutePath());
        writeFile(ObsidianSettings::filePath(), "{ not json");
        QVERIFY_THROWS_EXCEPTION(std::exception,
                                 saveAcknowledgement(QStringLiteral("/r"), {QStringLiteral("h/a")}));
        QFile f(ObsidianSettings::filePath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("{ not json"));
    }

    // ---- GitHub and the request -----------------------------------------------------

    void onGitHub_data()
    {
        QTest::addColumn<QStringList>("destinations");
        QTest::addColumn<bool>("onGitHub");
        QTest::newRow("empty") << QStringList{} << false;
        QTest::newRow("unreadable") << QStringList{"?"} << false;
        QTest::newRow("unreadable among others") << QStringList{"github.com/o/r", "?"} << false;
        QTest::newRow("two on GitHub") << QStringList{"github.com/o/r", "GitHub.com/p/q"} << true;
        QTest::newRow("one elsewhere") << QStringList{"github.com/o/r", "gitlab.com/o/r"} << false;
        QTest::newRow("look-alike host") << QStringList{"github.com.evil.example/o/r"} << false;
        QTest::newRow("host only") << QStringList{"github.com"} << false;
        QTest::newRow("group path") << QStringList{"github.com/o/g/r"} << true;
    }
    void onGitHub()
    {
        QFETCH(QStringList, destinations);
        QFETCH(bool, onGitHub);
        QCOMPARE(allRemotesOnGitHub(destinations), onGitHub);
    }

    void gitHubPages_data()
    {
        QTest::addColumn<QString>("destination");
        QTest::addColumn<QString>("page"); // empty: none
        QTest::newRow("owner and repository") << "github.com/Owner/Repo.x" << "https://github.com/Owner/Repo.x";
        QTest::newRow("host in capitals") << "GitHub.COM/o/r" << "https://github.com/o/r";
        QTest::newRow("a group path") << "github.com/o/g/r" << "";
        QTest::newRow("another host") << "gitlab.com/o/r" << "";
        QTest::newRow("a blank in the owner") << "github.com/o o/r" << "";
        QTest::newRow("a non-ASCII repository") << "github.com/o/ノート" << "";
        QTest::newRow("dot-dot") << "github.com/../r" << "";
        QTest::newRow("empty repository") << "github.com/o/" << "";
    }
    void gitHubPages()
    {
        QFETCH(QString, destination);
        QFETCH(QString, page);
        const std::optional<QUrl> url = gitHubPageURL(destination);
        QCOMPARE(url ? url->toString() : QString(), page);
    }

    void stateAndRequestIdentity()
    {
        const 様子 a{QStringLiteral("/r"), {QStringLiteral("h/a"), QStringLiteral("h/b")}};
        QCOMPARE(a.id(), QStringLiteral("/r\nh/a\nh/b"));
        QCOMPARE((様子{QStringLiteral("/r"), {}}).id(), QStringLiteral("/r\n"));
        QVERIFY(a != (様子{QStringLiteral("/r"), {QStringLiteral("h/b"), QStringLiteral("h/a")}}));

        const Git確かめの依頼 request{a, Git確かめの依頼::保管庫にする{QUrl::fromLocalFile("/v"), true}};
        QCOMPARE(request.id(), a.id());
        using 続き = Git確かめの続き;
        QVERIFY(request.続き == 続き(Git確かめの依頼::保管庫にする{QUrl::fromLocalFile("/v"), true}));
        QVERIFY(request.続き != 続き(Git確かめの依頼::保管庫にする{QUrl::fromLocalFile("/v"), false}));
        QVERIFY(request.続き != 続き(Git確かめの依頼::保管庫にする{QUrl::fromLocalFile("/w"), true}));
        QVERIFY(続き(Git確かめの依頼::控えるだけ{}) != 続き(Git確かめの依頼::入れ始める{}));
        QVERIFY(続き(Git確かめの依頼::入れ始める{}) == 続き(Git確かめの依頼::入れ始める{}));
    }
};

ORISCA_TEST_MAIN(GitVaultTest)
#include "tst_git_vault.moc"
