// The corrections of finished jobs: one corrections object per job with
// materials, and the apply step that has the engine put the corrections into
// the finished PDF, replaces it in place and reports into the object's
// notice.
//
// Every refusal and every failure leaves the finished PDF and text as they
// were. The disk work (finding the output, comparing it with its kept copy,
// replacing it) runs on the file work pool; the window never waits on it.

#include "conversion/apply_corrections.h"
#include "conversion/conversion_view_model.h"

#include "engine_bridge/engine_run.h"
#include "engine_bridge/engine_errors.h"
#include "foundation/file_work_pool.h"
#include "review/reembed_run.h"

#include <QCoroFuture>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// This note and the three below begin with a line break because 成功の知らせ appends them to a text that
// already holds its first sentence.
const QString textMissingNote = QStringLiteral("\nテキストのファイルが見つからなかったので、PDFだけ直しました。");
const QString textChangedNote = QStringLiteral(
    "\nテキストのファイルは、変換したあとに書き換えられていたので、そのままにしました（PDFは直っています）。");
const QString textFailedNote = QStringLiteral("\nテキストのファイルは書き換えられませんでした（PDFは直っています）。");
const QString keptCopyNote = QStringLiteral(
    "\n控えのファイルを新しくできませんでした。次に直すときは、ほかのアプリで書き換えたかどうかを確かめられません"
    "（PDFは直っています）。");

using Notice = 直す係::知らせの中身;

Notice attention(const QString& text)
{
    return Notice{Notice::種類::注意, text};
}

// What the checks before the run found on the disk.
struct Checked {
    // Empty when the output could not be found, which makes applyCorrectionsTask refuse before
    // anything is written.
    std::optional<QString> located;
    bool changed = false;               // differs from its existing kept copy
    // Set only when a text file was recorded and still exists. A missing text does not stop the
    // run; the PDF is then corrected alone.
    std::optional<QString> existingText;
};

// Runs on a pool thread, so it works on a copy of the job and touches nothing of the view model.
// The job must be done: the pointer is used below without a check, and applyCorrections tests the
// state before it starts the task.
Checked checkOutput(const Job& job)
{
    Checked c;
    const auto* done = std::get_if<JobStates::done>(&job.state);
    c.located = ConversionViewModel::locateOutput(job);
    // With no kept copy recorded, or one that is gone from the disk, there is nothing to compare
    // with; changed stays false and the run may go on.
    if (c.located && done->記録.控え && QFileInfo::exists(*done->記録.控え))
        c.changed = !EngineRunner::同じ中身か(*c.located, *done->記録.控え);
    if (done->txt && QFileInfo::exists(*done->txt))
        c.existingText = done->txt;
    return c;
}

// What the replacement did, or its error.
struct Replaced {
    QString pdf;
    std::optional<ファイルの番号> 番号;
    EngineRunner::差し替えた結果 result;
    // When this is set, the fields above may be partly filled, since pdf is assigned before the
    // replacement is tried. Look at the error first.
    std::exception_ptr error;
};

// The replacement after a successful re-embedding, while the run's folder
// with the new files still exists. Nothing when the run was cancelled or the
// view model is gone.
struct Replacement {
    std::optional<Replaced> replaced;
    // Empty together with replaced when the run was cancelled or the view model went away; the
    // caller then picks the notice itself.
    std::exception_ptr failure;
};

// Takes its arguments by value because the coroutine is suspended while the pool works, and
// references to the caller's variables could dangle by then.
QCoro::Task<Replacement> replaceOutput(QPointer<ConversionViewModel> model, QUuid id, 直しの材料 materials,
                                       EngineRunner::入れ直した結果 run, std::optional<QString> existingText,
                                       直しの表 table, Cancellation cancellation)
{
    Replacement out;
    // The last look at the cancellation in this function. Once the pool job below has started, the
    // replacement runs to its end and a success is reported as one, even if cancel was pressed
    // meanwhile.
    if (cancellation.isCancelled() || !model)
        co_return out;
    // The job is looked up again by id because a rename is not blocked during a run and may have
    // changed the recorded path since the first check.
    const int i = model->indexOfJob(id);
    if (i < 0 || !std::holds_alternative<JobStates::done>(model->jobs->at(i).state)) {
        out.failure = std::make_exception_ptr(EngineError(ReembedTexts::outputMissing));
    } else {
        const Job now = model->jobs->at(i);
        const QString textKeptCopy = materials.中の(材料の名前::書き出したテキスト);
        const QString tablePath = materials.中の(材料の名前::直しの表);
        QFuture<Replaced> replacing = QtConcurrent::run(fileWorkPool(), [now, run, existingText, textKeptCopy,
                                                                         tablePath, table] {
            Replaced r;
            try {
                // Searched anew just before writing: the file may have been moved since
                // checkOutput found it, and the re-embedding lies in between.
                const std::optional<QString> located = ConversionViewModel::locateOutput(now);
                if (!located)
                    throw EngineError(ReembedTexts::outputMissing);
                const auto& done = std::get<JobStates::done>(now.state);
                r.pdf = *located;
                r.result = EngineRunner::出来上がりを差し替える(run.pdf, run.txt, *located, existingText,
                                                               done.記録.控え, textKeptCopy);
                // Taken after the replacement so that it describes the file now at this path.
                // locateOutput depends on this number to find the output next time.
                r.番号 = ファイルの番号::調べる(*located);
            } catch (...) {
                r.error = std::current_exception();
                return r;
            }
            // The PDF is already replaced here, so a table that cannot be saved goes to the
            // diagnostics only. Setting r.error instead would report a failure for a finished PDF
            // that has in fact changed.
            try {
                table.書き出す(tablePath);
            } catch (const std::exception& e) {
                writeDiagnostic(QStringLiteral("入れ直し: 直しの表を控えられなかった"), e);
            }
            return r;
        });
        out.replaced = co_await std::move(replacing);
        out.failure = out.replaced->error;
    }
    co_return out;
}

} // namespace

