// Job rows: the status lines of every state, the actions each state offers,
// the rename and photo title fields, the focus report and the error popover.

#include "common/test_env.h"

#include "app/job_row.h"
#include "conversion/conversion_view_model.h"

#include <QClipboard>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

using OriscaTest::quietServices;

// A state such as JobStates::failed{...} converts to JobState as an argument and is moved into the
// job. The default input is a PDF with a Japanese name; the photo cases pass a .jpg path instead.
// Nothing else is set, so a case that needs a proposal, extra photos or a calendar result adds it
// to the returned job.
Job jobIn(JobState state, const QString& input = QStringLiteral("/tmp/書類.pdf"))
{
    Job job;
    job.input = input;
    job.state = std::move(state);
    return job;
}

// Takes the job by value and returns it with a watcher mark, so it can wrap jobIn() inside a table
// row. Only the kind is filled in; the other fields of the mark keep their defaults.
Job watched(Job job, 見張りの種類 kind)
{
    見張りの控え mark;
    mark.種類 = kind;
    job.見張り = mark;
    return job;
}

// txt and stats stay unset unless given, because each changes the status lines: with neither, a
// done job shows just the PDF's name. The paths need not exist, since the lines are built from the
// last path part: /d/a_orisca.pdf is shown as a_orisca.pdf.
JobStates::done doneState(const QString& pdf, std::optional<QString> txt = std::nullopt,
                          std::optional<DocStats> stats = std::nullopt)
{
    JobStates::done d;
    d.pdf = pdf;
    d.txt = std::move(txt);
    d.stats = std::move(stats);
    return d;
}

// The class "image_only" decides the colour of the summary line; scanSummaryIsGreen() changes that
// one field and gets another colour. Fields not named here keep their defaults.
DocStats scanStats()
{
    DocStats s;
    s.inputClass = QStringLiteral("image_only");
    s.afterChars = 1200;
    s.madeSearchableChars = 1200;
    return s;
}

// Types Japanese text as an input method would (key events carry Latin-1 only).
void typeText(QWidget* field, const QString& text)
{
    // The commit string goes in at the cursor and replaces any selection. sendEvent() delivers at
    // once and does not take ownership, so the event can live on the stack and the field already
    // holds the text when this returns.
    QInputMethodEvent event;
    event.setCommitString(text);
    QCoreApplication::sendEvent(field, &event);
}

} // namespace

// Qt Test runs each _data slot before the slot of the same name, then calls that slot once per
// table row. Wherever a test builds a JobRow, the model is declared first, so the row is destroyed
// before the model it was given.
class JobRowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void statusLines_data();
    void statusLines();
    void skippedReasonIsOnlyATooltip();
    void scanSummaryIsGreen();
    void actionsByState_data();
    void actionsByState();
    void photoJobTitleLine();
    void renameFieldFillsOnceAndKeepsTypedText();
    void blankNameCannotBeSubmitted();
    void focusIsReportedToTheModel();
    void updateInPlaceKeepsFocusAndText();
    void errorPopoverShowsAndCopiesTheWholeText();
};

