/*
 * Converts custom fields and their display type to and from JSON, and hashes fields. Type names
 * are read leniently but written as one of three words, so a field read as "password" is written
 * back as "hidden".
 */
#include "core/models/vault_custom_field.h"

QString VaultCustomFieldType::wireValue() const
{
    switch (_value) {
    case hidden:
        return QStringLiteral("hidden");
    case url:
        return QStringLiteral("url");
    case text:
        break;
    }
    return QStringLiteral("text");
}

VaultCustomFieldType VaultCustomFieldType::fromString(const std::optional<QString>& text)
{
    const QString key = text.value_or(QString()).trimmed().toLower();
    if (key == QLatin1String("hidden") || key == QLatin1String("password") || key == QLatin1String("secure"))
        return hidden;
    if (key == QLatin1String("url") || key == QLatin1String("uri") || key == QLatin1String("link"))
        return url;
    // Must be qualified: the parameter named text hides the enumerator here.
    return VaultCustomFieldType::text;
}

VaultCustomField::VaultCustomField(QString id, QString name, QString value, VaultCustomFieldType type)
    : _id(std::move(id)), _name(std::move(name)), _value(std::move(value)), _type(type)
{
}

VaultCustomField VaultCustomField::fromJson(const Json& object)
{
    // Gives a field with empty texts and type text instead of failing.
    if (!object.is_object())
        return {};
    // A missing key and a null value both give none, which becomes empty text below.
    const auto text = [&object](const char* key) -> std::optional<QString> {
        const auto it = object.find(key);
        if (it == object.end() || it->is_null())
            return std::nullopt;
        return JsonReader::textOf(*it);
    };
    return VaultCustomField(text("id").value_or(QString()), text("name").value_or(QString()).trimmed(),
                            text("value").value_or(QString()), VaultCustomFieldType::fromString(text("type")));
}

Json VaultCustomField::toJson() const
{
    Json json = Json::object();
    json["id"] = JsonReader::toStd(_id);
    json["name"] = JsonReader::toStd(_name.trimmed());
    json["value"] = JsonReader::toStd(_value);
    json["type"] = JsonReader::toStd(_type.wireValue());
    return json;
}

// Uses the same four members as operator==, so equal fields hash alike; a member added to one must
// be added to the other.
size_t qHash(const VaultCustomField& field, size_t seed)
{
    return qHash(field.id(), seed) ^ qHash(field.name(), seed) ^ qHash(field.value(), seed)
        ^ qHash(static_cast<int>(field.type()), seed);
}