namespace ApplyCorrections {

// Builds the text line by line and then decides the kind on its own. With 直した行 3, 当てなかった 1 and no
// other field set, the text counts three corrected lines, adds a second line for the one left out,
// and the kind is 注意. With 直した行 0 the first sentence says the PDF went back to the text as it was
// read.
直す係::知らせの中身 成功の知らせ(const Outcome& o)
{
    QString text = o.直した行 > 0 ? QStringLiteral("PDFに直しを入れました（直した行は全部で") + QString::number(o.直した行)
                                        + QStringLiteral("行です）。")
                                  : QStringLiteral("PDFを、読み取ったときの文字に戻しました。");
    if (o.当てなかった > 0)
        text += u'\n' + QString::number(o.当てなかった) + QStringLiteral("行は、読み取りの記録と合わなかったので入れていません。");
    // At most one note about the text file is added. A missing text comes first, whatever value
    // テキスト has.
    if (o.テキストが無かった)
        text += textMissingNote;
    else if (o.テキスト == 3)
        text += textChangedNote;
    else if (o.テキスト == 2)
        text += textFailedNote;
    if (o.控えを新しくできなかった)
        text += keptCopyNote;
    // A recorded text with テキスト 0 also raises the kind to 注意, although no note above is added for
    // it.
    const bool attentionNeeded = o.当てなかった > 0 || o.テキストが無かった || o.テキスト == 2 || o.テキスト == 3
        || (o.テキスト == 0 && o.テキストを記録していた) || o.控えを新しくできなかった;
    return Notice{attentionNeeded ? Notice::種類::注意 : Notice::種類::済んだ, text};
}

} // namespace ApplyCorrections

// Gives each job with materials one shared object, so opening the preview again returns the same
// corrections. discardResources drops the entry when the job leaves the list.
std::shared_ptr<直す係> ConversionViewModel::correctionHelper(const Job& job)
{
    if (const auto it = 直す係たち.constFind(job.id); it != 直す係たち.constEnd())
        return *it;
    const auto* done = std::get_if<JobStates::done>(&job.state);
    if (!done)
        return std::make_shared<直す係>(job.id, std::nullopt, nullptr, std::nullopt);
    std::optional<直しの材料> materials = 直しの材料::探す(done->記録.控え);
    // The first matching reason wins: an archived job gets the archive text even if it has no kept
    // copy either.
    const QString reason = job.archive         ? ApplyTexts::notHereArchived
                           : !done->記録.控え ? ApplyTexts::notHereOtherDisk
                                               : ApplyTexts::notHere;
    auto helper = std::make_shared<直す係>(job.id, materials, done->ocr, reason);
    // The helper is shared and may outlive the view model, hence the QPointer. The returned false
    // tells the helper that nobody took the request.
    helper->依頼先 = [model = QPointer<ConversionViewModel>(this)](直す係* asking) {
        if (!model)
            return false;
        model->applyCorrections(asking);
        return true;
    };
    // A helper without materials is not stored, so the next call searches for them again.
    if (materials)
        直す係たち.insert(job.id, helper);
    return helper;
}

// Refuses at once what can be decided without the disk, then locks the corrections and hands over
// to applyCorrectionsTask. That task repeats the running and job checks, because both can change
// while the disk is read.
void ConversionViewModel::applyCorrections(直す係* helper)
{
    if (!helper)
        return;
    if (isRunning.get()) {
        helper->知らせ = attention(ApplyTexts::busy);
        return;
    }
    const int i = indexOfJob(helper->行のID);
    // The task dereferences the helper's 材料 without testing it again, so this check has to stay in
    // front of it.
    if (!helper->材料 || i < 0 || !std::holds_alternative<JobStates::done>(jobs->at(i).state)) {
        helper->知らせ = attention(CorrectionTexts::jobGone);
        return;
    }
    // The output is looked for and compared on the file work pool; the
    // corrections stay locked meanwhile so that the table is the one checked.
    helper->反映中 = true;
    helper->知らせ = std::nullopt;
    applyCorrectionsTask(QPointer<ConversionViewModel>(this), QPointer<直す係>(helper), jobs->at(i));
}

