// The status lines of a job row, state by state, as data.

#include "app/job_row.h"

#include "calendar/calendar_status.h"
#include "widgets/window_helpers.h"

#include <QFileInfo>

namespace JobRowTexts {

// Builds the count text for the photos beyond the first; photoCount(3) gives "ほか3枚 → 1つのノート". The
// number goes in as given, so zero or a negative value would be shown too.
QString photoCount(int extra)
{
    return QStringLiteral("ほか") + QString::number(extra) + QStringLiteral("枚 → 1つのノート");
}

// Unlike photoCount, this takes the number of all photos of the job, not the extra ones.
QString photoPlaceholderMany(int photos)
{
    return QStringLiteral("例: ネコソギ LIFELEX 粒剤（") + QString::number(photos) + QStringLiteral("枚ぶん）");
}

} // namespace JobRowTexts

// Blank here means the ASCII space, the tab and the full-width space U+3000, which Japanese input
// produces; other Unicode spaces stay. Blanks between words are kept. For a space, U+3000, "a b"
// and a tab, start stops at 2 and end at 5, so mid(2, 3) returns "a b".
QString trimmedBlanks(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t' || c == QChar(0x3000); };
    while (start < end && blank(text.at(start)))
        ++start;
    // The bound is start, not 0: a text of blanks only has start equal to end already, so this
    // loop does not run and the result is empty.
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

// Picks the symbol at compile time for each alternative of the state. The last branch takes every
// alternative not named before it, failed among them, so a state added later would get the cross
// without a compile error.
QString jobStateSymbol(const JobState& state)
{
    return std::visit(
        [](const auto& s) -> QString {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, JobStates::pending>)
                return QStringLiteral("doc");
            else if constexpr (std::is_same_v<S, JobStates::running>)
                return QString();
            else if constexpr (std::is_same_v<S, JobStates::confirming>)
                return QStringLiteral("eye");
            else if constexpr (std::is_same_v<S, JobStates::done>)
                return QStringLiteral("checkmark.circle.fill");
            else if constexpr (std::is_same_v<S, JobStates::skipped>)
                return QStringLiteral("info.circle.fill");
            else
                return QStringLiteral("xmark.circle.fill");
        },
        state);
}

namespace {

using L = JobStatusLine;

// Fills a status line from its parts; the defaults give one line cut at its end. The tooltip stays
// empty, and a caller that wants one sets it on the result.
JobStatusLine line(QString text, L::Font font, L::Colour colour, int maxLines = 1, L::Elide elide = L::Elide::tail)
{
    JobStatusLine l;
    l.text = std::move(text);
    l.font = font;
    l.colour = colour;
    l.maxLines = maxLines;
    l.elide = elide;
    return l;
}

// Green marks entries that went in and brown those that could not; any other calendar outcome
// stays grey. The text may wrap to two lines.
JobStatusLine calendarLine(const カレンダーの様子& 様子)
{
    L::Colour colour = L::Colour::grey;
    if (std::holds_alternative<カレンダーの様子の場合::入れた>(様子))
        colour = L::Colour::green;
    else if (std::holds_alternative<カレンダーの様子の場合::入れられなかった>(様子))
        colour = L::Colour::brown;
    return line(カレンダーの様子の文(様子), L::Font::regular, colour, 2);
}

// Works on the path's text alone, so the file need not exist; a path that ends in a slash gives an
// empty name.
QString lastComponent(const QString& path)
{
    return QFileInfo(path).fileName();
}

} // namespace

