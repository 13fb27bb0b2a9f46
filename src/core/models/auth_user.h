#pragma once

#include "core/utils/json_reader.h"

#include <QString>
#include <optional>

// The signed-in account as the server describes it; also cached locally. Immutable value.
class AuthUser
{
public:
    qint64 id = 0;
    QString username;
    std::optional<QString> email;
    std::optional<QString> phone;
    // Address of the avatar image.
    std::optional<QString> avatar;
    // The account's vault is end-to-end encrypted.
    bool isVaultEncrypted = false;

    // A wrong JSON kind (e.g. the id as text) throws FormatException.
    static AuthUser fromJson(const Json& object);
    Json toJson() const;
    AuthUser copyWith(bool newIsVaultEncrypted) const;
};
