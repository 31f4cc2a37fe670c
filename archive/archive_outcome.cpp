/*
 * Picks the result out of an archiving run's output lines, checks it against the vault and words
 * it for display. Lines go through ArchiveOutput::consider(), which keeps the latest JSON object
 * with a note or an error; errorText() and outcome() then read that object. A note that is not a
 * regular file inside the vault voids the whole outcome, while other fields that are missing or of
 * the wrong type fall back to defaults.
 */
#include "archive/archive_outcome.h"

#include "archive/obsidian_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>
#include <sys/stat.h>

namespace ObsidianArchive {

namespace {

// Unicode space separators and the tab; line breaks are not trimmed.
bool isBlank(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

std::optional<QString> stringValue(const QJsonObject& o, const QString& key)
{
    const QJsonValue v = o.value(key);
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}

std::optional<qint64> wholeBytes(const QJsonValue& v)
{
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    if (!std::isfinite(d))
        return std::nullopt;
    // Drops any fraction: 10.9 becomes 10.
    return qint64(std::trunc(d));
}

} // namespace

// The unit is chosen before rounding: 1,572,864 bytes give "1.5MB", but 1,048,575 bytes, one short
// of a mebibyte, give "1024KB".
QString sizeText(qint64 bytes)
{
    constexpr qint64 mebi = 1024 * 1024;
    if (bytes < mebi)
        return QString::asprintf("%.0fKB", double(bytes) / 1024.0);
    return QString::asprintf("%.1fMB", double(bytes) / double(mebi));
}

QString shrinkNote(const QString& verdict)
{
    if (verdict == QStringLiteral("縮まない"))
        return QStringLiteral("（これ以上は小さくなりませんでした）");
    if (verdict == QStringLiteral("文字層が変わった"))
        return QStringLiteral("（縮めると文字がずれるので、やめました）");
    if (verdict == QStringLiteral("読めない"))
        return QStringLiteral("（このPDFを開けませんでした）");
    if (verdict == QStringLiteral("道具なし"))
        return QStringLiteral("（縮める部品が入っていません）");
    if (verdict == QStringLiteral("試せない"))
        return QStringLiteral("（試せませんでした）");
    // A result without wording of its own adds nothing to the text.
    return {};
}

QString verdictNote(const QString& verdict)
{
    if (verdict == QStringLiteral("スキャン"))
        return QStringLiteral("（紙を撮った画像のPDFでした）");
    if (verdict == QStringLiteral("文字なし"))
        return QStringLiteral("（もともとの文字が入っていませんでした）");
    if (verdict == QStringLiteral("壊れた文字層"))
        return QStringLiteral("（もともと入っていた文字が壊れていました）");
    if (verdict == QStringLiteral("写真"))
        return QStringLiteral("（写真から取り込みました）");
    return {};
}

QString ShrinkOutcome::text() const
{
    // Both sizes are needed, and a size above zero before shrinking, since it is the divisor.
    // 2,097,152 bytes shrunk to 1,048,576 read "圧縮 2.0MB → 1.0MB（50%）". If a size is missing, the
    // line falls back to the no-shrink text.
    if (verdict == QStringLiteral("縮めた") && before && after && *before > 0) {
        const qint64 percent = qint64(std::llround(double(*after) / double(*before) * 100.0));
        return QStringLiteral("圧縮 ") + sizeText(*before) + QStringLiteral(" → ") + sizeText(*after)
            + QStringLiteral("（") + QString::number(percent) + QStringLiteral("%）");
    }
    return OutcomeTexts::noShrink + shrinkNote(verdict);
}

QString Outcome::statusLine() const
{
    // A run that reported no shrinking at all reads the same as one whose shrink result has no
    // note.
    return why + QStringLiteral("／") + (shrink ? shrink->text() : OutcomeTexts::noShrink) + QStringLiteral("／")
        + QString::asprintf("%.1f秒", seconds);
}

std::optional<QString> Outcome::noSummaryLabel() const
{
    if (summarized)
        return std::nullopt;
    if (noSummaryKind == QStringLiteral("このMac"))
        return OutcomeTexts::noSummaryHere;
    if (noSummaryKind == QStringLiteral("この紙"))
        return OutcomeTexts::noSummaryPaper;
    // Also covers a missing kind and one not named above.
    return OutcomeTexts::noSummary;
}

// Works on the path text alone; the file need not exist. "/書庫/国語/第1回.md" gives
// "/書庫/_添付/国語/第1回.pdf". Only the last suffix is replaced, so "a.b.md" becomes "a.b.pdf".
QString expectedAttachmentURL(const QString& note)
{
    const QFileInfo info(note);
    const QString folder = QDir::cleanPath(info.absolutePath());
    const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'));
    const QString folderName = folder.mid(slash + 1);
    // When the note's folder sits directly under the root there is nothing above it, and the
    // result starts at "/_添付/".
    const QString above = slash <= 0 ? QString() : folder.left(slash);
    return above + QStringLiteral("/_添付/") + folderName + QLatin1Char('/') + info.completeBaseName()
        + QStringLiteral(".pdf");
}

std::optional<QJsonObject> jsonObjectLine(const QString& line)
{
    qsizetype start = 0;
    qsizetype end = line.size();
    while (start < end && isBlank(line.at(start)))
        ++start;
    while (end > start && isBlank(line.at(end - 1)))
        --end;
    // Ordinary output lines are turned away here without being parsed.
    if (start >= end || line.at(start) != u'{')
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(line.mid(start, end - start).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

bool isRegularFileInside(const QString& path, const QString& vault)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path) || vault.isEmpty())
        return false;
    struct stat st {};
    // lstat() looks at the entry itself, so a symbolic link is refused even when it points to a
    // regular file.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    const QFileInfo info(path);
    const QString name = info.fileName();
    if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral(".."))
        return false;
    // The folder holding the file is what gets compared with the vault, so the file's own name
    // plays no part in that test.
    return liesInside(info.absolutePath(), vault);
}

