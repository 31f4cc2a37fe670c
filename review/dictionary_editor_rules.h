#pragma once
// What the dictionary editor shows besides the entries themselves: its texts,
// when the add row may add, the warnings under the add row and under each
// row, and where the CSV file choosers start.

#include "review/dictionary_store.h"

#include <QSet>
#include <QString>

#include <optional>

namespace DictionaryEditorTexts {
inline const QString title = QStringLiteral("辞書");
inline const QString countSuffix = QStringLiteral(" 語");
inline const QString close = QStringLiteral("閉じる");
inline const QString enabled = QStringLiteral("OCR認識に辞書を使う");
inline const QString importCSV = QStringLiteral("CSV読み込み");
inline const QString exportCSV = QStringLiteral("CSV書き出し");
inline const QString offNote = QStringLiteral("いまはオフです。登録しても次の変換では使われません（語は消えません）。");
inline const QString wrongPlaceholder = QStringLiteral("誤（OCRが出す字・「|」で複数まとめて）");
inline const QString rightPlaceholder = QStringLiteral("正（正しい字）");
inline const QString add = QStringLiteral("追加");
inline const QString addHint = QStringLiteral(
    "「誤」は「|」で区切って複数まとめて書けます（例: 霊雪|雲園 → 霊園）。追加すると1つずつの行に分かれます。");
inline const QString addOneCharacter =
    QStringLiteral("1文字の置換です。本文の他の場所もつられて変わることがあります（登録はできます）。");
inline const QString emptyTitle = QStringLiteral("まだ語がありません");
inline const QString emptyNote =
    QStringLiteral("上の欄に「誤」と「正」を入れて『追加』するか、CSVを読み込んでください。\n例：聖德学園 → 聖徳学園");
inline const QString footerNote = QStringLiteral(
    "変更は自動的に保存され、次の変換から反映されます（変換中のジョブには効きません）。"
    "この辞書はこのパソコンの中だけに保存され、外部には送信されません。");
inline const QString reveal = QStringLiteral("ファイルマネージャで開く");
inline const QString rowWrongPlaceholder = QStringLiteral("誤");
inline const QString rowRightPlaceholder = QStringLiteral("正");
inline const QString deleteTip = QStringLiteral("この語を削除");
inline const QString rowOneCharacter = QStringLiteral("1文字の置換（他の場所もつられて変わることがあります）");
inline const QString rowSame = QStringLiteral("「誤」と「正」が同じです（何も変わりません）");
inline const QString rowDuplicate = QStringLiteral("同じ「誤」が複数あります（長さが同じなら上の行が優先）");

// CSV exchange.
inline const QString exportDefaultName = QStringLiteral("オリスカ辞書.csv");
inline const QString importPanelMessage = QStringLiteral("辞書として読み込む CSV（1列目＝誤・2列目＝正）を選びます。");
inline const QString importPanelButton = QStringLiteral("読み込む");
inline const QString exportPanelMessage =
    QStringLiteral("いまの辞書を CSV（誤,正）で書き出します。Excel や LibreOffice Calc で編集して読み込み直せます。");
inline const QString exportPanelButton = QStringLiteral("書き出す");
inline const QString exported = QStringLiteral("CSVに書き出しました。");
inline const QString nothingToImport = QStringLiteral("CSVから読み込める語がありませんでした。");
inline const QString modeQuestion = QStringLiteral("CSV の取り込み方法");
inline const QString modeMerge = QStringLiteral("追加する");
inline const QString modeReplace = QStringLiteral("置き換える");
inline const QString modeCancel = QStringLiteral("キャンセル");
inline const QString ok = QStringLiteral("OK");
inline const QString importedIntoEmpty = QStringLiteral(" 語を読み込みました。");
inline const QString importedMerged = QStringLiteral(" 語を取り込みました（追加）。");
inline const QString importedReplaced = QStringLiteral(" 語で置き換えました。");

// The informative text of the import question.
QString modeDetail(qsizetype current, qsizetype incoming);
} // namespace DictionaryEditorTexts

// The user default holding the folder of the CSV file last chosen.
inline const QString csvLastDirectoryKey = QStringLiteral("csvLastDirectory");

// The user's answer to the import question.
enum class CSVImportMode { merge, replace, cancel };

namespace DictionaryEditorRules {

// Whether `text` is exactly one user-perceived character.
bool isOneCharacter(const QString& text);

// The add row may add: the trimmed wrong form is not empty and differs from
// the trimmed right form (an empty right form is allowed).
bool canAdd(const QString& newWrong, const QString& newRight);

// The warning under the add row: any of the "|"-separated wrong forms is one
// character long. It never blocks adding.
std::optional<QString> addWarning(const QString& newWrong);

// The non-empty wrong texts, compared as stored, held by two or more entries.
QSet<QString> duplicateWrongs(const QList<DictEntry>& entries);

// The warning under a row, the first that applies: one character, the same
// on both sides, a duplicate.
std::optional<QString> rowWarning(const DictEntry& entry, bool isDuplicate);

} // namespace DictionaryEditorRules

// Where the CSV file choosers start: the folder named by "csvLastDirectory"
// when it still exists, else appDocumentsFolder() (created when missing).
QString csvPanelFolder();
// Remembers the folder of a chosen CSV file in "csvLastDirectory".
void rememberCSVFolder(const QString& chosenFile);