void JobRowTest::statusLines_data()
{
    // The column types must match the QFETCH types in statusLines(). The destination is a flag
    // there: 0 becomes Destination::save, any other value Destination::archive.
    QTest::addColumn<Job>("job");
    QTest::addColumn<int>("destination");
    QTest::addColumn<QStringList>("texts");

    const QString conv = JobRowTexts::runningConversion;
    const QString arch = JobRowTexts::runningArchive;
    QTest::newRow("pending") << jobIn(JobStates::pending{}) << 0 << QStringList{JobRowTexts::waiting};
    QTest::newRow("running, save") << jobIn(JobStates::running{}) << 0 << QStringList{conv};
    QTest::newRow("running, archive") << jobIn(JobStates::running{}) << 1 << QStringList{arch};
    // The watcher's kind outweighs the destination. A 書庫 job shows the archive text although the
    // destination is save, and a 変換 job shows the conversion text although it is archive.
    QTest::newRow("running, vault watcher, save")
        << watched(jobIn(JobStates::running{}), 見張りの種類::書庫) << 0 << QStringList{arch};
    QTest::newRow("running, conversion watcher, archive")
        << watched(jobIn(JobStates::running{}), 見張りの種類::変換) << 1 << QStringList{conv};
    QTest::newRow("confirming") << jobIn(JobStates::confirming{}) << 0 << QStringList{JobRowTexts::confirming};
    QTest::newRow("skipped") << jobIn(JobStates::skipped{QStringLiteral("文字あり")}) << 0
                             << QStringList{JobRowTexts::skippedHeadline, JobRowTexts::skippedWhy};
    // Just the part before the first line break becomes the status line; the whole message is left
    // to the error popover.
    QTest::newRow("failed, several lines")
        << jobIn(JobStates::failed{QStringLiteral("読めませんでした。\n詳しくは下を見てください")}) << 0
        << QStringList{QStringLiteral("読めませんでした。")};
    QTest::newRow("failed, conversion watcher")
        << watched(jobIn(JobStates::failed{QStringLiteral("壊れています")}), 見張りの種類::変換) << 0
        << QStringList{QStringLiteral("壊れています"), JobRowTexts::watchedConversionHint};
    // A failed job from a watcher normally gets a hint as its second line. When the message is the
    // cancellation text for that kind of watcher, the hint is left out and the message stands
    // alone.
    QTest::newRow("failed, conversion watcher, cancelled")
        << watched(jobIn(JobStates::failed{JobRowTexts::cancelledWatchedConversion}), 見張りの種類::変換) << 0
        << QStringList{JobRowTexts::cancelledWatchedConversion};
    QTest::newRow("failed, vault watcher")
        << watched(jobIn(JobStates::failed{QStringLiteral("壊れています")}), 見張りの種類::書庫) << 0
        << QStringList{QStringLiteral("壊れています"), JobRowTexts::watchedArchiveHint};
    QTest::newRow("failed, vault watcher, cancelled")
        << watched(jobIn(JobStates::failed{JobRowTexts::cancelledWatchedArchive}), 見張りの種類::書庫) << 0
        << QStringList{JobRowTexts::cancelledWatchedArchive};

    QTest::newRow("done, no stats") << jobIn(doneState(QStringLiteral("/d/a_orisca.pdf"))) << 0
                                    << QStringList{QStringLiteral("a_orisca.pdf")};
    // The PDF and the text file share one line, joined by a plus sign with two spaces on either
    // side.
    QTest::newRow("done, txt") << jobIn(doneState(QStringLiteral("/d/a_orisca.pdf"), QStringLiteral("/d/a_orisca.txt")))
                               << 0 << QStringList{QStringLiteral("a_orisca.pdf  +  a_orisca.txt")};
    const DocStats stats = scanStats();
    QStringList withStats{stats.summaryText()};
    // The expected texts come from the same DocStats functions, so this case checks the order
    // (summary, detail if there is one, file name) and not the wording.
    if (const auto d = stats.detailText())
        withStats << *d;
    withStats << QStringLiteral("a_orisca.pdf");
    QTest::newRow("done, stats") << jobIn(doneState(QStringLiteral("/d/a_orisca.pdf"), std::nullopt, stats)) << 0
                                 << withStats;
    // The stats are the same as in the case before, yet forcedOCR replaces both the summary and
    // the detail with the single rebuilt text.
    Job forced = jobIn(doneState(QStringLiteral("/d/a_orisca.pdf"), std::nullopt, stats));
    forced.forcedOCR = true;
    QTest::newRow("done, forced OCR hides the numbers")
        << forced << 0 << QStringList{JobRowTexts::rebuilt, QStringLiteral("a_orisca.pdf")};
    Job calendar = jobIn(doneState(QStringLiteral("/d/a_orisca.pdf")));
    calendar.カレンダー = カレンダーの様子{カレンダーの様子の場合::入れられなかった{QStringLiteral("書けませんでした")}};
    QTest::newRow("done, calendar line last")
        << calendar << 0
        << QStringList{QStringLiteral("a_orisca.pdf"), カレンダーの様子の文(*calendar.カレンダー)};
    // With an archive outcome the note's name takes the place of a_orisca.pdf, even though the
    // done state still carries that PDF. The outcome leaves its other fields at their defaults,
    // which is why the reason is followed by no compression and 0.0 seconds. The calendar line
    // still comes last.
    Job vault = jobIn(doneState(QStringLiteral("/d/a_orisca.pdf")));
    ObsidianArchive::Outcome outcome;
    outcome.noteName = QStringLiteral("領収書.md");
    outcome.verdict = QStringLiteral("電子");
    outcome.why = QStringLiteral("文字が入っていました");
    vault.archive = outcome;
    vault.カレンダー = カレンダーの様子{カレンダーの様子の場合::入れなかった{}};
    QTest::newRow("done, filed into the vault: no file line")
        << vault << 0
        << QStringList{JobRowTexts::archived, JobRowTexts::noOCR, QStringLiteral("文字が入っていました／圧縮なし／0.0秒"),
                       QStringLiteral("領収書.md"), カレンダーの様子の文(*vault.カレンダー)};
}

