#pragma once
// What became of the dates of a paper: kept per job and shown in its row.

#include <QString>

#include <variant>

namespace カレンダーの様子の場合 {
// A request with this many drafts waits in the queue.
struct 聞く前 {
    int 件数 = 0;
    bool operator==(const 聞く前&) const = default;
};
// Written: events and reminders.
struct 入れた {
    int カレンダー = 0;
    int リマインダー = 0;
    bool operator==(const 入れた&) const = default;
};
// Writing failed; the text is shown as it stands.
struct 入れられなかった {
    QString 文;
    bool operator==(const 入れられなかった&) const = default;
};
// The user chose to enter nothing.
struct 入れなかった {
    bool operator==(const 入れなかった&) const = default;
};
} // namespace カレンダーの様子の場合

using カレンダーの様子 = std::variant<カレンダーの様子の場合::聞く前, カレンダーの様子の場合::入れた,
                                      カレンダーの様子の場合::入れられなかった, カレンダーの様子の場合::入れなかった>;

// "カレンダーに入れました（2件）" and the like; counts below 1 read as none.
QString 入れた数の文(int カレンダー, int リマインダー);

// The row's calendar text of `様子`.
QString カレンダーの様子の文(const カレンダーの様子& 様子);
