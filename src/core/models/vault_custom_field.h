#pragma once

#include "core/utils/json_reader.h"

#include <QHashFunctions>
#include <QString>
#include <optional>

// Display type of a custom field: hidden values are masked, url values shown as links.
class VaultCustomFieldType
{
public:
    enum Value { text, hidden, url };

    constexpr VaultCustomFieldType(Value value = text) : _value(value) {}
    constexpr operator Value() const { return _value; }

    // "text", "hidden" or "url".
    QString wireValue() const;
    // Trimmed and lower-cased: hidden/password/secure, url/uri/link, anything else text.
    static VaultCustomFieldType fromString(const std::optional<QString>& text);

private:
    Value _value;
};

// A named extra value of a record. Immutable.
class VaultCustomField
{
public:
    VaultCustomField() = default;
    VaultCustomField(QString id, QString name, QString value, VaultCustomFieldType type = VaultCustomFieldType::text);

    const QString& id() const { return _id; }
    const QString& name() const { return _name; }
    const QString& value() const { return _value; }
    VaultCustomFieldType type() const { return _type; }

    // Never fails: every value is taken by its text form; the value keeps its spaces.
    static VaultCustomField fromJson(const Json& object);
    Json toJson() const;

    friend bool operator==(const VaultCustomField& a, const VaultCustomField& b)
    {
        return a._id == b._id && a._name == b._name && a._value == b._value && a._type == b._type;
    }

private:
    QString _id;
    QString _name;
    QString _value;
    VaultCustomFieldType _type;
};

size_t qHash(const VaultCustomField& field, size_t seed = 0);
