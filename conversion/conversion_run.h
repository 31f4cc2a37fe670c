#pragma once
// The conversion run: the road of scanned PDFs from the start button to
// finished, searchable PDFs. It probes every PDF again for a usable text
// layer (unless OCR was forced), then converts the rest, one document
// alone, several books in one batch engine process, or one after another,
// and records each result in its job.
//
// Every function here runs on the main thread inside the one run task and
// never raises: every failure ends in a job's state. They hold the model
// through a QPointer and stop when it is gone; after every await they find
// their jobs again by id. "Cancelled" means the run's Cancellation token
// was cancelled (ConversionViewModel::cancelRun()). The save options and the
// paper kind are the ones the run started with
// (ConversionViewModel::conversionSettings), read where they steer a step.
//
// The folder watcher's conversion run uses probeBeforeRun and convertOne
// as they are.

#include "conversion/calendar_queue.h"
#include "conversion/conversion_view_model.h"
#include "engine_bridge/doc_stats.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace ConversionRunTexts {
inline const QString probing = QStringLiteral("PDFを調べています…");
inline const QString unfinished = QStringLiteral("変換が途中で終了しました。");
inline const QString cancelledWatchedConversion =
    QStringLiteral("中止しました。次にオリスカを開いたときに、もう一度変換します。");
inline const QString conversionFailed =
    QStringLiteral("この紙を変換できませんでした。元のPDFはそのまま残っています。");
// A line of the effect history that could not be written.
inline QString historyNotWritten(const QString& fileName, const QString& reason)
{
    return QStringLiteral("「") + fileName + QStringLiteral("」の変換は済みましたが、「効果の履歴」に書き込めませんでした。\n")
        + reason;
}
inline QString historyFileUnusable(const QString& path)
{
    return QStringLiteral("履歴のファイル「") + path + QStringLiteral("」が、ふつうのファイルではないか、開けませんでした。");
}
// "OCR中… <done>/<total>ページ"
QString ocrProgress(qint64 done, qint64 total);
// "書き出し中…（<completed>/<total>）"
QString writing(int completed, int total);
// The calendar confirmation queue of `model`: its child queue, made on
// first use when the model has none yet.
CalendarQueue& calendarQueueOf(ConversionViewModel& model);

} // namespace ConversionRunTexts

namespace ConversionRun {

// The body of the run task of a manual conversion run over the jobs at
// `positions`; ends with finishRun().
QCoro::Task<> runConversion(QPointer<ConversionViewModel> model, QList<int> positions, Cancellation cancellation);

// Probes the PDFs at `positions` one at a time off the main thread. A PDF
// with a usable text layer becomes skipped (counted in `completed`, and
// gets a title proposal); gives back the ids of the jobs that still need
// the engine, in order. Stops at once when cancelled.
QCoro::Task<QList<QUuid>> probeBeforeRun(QPointer<ConversionViewModel> model, QList<QUuid> ids,
                                         Cancellation cancellation);

// Converts the job `id` through a single engine run and records the result.
QCoro::Task<> convertOne(QPointer<ConversionViewModel> model, QUuid id, Cancellation cancellation);

// One document after another; ends with finishRun().
QCoro::Task<> runSequentially(QPointer<ConversionViewModel> model, QList<QUuid> ids, Cancellation cancellation);

// The run of the jobs a conversion watcher delivered: the start-time probe
// (a PDF that already has text counts as taken in the ledger), then one
// document after another; a job a cancellation left waiting fails with its
// retry text. Ends with finishRun().
QCoro::Task<> runConversionWatchJobs(QPointer<ConversionViewModel> model, QList<QUuid> ids, Cancellation cancellation);

// Books through one batch engine process; ends with finishRun().
QCoro::Task<> runBatch(QPointer<ConversionViewModel> model, QList<QUuid> ids, Cancellation cancellation);

// Appends the effect history line of a finished paper on the file work
// pool; when it cannot be written, the alert says so (the paper stays done).
QCoro::Task<> recordHistory(QPointer<ConversionViewModel> model, QString fileName, DocStats stats);

// The statistics a job keeps: none for a job whose OCR was forced.
std::optional<DocStats> keptStats(const std::optional<DocStats>& stats, const Job& job);

// Starts the title proposal of the skipped PDF of job `id` in a task of its
// own and returns at once.
void proposePDFTitle(ConversionViewModel& model, const QUuid& id);

// Offers the dates that the conversion of job `id` read off the paper to
// the calendar question (when asking is switched on).
void queueConversionDates(ConversionViewModel& model, const QUuid& id, const QString& pdf);

// The calendar confirmation queue of `model`: its child queue, made on
// first use when the model has none yet.
CalendarQueue& calendarQueueOf(ConversionViewModel& model);

} // namespace ConversionRun