void JobRowTest::statusLines()
{
    QFETCH(Job, job);
    QFETCH(int, destination);
    QFETCH(QStringList, texts);
    QStringList got;
    // Each case is checked twice: first on the list jobStatusLines() returns, then on a real row.
    // The row takes the destination from its model, so that is set before the row is built.
    for (const JobStatusLine& l : jobStatusLines(job, destination ? Destination::archive : Destination::save))
        got << l.text;
    QCOMPARE(got, texts);

    ConversionViewModel model(quietServices());
    model.destination = destination ? Destination::archive : Destination::save;
    JobRow row(job, model);
    QCOMPARE(row.statusTexts(), texts);
}

void JobRowTest::skippedReasonIsOnlyATooltip()
{
    const auto lines = jobStatusLines(jobIn(JobStates::skipped{QStringLiteral("もう文字が3000字あります")}),
                                      Destination::save);
    // A failed QCOMPARE leaves the function, so this size check also guards the indexing of
    // lines[1] below.
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[1].tooltip, QStringLiteral("もう文字が3000字あります"));
    QVERIFY(lines[0].tooltip.isEmpty());
    QCOMPARE(lines[0].colour, JobStatusLine::Colour::accent);
}

void JobRowTest::scanSummaryIsGreen()
{
    // Both jobs have the same character counts and differ only in inputClass: "image_only" gives
    // green, "broken_text" gives accent.
    DocStats other = scanStats();
    other.inputClass = QStringLiteral("broken_text");
    const auto scan = jobStatusLines(jobIn(doneState(QStringLiteral("/d/x.pdf"), std::nullopt, scanStats())),
                                     Destination::save);
    const auto rebuilt =
        jobStatusLines(jobIn(doneState(QStringLiteral("/d/x.pdf"), std::nullopt, other)), Destination::save);
    QCOMPARE(scan.first().colour, JobStatusLine::Colour::green);
    QCOMPARE(rebuilt.first().colour, JobStatusLine::Colour::accent);
}

