#pragma once
// Where the engine program is, the stem rule the engine shares with us, and
// the texts every engine run shows.

#include <QString>

#include <optional>

namespace EngineRunner {

// <resources>/engine/orisca-engine when it is an executable regular file;
// none otherwise. Asked again for every run: nothing is cached.
std::optional<QString> engineExecutableURL();

// The input's file name without its last extension ("scan.2024.pdf" gives
// "scan.2024"; a name without a dot, or with only a leading dot, is its own stem).
QString stemOf(const QString& input);

// The key the engine names a document's files with in its run folder
// (`<key>_OCR.pdf`, `<key>.txt`, `_work/<key>/`, `<key>_墨消し.pdf`): the stem
// itself when "<stem>_墨消し.pdf" fits the name limit of `runFolder`'s file
// system; otherwise the stem cut between two characters (never inside one,
// nor between a character and its marks) until it does. The engine uses
// the same rule.
QString engineOutputKey(const QString& stem, const QString& runFolder);

namespace EngineTexts {
inline const QString engineMissing =
    QStringLiteral("同梱エンジンが見つかりません。アプリを入れ直すと直ることがあります。");
inline const QString inputMissingLead = QStringLiteral("入力ファイルが存在しません: ");
inline const QString inputNotRegularLead =
    QStringLiteral("ふつうのファイルではない（パイプや装置などの特殊なファイルに変わった）ため、変換しませんでした: ");
inline const QString conversionFailed =
    QStringLiteral("この紙を変換できませんでした。元のPDFはそのまま残っています。");
inline const QString startFailed = QStringLiteral("変換を始められませんでした。アプリを入れ直すと直ることがあります。");
} // namespace EngineTexts

} // namespace EngineRunner
