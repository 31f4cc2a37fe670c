/*
 * Turns a folder of JSON files into calendar requests and removes a file once its request is
 * settled. The folder scan filters and sorts names, then hands each path to the single-file
 * reader, which drops anything it cannot use. Each request carries its path and a stamp of device,
 * inode and modification time; deletion compares that stamp with the file then on disk, so the two
 * must be built the same way.
 */
#include "calendar/calendar_inbox.h"

#include "foundation/paths.h"
#include "foundation/regular_file.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

QString 受け箱のフォルダ()
{
    return Paths::dataFolder() + QStringLiteral("/予定の受け箱");
}

namespace {

// "json" after the last dot; a name's leading dot starts no extension.
bool hasJsonExtension(const QString& name)
{
    // A dot at index 0 or no dot (-1) fails the test, so ".json" is refused while "a.json" passes.
    // The comparison is case-sensitive: "a.JSON" is refused.
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 && QStringView(name).mid(dot + 1) == u"json";
}

受け箱のファイルの印 markOf(const struct stat& st)
{
    // Seconds are scaled to nanoseconds before adding, so 2 s and 5 ns give 2000000005 and two
    // writes within one second can still differ.
    return {quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

} // namespace

bool 受け箱のファイルを消す(const 予定の確認& request)
{
    if (!request.受け箱のファイル || !request.受け箱の印)
        return false;
    const QByteArray path = QFile::encodeName(*request.受け箱のファイル);
    struct stat st {};
    // lstat does not follow links, so a symbolic link now standing at the path fails the
    // regular-file test and stays.
    if (::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode) || !(markOf(st) == *request.受け箱の印))
        return false;
    return ::unlink(path.constData()) == 0;
}

std::optional<予定の確認> 受け箱のファイルを読む(const QString& file, const QTimeZone& 暦)
{
    // Never through a link, never waiting on a FIFO.
    const int fd = openRegularFile(file, false);
    if (fd < 0)
        return std::nullopt;
    QFile f;
    // Once open succeeds, the QFile owns the descriptor and closes it on every later return; when
    // it fails, the descriptor must be closed by hand.
    if (!f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    struct stat st {};
    // The stamp comes from the open descriptor, not the path, so it describes the file whose bytes
    // are read even if the path is replaced meanwhile.
    if (::fstat(f.handle(), &st) != 0)
        return std::nullopt;
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject object = doc.object();
    const QJsonValue name = object.value(QStringLiteral("紙の名前"));
    if (!name.isString())
        return std::nullopt;
    const QJsonValue summaryValue = object.value(QStringLiteral("要約"));
    const std::optional<QString> summary =
        summaryValue.isString() ? std::optional(summaryValue.toString()) : std::nullopt;
    const QString memo = 予定のメモを作る(summary, name.toString());

    QList<予定の下書き> drafts;
    // An entry that gives no draft is skipped alone; the file is refused only when none is left.
    for (const 見つけた予定& entry : 見つけた予定を読む(object.value(QStringLiteral("予定"))))
        if (auto d = 予定の下書きを作る(entry, memo, 暦))
            drafts << *d;
    if (drafts.isEmpty())
        return std::nullopt;

    予定の確認 request;
    request.jobID = std::nullopt;
    request.紙の名前 = name.toString();
    request.下書き = drafts;
    request.受け箱のファイル = file;
    request.受け箱の印 = markOf(st);
    request.要約 = summary;
    request.書庫の紙 = true;
    request.紙の題 = std::nullopt;
    return request;
}

QList<予定の確認> 受け箱を読む(const QString& folder, const QSet<QString>& 積んだ, const QTimeZone& 暦)
{
    const QDir dir(folder);
    if (!dir.exists())
        return {};
    QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    names.erase(std::remove_if(names.begin(), names.end(),
                               [&](const QString& n) { return !hasJsonExtension(n) || 積んだ.contains(n); }),
                names.end());
    // Plain text order, not numeric: "10.json" before "9.json".
    std::sort(names.begin(), names.end());

    QList<予定の確認> requests;
    for (const QString& n : names)
        if (auto request = 受け箱のファイルを読む(dir.filePath(n), 暦))
            requests << *request;
    return requests;
}
