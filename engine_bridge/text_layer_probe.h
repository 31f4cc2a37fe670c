#pragma once
// The text-layer probe: does a PDF already carry a text layer that can be
// trusted, or must it be read by OCR? The answer comes with a short reason
// for the user. The probe only reads the file and never fails: every problem
// becomes a needsOCR verdict.

#include <QFuture>
#include <QMetaType>
#include <QString>

namespace TextLayerProbe {

struct Verdict {
    enum class Case { digital, needsOCR };
    Case kind = Case::needsOCR;
    QString reason;

    static Verdict digital(QString reason) { return { Case::digital, std::move(reason) }; }
    static Verdict needsOCR(QString reason) { return { Case::needsOCR, std::move(reason) }; }
    bool isDigital() const { return kind == Case::digital; }

    bool operator==(const Verdict&) const = default;
};

// Probes the PDF at `path`. Synchronous and possibly long for big documents:
// call it off the GUI thread (see probeInBackground).
Verdict probe(const QString& path);

// Runs probe() on the global thread pool. A higher `priority` is started
// earlier among waiting pool tasks (a run's own probes over those made when
// files are added).
QFuture<Verdict> probeInBackground(const QString& path, int priority = 0);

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

Q_DECLARE_METATYPE(TextLayerProbe::Verdict)
