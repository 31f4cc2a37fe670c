/*
 * Reads the engine's output one line at a time and sorts it into progress, results and log text.
 * Each handler tries the markers its kind of run uses and returns at the first match; what still
 * starts with "@@" is dropped, and the rest is appended to the accumulator's log. Progress goes
 * straight to callbacks, while results are stored in the shared LineAccumulator under its lock. In
 * batch runs a finished document is checked for index, paths and repetition before it reaches the
 * sink. The decode() functions accept a JSON payload as a whole or not at all.
 */
#include "engine_bridge/engine_protocol.h"

#include "engine_bridge/found_dates.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <limits>

namespace {

const QString phasePrefix = QStringLiteral("@@PHASE@@ ");
const QString progressPrefix = QStringLiteral("@@PROGRESS@@ ");
const QString namePrefix = QStringLiteral("@@NAME@@ ");
const QString docPrefix = QStringLiteral("@@DOC@@ ");
const QString redactPrefix = QStringLiteral("@@REDACT@@ ");
const QString batchOcrProgressPrefix = QStringLiteral("@@PROGRESS@@ ocr ");
const QString markerStart = QStringLiteral("@@");

// Pieces of `text` between blanks (the space character only), empty ones dropped.
QStringList blankSeparated(const QString& text)
{
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// A decimal integer with an optional sign, nothing else; none on overflow.
std::optional<qint64> decimalInteger(const QString& text)
{
    qsizetype k = 0;
    bool negative = false;
    if (k < text.size() && (text[k] == QLatin1Char('+') || text[k] == QLatin1Char('-'))) {
        negative = text[k] == QLatin1Char('-');
        ++k;
    }
    if (k == text.size())
        return std::nullopt;
    // Accumulate towards the negative side, which holds one more value.
    qint64 value = 0;
    for (; k < text.size(); ++k) {
        const char16_t c = text[k].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        // Each digit is subtracted: "42" runs 0, -4, -42 and is negated at the end. An overflow in
        // either step rejects the text.
        if (__builtin_mul_overflow(value, 10, &value) || __builtin_sub_overflow(value, qint64(c - u'0'), &value))
            return std::nullopt;
    }
    if (negative)
        return value;
    // 9223372036854775808 without a minus sign ends here: its positive value does not fit in
    // qint64.
    if (value == std::numeric_limits<qint64>::min())
        return std::nullopt;
    return -value;
}

const EngineRunner::Phase* findPhase(const QString& key)
{
    for (const auto& row : EngineRunner::phaseTable())
        if (row.key == key)
            return &row;
    return nullptr;
}

// None for malformed JSON and also for well-formed JSON that is not an object, such as an array.
std::optional<QJsonObject> jsonObject(const QString& payload)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(payload.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

bool requiredText(const QJsonObject& o, const char* key, QString& out)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString())
        return false;
    out = v.toString();
    return true;
}

// Missing and null both count as absent and leave `out` untouched; any other non-string value
// makes the whole manifest fail.
bool optionalText(const QJsonObject& o, const char* key, std::optional<QString>& out)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return true;
    if (!v.isString())
        return false;
    out = v.toString();
    return true;
}

bool requiredInteger(const QJsonObject& o, const char* key, qint64& out)
{
    const auto n = JsonKeys::integer(o.value(QLatin1String(key)));
    if (!n)
        return false;
    out = *n;
    return true;
}

bool isMarker(const QString& line)
{
    return line.startsWith(markerStart);
}

} // namespace

