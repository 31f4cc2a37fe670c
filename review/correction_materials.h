#pragma once
// The correction materials of a finished output, and the dictionary copy a
// conversion hands to the engine.
//
// A correction never edits the finished PDF: the engine writes it again from
// the PDF as the conversion first made it, that conversion's OCR record, the
// dictionary it used and the fix table. Right after a conversion has placed
// an output with a kept copy, those are copied into the folder "直しの材料"
// beside the kept copy, inside its "orisca-控え-…" folder in the work place.
// The folder lives and dies with the kept copy.

#include "engine_bridge/conversion_extras.h"
#include "engine_bridge/dictionary_copy.h"

#include <QString>

#include <optional>

// Names inside a materials folder and of the dictionary copy.
namespace 材料の名前 {
inline const QString 材料のフォルダ = QStringLiteral("直しの材料");
inline const QString 読み取りの記録 = QStringLiteral("読み取りの記録");
inline const QString 最初の出来上がり = QStringLiteral("最初の出来上がり.pdf");
inline const QString 変換したときの辞書 = EngineRunner::dictionaryCopyName;
inline const QString 書き出したテキスト = QStringLiteral("書き出したテキスト.txt");
inline const QString 直しの表 = QStringLiteral("直し.json");
} // namespace 材料の名前

// The materials folder of one finished output. A value exists only for a
// folder that passed 探す; holders never create the folder themselves.
struct 直しの材料 {
    QString 置き場;

    bool operator==(const 直しの材料&) const = default;

    // The materials beside a kept copy: its folder's "直しの材料" when that
    // holds the folder "読み取りの記録" and the file "最初の出来上がり.pdf";
    // none otherwise (also for no kept copy). Never raises.
    static std::optional<直しの材料> 探す(const std::optional<QString>& 控え);

    // <置き場>/"変換したときの辞書.json" when that file exists.
    std::optional<QString> 変換したときの辞書() const;

    // A member path: <置き場>/name.
    QString 中の(const QString& name) const { return 置き場 + u'/' + name; }
};

namespace EngineRunner {

// Keeps the correction materials of a placed output: only when `出来上がり`
// (the kept copy of the placed PDF) lies in an "orisca-控え-…" folder directly
// in the keeper's work place. Makes "直しの材料" there and copies into it the
// OCR record folder `記録` as "読み取りの記録", the kept copy as
// "最初の出来上がり.pdf", then, when given, the dictionary copy and the placed
// text file. On any failure the whole "直しの材料" folder is removed and a
// diagnostic written; the conversion itself is not affected. Never raises.
// Disk work: call it from the thread pool.
void 直しの材料を控える(const 作業場所の係& 係, const QString& 記録, const QString& 出来上がり,
                         const std::optional<QString>& 辞書, const std::optional<QString>& テキスト);

// What a conversion needs so that its outputs can be corrected later: the
// active dictionary (DictionaryStore::activeFile), and after each placed
// document the correction materials kept with 直しの材料を控える when the
// document has a kept copy and its OCR record was read.
ConversionExtras correctionReadyExtras();

} // namespace EngineRunner
