#pragma once
// The job list's plain records: one Job per file the user added or a folder
// watcher delivered, its state, the paper kind and destination that steer a
// run, the photo test and the small predicates several parts share.

#include "calendar/calendar_status.h"
#include "calendar/found_dates.h"
#include "conversion/save_options.h"
#include "engine_bridge/doc_stats.h"
#include "engine_bridge/file_identity.h"
#include "engine_bridge/ocr_result.h"
#include "watch/watch_types.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <array>
#include <memory>
#include <optional>
#include <variant>

// --- What a job carries from the vault archive -----------------------------------
//
// These records belong to the vault archive; they are defined here, complete
// as plain data, until its own header takes them over (the archive outcome
// reader adds the behaviour). The calendar outcome is calendar/calendar_status.h.

namespace ObsidianArchive {

// The size reduction the archive script tried on a PDF.
struct ShrinkOutcome {
    QString verdict;               // "結果"
    std::optional<qint64> before;  // bytes before ("前")
    std::optional<qint64> after;   // bytes after ("後")

    bool operator==(const ShrinkOutcome&) const = default;
};

// The result of filing one paper into the vault.
struct Outcome {
    QString noteName;                  // the note's file name, with its extension
    std::optional<QString> pdfInVault; // the PDF placed in the vault
    QString verdict;                   // "電子", "スキャン", "文字なし", "壊れた文字層", "写真"
    QString why;
    std::optional<ShrinkOutcome> shrink;
    double seconds = 0;
    std::optional<DocStats> stats;
    bool summarized = true;
    std::optional<QString> noSummaryKind;
    QList<見つけた予定> 予定;
    std::optional<QString> 要約文;
    bool 黒塗りして入れた = false;

    bool operator==(const Outcome&) const = default;
};

} // namespace ObsidianArchive

// --- Job state ------------------------------------------------------------------

namespace JobStates {
// Not converted (it already carries a usable text layer); the reason is shown.
struct skipped {
    QString reason;
    bool operator==(const skipped&) const = default;
};
// Finished: the placed files, the OCR record, the statistics and where the PDF
// was placed (kept copy and file identity).
struct done {
    QString pdf;
    std::optional<QString> txt;
    OCRResultRef ocr;              // shared; compared by identity
    std::optional<DocStats> stats;
    置いた記録 記録;
    bool operator==(const done&) const = default;
};
// The run failed; the text is shown.
struct failed {
    QString message;
    bool operator==(const failed&) const = default;
};
struct pending {
    bool operator==(const pending&) const = default;
};
struct running {
    bool operator==(const running&) const = default;
};
// Waiting for the user's redaction review.
struct confirming {
    bool operator==(const confirming&) const = default;
};
} // namespace JobStates

using JobState = std::variant<JobStates::skipped, JobStates::done, JobStates::failed, JobStates::pending,
                              JobStates::running, JobStates::confirming>;

// --- Paper kind and destination -----------------------------------------------------

enum class PaperMode { book, receipt, card, doc };
inline constexpr std::array<PaperMode, 4> allPaperModes{PaperMode::book, PaperMode::receipt, PaperMode::card,
                                                        PaperMode::doc};
QString rawValue(PaperMode mode);   // "book", "receipt", "card", "doc"
QString label(PaperMode mode);      // "本", "レシート", "名刺", "書類"
std::optional<PaperMode> paperModeFromRaw(const QString& raw); // exact, case-sensitive

enum class Destination { save, archive };
inline constexpr std::array<Destination, 2> allDestinations{Destination::save, Destination::archive};
QString rawValue(Destination destination); // "save", "archive"
QString label(Destination destination);    // "このパソコンに保存", "Obsidian書庫に入れる"
std::optional<Destination> destinationFromRaw(const QString& raw);

// --- Job -------------------------------------------------------------------------------

struct Job {
    QUuid id = QUuid::createUuid();
    QString input;                             // the PDF, or the first photo of a photo job
    JobState state = JobStates::pending{};
    std::optional<QString> proposedName;       // name proposed for the finished output
    bool forcedOCR = false;                    // the next conversion reads it with OCR anyway
    std::optional<ObsidianArchive::Outcome> archive;
    std::optional<カレンダーの様子> カレンダー;
    std::optional<変換で読んだ予定> 読んだ予定;
    std::optional<bool> probedDigital;         // true: already searchable; none: not probed
    std::optional<QString> confirmedTitle;     // title of a photo job
    bool titleProposalRunning = false;
    QStringList extraPhotos;                   // second and later photos of a photo job
    std::optional<見張りの控え> 見張り;         // set on jobs a folder watcher delivered
    int 入った回 = 0;                          // the add batch it came in

    bool operator==(const Job&) const = default;

    // Delivered by a folder watcher.
    bool isWatched() const { return 見張り.has_value(); }
    // Its input is a photo (see isPhotoFile).
    bool isPhoto() const;
};

// The extension of a file name: the text after its last dot, empty when there
// is none (a leading dot starts no extension).
QString pathExtension(const QString& path);
// "jpg", "jpeg", "png", "heic", "heif", "tif", "tiff".
const QSet<QString>& photoExtensions();
// The path's extension, lower-cased, is a photo extension.
bool isPhotoFile(const QString& path);
// The path's extension is "pdf" in any letter case.
bool isPDFFile(const QString& path);

// Whether the next manual run would take `job`: pending or failed jobs that no
// watcher delivered; a watched job only when it failed and the settings match
// its watcher (the vault watcher: archive destination with the archive tools
// present; the conversion watcher: save destination in save mode newFile;
// both: redaction off).
bool isRunnable(const Job& job, Destination destination, bool redactionMode, bool archiveSupported,
                SaveMode saveMode);

// Some job is done and was not delivered by a watcher.
bool hasFinishedManualJob(const QList<Job>& jobs);
