#pragma once
// The redaction run: with 墨消しモード on, each job's PDF is searched for
// personal data by the engine, the user checks and adjusts the boxes in the
// review window, and the engine writes a blacked-out copy, which is saved
// beside the original as "<stem>_墨消し.pdf" or filed into the vault. The
// original is only ever read.
//
// Every function runs on the main thread inside the one run task and never
// raises: every failure ends in the job's state. They hold the model through
// a QPointer and look their job up again by id after every await; the
// detection's work folder is removed at every ending of its job.

#include "conversion/conversion_view_model.h"
#include "foundation/cancellation.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUuid>

#include <chrono>
#include <memory>

namespace RedactionRunTexts {
inline const QString detecting = QStringLiteral("候補を検出中…");
inline const QString waitingForReview = QStringLiteral("黒塗りの確認待ち…");
inline const QString writing = QStringLiteral("黒塗りを書き出し中…");
inline const QString filingIntoVault = QStringLiteral("黒く塗ったPDFを、Obsidian書庫に入れています…");
inline const QString candidatesUnreadable = QStringLiteral("候補ファイルを読み込めませんでした。");
inline const QString nameTooLong = QStringLiteral(
    "ファイル名が長すぎるため、黒く塗ったPDFを作れません。元のPDFの名前を短くしてから、もう一度お試しください。");
inline const QString exportBroken = QStringLiteral(
    "黒く塗ったPDFが正しく書き出されていなかったため、保存しませんでした。元のPDFはそのまま残っています。");
} // namespace RedactionRunTexts

namespace RedactionRun {

// How long the review waits for closing sheets to be gone before it opens.
inline constexpr std::chrono::milliseconds reviewPause{350};

// The body of the run task of a redaction run over the jobs at `positions`;
// `toVault`: the blacked-out PDFs go into the vault. Ends with finishRun().
QCoro::Task<> runRedaction(QPointer<ConversionViewModel> model, QList<int> positions, bool toVault,
                           Cancellation cancellation);

// One job: detection, review, export, then saving or filing the result.
QCoro::Task<> redactJob(QPointer<ConversionViewModel> model, QUuid id, bool toVault, Cancellation cancellation);

// Shows `session` for review and waits for the answer: true to black out and
// go on; false when declined, its window closed or the run cancelled.
QCoro::Task<bool> presentRedactionReview(QPointer<ConversionViewModel> model,
                                         std::shared_ptr<RedactionSession> session, Cancellation cancellation);

// Raises EngineError unless `exported` is a regular file that opens as a PDF
// with as many pages as `input`. Blocking: call it off the main thread.
void checkExport(const QString& exported, const QString& input);

} // namespace RedactionRun
