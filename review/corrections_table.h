#pragma once
// The fix table "直し.json": the line fixes that the engine writes into a
// finished PDF when it embeds the text again, and the key that names one
// recognised line (its page from 1 and its position in that page's record).
//
// The engine reads the table through "--fixes"; a copy in the correction
// materials records what the finished PDF now carries. Plain values, usable
// from any thread.

#include <QHash>
#include <QList>
#include <QString>

#include <compare>

// One recognised line: the page number from 1 and the index of the line among
// all line objects of that page's record file.
struct 行の鍵 {
    int ページ = 0;
    int 位置 = 0;

    bool operator==(const 行の鍵&) const = default;
    auto operator<=>(const 行の鍵&) const = default; // by page, then position
};

inline size_t qHash(const 行の鍵& key, size_t seed = 0) noexcept
{
    return qHashMulti(seed, key.ページ, key.位置);
}

// One line fix.
struct 行の直し {
    int page = 0;    // the line's page, from 1
    int line = 0;    // the line's record position
    QString before;  // the text the conversion read
    QString after;   // the corrected text (may be empty)

    bool operator==(const 行の直し&) const = default;

    行の鍵 鍵() const { return 行の鍵{page, line}; }
};

struct 直しの表 {
    qint64 version = 1;       // always 1 when written by this application
    QList<行の直し> fixes;     // ascending by (page, line)

    bool operator==(const 直しの表&) const = default;

    // Writes the table as JSON (pretty-printed, keys sorted) through a
    // temporary file that replaces `to` in one step. Raises FileSystemError.
    void 書き出す(const QString& to) const;

    // The table in `from`. The file must decode as a whole: "version" an
    // integer, "fixes" an array whose every element has "page" and "line"
    // (integers) and "before" and "after" (strings); other keys are ignored.
    // A missing or malformed file gives an empty table. The fixes come back
    // sorted by (page, line), keeping the file order among equal keys.
    // Never raises.
    static 直しの表 読む(const QString& from);

    // The fixes by line; when two share a key, the later one wins.
    QHash<行の鍵, 行の直し> 行ごと() const;

    // Sorts ascending by (page, line), keeping the order of equal keys.
    static void 並べる(QList<行の直し>& fixes);
};
