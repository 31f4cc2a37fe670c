/*
 * Reads JSON values without conversion: a value of the wrong type throws Undecodable instead of
 * turning into a default. optionalValue() is the base lookup; requiredValue() adds the demand that
 * a value be there, and the typed optional readers pass what it finds to the type checks.
 */
#include "foundation/strict_json.h"

namespace StrictJson {

std::optional<QJsonValue> optionalValue(const QJsonObject& object, const char* key)
{
    const auto it = object.constFind(QLatin1String(key));
    // An explicit null counts as a missing key, so requiredValue() refuses it too.
    if (it == object.constEnd() || it->isNull())
        return std::nullopt;
    return *it;
}

QJsonValue requiredValue(const QJsonObject& object, const char* key)
{
    auto value = optionalValue(object, key);
    if (!value)
        throw Undecodable{};
    return *value;
}

double number(const QJsonValue& value)
{
    if (!value.isDouble())
        throw Undecodable{};
    return value.toDouble();
}

qint64 integer(const QJsonValue& value)
{
    if (!value.isDouble())
        throw Undecodable{};
    // toInteger() gives its default for anything but a whole 64-bit number:
    // two different defaults tell that case apart.
    const qint64 a = value.toInteger(0), b = value.toInteger(1);
    // 7 gives 7 both times and passes; 2.5 gives 0 and then 1, so it is refused.
    if (a != b)
        throw Undecodable{};
    return a;
}

QString text(const QJsonValue& value)
{
    if (!value.isString())
        throw Undecodable{};
    return value.toString();
}

bool boolean(const QJsonValue& value)
{
    if (!value.isBool())
        throw Undecodable{};
    return value.toBool();
}

QJsonArray array(const QJsonValue& value)
{
    if (!value.isArray())
        throw Undecodable{};
    return value.toArray();
}

QJsonObject object(const QJsonValue& value)
{
    if (!value.isObject())
        throw Undecodable{};
    return value.toObject();
}

std::optional<QString> optionalString(const QJsonObject& object, const char* key)
{
    const auto value = optionalValue(object, key);
    if (!value)
        return std::nullopt;
    return text(*value);
}

std::optional<qint64> optionalInteger(const QJsonObject& object, const char* key)
{
    const auto value = optionalValue(object, key);
    // Only absence or null gives nothing; {"n": "x"} still throws in integer().
    if (!value)
        return std::nullopt;
    return integer(*value);
}

} // namespace StrictJson
