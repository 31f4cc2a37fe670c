#pragma once
// One scanned PDF through the engine, in a work folder of its own
// (engine_run.h): the command line, the run, then (in this order) placing the
// outputs, reading the OCR record, the caller's step after placing, taking
// the statistics, the proposed name and the dates.

#include "engine_bridge/conversion_extras.h"
#include "engine_bridge/doc_stats.h"
#include "engine_bridge/engine_protocol.h"
#include "engine_bridge/file_identity.h"
#include "engine_bridge/found_dates.h"
#include "engine_bridge/ocr_result.h"
#include "engine_bridge/output_placement.h"
#include "engine_bridge/paper_mode.h"
#include "engine_bridge/process.h"
#include "engine_bridge/save_options.h"
#include "engine_bridge/work_place.h"
#include "foundation/cancellation.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <exception>
#include <optional>

namespace EngineRunner {

// What a finished single run brings back.
struct SingleResult {
    QString pdf;                          // where the searchable PDF was placed
    std::optional<QString> txt;           // where the text file was placed
    OCRResultRef ocr;                     // the lines read; null when the record was unreadable
    std::optional<DocStats> stats;        // from the last "@@STATS@@ " line
    std::optional<QString> name;          // from the last non-empty "@@NAME@@ " line
    置いた記録 記録;                      // kept copy and identity of the placed PDF
    std::optional<変換で読んだ予定> 予定; // from the last valid "@@FIELDS@@ " line
};

// The engine's command line for one document: input, "--outdir", work,
// "--keep-work", then "--mode" <raw> unless book, "--txt" when wanted and
// "--dict" <copy> when a dictionary copy is given.
QStringList convertCommand(const QString& input, const QString& workFolder, PaperMode paper, bool wantText,
                           const std::optional<QString>& dictionary);

// Converts `input`. Raises EngineError (its text is for the user), the
// CancellationError when cancelled before the engine started, or the
// FileSystemError of making the work folder or of placing the outputs.
// `progress` is called on the GUI thread for each progress line.
QCoro::Task<SingleResult> convertSingle(QString input, bool wantText, SaveOptions options, PaperMode paper,
                                        ProgressFunction progress = {},
                                        Cancellation cancellation = Cancellation::none(),
                                        作業場所の係* keeper = nullptr, ConversionExtras extras = {});

// The disk part after a successful engine run, shared with the batch: places
// the outputs; then, when placing worked, reads the OCR record folder (when
// given) and runs `afterPlacing` (when given) with what the engine made and
// the dictionary copy found in `dictionaryFolder`.
// Blocking: run it on the thread pool. Never raises: a placing failure is
// returned in `error`.
struct PlacedDocument {
    PlacedOutputs placed;
    OCRResultRef ocr;
    std::exception_ptr error;
};
PlacedDocument placeDocument(const QString& enginePDF, const std::optional<QString>& engineTXT,
                             const QString& input, const SaveOptions& options, 作業場所の係& keeper,
                             const std::optional<QString>& ocrFolder, const QString& dictionaryFolder,
                             const AfterPlacingFunction& afterPlacing);

// The same on the thread pool.
QCoro::Task<PlacedDocument> placeDocumentInBackground(QString enginePDF, std::optional<QString> engineTXT,
                                                      QString input, SaveOptions options, 作業場所の係* keeper,
                                                      std::optional<QString> ocrFolder, QString dictionaryFolder,
                                                      AfterPlacingFunction afterPlacing);

// Placements handed to the thread pool and not yet done. Quitting waits
// for them, so that no output is left half-placed.
namespace PlacementsInProgress {
int count();
// Waits up to `ms` for the count to reach 0; true when it did.
bool waitUntilNone(int ms);
} // namespace PlacementsInProgress

} // namespace EngineRunner
