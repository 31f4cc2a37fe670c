#pragma once
// Whether a PDF that stopped changing has been written completely: it starts
// with "%PDF-" in its first KiB, ends with "%%EOF" in its last 2 KiB and
// opens as a document with pages. Only the head and the tail are read for
// the first two tests and the fingerprint is hashed in chunks, so a huge file
// never has to fit in memory. Blocking file work: run it on the file pool.

#include <QString>

#include <optional>
#include <variant>

namespace 届き具合の場合 {
// Not complete yet, for the short reason given.
struct まだ {
    QString 理由;
    bool operator==(const まだ&) const = default;
};
struct 届いた {
    bool operator==(const 届いた&) const = default;
};
// Not a document with pages.
struct 壊れている {
    bool operator==(const 壊れている&) const = default;
};
} // namespace 届き具合の場合

using 届き具合 = std::variant<届き具合の場合::まだ, 届き具合の場合::届いた, 届き具合の場合::壊れている>;

struct 届き結果 {
    届き具合 具合;
    std::optional<QString> 指紋; // SHA-256 of the whole file (64 lower-case hex digits), only when complete
    bool operator==(const 届き結果&) const = default;
};

namespace 届き具合の理由 {
inline const QString 読めない = QStringLiteral("読めない");
inline const QString 空 = QStringLiteral("中身が空");
inline const QString 頭 = QStringLiteral("頭が %PDF- でない");
inline const QString 尻尾 = QStringLiteral("尻尾の %%EOF が無い");
} // namespace 届き具合の理由

// Examines the regular file at `path` (links, FIFOs and devices are not
// opened: "読めない").
届き結果 届き具合を確かめる(const QString& path);
