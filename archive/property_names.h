#pragma once
// The front-matter properties of an archived note: the fixed list of 25, the
// user's choice for each (included or not, and under which name), how the
// choices are kept in obsidian.json under "プロパティの名前" (only departures
// from the defaults), the rules a property name must meet and the texts of
// the problems found. The archive script reads the stored key itself.

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace ObsidianArchive {

struct PropertyItem {
    QString id;          // the default name in the front matter and the key in the file
    QString 説明;        // what the property holds
    bool 既定で入れる;   // included when the user has chosen nothing
    bool operator==(const PropertyItem&) const = default;
};

struct PropertyChoice {
    bool 入れる = true;
    QString 名前;
    bool operator==(const PropertyChoice&) const = default;
};

// Property id -> choice.
using PropertyChoices = QMap<QString, PropertyChoice>;

// The 25 properties in their fixed order.
const QList<PropertyItem>& propertyItems();
// The English sample names: 取込日 created, 取込日時 updated, 説明 description, tags tags.
const QMap<QString, QString>& samplePropertyNames();

// Every property at its default: included as it says, under its own id.
PropertyChoices defaultPropertyChoices();
// The defaults with the stored key laid over them (genuine booleans and
// strings only; other values keep the default).
PropertyChoices propertyChoices(const std::optional<QJsonObject>& settings);
// The name in its stored form (NFC, trimmed), or none when it breaks a rule.
std::optional<QString> validatedPropertyName(const QString& name);
// The text of the first problem among the included properties, or none.
std::optional<QString> propertyNamesProblem(const PropertyChoices& choices);
// The stored key cannot be used as it stands.
bool propertyNamesUnusable(const std::optional<QJsonObject>& settings);
// How many properties depart from their default.
int changedPropertyCount(const PropertyChoices& choices);
// The "プロパティの名前" object for `choices` (only departures); empty when
// nothing departs. `choices` must have no problem.
QJsonObject storedPropertyNames(const PropertyChoices& choices);
// Stores the choices, or raises EngineError with the problem text and
// leaves the file untouched; write failures are raised as they come.
void setPropertyChoices(const PropertyChoices& choices);

} // namespace ObsidianArchive
