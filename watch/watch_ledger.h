#pragma once
// What a folder watcher knows about its folder: the PDFs that count for
// watching, one file's sighting, and the ledger (見張りの帳面) of every file
// name already dealt with and every content whose outcome was recorded. The
// ledger is one JSON file in the data folder, rewritten whole and atomically
// at every change; a file that cannot be read or decoded counts as none.
//
// Nothing here knows about jobs, runs or windows. Listing and the ledger's
// choice are blocking file work and run on the file pool; the rest is plain
// values.

#include "watch/watch_types.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

struct stat;

// Whether the file behind a stat record is only a placeholder whose content
// lives elsewhere. Linux file systems have no such files, so the standard test
// answers no; tests hand in their own.
using 置き場所の判定 = std::function<bool(const QString& path, const struct stat& record)>;
bool 手元にある(const QString& path, const struct stat& record);

// One file as lstat sees it; none when lstat fails or the entry is not a
// regular file (links, folders and anything else give none).
std::optional<見えたファイル> 見えたファイルを調べる(const QString& path, const 置き場所の判定& placeholder = 手元にある);

// Whether a name counts for watching: ends with ".pdf" in any case, does not
// begin with "." or "~$", is not the application's own output ("_orisca.pdf"
// in any case, "_墨消し.pdf" exactly).
bool 見張るPDFの名前か(const QString& name);

// The PDFs of `folder` that count for watching (regular files only, not
// recursive), sorted by name. Raises FileSystemError when the folder cannot
// be read.
QList<見えたファイル> PDFの一覧(const QString& folder, const 置き場所の判定& placeholder = 手元にある);

// The path of a folder made standard (absolute, "." and ".." removed, no
// trailing slash); links are not resolved.
QString 標準のパス(const QString& folder);

// The version of a ledger file as a writer last saw it: every atomic write
// makes a new file, so a change of inode, size or modification time means
// that someone else replaced it.
struct 帳面の版 {
    std::uint64_t 番号 = 0;
    std::int64_t 大きさ = 0;
    std::int64_t 更新ns = 0;
    bool operator==(const 帳面の版&) const = default;
};
// The version of the file at `path` now; none when there is no regular file.
std::optional<帳面の版> 帳面の版を調べる(const QString& path);

// How a file name of the ledger was dealt with.
enum class 帳面の状態 {
    前から,       // in the folder when the ledger was made; never handed over
    入れた,       // handed over and done, or placed there by this application
    入らなかった, // handed over and failed
    同じ中身,     // complete, but its content's outcome was already recorded
};
QString rawValue(帳面の状態 state);
std::optional<帳面の状態> 帳面の状態FromRaw(const QString& raw);

// How a listed file relates to the ledger.
enum class 見分けの種類 {
    同じ,           // recorded under its name with the same inode
    差し替わった,   // recorded under its name, a new inode, and the previous scan saw the recorded one
    名前が変わった, // recorded with the same inode under a name no longer in the folder
    新しい,         // anything else
};
struct 見分け {
    見分けの種類 種類 = 見分けの種類::新しい;
    QString 前の名前; // only for 名前が変わった
    bool operator==(const 見分け&) const = default;
};

struct 見張りの帳面 {
    using 状態 = 帳面の状態;

    struct 札 {
        std::uint64_t 番号 = 0;
        std::int64_t 大きさ = 0;
        double 更新 = 0;
        帳面の状態 状態 = 帳面の状態::前から;
        bool operator==(const 札&) const = default;
    };

    QString フォルダ;           // the standard path of the watched folder
    QDateTime 始めた;           // when the ledger was made
    QMap<QString, 札> 紙;       // file name → what is known of it
    QSet<QString> 指紋;         // SHA-256 (64 lower-case hex digits) of contents with a recorded outcome

    bool operator==(const 見張りの帳面&) const = default;

    // How `file` relates to the ledger: `今の名前` are the names of the current listing, `前の番号` the inode the
    // previous scan saw under the sighting's name.
    見分け 見分ける(const 見えたファイル& file, const QSet<QString>& 今の名前,
                    std::optional<std::uint64_t> 前の番号) const;

    // Records `file` under its name with `state`.
    void 記す(const 見えたファイル& file, 帳面の状態 state);

    // A fresh ledger of `folder`: every listed PDF recorded 前から, no
    // fingerprints. Raises the listing's error.
    static 見張りの帳面 作る(const QString& folder, const QDateTime& 始めた,
                             const 置き場所の判定& placeholder = 手元にある);
    static 見張りの帳面 作る(const QString& folder, const QDateTime& 始めた, const QList<見えたファイル>& listing);

    // The JSON form: "フォルダ", "始めた" (seconds since 2001-01-01 UTC),
    // "紙" (name → "番号", "大きさ", "更新", "状態"), "指紋" (sorted).
    QJsonObject toJson() const;
    // None unless all four keys are there with the right types and every
    // state is one of the four raw values.
    static std::optional<見張りの帳面> fromJson(const QJsonObject& object);

    // Writes the ledger to `path` (folders made as needed) through the
    // checked atomic writer, pretty-printed with sorted keys. Raises
    // FileSystemError; the old file then stays. Returns the new file's version.
    帳面の版 書く(const QString& path) const;
    // The ledger in `path`; none when the file is missing, not a regular
    // file, unreadable or undecodable. `version` receives the version read.
    static std::optional<見張りの帳面> 読む(const QString& path, 帳面の版* version = nullptr);

    // The ledger a scan of `folder` uses: `手元の帳面` when it belongs to the
    // folder; else the ledger file when it does; else a fresh ledger of
    // `一覧` started `now`, written to `帳面の場所` at once (its write error
    // is raised). `version` receives the version of the file read or
    // written (left alone when `手元の帳面` was taken).
    static 見張りの帳面 選ぶ(const QString& folder, const std::optional<見張りの帳面>& 手元の帳面,
                             const QString& 帳面の場所, const QList<見えたファイル>& 一覧, const QDateTime& now,
                             std::optional<帳面の版>* version = nullptr);
};
