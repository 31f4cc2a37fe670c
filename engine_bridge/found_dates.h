#pragma once
// Dates read off a paper.
//
// Three sources give dates: the engine's "@@FIELDS@@ " line (parseFieldsLine),
// the archive script's result line and the calendar inbox files (both through
// 見つけた予定を読む). Engine entries are checked and normalised here and get a
// subject built from the paper's title or issuer; entries of the other two
// sources are taken as they come.
//
// Every function here is pure: no errors, no logging, no state. They may be
// called from any thread (the engine's line reader calls parseFieldsLine).

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

// One date entry as read.
struct 見つけた予定 {
    QString 種類;                  // kind of date; for engine entries one of the six kinds below
    QString 件名;                  // subject (may be empty for archive and inbox entries)
    QString 開始;                  // yyyy-MM-dd, or yyyy-MM-dd'T'HH:mm
    std::optional<QString> 終了;   // end, absent when not given
    std::optional<QString> 場所;   // place, absent when not given

    bool operator==(const 見つけた予定&) const = default;
};

// What one conversion read off a paper.
struct 変換で読んだ予定 {
    QList<見つけた予定> 予定;       // the valid entries, in the order of the payload
    std::optional<QString> 題;     // the paper's title, normalised and cut to 90 scalars

    bool operator==(const 変換で読んだ予定&) const = default;
};

namespace 予定の決まり {
// Limits in Unicode scalars.
inline constexpr int 題の上限 = 90;
inline constexpr int 件名の上限 = 90;
inline constexpr int 場所の上限 = 80;
// At most this many dates are taken from one paper (the first ones, in the
// payload's order): enough for a year's schedule, and a confirmation queue
// that a person can still answer.
inline constexpr int 一枚の予定の上限 = 200;

// The marker that starts a fields line (11 characters, the blank included).
inline const QString fieldsMarker = QStringLiteral("@@FIELDS@@ ");

// The label of a kind in a subject; none for a kind that is not one of the six.
std::optional<QString> 種類の呼び名(const QString& 種類);
// Kinds whose subject names the issuer first and whose issuer stands in for a missing place.
bool 発行元を先にする種類(const QString& 種類);
// Kinds where a name ending in "お知らせ" or "ご案内" gets no label.
bool 知らせの種類(const QString& 種類);
// Placeholder values that only say that a thing is not known.
bool 不明の印(const QString& text);
} // namespace 予定の決まり

// The dates of one engine output line: a value only for a line that starts
// with "@@FIELDS@@ " followed by a JSON object whose "fields" is an object.
std::optional<変換で読んだ予定> parseFieldsLine(const QString& line);

// Entries of an archive result or an inbox file: `value` should be an array
// of entry objects (an undefined or null value counts as none). Bad elements
// are dropped; a value that is not an array gives an empty list.
QList<見つけた予定> 見つけた予定を読む(const QJsonValue& value);

// Every run of white space (line breaks and U+3000 included) becomes one
// blank; blanks at both ends are removed.
QString 空白をまとめる(const QString& text);

// A clean field text: NFC, white space folded; none when the value is not a
// string, is empty after folding or is a placeholder.
std::optional<QString> 欄の文字(const QJsonValue& value);

// Folds white space and cuts to `上限` scalars followed by "…".
QString 字数で切る(const QString& text, int 上限);

// All valid engine entries of a "fields" object, in order.
QList<見つけた予定> 読んだ予定を並べる(const QJsonObject& fields);

// One engine entry, with the raw "タイトル" and "発行元" values of its payload.
std::optional<見つけた予定> 読んだ予定を一つ読む(const QJsonValue& entry, const QJsonValue& 題, const QJsonValue& 発行元);

// The subject of an engine entry of kind `種類`.
QString 件名を作る(const QString& 種類, const QJsonValue& 題, const QJsonValue& 発行元);

// The place of an engine entry of kind `種類`.
std::optional<QString> 場所を決める(const QString& 種類, const QJsonValue& 場所, const QJsonValue& 発行元);
