#pragma once
// Placing the engine's outputs where the user wants them, and renaming a
// finished output later.
//
// newFile: "<stem>_orisca.pdf" (and "<stem>_orisca.txt") beside the original.
// replace: the original moves into the originals folder, the searchable PDF
// takes its path, the text is "<stem>.txt" beside it.
// Colliding names get a blank and the first free number from 2. Every move
// is a no-replace move; a name taken in the meantime is chosen again.
//
// Blocking file-system work; call from the thread pool or a background task.

#include "engine_bridge/file_identity.h"
#include "engine_bridge/save_options.h"
#include "engine_bridge/work_place.h"

#include <QString>

#include <functional>
#include <optional>

namespace EngineRunner {

struct PlacedOutputs {
    QString pdf;
    std::optional<QString> txt;
    置いた記録 記録; // kept copy and identity of the placed PDF

    bool operator==(const PlacedOutputs&) const = default;
};

struct RenamedOutputs {
    QString pdf;
    std::optional<QString> txt;

    bool operator==(const RenamedOutputs&) const = default;
};

// `wanted` when nothing is there (not even a dangling link); otherwise
// folder + base + " " + N + "." + extension for the first free N from 2.
QString uniqueFileURL(const QString& wanted);

// Moves the engine's PDF (and text) into place by `options`, keeping a copy
// of the PDF with `keeper`. Each output is opened once without following a
// link, must be a regular file, and is what gets moved; the PDF must open and
// have the original's page count; the outputs take the original's permission
// bits; names too long for the folder are cut between characters before
// their suffix. Raises EngineError (no originals folder, an output that is
// no regular file or a broken PDF, an original that could not be put back
// after a failure, or a text file that could not be placed in replace mode:
// the text says where the original is) or FileSystemError. On failure the
// kept copy is dropped; in replace mode the original is back at its place,
// except when only the text failed: the PDF then stays in the original's
// place and the original in the originals folder.
PlacedOutputs placeOutputs(const QString& enginePDF, const std::optional<QString>& engineTXT,
                           const QString& original, const SaveOptions& options, 作業場所の係& keeper);

// Places one finished `output` (a blacked-out copy) beside `original` under
// the free name of "<stem><suffix>", fitted to the folder like the engine's
// outputs, checked like them (no link, a regular file) and with the
// original's permission bits, keeping a copy with `keeper`. Raises
// EngineError or FileSystemError; the kept copy is then dropped.
PlacedOutputs placeBeside(const QString& output, const QString& original, const QString& suffix,
                          作業場所の係& keeper);

// Where placeBeside() would put "<stem><suffix>" now, or FileSystemError when
// the original's folder cannot take it (not writable, name too long).
QString nameBeside(const QString& original, const QString& suffix);

// Renames the PDF to `newName` + ".pdf" in its folder (the text file follows
// with the PDF's new base name). Raises FileSystemError when the PDF cannot be
// moved; a text file that cannot be moved keeps its old name.
RenamedOutputs renameOutputs(const QString& pdf, const std::optional<QString>& txt, const QString& newName);

// The engine's output was a link, a FIFO or otherwise no regular file.
inline const QString outputNotPlainMessage = QStringLiteral(
    "変換結果のファイルがふつうのファイルではなかった（リンクなど）ため、置きませんでした。元のPDFはそのまま残っています。");
// The engine's PDF does not open, or has another page count than the original.
inline const QString outputBrokenMessage =
    QStringLiteral("変換したPDFが壊れているようなので、置きませんでした。元のPDFはそのまま残っています。");

inline const QString noBackupFolderMessage =
    QStringLiteral("原本の退避フォルダが設定されていません。設定（Ctrl+,）で選んでください。");

// A name "<base><tail>" for `folder` that its name limit takes: the whole
// name when it fits and is free, or fits with room for a number (" 9999")
// that a free name may need; otherwise `base` is cut between two characters
// so that the number fits too. `tail` is kept whole.
QString fittingName(const QString& folder, const QString& base, const QString& tail);

// Replace mode: the PDF took the original's place, the original is in the
// originals folder, and the text could not be placed.
QString textNotPlacedMessage(const QString& reason, const QString& whereTheOriginalIs);

// The failure text when the original could not be put back at its place.
QString originalNotRestoredMessage(const QString& whereTheOriginalIs);

} // namespace EngineRunner

namespace PlacementTesting {

// The steps of a placement and a rename, in the order they may happen.
enum class Step {
    makeBackupFolder, // replace: create the originals folder
    moveOriginal,     // replace: original -> originals folder
    movePDF,          // engine PDF -> its place
    moveText,         // engine text -> its place
    moveOriginalBack, // rollback: original -> its former path
    renamePDF,
    renameText,
};

// Called before each step with its source and destination; a hook that
// raises makes that step fail with its error. An empty function removes it.
void setStepHook(std::function<void(Step, const QString& from, const QString& to)> hook);

} // namespace PlacementTesting
