#pragma once
// Decoding JSON records strictly, the way a typed decoder reads them: a
// required key that is missing (or JSON null), or a value of the wrong JSON
// type, raises Undecodable, and the reader drops the whole record. Keys that
// are not asked for are ignored; a JSON null counts as absent.

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace StrictJson {

struct Undecodable {};

// Absent or null: nothing.
std::optional<QJsonValue> optionalValue(const QJsonObject& object, const char* key);
QJsonValue requiredValue(const QJsonObject& object, const char* key);

double number(const QJsonValue& value);
// A whole number within 64 bits.
qint64 integer(const QJsonValue& value);
QString text(const QJsonValue& value);
bool boolean(const QJsonValue& value);
QJsonArray array(const QJsonValue& value);
QJsonObject object(const QJsonValue& value);

std::optional<QString> optionalString(const QJsonObject& object, const char* key);
std::optional<qint64> optionalInteger(const QJsonObject& object, const char* key);

} // namespace StrictJson
