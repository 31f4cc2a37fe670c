// The dictionary's CSV form: what the export writes and what the import reads.

#include "review/dictionary_store.h"

#include "engine_bridge/engine_errors.h"
#include "foundation/atomic_file.h"
#include "foundation/errors.h"
#include "foundation/regular_file.h"

#include <QStringDecoder>

#include <cerrno>
#include <cstring>
#include <iconv.h>

namespace {

std::optional<QString> decodeUtf8Strictly(const QByteArray& bytes)
{
    // Stateless: a sequence cut off at the end is an error, not held back.
    // ConvertInitialBom: the byte order mark stays in the text as U+FEFF.
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Windows' Shift-JIS (CP932, with the NEC and IBM extensions that Japanese
// spreadsheet programs write, such as ① and Ⅰ), through the C library's
// converter. A byte that has no character, or a sequence cut off at the end,
// fails the whole text.
std::optional<QString> decodeWindows31J(const QByteArray& bytes)
{
    iconv_t converter = ::iconv_open("UTF-8", "CP932");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        writeDiagnostic(QStringLiteral("CP932 の変換器を開けなかった: ") + QString::fromLocal8Bit(strerror(errno)));
        return std::nullopt;
    }
    // One CP932 byte gives at most three UTF-8 bytes (half-width katakana).
    QByteArray out(bytes.size() * 3 + 4, Qt::Uninitialized);
    char* in = const_cast<char*>(bytes.constData());
    size_t inLeft = size_t(bytes.size());
    char* outAt = out.data();
    size_t outLeft = size_t(out.size());
    const size_t done = ::iconv(converter, &in, &inLeft, &outAt, &outLeft);
    ::iconv_close(converter);
    if (done == size_t(-1) || inLeft != 0)
        return std::nullopt;
    out.truncate(out.size() - qsizetype(outLeft));
    // Every character CP932 has is in Unicode, so this cannot fail.
    return QString::fromUtf8(out);
}

bool isHeader(const QString& firstField)
{
    return firstField == u"誤" || firstField.compare(u"wrong", Qt::CaseInsensitive) == 0;
}

} // namespace

QString DictionaryStore::csvField(const QString& text)
{
    const bool quote = text.contains(u',') || text.contains(u'"') || text.contains(u'\n') || text.contains(u'\r');
    if (!quote)
        return text;
    QString inner = text;
    inner.replace(u'"', QStringLiteral("\"\""));
    return u'"' + inner + u'"';
}

QByteArray DictionaryStore::csvBytes(const QList<DictEntry>& entries)
{
    QString text = QStringLiteral("誤,正\r\n");
    for (const DictEntry& entry : entries) {
        const QString wrong = trimmed(entry.wrong);
        if (wrong.isEmpty())
            continue;
        text += csvField(wrong) + u',' + csvField(trimmed(entry.right)) + QStringLiteral("\r\n");
    }
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

bool DictionaryStore::exportCSV(const QString& path)
{
    try {
        writeFileAtomically(path, csvBytes(entries.get()));
    } catch (const std::exception& e) {
        writeDiagnostic(QStringLiteral("辞書の CSV を書き出せなかった"), e);
        statusMessage = userMessage(e, DictionaryTexts::csvCannotWrite);
        return false;
    }
    return true;
}

QList<QStringList> DictionaryStore::parseCSV(const QString& text)
{
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    // The separators are all ASCII, so walking UTF-16 units never splits a
    // character that matters: a surrogate never equals one of them.
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == u'"') {
                if (i + 1 < n && text.at(i + 1) == u'"') {
                    field += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
            continue;
        }
        if (c == u',') {
            row.append(field);
            field.clear();
        } else if (c == u'\n' || c == u'\r') {
            if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
                ++i;
            row.append(field);
            field.clear();
            rows.append(row);
            row.clear();
        } else if (c == u'"') {
            quoted = true;
        } else {
            field += c;
        }
    }
    if (!field.isEmpty() || !row.isEmpty()) {
        row.append(field);
        rows.append(row);
    }
    rows.removeIf([](const QStringList& r) { return r.size() == 1 && r.first().isEmpty(); });
    return rows;
}

std::optional<QString> DictionaryStore::decodeCSV(const QByteArray& bytes)
{
    if (auto text = decodeUtf8Strictly(bytes))
        return text;
    return decodeWindows31J(bytes);
}

std::optional<QList<DictEntry>> DictionaryStore::readCSV(const QString& path)
{
    int error = 0;
    const std::optional<QByteArray> bytes = readRegularFile(path, 64 * 1024 * 1024, &error);
    if (!bytes) {
        const FileSystemError failure(error, path);
        writeDiagnostic(QStringLiteral("辞書の CSV を開けなかった"), failure);
        statusMessage = DictionaryTexts::csvCannotOpen
            + (error == EFBIG ? DictionaryTexts::csvTooLarge : userMessage(failure, QString()));
        return std::nullopt;
    }
    std::optional<QString> text = decodeCSV(*bytes);
    if (!text) {
        statusMessage = DictionaryTexts::csvUnknownEncoding;
        return std::nullopt;
    }
    if (text->startsWith(QChar(0xFEFF)))
        text->remove(0, 1);

    QList<DictEntry> pairs;
    const QList<QStringList> rows = parseCSV(*text);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QStringList& row = rows[i];
        const QString wrong = trimmed(row.value(0));
        const QString right = trimmed(row.value(1));
        if (i == 0 && isHeader(wrong))
            continue;
        if (wrong.isEmpty() || wrong == right)
            continue;
        pairs.append(DictEntry::make(wrong, right));
    }
    return pairs;
}
