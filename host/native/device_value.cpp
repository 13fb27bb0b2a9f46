/*
 * Implements a tagged value whose kind decides which field is meaningful. Assignment, moving and
 * destruction all pass through release(), which resets the kind to null, and failed lookups return
 * one shared null value, so argument reads can chain without checks.
 */
#include "device_value.h"

#include "secure_buffer.h"

#include <utility>

DeviceValue::DeviceValue() = default;

DeviceValue::DeviceValue(bool value) : _kind(Kind::boolean), _bool(value) {}

DeviceValue::DeviceValue(std::string text) : _kind(Kind::text), _text(std::move(text)) {}

// Without this overload a string literal would convert to bool, as pointer-to-bool outranks a
// conversion to std::string. A null pointer becomes an empty text, not a null value.
DeviceValue::DeviceValue(const char* text) : _kind(Kind::text), _text(text ? text : "") {}

DeviceValue::DeviceValue(std::initializer_list<Entry> entries) : _kind(Kind::map)
{
    // Going through insert() keeps keys unique: {"a", true} followed by {"a", false} leaves one
    // entry, "a" = false.
    for (const Entry& entry : entries)
        insert(entry.key, entry.value);
}

DeviceValue DeviceValue::other()
{
    DeviceValue value;
    value._kind = Kind::other;
    return value;
}

DeviceValue DeviceValue::emptyMap()
{
    DeviceValue value;
    value._kind = Kind::map;
    return value;
}

DeviceValue::DeviceValue(const DeviceValue& value) = default;

DeviceValue::DeviceValue(DeviceValue&& value) noexcept
    : _kind(value._kind), _bool(value._bool), _text(std::move(value._text)), _entries(std::move(value._entries))
{
    // The source still has its old kind after its members are moved out; releasing it makes it
    // null.
    value.release();
}

DeviceValue& DeviceValue::operator=(const DeviceValue& value)
{
    if (this != &value) {
        release();
        _kind = value._kind;
        _bool = value._bool;
        _text = value._text;
        _entries = value._entries;
    }
    return *this;
}

DeviceValue& DeviceValue::operator=(DeviceValue&& value) noexcept
{
    if (this != &value) {
        release();
        _kind = value._kind;
        _bool = value._bool;
        _text = std::move(value._text);
        _entries = std::move(value._entries);
        value.release();
    }
    return *this;
}

DeviceValue::~DeviceValue()
{
    release();
}

void DeviceValue::release()
{
    SecureBuffer::wipe(_text);
    // Destroying the entries runs release() on each nested value, so texts inside maps are wiped
    // too.
    _entries.clear();
    _kind = Kind::null;
    _bool = false;
}

std::string_view DeviceValue::text() const
{
    return _kind == Kind::text ? std::string_view(_text) : std::string_view();
}

const DeviceValue& DeviceValue::value(std::string_view key) const
{
    static const DeviceValue none;
    if (_kind != Kind::map)
        return none;
    for (const Entry& entry : _entries) {
        if (entry.key == key)
            return entry.value;
    }
    return none;
}

void DeviceValue::insert(std::string key, DeviceValue value)
{
    if (_kind != Kind::map) {
        release();
        _kind = Kind::map;
    }
    for (Entry& entry : _entries) {
        if (entry.key == key) {
            entry.value = std::move(value);
            return;
        }
    }
    _entries.push_back({std::move(key), std::move(value)});
}

std::string_view DeviceValue::stringArgument(std::string_view key) const
{
    // The view points into the stored text, so it must not outlive this value or a change to it.
    return value(key).text();
}

bool DeviceValue::boolArgument(std::string_view key, bool defaultValue) const
{
    return value(key).toBool(defaultValue);
}

bool DeviceValue::operator==(const DeviceValue& other) const
{
    // Entries compare in order, so maps with the same pairs inserted in a different order are
    // unequal.
    return _kind == other._kind && _bool == other._bool && _text == other._text && _entries == other._entries;
}
