#pragma once

#include <QDateTime>
#include <QString>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>

using Json = nlohmann::ordered_json;

// Lenient reading of stored and server JSON, shared by every model:
// - where two keys are given, the first is read and the second only when the first is
//   missing or null;
// - ids are numbers (truncated) or decimal text;
// - every other number must be a JSON number, and a value of the wrong JSON kind fails
//   the whole read with a FormatException in the user's language.
class JsonReader
{
public:
    using Keys = std::initializer_list<const char*>;

    // Fails unless the value is a JSON object.
    explicit JsonReader(const Json& object);

    const Json& object() const { return _object; }

    // The first present, non-null value among the keys; null when none.
    const Json* find(Keys keys) const;
    bool has(Keys keys) const { return find(keys) != nullptr; }

    // Text or null; any other kind fails.
    std::optional<QString> optString(Keys keys) const;
    // Trimmed text; none for null, missing or (when emptyIsNone) empty after trimming.
    std::optional<QString> optTrimmed(Keys keys, bool emptyIsNone = true) const;
    QString string(Keys keys, const QString& fallback = {}) const;

    // Number or null; any other kind fails. Integers are truncated.
    std::optional<double> optNumber(Keys keys) const;
    std::optional<std::int64_t> optInt(Keys keys) const;
    std::int64_t integer(Keys keys, std::int64_t fallback) const;

    // Bool or null; any other kind fails.
    std::optional<bool> optBool(Keys keys) const;
    // Accepts anything: true only for JSON true.
    bool isTrue(Keys keys) const;

    // A number truncated, or decimal text trimmed; anything else (and unparsable text) 0.
    std::int64_t id(Keys keys) const;

    // Array, object: null or missing gives null; any other kind fails.
    const Json* optArray(Keys keys) const;
    const Json* optObject(Keys keys) const;

    // Helpers shared by the models.
    static std::int64_t truncate(double value);
    static std::int64_t parseId(const Json& value);
    static QString toQString(const Json& text);
    // The text form of any value: text as is, numbers in decimal ("5", "5.0"), true/false,
    // lists and objects as compact JSON; empty for null.
    static QString textOf(const Json& value);
    static std::string toStd(const QString& text);
    // A text as it is; null for none.
    static Json textOrNull(const std::optional<QString>& text);
    // A stored date in its ISO text; null for none or an invalid one.
    static Json dateOrNull(const std::optional<QDateTime>& value);
    // Parses JSON text; invalid JSON fails with a FormatException.
    static Json parse(std::string_view text);
    // The payload of a server answer: its "data" member, null when absent.
    static const Json* dataOf(const Json& answer);
    [[noreturn]] static void failWrongKind(const char* key);

private:
    const char* keyOf(Keys keys) const;
    const Json& _object;
};