namespace EngineRunner {

const std::vector<Phase>& phaseTable()
{
    static const std::vector<Phase> table = [] {
        const struct {
            const char16_t* key;
            const char16_t* label;
            double weight;
        } rows[] = {
            {u"render", u"画像に展開中", 0.052},     {u"ocr", u"文字を読み取り中", 0.92},
            {u"handwrite", u"手書きを読み取り中", 0.01}, {u"imageonly", u"PDFを組み立て中", 0.002},
            {u"imagesave", u"PDFを書き出し中", 0.003},  {u"embed", u"文字を埋め込み中", 0.005},
            {u"write", u"保存中", 0.005},             {u"stats", u"効果を集計中", 0.003},
        };
        std::vector<Phase> out;
        // Running sum, so the row order decides each start: render 0, ocr 0.052, handwrite 0.972,
        // up to stats at 0.997. Adding or reweighting a row must keep the total at 1.
        double start = 0;
        for (const auto& r : rows) {
            out.push_back({QString::fromUtf16(r.key), QString::fromUtf16(r.label), r.weight, start});
            start += r.weight;
        }
        return out;
    }();
    return table;
}

std::optional<Progress> parseProgressLine(const QString& line)
{
    if (line.startsWith(phasePrefix)) {
        const QStringList pieces = blankSeparated(line.mid(phasePrefix.size()));
        if (pieces.isEmpty())
            return std::nullopt;
        const Phase* row = findPhase(pieces.first());
        if (!row)
            return std::nullopt;
        return Progress{row->label + QStringLiteral("…"), row->start};
    }
    if (line.startsWith(progressPrefix)) {
        const QStringList pieces = blankSeparated(line.mid(progressPrefix.size()));
        if (pieces.size() != 3)
            return std::nullopt;
        const Phase* row = findPhase(pieces[0]);
        if (!row)
            return std::nullopt;
        const auto done = decimalInteger(pieces[1]);
        const auto total = decimalInteger(pieces[2]);
        // A total above zero keeps the division below defined; done is not compared with total.
        if (!done || !total || *total <= 0)
            return std::nullopt;
        // Adds the finished part of the phase's weight to its start: "ocr 5 10" gives 0.052 + 0.92
        // * 5 / 10 = 0.512.
        return Progress{row->label + QStringLiteral("… ") + QString::number(*done) + QLatin1Char('/')
                            + QString::number(*total) + QStringLiteral("ページ"),
                        row->start + row->weight * double(*done) / double(*total)};
    }
    return std::nullopt;
}

std::optional<QString> parseProposedName(const QString& line)
{
    if (!line.startsWith(namePrefix))
        return std::nullopt;
    const auto manifest = NameManifest::decode(line.mid(namePrefix.size()));
    if (!manifest)
        return std::nullopt;
    // A character the engine could not decode is no part of a name.
    QString name = manifest->name;
    name.remove(QChar(QChar::ReplacementCharacter));
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

void handleSingleRunLine(const QString& line, const ProgressFunction& progress, LineAccumulator& accumulator)
{
    if (const auto p = parseProgressLine(line)) {
        // Called without holding the accumulator's lock, so the callback may take it.
        if (progress)
            progress(*p);
        return;
    }
    if (auto stats = parseStatsLine(line)) {
        std::lock_guard guard(accumulator.lock);
        accumulator.soloStats = std::move(stats);
        return;
    }
    if (auto name = parseProposedName(line)) {
        std::lock_guard guard(accumulator.lock);
        accumulator.proposedName = std::move(name);
        return;
    }
    // The dates read off the paper; the last valid line wins.
    if (auto fields = parseFieldsLine(line)) {
        std::lock_guard guard(accumulator.lock);
        accumulator.読んだ予定 = std::move(fields);
        return;
    }
    // Reached by markers of other kinds of run and by markers whose payload did not parse; neither
    // belongs in the log.
    if (isMarker(line))
        return;
    accumulator.appendLog(line);
}

void handleRedactDetectLine(const QString& line, const ProgressFunction& progress, LineAccumulator& accumulator)
{
    if (const auto p = parseProgressLine(line)) {
        if (progress)
            progress(*p);
        return;
    }
    if (line.startsWith(redactPrefix)) {
        std::lock_guard guard(accumulator.lock);
        // Kept as raw text, without checking the JSON here; a later line replaces it.
        accumulator.redactJSON = line.mid(redactPrefix.size());
        return;
    }
    if (isMarker(line))
        return;
    accumulator.appendLog(line);
}

void handleRedactApplyLine(const QString& line, const ProgressFunction& progress, LineAccumulator& accumulator)
{
    if (const auto p = parseProgressLine(line)) {
        if (progress)
            progress(*p);
        return;
    }
    // An export run stores no results from its lines, so each marker other than valid progress
    // ends here.
    if (isMarker(line))
        return;
    accumulator.appendLog(line);
}

void handleBatchLine(const QString& line, LineAccumulator& accumulator, const BatchLineSink& sink)
{
    if (line.startsWith(phasePrefix)) {
        const QString rest = line.mid(phasePrefix.size());
        if (rest.startsWith(QLatin1String("render"))) {
            if (sink.phase)
                sink.phase(QStringLiteral("描画中…"));
        } else if (rest.startsWith(QLatin1String("ocr"))) {
            if (sink.phase)
                sink.phase(QStringLiteral("OCR中…"));
        }
        return;
    }
    // Only the ocr phase reports page counts in a batch; progress of other phases falls through to
    // the marker check.
    if (line.startsWith(batchOcrProgressPrefix)) {
        const QStringList pieces = blankSeparated(line.mid(batchOcrProgressPrefix.size()));
        // The prefix already holds the key, so two numbers remain: "@@PROGRESS@@ ocr 3 12" gives 3
        // and 12.
        if (pieces.size() == 2) {
            const auto done = decimalInteger(pieces[0]);
            const auto total = decimalInteger(pieces[1]);
            if (done && total && sink.ocrProgress)
                sink.ocrProgress(*done, *total);
        }
        return;
    }
    if (auto stats = parseStatsLine(line)) {
        // Without an index the figures cannot be tied to a document and are dropped; a repeated
        // index overwrites the earlier entry.
        if (stats->i) {
            std::lock_guard guard(accumulator.lock);
            accumulator.stats.insert_or_assign(*stats->i, *stats);
        }
        return;
    }
    if (line.startsWith(docPrefix)) {
        const auto manifest = DocManifest::decode(line.mid(docPrefix.size()));
        if (!manifest || manifest->i < 0 || manifest->i >= sink.inputCount)
            return;
        if (!sink.workFolder.isEmpty()) {
            // One path outside the folder drops the whole document, including its valid paths.
            if (!isInsideWorkFolder(manifest->pdf, sink.workFolder)
                || (manifest->txt && !isInsideWorkFolder(*manifest->txt, sink.workFolder))
                || (manifest->ocr && !isInsideWorkFolder(*manifest->ocr, sink.workFolder)))
                return;
        }
        {
            // A document is placed once: a second line for it is refused.
            std::lock_guard guard(accumulator.lock);
            // Marked only after the checks above, so a refused line does not use up the document's
            // single place.
            if (!accumulator.reportedDocuments.insert(manifest->i).second)
                return;
        }
        // The lock is released by now, so the callback can take it to fetch the statistics.
        if (sink.finishDocument)
            sink.finishDocument(*manifest);
        return;
    }
    if (isMarker(line))
        return;
    accumulator.appendLog(line);
}

bool isInsideWorkFolder(const QString& path, const QString& workFolder)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return false;
    // Empty when the folder does not exist; nothing can lie inside it then.
    const QString base = QFileInfo(workFolder).canonicalFilePath();
    if (base.isEmpty())
        return false;
    // Resolves ".." and drops a trailing slash in the text alone, so the link test below sees the
    // last component itself.
    const QString cleaned = QDir::cleanPath(path);
    const QFileInfo info(cleaned);
    // Refused even when its target lies inside. The test comes before exists(), which follows
    // links and is false for a dangling one.
    if (info.isSymLink())
        return false;
    QString resolved;
    if (info.exists()) {
        resolved = info.canonicalFilePath();
    } else {
        // canonicalFilePath() is empty for a missing file, so the parent is resolved, links
        // included, and the name appended. The parent must exist.
        const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
        if (folder.isEmpty())
            return false;
        resolved = folder + QLatin1Char('/') + info.fileName();
    }
    // The added slash stops a sibling from matching: "/w/run10/a.pdf" does not start with
    // "/w/run1/". It also excludes the folder itself.
    return resolved.startsWith(base + QLatin1Char('/'));
}

} // namespace EngineRunner

