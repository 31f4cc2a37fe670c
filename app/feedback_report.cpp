/*
 * Builds the text of a feedback mail from a snapshot of the application and machine, and hands it
 * to the desktop's mail program as a mailto: link. The snapshot is filled first, partly on the
 * file work pool; subject and body are then composed from it alone, so the same snapshot gives the
 * same text on screen, on the clipboard and in the link. Opening the link needs a program that
 * takes such links, so the desktop is asked first: through xdg-mime, or by reading the XDG lists
 * and desktop entries directly. An empty result or no value stands for failure throughout.
 */
#include "app/feedback_report.h"

#include "app/version.h"
#include "conversion/app_settings.h"
#include "engine_bridge/engine_location.h"
#include "engine_bridge/fingerprint.h"
#include "foundation/file_work_pool.h"

#include "build_config.h"

#include <QCoroFuture>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSysInfo>
#include <QtConcurrent>

namespace FeedbackReport {

QString title(Field field)
{
    switch (field) {
    case Field::recipient:
        return QStringLiteral("宛先");
    case Field::subject:
        return QStringLiteral("件名");
    case Field::body:
        return QStringLiteral("本文");
    }
    return {};
}

QString supportAddress() { return QString::fromUtf8(BuildConfig::supportAddress); }

// The settings are read before the pool job starts, and the job works on its own copy of the
// snapshot. The lambda is mutable because it fills in that copy and returns it; the outer `env`
// keeps its empty system fields. The backup folder is reduced to a yes or no here, so its path
// cannot reach the mail text.
QCoro::Task<Environment> environmentLater()
{
    AppSettings& settings = AppSettings::shared();
    Environment env;
    env.appVersion = QString::fromUtf8(BuildConfig::appVersion);
    env.buildDetail = buildStamp();
    env.saveMode = settings.saveMode.get();
    env.hasBackupFolder = settings.backupFolder.get().has_value();
    env.dictionaryEnabled = settings.dictionaryEnabled.get();
    // The system's files, the machine and the engine: off the main thread.
    QFuture<Environment> facts = QtConcurrent::run(fileWorkPool(), [env]() mutable {
        env.osVersion = currentOsVersion();
        env.model = hardwareModel();
        env.engineAvailable = EngineRunner::engineExecutableURL().has_value();
        return env;
    });
    co_return co_await facts;
}

// A patch of 0 is dropped: 6, 1, 0 gives "6.1", while 6, 8, 12 gives "6.8.12".
QString osVersionText(int major, int minor, int patch)
{
    QString text = QString::number(major) + u'.' + QString::number(minor);
    if (patch != 0)
        text += u'.' + QString::number(patch);
    return text;
}

QString currentOsVersion()
{
    QString text = QSysInfo::prettyProductName();
    // "6.1.0-13-amd64": the leading numbers of the kernel release.
    static const QRegularExpression numbers(QStringLiteral("^(\\d+)\\.(\\d+)(?:\\.(\\d+))?"));
    // The third group is optional. When the release has no third number, captured(3) is empty,
    // toInt() makes it 0, and osVersionText leaves it out. "6.1.0-13-amd64" therefore also ends up
    // as "6.1". When the kernel is not Linux or its release does not start with two numbers, the
    // pretty name stands alone.
    const auto m = numbers.match(QSysInfo::kernelVersion());
    if (QSysInfo::kernelType() == u"linux" && m.hasMatch())
        text += QStringLiteral("（Linux ")
            + osVersionText(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()) + u'）';
    return text;
}

QString mailSubject(const Environment& env)
{
    return QStringLiteral("オリスカ ") + env.appVersion + QStringLiteral(" のご意見・不具合");
}

// The questions come first and the environment below a divider that tells the user the rest may be
// deleted. Two lines depend on the snapshot: the build line is left out when there is no stamp,
// and the backup line appears only when originals are replaced. A line added here must keep the
// promise made near the end, that no contents, file names, paths or dictionary words are included.
QStringList mailBodyLines(const Environment& env)
{
    QStringList lines{
        QStringLiteral("（この上に、お困りのことやご要望をお書きください）"),
        QString(),
        QStringLiteral("・どんな操作をしたか:"),
        QStringLiteral("・どうなると思ったか:"),
        QStringLiteral("・実際にどうなったか:"),
        QString(),
        QStringLiteral("――― ここから下は動作環境です（消していただいてかまいません）―――"),
        QStringLiteral("オリスカ: ") + env.appVersion,
    };
    if (!env.buildDetail.isEmpty())
        lines << QStringLiteral("ビルド: ") + env.buildDetail;
    lines << QStringLiteral("OS: ") + env.osVersion;
    lines << QStringLiteral("機種: ") + env.model;
    const bool replace = env.saveMode == SaveMode::replace;
    lines << QStringLiteral("保存のしかた: ")
            + (replace ? QStringLiteral("元のPDFと置き換える") : QStringLiteral("別名で保存する"));
    if (replace)
        lines << QStringLiteral("原本の退避先: ")
                + (env.hasBackupFolder ? QStringLiteral("設定済み") : QStringLiteral("未設定"));
    lines << QStringLiteral("辞書: ") + (env.dictionaryEnabled ? QStringLiteral("オン") : QStringLiteral("オフ"));
    lines << QStringLiteral("変換エンジン: ")
            + (env.engineAvailable ? QStringLiteral("あり") : QStringLiteral("見つからない"));
    lines << QString();
    lines << QStringLiteral("※ 変換した書類の中身・ファイル名・保存先のパス・辞書に登録した言葉は、この本文に含めていません。");
    lines << QStringLiteral("\u3000 紙の写しをお送りいただくときは、お名前や病名などが写っていないことをお確かめのうえ、");
    lines << QStringLiteral("\u3000 このメールに手で添付してください。");
    return lines;
}

QString mailBody(const Environment& env) { return mailBodyLines(env).join(u'\n'); }

QString fieldValue(Field field, const Environment& env)
{
    switch (field) {
    case Field::recipient:
        return supportAddress();
    case Field::subject:
        return mailSubject(env);
    case Field::body:
        return mailBody(env);
    }
    return {};
}

// Works on code points, not UTF-16 units, so a character made of a surrogate pair is judged and
// encoded as one. A space becomes "%20", a line break "%0A", "&" becomes "%26" and "・"
// "%E3%83%BB", while "あ" stays. Keeping letters unencoded makes a Japanese body much shorter than
// nine characters per kana.
std::optional<QString> mailEncoded(const QString& text)
{
    // A lone surrogate has no UTF-8 form, so the text is refused instead of being sent with a
    // replaced character.
    if (!text.isValidUtf16())
        return std::nullopt;
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    out.reserve(text.size() * 3);
    for (const char32_t cp : text.toUcs4()) {
        const QString one = QString::fromUcs4(&cp, 1);
        if (cp == U'-' || cp == U'.' || cp == U'_' || cp == U'~' || QChar::isLetterOrNumber(cp) || QChar::isMark(cp)) {
            out += one;
            continue;
        }
        for (const char byte : one.toUtf8()) {
            // Plain char may be signed. Without the cast a byte such as 0xE3 could be negative and
            // index before the start of `hex`; as unsigned it gives 14 and 3, so "%E3".
            const auto b = static_cast<unsigned char>(byte);
            out += u'%';
            out += QLatin1Char(hex[b >> 4]);
            out += QLatin1Char(hex[b & 0xF]);
        }
    }
    return out;
}

// Subject and body are encoded before they are joined, since a bare "&", "#" or "%" in them would
// be read as part of the link's own syntax. The address goes in as it is, so the build setting
// must already be valid in a URL.
std::optional<QUrl> mailtoURL(const Environment& env)
{
    const auto subject = mailEncoded(mailSubject(env));
    const auto body = mailEncoded(mailBody(env));
    if (!subject || !body)
        return std::nullopt;
    const QString text = QStringLiteral("mailto:") + supportAddress() + QStringLiteral("?subject=") + *subject
        + QStringLiteral("&body=") + *body;
    // Strict mode rejects a malformed link, where the tolerant default would try to repair it and
    // might change the text.
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

// ---- Is there a mail program? ----

namespace {

const QString mailtoType = QStringLiteral("x-scheme-handler/mailto");

// The home folder is the first element in every case, which fromEnvironment relies on. A relative
// path in either variable is ignored: for the home folder the fallback takes its place, in the
// list the item is skipped. With both data variables unset the result is ~/.local/share,
// /usr/local/share, /usr/share.
QStringList xdgDirs(const char* homeVar, const QString& homeFallback, const char* dirsVar, const QString& dirsFallback)
{
    QString home = qEnvironmentVariable(homeVar);
    if (home.isEmpty() || !QDir::isAbsolutePath(home))
        home = QDir::homePath() + homeFallback;
    QStringList dirs{home};
    QString list = qEnvironmentVariable(dirsVar);
    if (list.isEmpty())
        list = dirsFallback;
    for (const QString& d : list.split(u':', Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(d))
            dirs << d;
    return dirs;
}

// key=value pairs of one [group] of a desktop-style file.
QHash<QString, QString> readGroup(const QString& path, const QString& group)
{
    // A file that cannot be opened gives an empty result, the same as a file without the group, so
    // callers need not check that it exists. When a key is repeated, the first value counts.
    QHash<QString, QString> values;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return values;
    bool inGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(u'[')) {
            inGroup = line == u'[' + group + u']';
            continue;
        }
        // The split is at the first "=", so a value may contain more of them. An index of 0 means
        // an empty key and -1 no "=" at all; both lines are skipped.
        const qsizetype eq = line.indexOf(u'=');
        if (!inGroup || line.startsWith(u'#') || eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        if (!values.contains(key))
            values.insert(key, line.mid(eq + 1).trimmed());
    }
    return values;
}

// These lists usually end in a semicolon: "a.desktop;b.desktop;" must give two IDs and no empty
// third.
QStringList listValue(const QString& value) { return value.split(u';', Qt::SkipEmptyParts); }

// A desktop entry that is not hidden (Hidden=true means deleted).
bool usableEntry(const QString& path)
{
    // An unreadable or missing file has no Hidden key and so counts as usable; findEntry checks
    // that the file exists before asking.
    return readGroup(path, QStringLiteral("Desktop Entry")).value(QStringLiteral("Hidden")) != u"true";
}

// The file of a desktop entry ID: the first folder that has it decides, so a
// user's hidden copy shadows the system's entry. Subfolders give IDs with
// dashes ("kde-kmail.desktop" in "kde/kmail.desktop").
QString findEntry(const QStringList& applicationDirs, const QString& id)
{
    // An ID is a bare name. One with a slash would be joined to the folder as a path, so it is
    // treated as not found.
    if (id.contains(u'/') || !id.endsWith(QLatin1String(".desktop")))
        return {};
    for (const QString& dir : applicationDirs) {
        QStringList candidates{dir + u'/' + id};
        // A dash at position 0 is not split, as it would name an empty subfolder. The plain file
        // name is tried before the subfolder form.
        const qsizetype dash = id.indexOf(u'-');
        if (dash > 0)
            candidates << dir + u'/' + id.left(dash) + u'/' + id.mid(dash + 1);
        for (const QString& path : candidates)
            if (QFileInfo(path).isFile())
                return usableEntry(path) ? path : QString();
    }
    return {};
}

} // namespace

// Within a folder the lists of the current desktop come before the general one, and the config
// folders come before the data folders. With XDG_CURRENT_DESKTOP set to "ubuntu:GNOME" the first
// three files are ubuntu-mimeapps.list, gnome-mimeapps.list and mimeapps.list in the user's config
// folder. mailHandlerIn takes the first match, so this order decides the result.
MailHandlerPlaces MailHandlerPlaces::fromEnvironment()
{
    const QStringList config = xdgDirs("XDG_CONFIG_HOME", QStringLiteral("/.config"), "XDG_CONFIG_DIRS",
                                       QStringLiteral("/etc/xdg"));
    const QStringList data = xdgDirs("XDG_DATA_HOME", QStringLiteral("/.local/share"), "XDG_DATA_DIRS",
                                     QStringLiteral("/usr/local/share:/usr/share"));
    QStringList desktops;
    for (const QString& d : qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(u':', Qt::SkipEmptyParts))
        desktops << d.toLower();

    MailHandlerPlaces places;
    auto addLists = [&](const QString& dir) {
        for (const QString& d : std::as_const(desktops))
            places.listFiles << dir + u'/' + d + QStringLiteral("-mimeapps.list");
        places.listFiles << dir + QStringLiteral("/mimeapps.list");
    };
    addLists(config.first());
    for (const QString& d : config.mid(1))
        addLists(d);
    for (const QString& d : data) {
        addLists(d + QStringLiteral("/applications"));
        places.applicationDirs << d + QStringLiteral("/applications");
    }
    return places;
}

// Makes three passes, from the strongest statement to the weakest, and stops at the first entry
// that exists and is not hidden. A listed ID whose program has been uninstalled is passed over and
// the next one is tried.
QString mailHandlerIn(const MailHandlerPlaces& places)
{
    // Removals are gathered from all the lists before any association is looked at, so a removal
    // counts wherever it stands. They bar added associations and the final scan, but not an
    // explicit default.
    QSet<QString> removed;
    for (const QString& list : places.listFiles)
        for (const QString& id : listValue(readGroup(list, QStringLiteral("Removed Associations")).value(mailtoType)))
            removed.insert(id);
    // Default applications, then added associations, in list order.
    for (const QString& group : {QStringLiteral("Default Applications"), QStringLiteral("Added Associations")}) {
        const bool defaults = group == u"Default Applications";
        for (const QString& list : places.listFiles) {
            for (const QString& id : listValue(readGroup(list, group).value(mailtoType))) {
                if (!defaults && removed.contains(id))
                    continue;
                const QString path = findEntry(places.applicationDirs, id);
                if (!path.isEmpty())
                    return QFileInfo(path).fileName();
            }
        }
    }
    // Any installed entry that declares the scheme (the first folder that
    // has an ID decides for it).
    QSet<QString> seen;
    for (const QString& dir : places.applicationDirs) {
        const QDir folder(dir);
        // Sorting by name makes the choice the same from run to run when several programs in a
        // folder declare the scheme. A folder that does not exist gives no names.
        const QStringList names = folder.entryList({QStringLiteral("*.desktop")}, QDir::Files, QDir::Name);
        for (const QString& name : names) {
            if (seen.contains(name))
                continue;
            // Marked before the entry is judged: a hidden or unsuitable copy in an earlier folder
            // must still shadow the one of the same name further down.
            seen.insert(name);
            const auto entry = readGroup(folder.filePath(name), QStringLiteral("Desktop Entry"));
            if (removed.contains(name) || entry.value(QStringLiteral("Hidden")) == u"true")
                continue;
            if (listValue(entry.value(QStringLiteral("MimeType"))).contains(mailtoType))
                return name;
        }
    }
    return {};
}

// Blocks for up to about four seconds, so it belongs on a worker thread. A clean exit of xdg-mime
// is final, even with empty output, which means no handler. When it is missing, fails to start,
// times out or returns an error, the lists are read instead.
bool desktopHasMailHandler()
{
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (!xdgMime.isEmpty()) {
        QProcess query;
        query.setProcessChannelMode(QProcess::SeparateChannels);
        // With the null device as input the child cannot sit waiting for something to be typed.
        query.setStandardInputFile(QProcess::nullDevice());
        query.start(xdgMime, {QStringLiteral("query"), QStringLiteral("default"), mailtoType});
        if (query.waitForFinished(3000) && query.exitStatus() == QProcess::NormalExit && query.exitCode() == 0)
            return !query.readAllStandardOutput().trimmed().isEmpty();
        // Ends a query that ran out of time and gives it a second to go, before `query` is
        // destroyed. After a query that has already ended this does nothing.
        query.kill();
        query.waitForFinished(1000);
    }
    return !mailHandlerIn(MailHandlerPlaces::fromEnvironment()).isEmpty();
}

// The environment is taken by value so that the coroutine owns it and does not depend on the
// caller's object during the wait. The link is built first, since without one there is no point in
// asking the desktop. openUrl comes after the wait, back on the starting thread, because it must
// not run on the pool.
QCoro::Task<bool> openInMailApp(Environment env)
{
    const auto url = mailtoURL(env);
    if (!url)
        co_return false;
    QFuture<bool> asking = QtConcurrent::run(fileWorkPool(), [] { return desktopHasMailHandler(); });
    if (!co_await asking)
        co_return false;
    co_return QDesktopServices::openUrl(*url);
}

} // namespace FeedbackReport
