#pragma once
// The effect statistics of one converted document, their wire form (JSON with
// snake_case keys) and the texts shown for them.

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

struct DocStats {
    QString stem;
    QString mode;
    QString inputClass;             // "image_only": a scan without any text layer
    qint64 beforeChars = 0;
    qint64 afterChars = 0;
    qint64 madeSearchableChars = 0; // added to a scan that had no text
    qint64 layerEditChars = 0;      // rebuilt in an existing text layer
    qint64 estCorrectedChars = 0;   // of those, estimated corrected misreadings
    qint64 nfkcNormalizedChars = 0;
    qint64 wrapJoined = 0;
    std::optional<qint64> dictFixedChars;
    std::optional<qint64> dictFixedTerms;
    std::optional<qint64> i;        // index in a batch run

    bool operator==(const DocStats&) const = default;

    // Wire form: snake_case keys, absent optional fields left out.
    QJsonObject toJson() const;
    // Reads the wire form; none when a required key is missing or a value has
    // the wrong type. Keys are converted from snake_case, unknown keys ignored.
    static std::optional<DocStats> fromJson(const QJsonObject& object);

    // The first effect line; always present.
    QString summaryText() const;
    // The second effect line.
    std::optional<QString> detailText() const;
    // The dictionary line.
    std::optional<QString> dictionaryText() const;
    // Up to two lines on normalisation and joined line breaks.
    QStringList searchAidLines() const;
};

// The statistics of an engine line "@@STATS@@ <json>"; none for any other
// line or a payload that does not read. Logs nothing.
std::optional<DocStats> parseStatsLine(const QString& line);

// Decoding helpers shared by the JSON records of the engine bridge.
namespace JsonKeys {
// "before_chars" → "beforeChars"; a key without inner underscores stays as it is.
QString fromSnakeCase(const QString& key);
// The object with every key converted by fromSnakeCase().
QJsonObject convertedFromSnakeCase(const QJsonObject& object);
// A JSON number with an integral value that fits in 64 bits.
std::optional<qint64> integer(const QJsonValue& value);
} // namespace JsonKeys