std::optional<NameManifest> NameManifest::decode(const QString& payload)
{
    const auto o = jsonObject(payload);
    NameManifest m;
    if (!o || !requiredText(*o, "name", m.name))
        return std::nullopt;
    return m;
}

std::optional<DocManifest> DocManifest::decode(const QString& payload)
{
    const auto o = jsonObject(payload);
    if (!o)
        return std::nullopt;
    DocManifest m;
    // Stops at the first bad field. `m` may then be partly filled, which is why it is returned
    // only when all reads succeed.
    const bool ok = requiredInteger(*o, "i", m.i) && requiredText(*o, "stem", m.stem)
        && requiredInteger(*o, "pages", m.pages) && requiredInteger(*o, "lines", m.lines)
        && requiredText(*o, "pdf", m.pdf) && optionalText(*o, "txt", m.txt) && optionalText(*o, "ocr", m.ocr);
    if (!ok)
        return std::nullopt;
    return m;
}

std::optional<RedactManifest> RedactManifest::decode(const QString& payload)
{
    const auto o = jsonObject(payload);
    if (!o)
        return std::nullopt;
    RedactManifest m;
    // All three fields are required, with no optional ones as in DocManifest; unknown keys are
    // ignored.
    const bool ok = requiredText(*o, "stem", m.stem) && requiredText(*o, "candidates", m.candidates)
        && requiredInteger(*o, "pages", m.pages);
    if (!ok)
        return std::nullopt;
    return m;
}