void JobRowTest::actionsByState_data()
{
    QTest::addColumn<Job>("job");
    // This column is the model's run flag, not the job's own state: a pending job offers remove
    // when it is false and nothing when it is true. The expected actions are compared in order.
    QTest::addColumn<bool>("running");
    QTest::addColumn<QStringList>("actions");
    const QString remove = JobRowTexts::remove;
    QTest::newRow("pending") << jobIn(JobStates::pending{}) << false << QStringList{remove};
    QTest::newRow("pending during a run") << jobIn(JobStates::pending{}) << true << QStringList{};
    QTest::newRow("skipped") << jobIn(JobStates::skipped{QStringLiteral("r")}) << false
                             << QStringList{JobRowTexts::convertAnyway, remove};
    QTest::newRow("skipped during a run") << jobIn(JobStates::skipped{QStringLiteral("r")}) << true << QStringList{};
    // Unlike pending and skipped jobs, a failed one offers no remove action, just the detail
    // button.
    QTest::newRow("failed") << jobIn(JobStates::failed{QStringLiteral("x")}) << false
                            << QStringList{JobRowTexts::detail};
    QTest::newRow("running") << jobIn(JobStates::running{}) << true << QStringList{};
    QTest::newRow("confirming") << jobIn(JobStates::confirming{}) << true << QStringList{};
    QTest::newRow("done") << jobIn(doneState(QStringLiteral("/d/a.pdf"))) << false
                          << QStringList{JobRowTexts::preview, JobRowTexts::reveal};
    Job dated = jobIn(doneState(QStringLiteral("/d/a.pdf")));
    // An empty value is enough: the schedule action depends on the dates being set, not on what
    // they hold. It sits between preview and reveal.
    dated.読んだ予定 = 変換で読んだ予定{};
    QTest::newRow("done with dates read") << dated << false
                                          << QStringList{JobRowTexts::preview, JobRowTexts::addSchedules,
                                                         JobRowTexts::reveal};
    Job photos = jobIn(JobStates::pending{}, QStringLiteral("/p/a.jpg"));
    // The input counts as the first photo, so two extras make three. Having extras puts the split
    // action before remove.
    photos.extraPhotos = {QStringLiteral("/p/b.jpg"), QStringLiteral("/p/c.jpg")};
    QTest::newRow("three photos") << photos << false << QStringList{JobRowTexts::split, remove};
    QTest::newRow("three photos during a run") << photos << true << QStringList{};
}

void JobRowTest::actionsByState()
{
    QFETCH(Job, job);
    QFETCH(bool, running);
    QFETCH(QStringList, actions);
    ConversionViewModel model(quietServices());
    model.isRunning = running;
    // The row is never shown here, so isVisible() would be false for all its buttons;
    // visibleActions() has to answer without relying on it.
    JobRow row(job, model);
    QCOMPARE(row.visibleActions(), actions);
}

void JobRowTest::photoJobTitleLine()
{
    ConversionViewModel model(quietServices());
    Job photos = jobIn(JobStates::pending{}, QStringLiteral("/p/a.jpg"));
    photos.extraPhotos = {QStringLiteral("/p/b.jpg"), QStringLiteral("/p/c.jpg")};
    // The model gets a copy of the same job, with the same id, so that typing in the row has a job
    // to store its title in.
    model.jobs = QList<Job>{photos};
    JobRow row(photos, model);
    // isVisible() is true only when the parents are shown too, so the row must be shown before the
    // visibility checks.
    row.show();
    // photoCount() is given the number of extra photos, here 2, while the placeholder below counts
    // the input as well and says 3.
    QCOMPARE(JobRowTexts::photoCount(2), QStringLiteral("ほか2枚 → 1つのノート"));
    QVERIFY(row.titleField()->isVisible());
    QCOMPARE(row.titleField()->placeholderText(), QStringLiteral("例: ネコソギ LIFELEX 粒剤（3枚ぶん）"));

    // Typing stores the title at once; clearing stores the empty text.
    typeText(row.titleField(), QStringLiteral("殺虫剤"));
    QCOMPARE(model.jobs->first().confirmedTitle, std::optional<QString>(QStringLiteral("殺虫剤")));
    row.titleField()->selectAll();
    QTest::keyClick(row.titleField(), Qt::Key_Backspace);
    // A cleared title is a set optional holding an empty string, not an unset one. The two differ
    // for the row: below, an unset title hides the field while a proposal is running.
    QCOMPARE(model.jobs->first().confirmedTitle, std::optional<QString>(QString()));

    // A running proposal without a title shows the reading note instead.
    Job reading = photos;
    // Without extras this is a single photo, so the field later shows photoPlaceholderOne.
    reading.extraPhotos.clear();
    reading.titleProposalRunning = true;
    reading.confirmedTitle.reset();
    row.update(reading);
    QVERIFY(!row.titleField()->isVisible());
    // titleProposalRunning is still true here; having a title is enough to bring the field back.
    // The model's job is not touched, so the row draws from the job passed to update().
    reading.confirmedTitle = QStringLiteral("案");
    row.update(reading);
    QVERIFY(row.titleField()->isVisible());
    QCOMPARE(row.titleField()->text(), QStringLiteral("案"));
    QCOMPARE(row.titleField()->placeholderText(), JobRowTexts::photoPlaceholderOne);
}

