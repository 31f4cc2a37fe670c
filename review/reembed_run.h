#pragma once
// Putting the user's line corrections into a finished PDF.
//
// 入れ直す runs the engine's re-embedding mode once more on the correction
// materials (the first output, its OCR record, its dictionary) and a fix
// table, in a work folder "orisca-直し-<UUID>"; the engine writes
// "出来上がり.pdf" (and "出来上がり.txt") there and reports its counts.
// 出来上がりを差し替える then puts the new files in place of the placed
// output and its text, refreshes the kept copies, and refuses when the output
// was changed by another application after the conversion.

#include "engine_bridge/line_accumulator.h"
#include "engine_bridge/work_place.h"
#include "foundation/cancellation.h"
#include "review/correction_materials.h"
#include "review/corrections_table.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace ReembedTexts {
inline const QString oldEngine = QStringLiteral(
    "このバージョンのオリスカでは、まだPDFに直しを入れられません。出来上がったPDFは前のままです。");
inline const QString failed = QStringLiteral("直しをPDFに入れられませんでした。出来上がったPDFは前のままです。");
inline const QString outputMissing = QStringLiteral("出来上がったPDFが見つかりません。そのため、直しは入れていません。");
inline const QString changedElsewhere = QStringLiteral(
    "出来上がったPDFが、変換したあとにほかのアプリで書き換えられています。"
    "上書きするとその変更が消えるので、直しは入れていません。");
} // namespace ReembedTexts

namespace EngineRunner {

// What a successful re-embedding leaves in its work folder.
struct 入れ直した結果 {
    QString pdf;                 // <work folder>/"出来上がり.pdf"
    std::optional<QString> txt;  // <work folder>/"出来上がり.txt" when a text was wanted
    QString 作業場所;            // the run's work folder; the caller removes it
    int 当てた = 0;              // fixes applied
    int 当てなかった = 0;        // fixes left out: the record no longer matched them
};

// The payload of the last "@@REEMBED@@ " line, shared by the run and its
// line handler.
class 入れ直しの知らせの箱 {
public:
    void 置く(const QString& payload);
    // (fixed, stale) of the payload; (0, 0) without one or when it is not a
    // JSON object with integers "fixed" and "stale".
    std::pair<int, int> 数() const;

private:
    mutable std::mutex 錠;
    std::optional<QString> json;
};

// A fraction from 0 to 1 (done / total as the engine reports it).
using ReembedProgress = std::function<void(double)>;

// One output line of a re-embedding run: "@@PROGRESS@@ embed <done> <total>"
// reports done / total (total above 0); "@@REEMBED@@ " stores its payload;
// other marker lines are dropped; everything else goes to the log.
void handleReembedLine(const QString& line, const ReembedProgress& progress, 入れ直しの知らせの箱& box,
                       LineAccumulator& accumulator);

// The command line: "--reembed" first output, "--ocr-dir" record,
// "--fixes" table, "--out" new PDF, then "--txt-out" when a text is wanted
// and "--dict" when the materials hold the conversion's dictionary.
QStringList reembedCommand(const 直しの材料& 材料, const QString& workFolder, bool テキストも);

// Runs the re-embedding. Raises EngineError with the user's text (engine
// missing, an engine that predates this mode, any other failure or a missing
// output), the FileSystemError of making the work folder or writing the
// table, or the runner's error (launch failure, CancellationError before the
// start). Every failure removes the work folder; on success it belongs to
// the caller. Progress is reported on the GUI thread.
QCoro::Task<入れ直した結果> 入れ直す(直しの材料 材料, 直しの表 表, bool テキストも, ReembedProgress progress = {},
                                     Cancellation cancellation = Cancellation::none(),
                                     作業場所の係* keeper = nullptr);

// What the replacement did.
struct 差し替えた結果 {
    // 0: no text handled (no new text, no placed text, or it is gone);
    // 1: replaced; 2: replacing it failed; 3: it was changed after the
    // conversion (differs from its kept copy) and was left alone.
    int テキスト = 0;
    // The kept copy of the PDF could not be brought up to date; it was
    // removed so that it never stands for a PDF that is no longer there.
    bool 控えを新しくできなかった = false;
};

// Replaces the placed PDF (and text) by the new files. Refuses with
// EngineError when the placed PDF is missing or differs from an existing
// kept copy. With a kept copy, the new PDF is first staged beside it; when
// that cannot be made, nothing is replaced and the error is raised. The
// placed PDF is replaced in one rename (across disks: copied into its folder,
// synced, renamed), so it is always either the old or the new file. Blocking
// disk work: run it on the file work pool.
差し替えた結果 出来上がりを差し替える(const QString& 新しいPDF, const std::optional<QString>& 新しいテキスト,
                                     const QString& PDF, const std::optional<QString>& テキスト,
                                     const std::optional<QString>& PDFの控え,
                                     const std::optional<QString>& テキストの控え);

// Whether two regular files hold the same bytes (false when either is not a
// readable regular file). Blocking: run it on the file work pool.
bool 同じ中身か(const QString& a, const QString& b);

} // namespace EngineRunner

namespace ReplaceTesting {

// The steps of a replacement, in the order they may happen.
enum class Step {
    stagePDF,          // new PDF -> staging name beside the kept copy
    replacePDF,        // new PDF -> the placed PDF
    refreshKeptPDF,    // staging file -> the kept copy
    copyOntoKeptPDF,   // the placed PDF copied onto the kept copy
    replaceText,       // new text -> the placed text
    stageText,         // placed text -> staging name beside its kept copy
    refreshKeptText,   // staging file -> the kept copy of the text
};

// Called before each step; a hook that raises makes that step fail with its
// error. An empty function removes it.
void setStepHook(std::function<void(Step)> hook);

} // namespace ReplaceTesting
