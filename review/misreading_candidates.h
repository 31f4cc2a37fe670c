#pragma once
// Misreading candidates: a six-character form that occurs exactly once in a
// job's text beside a form, one character different, that occurs at least
// twice (ゆうちよ銀行 once beside ゆうちょ銀行 twice). The line review offers
// them so that the user checks the rare form; nothing changes by itself.
//
// A pure function of the lines' texts: callable from any thread.

#include "review/corrections_table.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

struct 読み違いの候補 {
    QString 少数;        // the rare form (six characters, occurs once)
    QString 多数;        // the common form (occurs at least twice)
    int 少数の回数 = 0;
    int 多数の回数 = 0;
    int 違う位置 = 0;    // 0-based position of the differing character: 2 or 3
    行の鍵 行;           // the line that holds the rare form's differing character

    bool operator==(const 読み違いの候補&) const = default;

    // 少数, U+0000, 多数.
    QString id() const { return 少数 + QChar(0) + 多数; }

    // The candidates in `lines` (each line's key and text, in reading order).
    // Forms run on across line ends; white space is skipped. Most frequent
    // common form first; each character substitution is reported once.
    static QList<読み違いの候補> 数える(const QList<std::pair<行の鍵, QString>>& lines);

    // True when a form holds nothing worth counting: only ASCII letters,
    // decimal digits, white space, punctuation and symbols.
    static bool 英数と記号だけか(const QStringList& form);

    // The character is number-like (digits and the separators of numbers).
    static bool 数字らしい字か(const QString& character);
};
