#pragma once
// The job list's plain records: one Job per file the user added or a folder
// watcher delivered, its state, the paper kind and destination that steer a
// run, the photo test and the small predicates several parts share.

#include "archive/archive_outcome.h"
#include "calendar/calendar_status.h"
#include "engine_bridge/doc_stats.h"
#include "engine_bridge/file_identity.h"
#include "engine_bridge/found_dates.h"
#include "engine_bridge/ocr_result.h"
#include "engine_bridge/paper_mode.h"
#include "engine_bridge/save_options.h"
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

QString label(PaperMode mode);      // "本", "レシート", "名刺", "書類"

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
