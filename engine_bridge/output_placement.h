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
// no regular file or a broken PDF, or an original that could not be put back
// after a failure: the text says where it is) or FileSystemError. On failure
// the kept copy is dropped and, in replace mode, the original is back at its
// place.
PlacedOutputs placeOutputs(const QString& enginePDF, const std::optional<QString>& engineTXT,
                           const QString& original, const SaveOptions& options, 作業場所の係& keeper);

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
    movePDFBack,      // rollback: placed PDF -> work folder
    moveOriginalBack, // rollback: original -> its former path
    renamePDF,
    renameText,
};

// Called before each step with its source and destination; a hook that
// raises makes that step fail with its error. An empty function removes it.
void setStepHook(std::function<void(Step, const QString& from, const QString& to)> hook);

} // namespace PlacementTesting
