/*
 * Reads typed values out of one JSON object. The strict getters share one path: find picks the
 * value among the alternative keys, its kind is checked, and a mismatch throws through
 * failWrongKind with the key that keyOf names. The reader keeps only a reference to the object,
 * and find, optArray and optObject return pointers into it, so the object must outlive both. The
 * static helpers convert between JSON, Qt and standard types and need no reader.
 */
#include "core/utils/json_reader.h"

#include "core/localization/app_locale_state.h"
#include "core/utils/format_exception.h"
#include "core/utils/iso_date_time.h"
#include "core/utils/json_input.h"

#include <cmath>
#include <limits>

JsonReader::JsonReader(const Json& object) : _object(object)
{
    if (!object.is_object())
        throw FormatException(AppLocaleState::pick(QStringLiteral("数据格式无效：应为 JSON 对象"),
                                                   QStringLiteral("Invalid data: a JSON object was expected")));
}

const Json* JsonReader::find(Keys keys) const
{
    // With the keys "a" and "b", {"a": null, "b": 5} gives 5. An empty text or a value of the
    // wrong kind under "a" does end the search.
    for (const char* key : keys) {
        const auto it = _object.find(key);
        if (it != _object.end() && !it->is_null())
            return &*it;
    }
    return nullptr;
}

// Repeats the walk of find, so the error names the key whose value was really used. The last
// return only serves a call where no key has a value.
const char* JsonReader::keyOf(Keys keys) const
{
    for (const char* key : keys) {
        const auto it = _object.find(key);
        if (it != _object.end() && !it->is_null())
            return key;
    }
    return keys.size() ? *keys.begin() : "";
}

void JsonReader::failWrongKind(const char* key)
{
    const QString name = QString::fromUtf8(key);
    throw FormatException(AppLocaleState::pick(QStringLiteral("数据格式无效：字段 \"") + name + QStringLiteral("\" 的类型不正确"),
                                               QStringLiteral("Invalid data: \"") + name + QStringLiteral("\" has the wrong type")));
}

std::optional<QString> JsonReader::optString(Keys keys) const
{
    const Json* value = find(keys);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        failWrongKind(keyOf(keys));
    return toQString(*value);
}

