#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// A value of the device channel as the native services see it: null, a bool, a UTF-8 text
// or a map with text keys. Anything else the channel can carry reads as "other", which no
// argument rule accepts. Texts may hold secrets, so they are zero-filled when released.
class DeviceValue
{
public:
    enum class Kind { null, boolean, text, map, other };
    struct Entry;

    DeviceValue();
    DeviceValue(bool value);
    DeviceValue(std::string text);
    DeviceValue(const char* text);
    DeviceValue(std::initializer_list<Entry> entries);
    static DeviceValue other();
    static DeviceValue emptyMap();

    DeviceValue(const DeviceValue& value);
    DeviceValue(DeviceValue&& value) noexcept;
    DeviceValue& operator=(const DeviceValue& value);
    DeviceValue& operator=(DeviceValue&& value) noexcept;
    ~DeviceValue();

    Kind kind() const { return _kind; }
    bool isNull() const { return _kind == Kind::null; }
    bool toBool(bool fallback = false) const { return _kind == Kind::boolean ? _bool : fallback; }
    // Empty unless a text.
    std::string_view text() const;
    // Map entries in insertion order; empty unless a map.
    const std::vector<Entry>& entries() const { return _entries; }
    // The value under the key; null when absent or when this is not a map.
    const DeviceValue& value(std::string_view key) const;
    // Replaces the entry under the key or appends one; turns a non-map into a map.
    void insert(std::string key, DeviceValue value);

    // The channel's argument rules: arguments count only when they are a map; a text that is
    // missing or not a text reads as empty; a bool that is missing or not a bool reads as its
    // default.
    std::string_view stringArgument(std::string_view key) const;
    bool boolArgument(std::string_view key, bool defaultValue) const;

    bool operator==(const DeviceValue& other) const;

private:
    void release();

    Kind _kind = Kind::null;
    bool _bool = false;
    std::string _text;
    std::vector<Entry> _entries;
};

struct DeviceValue::Entry
{
    std::string key;
    DeviceValue value;
    bool operator==(const Entry& other) const = default;
};
