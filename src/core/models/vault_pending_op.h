#pragma once

#include <QString>
#include <optional>

// The server operation still to run for a dirty row.
class VaultPendingOp
{
public:
    enum Value { create, update, remove };

    constexpr VaultPendingOp(Value value) : _value(value) {}
    constexpr operator Value() const { return _value; }

    // "create", "update" or "delete".
    QString wireValue() const;
    // Exactly one of the three wire texts; anything else gives none.
    static std::optional<VaultPendingOp> fromWire(const std::optional<QString>& text);

private:
    Value _value;
};

inline QString VaultPendingOp::wireValue() const
{
    switch (_value) {
    case create:
        return QStringLiteral("create");
    case update:
        return QStringLiteral("update");
    case remove:
        break;
    }
    return QStringLiteral("delete");
}

inline std::optional<VaultPendingOp> VaultPendingOp::fromWire(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    if (*text == QLatin1String("create"))
        return VaultPendingOp(create);
    if (*text == QLatin1String("update"))
        return VaultPendingOp(update);
    if (*text == QLatin1String("delete"))
        return VaultPendingOp(remove);
    return std::nullopt;
}