std::optional<QString> JsonReader::optTrimmed(Keys keys, bool emptyIsNone) const
{
    std::optional<QString> text = optString(keys);
    if (!text)
        return std::nullopt;
    QString trimmed = text->trimmed();
    if (emptyIsNone && trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

QString JsonReader::string(Keys keys, const QString& fallback) const
{
    // The fallback replaces only a missing or null value; an empty text is returned as it is.
    return optString(keys).value_or(fallback);
}

std::optional<double> JsonReader::optNumber(Keys keys) const
{
    const Json* value = find(keys);
    if (!value)
        return std::nullopt;
    if (!value->is_number())
        failWrongKind(keyOf(keys));
    // Whole numbers beyond 2^53 can lose their last digits here; optInt keeps them.
    return value->get<double>();
}

std::optional<std::int64_t> JsonReader::optInt(Keys keys) const
{
    const Json* value = find(keys);
    if (!value)
        return std::nullopt;
    // Integers are read without a detour through double. An unsigned value above the signed range
    // is capped, since a plain cast would turn 9223372036854775808 negative.
    if (value->is_number_integer())
        return value->is_number_unsigned() ? static_cast<std::int64_t>(std::min<std::uint64_t>(
                                                 value->get<std::uint64_t>(), std::numeric_limits<std::int64_t>::max()))
                                           : value->get<std::int64_t>();
    if (!value->is_number())
        failWrongKind(keyOf(keys));
    // Cuts toward zero: 7.9 gives 7 and -7.9 gives -7.
    return truncate(value->get<double>());
}

std::int64_t JsonReader::integer(Keys keys, std::int64_t fallback) const
{
    return optInt(keys).value_or(fallback);
}

std::optional<bool> JsonReader::optBool(Keys keys) const
{
    const Json* value = find(keys);
    if (!value)
        return std::nullopt;
    if (!value->is_boolean())
        failWrongKind(keyOf(keys));
    return value->get<bool>();
}

bool JsonReader::isTrue(Keys keys) const
{
    const Json* value = find(keys);
    return value && value->is_boolean() && value->get<bool>();
}

std::int64_t JsonReader::id(Keys keys) const
{
    const Json* value = find(keys);
    // A missing id and an unreadable one both give 0, so callers cannot tell them apart.
    return value ? parseId(*value) : 0;
}

const Json* JsonReader::optArray(Keys keys) const
{
    const Json* value = find(keys);
    if (value && !value->is_array())
        failWrongKind(keyOf(keys));
    return value;
}

const Json* JsonReader::optObject(Keys keys) const
{
    const Json* value = find(keys);
    if (value && !value->is_object())
        failWrongKind(keyOf(keys));
    return value;
}

std::int64_t JsonReader::truncate(double value)
{
    // NaN compares false with both limits below and would reach the cast, so it is caught first.
    if (std::isnan(value))
        return 0;
    // Clamp before converting: casting an out-of-range double is undefined.
    if (value >= 9.2233720368547748e18)
        return std::numeric_limits<std::int64_t>::max();
    if (value <= -9.2233720368547758e18)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(std::trunc(value));
}

std::int64_t JsonReader::parseId(const Json& value)
{
    // Integers come before other numbers to keep each digit: through a double, the id
    // 9007199254740993 would become 9007199254740992.
    if (value.is_number_integer()) {
        if (value.is_number_unsigned())
            return static_cast<std::int64_t>(
                std::min<std::uint64_t>(value.get<std::uint64_t>(), std::numeric_limits<std::int64_t>::max()));
        return value.get<std::int64_t>();
    }
    if (value.is_number())
        return truncate(value.get<double>());
    if (value.is_string()) {
        bool ok = false;
        // The text " 42 " gives 42; "42.5", or a number too large for 64 bits, gives 0.
        const qint64 parsed = toQString(value).trimmed().toLongLong(&ok, 10);
        return ok ? parsed : 0;
    }
    return 0;
}

QString JsonReader::toQString(const Json& text)
{
    // The value must be a text: get_ref throws a JSON library exception for another kind, not a
    // FormatException, so callers check first.
    return JsonInput::text(text.get_ref<const std::string&>());
}

QString JsonReader::textOf(const Json& value)
{
    if (value.is_null())
        return {};
    if (value.is_string())
        return toQString(value);
    if (value.is_boolean())
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    // Numbers, lists and objects: the compact JSON text. Invalid UTF-8 inside strings is
    // replaced rather than thrown on, so this never fails.
    const std::string dumped = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QString::fromUtf8(dumped.data(), static_cast<qsizetype>(dumped.size()));
}

std::string JsonReader::toStd(const QString& text)
{
    return text.toStdString();
}

Json JsonReader::textOrNull(const std::optional<QString>& text)
{
    // An empty text stays an empty JSON text; only an absent one becomes null.
    return text ? Json(toStd(*text)) : Json(nullptr);
}

Json JsonReader::dateOrNull(const std::optional<QDateTime>& value)
{
    if (!value || !value->isValid())
        return nullptr;
    return toStd(IsoDateTime::format(*value));
}

Json JsonReader::parse(std::string_view text)
{
    // A text nested too deep and one the parser rejects both leave this block without returning
    // and meet in the single throw below.
    try {
        // Nested too deep for the app to handle is malformed like any other unreadable text.
        if (!JsonInput::isTooDeep(text))
            return Json::parse(text.begin(), text.end());
    } catch (const Json::exception&) {
    }
    throw FormatException(AppLocaleState::pick(QStringLiteral("数据格式无效：不是有效的 JSON"),
                                               QStringLiteral("Invalid data: not valid JSON")));
}

const Json* JsonReader::dataOf(const Json& answer)
{
    if (!answer.is_object())
        return nullptr;
    const auto it = answer.find("data");
    // Unlike find, a "data" member holding null still gives a pointer, to a JSON null. The pointer
    // is valid only as long as the answer lives.
    return it == answer.end() ? nullptr : &*it;
}