void JobRowTest::renameFieldFillsOnceAndKeepsTypedText()
{
    ConversionViewModel model(quietServices());
    Job job = jobIn(doneState(QStringLiteral("/d/a.pdf")));
    JobRow row(job, model);
    row.show();
    // A done job without a proposed name has nothing to offer, so the field stays hidden until one
    // arrives.
    QVERIFY(!row.nameField()->isVisible());

    job.proposedName = QStringLiteral("請求書 2026-12");
    row.update(job);
    QVERIFY(row.nameField()->isVisible());
    QCOMPARE(row.nameField()->text(), QStringLiteral("請求書 2026-12"));
    QCOMPARE(row.renameButton()->text(), JobRowTexts::renameOutput);

    // A new proposal does not overwrite what is in the field.
    row.nameField()->setText(QStringLiteral("自分の名前"));
    job.proposedName = QStringLiteral("別の提案");
    row.update(job);
    QCOMPARE(row.nameField()->text(), QStringLiteral("自分の名前"));

    // An emptied field takes the next new proposal.
    row.nameField()->clear();
    job.proposedName = QStringLiteral("三つ目");
    row.update(job);
    QCOMPARE(row.nameField()->text(), QStringLiteral("三つ目"));

    Job skipped = jobIn(JobStates::skipped{QStringLiteral("r")});
    // The id is carried over so that the row sees the same job in a new state, not a different
    // job.
    skipped.id = job.id;
    skipped.proposedName = QStringLiteral("三つ目");
    row.update(skipped);
    // The button follows the state: a done job renames its output, a skipped one has no output and
    // renames its input.
    QCOMPARE(row.renameButton()->text(), JobRowTexts::renameInput);
}

void JobRowTest::blankNameCannotBeSubmitted()
{
    ConversionViewModel model(quietServices());
    Job job = jobIn(doneState(QStringLiteral("/nowhere/a.pdf")));
    job.proposedName = QStringLiteral("提案");
    model.jobs = QList<Job>{job};
    JobRow row(job, model);
    row.show();
    row.nameField()->setText(QStringLiteral(" \t "));
    QVERIFY(!row.renameButton()->isEnabled());
    // Return in the field is a second way to submit, separate from the button, so disabling the
    // button alone would not stop a blank name.
    QTest::keyClick(row.nameField(), Qt::Key_Return);
    QVERIFY(!model.renameMessage->has_value());
    // Spaces and tabs are removed from both ends, but a line break is kept, which sets this apart
    // from QString::trimmed().
    QCOMPARE(trimmedBlanks(QStringLiteral("\t 名前 \t")), QStringLiteral("名前"));
    QCOMPARE(trimmedBlanks(QStringLiteral("名前\n")), QStringLiteral("名前\n"));

    // A name goes to the model (the output is gone here, so it reports that).
    row.nameField()->setText(QStringLiteral("  新しい名前 "));
    QVERIFY(row.renameButton()->isEnabled());
    QTest::keyClick(row.nameField(), Qt::Key_Return);
    // The message may arrive after the key press has been handled, so this waits with the event
    // loop running.
    QTRY_VERIFY(model.renameMessage->has_value());
}