void ArchiveOutput::consider(const QString& line)
{
    std::optional<QJsonObject> object = jsonObjectLine(line);
    if (!object)
        return;
    // A later match replaces an earlier one, so the last such line of the run counts. Other JSON
    // objects leave the kept one untouched.
    if (object->contains(QStringLiteral("note")) || object->contains(QStringLiteral("error")))
        json_ = std::move(object);
}

std::optional<QString> ArchiveOutput::errorText() const
{
    if (!json_)
        return std::nullopt;
    // An "error" that is not a string gives none, the same as having no error.
    return stringValue(*json_, QStringLiteral("error"));
}

std::optional<Outcome> ArchiveOutput::outcome(const QString& vault) const
{
    if (!json_ || json_->isEmpty())
        return std::nullopt;
    const QJsonObject& o = *json_;
    const QString note = stringValue(o, QStringLiteral("note")).value_or(QString());
    if (note.isEmpty() || !isRegularFileInside(note, vault))
        return std::nullopt;

    Outcome outcome;
    outcome.noteName = QFileInfo(note).fileName();
    const QString pdf = stringValue(o, QStringLiteral("pdf")).value_or(QString());
    // The expected place is tried when no path was reported, not when a reported one fails the
    // test below; in that case pdfInVault stays unset.
    const QString pdfPlace = pdf.isEmpty() ? expectedAttachmentURL(note) : pdf;
    if (isRegularFileInside(pdfPlace, vault))
        outcome.pdfInVault = QDir::cleanPath(pdfPlace);

    const QJsonValue shrink = o.value(QStringLiteral("縮小"));
    // The result text is required for a shrink outcome, while either size may be missing;
    // ShrinkOutcome::text() copes with that.
    if (shrink.isObject() && shrink.toObject().value(QStringLiteral("結果")).isString()) {
        const QJsonObject s = shrink.toObject();
        outcome.shrink = ShrinkOutcome{s.value(QStringLiteral("結果")).toString(),
                                       wholeBytes(s.value(QStringLiteral("前"))),
                                       wholeBytes(s.value(QStringLiteral("後")))};
    }
    outcome.verdict = stringValue(o, QStringLiteral("判定")).value_or(QString());
    outcome.why = stringValue(o, QStringLiteral("なぜ")).value_or(QString());
    const QJsonValue seconds = o.value(QStringLiteral("秒"));
    outcome.seconds = seconds.isDouble() ? seconds.toDouble() : 0;
    if (const auto stats = stringValue(o, QStringLiteral("効果")))
        outcome.stats = parseStatsLine(*stats);
    const QJsonValue summarized = o.value(QStringLiteral("要約"));
    // A missing or non-boolean value counts as summarized, so noSummaryLabel() gives a label only
    // when the output says false outright.
    outcome.summarized = summarized.isBool() ? summarized.toBool() : true;
    outcome.noSummaryKind = stringValue(o, QStringLiteral("要約なし"));
    outcome.予定 = 見つけた予定を読む(o.value(QStringLiteral("予定")));
    // A text of nothing but white space is treated as absent; any other is stored untrimmed.
    if (const auto summary = stringValue(o, QStringLiteral("要約文")); summary && !summary->trimmed().isEmpty())
        outcome.要約文 = *summary;
    return outcome;
}

} // namespace ObsidianArchive