// Exactly one branch runs, since the state is a variant. The order in which lines are appended is
// their order in the returned list.
QList<JobStatusLine> jobStatusLines(const Job& job, Destination destination)
{
    QList<JobStatusLine> lines;
    if (std::holds_alternative<JobStates::pending>(job.state)) {
        lines << line(JobRowTexts::waiting, L::Font::regular, L::Colour::grey);
    } else if (std::holds_alternative<JobStates::running>(job.state)) {
        bool archiveText = false;
        // A watched job is described by the kind of its watch, because the destination picker may
        // have been set for something else. With the picker on archive, a job from a conversion
        // watch still gets the conversion text. Only an unwatched job follows the destination.
        if (job.見張り && job.見張り->種類 == 見張りの種類::変換)
            archiveText = false;
        else if (job.isWatched())
            archiveText = true;
        else
            archiveText = destination == Destination::archive;
        // The limit of 0 lets this long text wrap over as many lines as it needs.
        lines << line(archiveText ? JobRowTexts::runningArchive : JobRowTexts::runningConversion, L::Font::regular,
                      L::Colour::grey, 0);
    } else if (std::holds_alternative<JobStates::confirming>(job.state)) {
        lines << line(JobRowTexts::confirming, L::Font::regular, L::Colour::grey);
    } else if (const auto* skipped = std::get_if<JobStates::skipped>(&job.state)) {
        lines << line(JobRowTexts::skippedHeadline, L::Font::medium, L::Colour::accent);
        JobStatusLine why = line(JobRowTexts::skippedWhy, L::Font::regular, L::Colour::grey);
        // The precise reason is only in the tooltip; the visible line is the same for every
        // skipped job.
        why.tooltip = skipped->reason;
        lines << why;
    } else if (const auto* failed = std::get_if<JobStates::failed>(&job.state)) {
        // What is drawn is firstLine's result, while the comparisons below need the whole message.
        lines << line(firstLine(failed->message), L::Font::regular, L::Colour::red, 2);
        if (job.見張り) {
            if (job.見張り->種類 == 見張りの種類::変換) {
                // The cancel text already says that the job will be converted again, so the hint
                // on doing it by hand is left out. The match is on the exact text: whatever sets
                // the message has to use the same constant, or both lines appear.
                if (failed->message != JobRowTexts::cancelledWatchedConversion)
                    lines << line(JobRowTexts::watchedConversionHint, L::Font::regular, L::Colour::grey, 3);
            } else if (failed->message != JobRowTexts::cancelledWatchedArchive) {
                lines << line(JobRowTexts::watchedArchiveHint, L::Font::regular, L::Colour::grey, 2);
            }
        }
    } else if (const auto* done = std::get_if<JobStates::done>(&job.state)) {
        // An archive outcome decides the whole set of lines: the statistics and the output files
        // of the done state are not used then.
        if (job.archive) {
            const ObsidianArchive::Outcome& o = *job.archive;
            lines << line(o.黒塗りして入れた ? JobRowTexts::archivedRedacted : JobRowTexts::archived, L::Font::medium,
                          L::Colour::green);
            // Only this verdict counts as no OCR; every other value gets the OCR line with the
            // note that verdictNote supplies.
            if (o.verdict == QStringLiteral("電子"))
                lines << line(JobRowTexts::noOCR, L::Font::medium, L::Colour::green);
            else
                lines << line(JobRowTexts::didOCR + ObsidianArchive::verdictNote(o.verdict), L::Font::medium,
                              L::Colour::accent);
            if (const auto label = o.noSummaryLabel())
                lines << line(*label, L::Font::regular, L::Colour::grey);
            lines << line(o.statusLine(), L::Font::regular, L::Colour::grey, 2);
            lines << line(o.noteName, L::Font::regular, L::Colour::grey, 1, L::Elide::middle);
            if (job.カレンダー)
                lines << calendarLine(*job.カレンダー);
        } else {
            // A forced rerun takes precedence over statistics, so its figures are not shown even
            // when they exist. With neither, the list starts at the file names.
            if (job.forcedOCR) {
                lines << line(JobRowTexts::rebuilt, L::Font::regular, L::Colour::grey);
            } else if (done->stats) {
                lines << line(done->stats->summaryText(), L::Font::medium,
                              done->stats->inputClass == QStringLiteral("image_only") ? L::Colour::green
                                                                                       : L::Colour::accent);
                if (const auto detail = done->stats->detailText())
                    lines << line(*detail, L::Font::digits, L::Colour::grey);
            }
            // With /a/b.pdf and /a/b.txt the line reads "b.pdf  +  b.txt"; without a text file it
            // is the PDF's name alone.
            QString files = lastComponent(done->pdf);
            if (done->txt)
                files += QStringLiteral("  +  ") + lastComponent(*done->txt);
            lines << line(files, L::Font::regular, L::Colour::grey, 1, L::Elide::middle);
            if (job.カレンダー)
                lines << calendarLine(*job.カレンダー);
        }
    }
    return lines;
}