void JobRowTest::focusIsReportedToTheModel()
{
    ConversionViewModel model(quietServices());
    Job a = jobIn(doneState(QStringLiteral("/d/a.pdf")));
    Job b = jobIn(doneState(QStringLiteral("/d/b.pdf")));
    a.proposedName = QStringLiteral("A");
    b.proposedName = QStringLiteral("B");
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* rowA = new JobRow(a, model);
    auto* rowB = new JobRow(b, model);
    layout->addWidget(rowA);
    layout->addWidget(rowB);
    window.show();
    // A widget gets keyboard focus only in an active window; without this wait the focus checks
    // could fail.
    QVERIFY(QTest::qWaitForWindowActive(&window));

    rowA->nameField()->setFocus();
    QTRY_COMPARE(model.focusedRenameJobID.get(), std::optional<QUuid>(a.id));
    // Moving from A to B makes A lose focus and B gain it. The model must end up with B's id, so
    // A's loss must not wipe out B's report.
    rowB->nameField()->setFocus();
    QTRY_COMPARE(model.focusedRenameJobID.get(), std::optional<QUuid>(b.id));
    // With no other field taking over, losing focus empties the id again.
    rowB->nameField()->clearFocus();
    QTRY_COMPARE(model.focusedRenameJobID.get(), std::optional<QUuid>());
}

void JobRowTest::updateInPlaceKeepsFocusAndText()
{
    ConversionViewModel model(quietServices());
    Job job = jobIn(doneState(QStringLiteral("/d/a.pdf")));
    job.proposedName = QStringLiteral("提案");
    JobRow row(job, model);
    row.show();
    QVERIFY(QTest::qWaitForWindowActive(&row));
    row.nameField()->setFocus();
    typeText(row.nameField(), QStringLiteral("追記"));
    // The text is read back instead of being spelled out, because where the typed part lands
    // depends on the cursor and selection after setFocus().
    const QString typed = row.nameField()->text();
    // Only the calendar result changes, which adds a status line. Refreshing the row for it must
    // keep the same field widget, or the focus and the unsaved text would be lost.
    job.カレンダー = カレンダーの様子{カレンダーの様子の場合::入れた{1, 0}};
    row.update(job);
    QCOMPARE(row.nameField()->text(), typed);
    QVERIFY(row.nameField()->hasFocus());
}

void JobRowTest::errorPopoverShowsAndCopiesTheWholeText()
{
    ConversionViewModel model(quietServices());
    // Three lines, of which the row's status shows just the first; the popover and the clipboard
    // must hold them all, with the line breaks and the indent.
    const QString message = QStringLiteral("変換できませんでした。\nエンジンの出力:\n  page 3: bad xref");
    JobRow row(jobIn(JobStates::failed{message}), model);
    row.show();
    QVERIFY(row.errorPopover() == nullptr);
    row.detailButton()->click();
    QVERIFY(row.errorPopover() != nullptr);
    // The children are looked up by object name, so renaming "errorText" or "copyButton" in the
    // popover breaks this test.
    auto* text = row.errorPopover()->findChild<QPlainTextEdit*>(QStringLiteral("errorText"));
    QVERIFY(text);
    QCOMPARE(text->toPlainText(), message);
    QCOMPARE(text->size(), QSize(520, 260));
    auto* copy = row.errorPopover()->findChild<QPushButton*>(QStringLiteral("copyButton"));
    copy->click();
    QCOMPARE(QGuiApplication::clipboard()->text(), message);
    QVERIFY(row.errorPopover() != nullptr); // stays open
}

// JobRowTest has Q_OBJECT inside a .cpp, so its generated .moc must be included after the class;
// without it the meta-object is missing at link time.
ORISCA_TEST_MAIN(JobRowTest)
#include "tst_job_row.moc"
