#pragma once
// The archive run: with the destination "Obsidian書庫に入れる" each waiting
// paper (a PDF, or a photo job of one or more photos) is handed to the
// archive script, which files it into the vault as a note with its PDF. An
// outcome goes into its job: the archive result, the done state with the
// PDF in the vault, a kept copy and the file identity, a history line, and
// the dates found on the paper offered to the calendar question.
//
// Every function runs on the main thread inside the one run task and never
// raises unless it says so. They hold the model through a QPointer and look
// their job up again by id after every await. The folder watcher's archive
// run uses runArchive as it is; the redaction run files its blacked-out
// PDFs through archiveRedactedPDF.

#include "archive/archive_outcome.h"
#include "conversion/conversion_view_model.h"
#include "foundation/cancellation.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUuid>

namespace ArchiveRunTexts {
inline const QString cancelledWatched =
    QStringLiteral("中止しました。次にオリスカを開いたときに、もう一度Obsidian書庫に入れます。");
inline const QString failed = QStringLiteral("この紙を変換できませんでした。元のPDFはそのまま残っています。");
} // namespace ArchiveRunTexts

namespace ArchiveRun {

// The body of the run task of an archive run over the jobs at `positions`;
// ends with finishRun().
QCoro::Task<> runArchive(QPointer<ConversionViewModel> model, QList<int> positions, Cancellation cancellation);

// Files the paper of job `id` and records the result in the job.
QCoro::Task<> archiveOne(QPointer<ConversionViewModel> model, QUuid id, Cancellation cancellation);

// Records `outcome` in job `id`: its archive result, then done with the PDF
// in the vault (a kept copy and the identity made off the main thread), the
// statistics and a history line when `recordStats`, and the dates offered
// to the calendar question.
QCoro::Task<> applyArchiveOutcome(QPointer<ConversionViewModel> model, QUuid id, ObsidianArchive::Outcome outcome,
                                  bool recordStats);

// Offers the dates of `outcome` to the calendar question (when asking is on).
void queueArchiveDates(ConversionViewModel& model, const QUuid& id, const ObsidianArchive::Outcome& outcome);

// The redaction run's vault variant: files the blacked-out `pdf` of job `id`
// (no photos, no name), marks the outcome as blacked out and records it
// without statistics. Raises what the archive raises.
QCoro::Task<> archiveRedactedPDF(QPointer<ConversionViewModel> model, QUuid id, QString pdf,
                                 Cancellation cancellation);

} // namespace ArchiveRun
