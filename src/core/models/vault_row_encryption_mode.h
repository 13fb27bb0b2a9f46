#pragma once

#include <QString>
#include <optional>

// Which key sealed a stored row: the vault master key (end-to-end encrypted vault) or the
// local device key.
class VaultRowEncryptionMode
{
public:
    enum Value { master, device };

    constexpr VaultRowEncryptionMode(Value value = device) : _value(value) {}
    constexpr operator Value() const { return _value; }

    // "master" or "device".
    QString wireValue() const { return _value == master ? QStringLiteral("master") : QStringLiteral("device"); }
    // Exactly "master" gives master; anything else, none included, device.
    static VaultRowEncryptionMode fromWire(const std::optional<QString>& text)
    {
        return text && *text == QLatin1String("master") ? master : device;
    }

private:
    Value _value;
};
