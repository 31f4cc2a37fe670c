#pragma once
// The text-layer probe: does a PDF already carry a text layer that can be
// trusted, or must it be read by OCR? The answer comes with a short reason
// for the user. The probe only reads the file and never fails: every problem
// becomes a needsOCR verdict.

#include <QFuture>
#include <QMetaType>
#include <QString>

#include <functional>
#include <optional>

namespace TextLayerProbe {

// The file a verdict was read from, as it was when it was opened.
struct FileStamp {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;

    bool operator==(const FileStamp&) const = default;
};

struct Verdict {
    enum class Case { digital, needsOCR };
    Case kind = Case::needsOCR;
    QString reason;
    // The file that was read; none when none was (unreadable, timed out).
    std::optional<FileStamp> stamp;

    static Verdict digital(QString reason) { return { Case::digital, std::move(reason), std::nullopt }; }
    static Verdict needsOCR(QString reason) { return { Case::needsOCR, std::move(reason), std::nullopt }; }
    bool isDigital() const { return kind == Case::digital; }

    // Verdicts are equal when they say the same, whatever file they came from.
    bool operator==(const Verdict& other) const { return kind == other.kind && reason == other.reason; }
};

// The stamp of the file at `path` now, following links as the probe does;
// none when it is not a regular file or cannot be examined. Blocking (a stat).
std::optional<FileStamp> stampOf(const QString& path);

// Probes the PDF at `path`. Only a regular file is read (a FIFO or a device
// gets the unreadable verdict without being read, and never blocks), and
// everything is read from the file that was checked. Synchronous and
// possibly long for big documents: call it off the GUI thread (see
// probeInBackground).
Verdict probe(const QString& path);

// How long a probe in the background may take before its answer is given up.
inline constexpr int probeTimeLimitMs = 60000;

// Runs probe() on the file work pool. A higher `priority` is started
// earlier among waiting pool tasks (a run's own probes over those made when
// files are added). A probe that has not answered within the time limit
// after it started gives the needs-OCR verdict `timedOutReason` instead; its pool thread, which may
// hang in a read for good, is replaced so that the other probes go on. Call
// it on the application object's thread.
QFuture<Verdict> probeInBackground(const QString& path, int priority = 0);

inline const QString timedOutReason =
    QStringLiteral("このPDFは調べるのに時間がかかりすぎました（念のため読み取ります）");

// The counts of the text layer (exposed for tests and the benchmark).
struct CharacterCounts {
    qint64 nonSpace = 0;
    qint64 kanji = 0;
    qint64 kana = 0;
};
void countCharacters(const QString& text, CharacterCounts& counts);

// The verdict that the counts give for a document of `pageCount` pages
// (the few-characters and broken-layer rules, else digital).
Verdict verdictFromCounts(const CharacterCounts& counts, int pageCount);

// The 1-based number of the first page holding an image of 120 dpi or more
// (judged from the page's own Resources/XObject), or 0 when there is none
// or the file cannot be parsed.
int firstFineImagePage(const QString& path);

} // namespace TextLayerProbe

namespace TextLayerProbeTesting {
// Replaces the time limit of probeInBackground (0: the usual limit).
void setTimeLimit(int ms);
// Called by probe() before the file is opened (empty function: nothing).
void setBeforeOpen(std::function<void(const QString& path)> hook);
} // namespace TextLayerProbeTesting

Q_DECLARE_METATYPE(TextLayerProbe::Verdict)
