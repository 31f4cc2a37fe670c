#pragma once
// What the archive script reports at the end of a run: its last result line,
// read into an Outcome, and the short texts a job row shows for an archived
// paper (status line, size reduction, kind of paper, missing summary).

#include "engine_bridge/doc_stats.h"
#include "engine_bridge/found_dates.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace ObsidianArchive {

// The size reduction the archive script tried on a PDF.
struct ShrinkOutcome {
    QString verdict;               // "結果"
    std::optional<qint64> before;  // bytes before ("前")
    std::optional<qint64> after;   // bytes after ("後")

    // "圧縮 3.0MB → 1.0MB（33%）", or "圧縮なし" with the note for the verdict.
    QString text() const;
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

    // why／shrink text (or "圧縮なし")／seconds as "%.1f秒".
    QString statusLine() const;
    // None when a summary was made; otherwise why there is none.
    std::optional<QString> noSummaryLabel() const;

    bool operator==(const Outcome&) const = default;
};

namespace OutcomeTexts {
inline const QString noShrink = QStringLiteral("圧縮なし");
inline const QString noSummary = QStringLiteral("要約なし");
inline const QString noSummaryHere = QStringLiteral("要約なし（このパソコンでは作れません）");
inline const QString noSummaryPaper = QStringLiteral("要約なし（この紙は字が少なくて作れませんでした）");
} // namespace OutcomeTexts

// Under 1 MiB: KiB as "%.0fKB"; from 1 MiB on: MiB as "%.1fMB".
QString sizeText(qint64 bytes);
// The note after "圧縮なし" for a shrink verdict ("" for an unknown word).
QString shrinkNote(const QString& verdict);
// The note on the kind of paper ("" for "電子" and unknown words).
QString verdictNote(const QString& verdict);
// Where the PDF of a note at V/F/N.md is expected when the script names
// none: V/_添付/F/N.pdf.
QString expectedAttachmentURL(const QString& note);

// A result-looking line: blanks and tabs trimmed from both ends, it begins
// with "{" and is a JSON object. None otherwise.
std::optional<QJsonObject> jsonObjectLine(const QString& line);

// The result-line capture of one archive run: keeps the last line that is a
// JSON object with "note" or "error". Lives on the thread that reads the
// script's output.
class ArchiveOutput {
public:
    void consider(const QString& line);

    // The outcome of the kept line. It counts only when its "note" names a
    // regular file (not a link) that really lies inside `vault`: a line
    // printed just before a crash, or one naming a file elsewhere, is no
    // success. A "pdf" outside the vault is ignored.
    std::optional<Outcome> outcome(const QString& vault) const;
    // The kept line's "error" when it is a string.
    std::optional<QString> errorText() const;

    const std::optional<QJsonObject>& kept() const { return json_; }

private:
    std::optional<QJsonObject> json_;
};

// Whether `path` is a regular file (a link does not count) whose resolved
// folder lies inside the resolved `vault`.
bool isRegularFileInside(const QString& path, const QString& vault);

} // namespace ObsidianArchive