// Both objects are held by QPointer because either can be destroyed at a co_await; each must be
// tested again after every wait before it is used.
QCoro::Task<> ConversionViewModel::applyCorrectionsTask(QPointer<ConversionViewModel> model,
                                                        QPointer<直す係> helper, Job job)
{
    QFuture<Checked> checking = QtConcurrent::run(fileWorkPool(), [job] { return checkOutput(job); });
    const Checked checked = co_await std::move(checking);
    if (!helper)
        co_return;
    // Unlocks the corrections before showing the text. It uses helper unchecked, which holds only
    // because there is no co_await between the test above and the last refusal.
    const auto refuse = [&](const QString& text) {
        helper->反映中 = false;
        helper->知らせ = attention(text);
    };
    if (!model) {
        refuse(CorrectionTexts::jobGone);
        co_return;
    }
    // The checks, in their order, against the state of now.
    if (model->isRunning.get()) {
        // isRunning is not yet set during the disk check, so another run can have started in the
        // meantime.
        refuse(ApplyTexts::busy);
        co_return;
    }
    int i = model->indexOfJob(job.id);
    if (i < 0 || !std::holds_alternative<JobStates::done>(model->jobs->at(i).state)) {
        refuse(CorrectionTexts::jobGone);
        co_return;
    }
    if (!checked.located) {
        refuse(ReembedTexts::outputMissing + ViewModelTexts::outputMissingWhy);
        co_return;
    }
    if (checked.changed) {
        refuse(ReembedTexts::changedElsewhere);
        co_return;
    }

    // The run.
    const JobStates::done recorded = std::get<JobStates::done>(model->jobs->at(i).state);
    // Materials, table and text path are copied before the long wait, so the run keeps working on
    // what was checked even if the helper disappears.
    const 直しの材料 materials = *helper->材料;
    const 直しの表 table = helper->直しの表を作る();
    const std::optional<QString> existingText = checked.existingText;
    // From here until finishRun this flag keeps startRun, removeJob and clearJobs out, so the row
    // cannot be removed through them.
    model->isRunning = true;
    model->completed = 0;
    model->total = 1;
    model->phaseLabel = ApplyTexts::working;
    model->fraction = 0.0;
    model->etaText = std::nullopt;
    helper->反映中 = true;
    helper->知らせ = std::nullopt;
    const Cancellation cancellation;
    model->runTask = cancellation;

    EngineRunner::ReembedProgress progress = [model](double f) {
        if (model)
            model->fraction = f;
    };
    std::optional<EngineRunner::入れ直した結果> run;
    std::exception_ptr failure;
    {
        auto reembedding = EngineRunner::入れ直す(materials, table, existingText.has_value(), progress, cancellation);
        try {
            run = co_await std::move(reembedding);
        } catch (...) {
            // Kept instead of passed on, so that control still reaches the end, where the
            // corrections are unlocked and the run is finished.
            failure = std::current_exception();
        }
    }

    std::optional<Replaced> replaced;
    if (run) {
        // The run handed its folder over: it is removed once the replacement is over.
        EngineRunner::InFolder<Replacement> body = [=](EngineRunner::WorkFolder&) {
            return replaceOutput(model, job.id, materials, *run, existingText, table, cancellation);
        };
        auto scoped = EngineRunner::inHandedOverFolder<Replacement>(run->作業場所, body);
        const Replacement replacement = co_await std::move(scoped);
        replaced = replacement.replaced;
        failure = replacement.failure;
    }

    if (model && helper && replaced && !failure) {
        i = model->indexOfJob(job.id);
        if (i >= 0) {
            if (const auto* done = std::get_if<JobStates::done>(&model->jobs->at(i).state)) {
                // Starts from the state as it is now and changes only the path and the number,
                // leaving the other recorded values alone.
                JobStates::done updated = *done;
                updated.pdf = replaced->pdf;
                updated.記録.番号 = replaced->番号;
                model->jobs.modify([&](QList<Job>& list) { list[i].state = updated; });
            }
        }
        // Marks the fixes that were sent with this run, taken from the copied table.
        helper->反映済みにする(table.fixes);
        ApplyCorrections::Outcome outcome;
        outcome.直した行 = int(table.fixes.size());
        outcome.当てなかった = run->当てなかった;
        outcome.テキスト = replaced->result.テキスト;
        outcome.テキストを記録していた = recorded.txt.has_value();
        outcome.テキストが無かった = recorded.txt.has_value() && !existingText;
        outcome.控えを新しくできなかった = replaced->result.控えを新しくできなかった;
        helper->知らせ = ApplyCorrections::成功の知らせ(outcome);
    } else if (helper) {
        // Cancellation is asked first because a cancelled run may also have ended in an exception,
        // and the cancel text should win over the failure text.
        if (cancellation.isCancelled())
            helper->知らせ = attention(ApplyTexts::cancelled);
        else if (failure)
            helper->知らせ = attention(userMessage(failure, ReembedTexts::failed));
        else
            helper->知らせ = attention(ReembedTexts::failed);
    }

    if (helper)
        helper->反映中 = false;
    // Comes last because finishRun clears the progress fields and may start a waiting watcher run
    // straight away.
    if (model)
        model->finishRun();
}
