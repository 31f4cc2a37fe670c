/*
 * Decides which properties a note gets and under what names, and converts between the stored JSON
 * and a full set of choices. propertyItems() is the table that the loops walk; its ids are the
 * JSON keys, the default names and the keys of PropertyChoices. Reading starts from the defaults
 * and lays the stored entries over them, and saving writes only what differs from the defaults.
 * setPropertyChoices() checks the names before it touches the file, whereas
 * propertyNamesUnusable() judges what is already stored there.
 */
#include "archive/property_names.h"

#include "archive/obsidian_settings.h"
#include "engine_bridge/engine_errors.h"

#include <QHash>
#include <QRegularExpression>

namespace ObsidianArchive {

namespace {

// Counted in Unicode scalars, so a character outside the basic plane counts once.
constexpr int maximumNameScalars = 40;

// The characters a name may not hold anywhere, in the order the problem text lists them.
const QString& forbiddenCharacters()
{
    static const QString chars = QStringLiteral(":#[]{},&*!|>'\"%@`\\");
    return chars;
}

// Matches names that YAML could read as something other than plain text. The anchors make it a
// test of the whole name: "12", "1.5e3" and "Yes" match, "12a" and "yes please" do not. Only the
// date form allows a tail, so "2024-05-01 memo" matches as well.
const QRegularExpression& yamlValuePattern()
{
    static const QRegularExpression re(
        QStringLiteral("^(?:true|false|yes|no|on|off|y|n|null|<<"
                       "|[-+]?(?:[0-9][0-9_]*(?:\\.[0-9]*)?|\\.[0-9]+)(?:e[-+]?[0-9]+)?"
                       "|0x[0-9a-f]+|0o[0-7]+|[-+]?\\.(?:inf|nan)|[0-9]{4}-[0-9]{1,2}-[0-9]{1,2}.*)$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    return re;
}

// The character list and the length come from the constants validatedPropertyName() uses, but the
// leading characters and the refused words are spelled out, so a change to those rules needs a
// change here too.
QString refusedNameText(const QString& typed)
{
    QString list;
    for (const QChar c : forbiddenCharacters())
        list += c + QLatin1Char(' ');
    return QStringLiteral("「") + typed + QStringLiteral("」は名前に使えません。") + QStringLiteral("使えない字は ")
        + list + QStringLiteral("です。")
        + QStringLiteral("名前の頭に - ? ~ も使えません。true・null・数字だけ・日付だけの名前も使えません。")
        + QStringLiteral("長さは") + QString::number(maximumNameScalars) + QStringLiteral("字までです。");
}

// The pointer goes into the static list of propertyItems(), so it stays valid after the call.
const PropertyItem* itemOf(const QString& id)
{
    for (const PropertyItem& item : propertyItems())
        if (item.id == id)
            return &item;
    return nullptr;
}

} // namespace

// The order matters: propertyNamesProblem() reports the first problem met in this order. Changing
// an id would orphan the entries users have stored under it.
const QList<PropertyItem>& propertyItems()
{
    static const QList<PropertyItem> items{
        {QStringLiteral("タイトル"), QStringLiteral("紙の題"), true},
        {QStringLiteral("説明"), QStringLiteral("説明の一文（題・発行元・発行日から作る）"), false},
        {QStringLiteral("種類"), QStringLiteral("紙の種類（請求書・領収書など）"), true},
        {QStringLiteral("発行元"), QStringLiteral("紙を出した会社やお店"), true},
        {QStringLiteral("宛名"), QStringLiteral("下の「宛名として残す名前」に当たった人"), true},
        {QStringLiteral("発行日"), QStringLiteral("紙に書かれた発行日"), true},
        {QStringLiteral("発行月"), QStringLiteral("発行日の年と月"), true},
        {QStringLiteral("予定日"), QStringLiteral("紙に書かれた予定の日（全部）"), true},
        {QStringLiteral("次の予定"), QStringLiteral("いちばん早い予定の日"), true},
        {QStringLiteral("予約日"), QStringLiteral("予約の日"), true},
        {QStringLiteral("納期限"), QStringLiteral("支払いの期限"), true},
        {QStringLiteral("開催日"), QStringLiteral("催しの日"), true},
        {QStringLiteral("締切日"), QStringLiteral("締め切りの日"), true},
        {QStringLiteral("工事日"), QStringLiteral("工事の日"), true},
        {QStringLiteral("有効期限"), QStringLiteral("有効期限の日"), true},
        {QStringLiteral("場所"), QStringLiteral("予定の場所（会場や医院）"), true},
        {QStringLiteral("合計金額"), QStringLiteral("紙に書かれた合計の金額"), true},
        {QStringLiteral("取込日"), QStringLiteral("取り込んだ日"), true},
        {QStringLiteral("取込月"), QStringLiteral("取り込んだ年と月"), true},
        {QStringLiteral("取込日時"), QStringLiteral("取り込んだ日時（秒まで）"), false},
        {QStringLiteral("個人情報"), QStringLiteral("個人情報が載っているか"), true},
        {QStringLiteral("要確認"), QStringLiteral("うまく読めなかった紙か"), true},
        {QStringLiteral("取り込み結果"), QStringLiteral("うまく読めなかったときの理由"), true},
        {QStringLiteral("元のファイル名"), QStringLiteral("Obsidian書庫に入れる前のファイル名"), true},
        {QStringLiteral("tags"), QStringLiteral("タグ"), true},
    };
    return items;
}

// The keys are ids from propertyItems(), the values the names suggested for them.
const QMap<QString, QString>& samplePropertyNames()
{
    static const QMap<QString, QString> names{{QStringLiteral("取込日"), QStringLiteral("created")},
                                              {QStringLiteral("取込日時"), QStringLiteral("updated")},
                                              {QStringLiteral("説明"), QStringLiteral("description")},
                                              {QStringLiteral("tags"), QStringLiteral("tags")}};
    return names;
}

PropertyChoices defaultPropertyChoices()
{
    PropertyChoices choices;
    for (const PropertyItem& item : propertyItems())
        choices.insert(item.id, PropertyChoice{item.既定で入れる, item.id});
    return choices;
}

// A stored false leaves the property out, true includes it under its own id, and a string includes
// it under that name. Other types leave the default in place, and ids not in the table are
// ignored. Names are not checked here, so even an empty string comes through for
// propertyNamesProblem() to report.
PropertyChoices propertyChoices(const std::optional<QJsonObject>& settings)
{
    PropertyChoices choices = defaultPropertyChoices();
    if (!settings)
        return choices;
    const QJsonValue stored = settings->value(ObsidianSettings::propertyNamesKey);
    if (!stored.isObject())
        return choices;
    const QJsonObject object = stored.toObject();
    for (const PropertyItem& item : propertyItems()) {
        const QJsonValue v = object.value(item.id);
        if (v.isBool())
            choices[item.id] = PropertyChoice{v.toBool(), item.id};
        else if (v.isString())
            choices[item.id] = PropertyChoice{true, v.toString()};
    }
    return choices;
}

std::optional<QString> validatedPropertyName(const QString& name)
{
    // Returns the composed and trimmed form, so callers must go on with the result, not with what
    // was typed.
    const QString composed = name.normalized(QString::NormalizationForm_C).trimmed();
    if (composed.isEmpty())
        return std::nullopt;
    const QList<uint> scalars = composed.toUcs4();
    if (scalars.size() > maximumNameScalars)
        return std::nullopt;
    const uint first = scalars.front();
    if (first == u'-' || first == u'?' || first == u'~')
        return std::nullopt;
    for (const uint s : scalars) {
        // The range test guards the cast to 16 bits: without it U+1003A would be cut down to
        // U+003A and taken for ":". Full-width forms such as "：" are allowed.
        if (s < 0x80 && forbiddenCharacters().contains(QChar(char16_t(s))))
            return std::nullopt;
        // Refuses invisible characters and line breaks, which the list of forbidden characters
        // does not cover.
        switch (QChar::category(char32_t(s))) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return std::nullopt;
        default:
            break;
        }
    }
    if (yamlValuePattern().match(composed).hasMatch())
        return std::nullopt;
    return composed;
}

std::optional<QString> propertyNamesProblem(const PropertyChoices& choices)
{
    QHash<QString, QString> takenBy; // folded name -> id
    for (const PropertyItem& item : propertyItems()) {
        const auto it = choices.constFind(item.id);
        // Properties left out are not checked, so a bad or repeated name there does not block
        // saving.
        if (it == choices.cend() || !it->入れる)
            continue;
        if (it->名前.trimmed().isEmpty())
            return QStringLiteral("「") + item.説明
                + QStringLiteral("」の名前が空です。名前を入れるか、「入れる」を外してください。");
        const std::optional<QString> valid = validatedPropertyName(it->名前);
        if (!valid)
            return refusedNameText(it->名前);
        // Names that differ only in width or case count as the same: "Tags" and "ｔａｇｓ" both fold
        // to "tags". The folded form serves only for this comparison and is never stored.
        const QString folded = valid->normalized(QString::NormalizationForm_KC).toCaseFolded();
        if (const auto earlier = takenBy.constFind(folded); earlier != takenBy.cend()) {
            // itemOf() finds an item here, because takenBy holds only ids taken from
            // propertyItems().
            return QStringLiteral("「") + *valid + QStringLiteral("」が「") + itemOf(*earlier)->説明
                + QStringLiteral("」と「") + item.説明
                + QStringLiteral("」の2つに付いています。別の名前にしてください。");
        }
        takenBy.insert(folded, item.id);
    }
    return std::nullopt;
}

bool propertyNamesUnusable(const std::optional<QJsonObject>& settings)
{
    if (!settings)
        return false;
    const QJsonValue stored = settings->value(ObsidianSettings::propertyNamesKey);
    // A missing key and a null both mean that the defaults apply, which is a usable state.
    if (stored.isUndefined() || stored.isNull())
        return false;
    if (!stored.isObject())
        return true;
    const QJsonObject object = stored.toObject();
    for (const PropertyItem& item : propertyItems()) {
        if (!object.contains(item.id))
            continue;
        const QJsonValue v = object.value(item.id);
        // propertyChoices() would quietly use the default for such an entry, so the type has to be
        // checked on the raw JSON. A null inside the object counts as unusable, unlike a null in
        // place of the object.
        if (!v.isBool() && !v.isString())
            return true;
    }
    return propertyNamesProblem(propertyChoices(settings)).has_value();
}

int changedPropertyCount(const PropertyChoices& choices)
{
    int count = 0;
    for (const PropertyItem& item : propertyItems()) {
        const auto it = choices.constFind(item.id);
        if (it == choices.cend())
            continue;
        // A property counts once at most: switching it on or off hides a change of name. The name
        // is compared only for a property that is included, and a refused name counts as changed,
        // since none never equals the id.
        if (it->入れる != item.既定で入れる) {
            ++count;
        } else if (it->入れる && validatedPropertyName(it->名前) != std::optional<QString>(item.id)) {
            ++count;
        }
    }
    return count;
}

// Stores the smallest object from which propertyChoices() restores the same choices. 取込日 named
// "created" is stored as that string, 取込日 left out as false, and 説明, which is off by default, as
// true when included under its own id. The name typed for a property left out is not stored, so it
// reads back as the id.
QJsonObject storedPropertyNames(const PropertyChoices& choices)
{
    QJsonObject object;
    for (const PropertyItem& item : propertyItems()) {
        const auto it = choices.constFind(item.id);
        if (it == choices.cend())
            continue;
        if (it->入れる) {
            // The raw name is a fallback for callers that have not checked the choices;
            // setPropertyChoices() has already thrown for a refused name.
            const QString name = validatedPropertyName(it->名前).value_or(it->名前);
            if (name == item.id) {
                if (!item.既定で入れる)
                    object.insert(item.id, true);
            } else {
                object.insert(item.id, name);
            }
        } else if (item.既定で入れる) {
            object.insert(item.id, false);
        }
    }
    return object;
}

void setPropertyChoices(const PropertyChoices& choices)
{
    // Checked before update() is called, so refused choices leave the file untouched.
    if (const std::optional<QString> problem = propertyNamesProblem(choices))
        throw EngineError(*problem);
    const QJsonObject names = storedPropertyNames(choices);
    ObsidianSettings::update([&](QJsonObject& o) {
        // No differences means that all defaults apply, which a missing key expresses as well.
        if (names.isEmpty())
            o.remove(ObsidianSettings::propertyNamesKey);
        else
            o.insert(ObsidianSettings::propertyNamesKey, names);
    });
}

} // namespace ObsidianArchive
