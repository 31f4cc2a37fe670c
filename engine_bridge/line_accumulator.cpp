/*
 * Cuts arriving bytes into lines, decodes each finished line and keeps a bounded log and
 * per-document statistics. Bytes wait in a buffer until their line feed comes, so a character
 * split between two chunks is whole again before decoding; flush hands out the rest once the
 * stream has ended. Lines are not logged by feed: the caller passes on those it wants kept. The
 * methods take the public mutex themselves, and as it is not recursive, a caller must not hold it
 * when calling them.
 */
#include "engine_bridge/line_accumulator.h"

QString decodeUtf8Repairing(QByteArrayView bytes)
{
    constexpr char16_t replacement = 0xFFFD;
    QString out;
    out.reserve(bytes.size());
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char b = s[i];
        if (b < 0x80) {
            out.append(QChar(b));
            ++i;
            continue;
        }
        int need = 0;
        // Allowed range of the next byte. Only the second byte of a sequence can have a narrower
        // one: after E0 it starts at A0, which shuts out overlong forms.
        unsigned char lower = 0x80, upper = 0xBF;
        char32_t cp = 0;
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            cp = b & 0x0F;
            if (b == 0xE0)
                lower = 0xA0;
            else if (b == 0xED)
                upper = 0x9F; // no surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            cp = b & 0x07;
            if (b == 0xF0)
                lower = 0x90;
            else if (b == 0xF4)
                upper = 0x8F; // nothing above U+10FFFF
        } else {
            // Reached by a stray continuation byte, by C0 and C1, which could only begin overlong
            // forms, and by F5 and above. One byte gives one replacement.
            out.append(QChar(replacement));
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        bool complete = true;
        for (int k = 0; k < need; ++k) {
            if (j >= n || s[j] < lower || s[j] > upper) {
                complete = false;
                break;
            }
            // Each continuation byte adds six bits: E3 81 82 goes from 3 to 0xC1 to 0x3042.
            cp = (cp << 6) | (s[j] & 0x3F);
            ++j;
            lower = 0x80;
            upper = 0xBF;
        }
        if (!complete) {
            // The maximal valid prefix becomes one replacement character;
            // the byte that broke it starts the next sequence.
            out.append(QChar(replacement));
            // E3 81 41 therefore gives U+FFFD and then "A". Since j is at least i + 1, the loop
            // moves on.
            i = j;
            continue;
        }
        // Code points from 0x10000 up need two UTF-16 units, so they go through fromUcs4.
        if (cp >= 0x10000) {
            const char32_t one[1] = {cp};
            out.append(QString::fromUcs4(one, 1));
        } else {
            out.append(QChar(char16_t(cp)));
        }
        i = j;
    }
    return out;
}

namespace {

// Length of the whole UTF-8 sequence that `lead` starts (1 for anything else).
int sequenceLength(unsigned char lead)
{
    if (lead >= 0xF0)
        return 4;
    if (lead >= 0xE0)
        return 3;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

// Drops a character that the cut left incomplete at the end of `bytes`.
void trimPartialCharacter(QByteArray& bytes)
{
    const qsizetype n = bytes.size();
    // A UTF-8 character has at most four bytes, so its lead byte lies within the last four. With
    // E3 81 at the end, the lead at n - 2 wants three bytes, one too many, and both are removed.
    for (qsizetype k = n - 1; k >= 0 && k >= n - 4; --k) {
        const auto b = static_cast<unsigned char>(bytes.at(k));
        if ((b & 0xC0) == 0x80)
            continue; // continuation byte
        if (k + sequenceLength(b) > n)
            bytes.truncate(k);
        return;
    }
}

} // namespace

QStringList LineAccumulator::feed(QByteArrayView chunk)
{
    QStringList lines;
    std::lock_guard guard(lock);
    qsizetype pos = 0;
    while (pos < chunk.size()) {
        const qsizetype lf = chunk.indexOf('\n', pos);
        const qsizetype end = lf < 0 ? chunk.size() : lf;
        if (!overlong_) {
            const QByteArrayView piece = chunk.sliced(pos, end - pos);
            // Never negative, as the buffer is not filled beyond maxLineBytes.
            const qsizetype room = maxLineBytes - buffer.size();
            if (piece.size() <= room) {
                buffer.append(piece);
            } else {
                buffer.append(piece.first(room));
                trimPartialCharacter(buffer);
                // The trimmed buffer may have a few bytes of room again, so this flag, not the
                // size, keeps later pieces of the line out until its line feed.
                overlong_ = true;
            }
        }
        // The unfinished piece stays in the buffer for the next chunk.
        if (lf < 0)
            break;
        lines.append(decodeUtf8Repairing(buffer));
        buffer.clear();
        overlong_ = false;
        pos = lf + 1;
    }
    return lines;
}

QStringList LineAccumulator::flush()
{
    std::lock_guard guard(lock);
    // Cleared even when nothing remains, so that a following stream does not lose its first line.
    overlong_ = false;
    if (buffer.isEmpty())
        return {};
    const QString text = decodeUtf8Repairing(buffer);
    buffer.clear();
    if (text.isEmpty())
        return {};
    return {text};
}

void LineAccumulator::appendLog(const QString& line)
{
    QString kept = line;
    if (kept.size() > maxLogLineCharacters) {
        qsizetype cut = maxLogLineCharacters;
        // The limit counts UTF-16 units; stepping back one avoids leaving half a surrogate pair
        // before the "…".
        if (kept.at(cut - 1).isHighSurrogate())
            --cut;
        kept.truncate(cut);
        kept.append(QChar(0x2026));
        // Truncating keeps the old allocation, so without this a cut line could still hold
        // megabytes.
        kept.squeeze();
    }
    std::lock_guard guard(lock);
    log.append(std::move(kept));
    if (log.size() > maxLogLines)
        log.remove(0, log.size() - maxLogLines);
}

QString LineAccumulator::logText() const
{
    std::lock_guard guard(lock);
    return log.join(QLatin1Char('\n'));
}

std::optional<DocStats> LineAccumulator::takeStats(qint64 index)
{
    std::lock_guard guard(lock);
    const auto it = stats.find(index);
    if (it == stats.end())
        return std::nullopt;
    // Copied before the erase, which invalidates the iterator. A second call for the same index
    // finds nothing.
    DocStats taken = it->second;
    stats.erase(it);
    return taken;
}
