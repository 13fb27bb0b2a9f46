/*
 * Converts the account between its JSON form and a value, and copies it with only the encryption
 * flag changed. toJson writes that flag under both spellings that fromJson looks for, so a cached
 * account reads back with the same flag.
 */
#include "core/models/auth_user.h"

AuthUser AuthUser::fromJson(const Json& object)
{
    const JsonReader r(object);
    AuthUser user;
    user.id = r.integer({"id"}, 0);
    // A missing name becomes the empty text, while the optional texts below stay none.
    user.username = r.optTrimmed({"username"}, false).value_or(QString());
    user.email = r.optTrimmed({"email"}, false);
    user.phone = r.optTrimmed({"phone"}, false);
    user.avatar = r.optTrimmed({"avatar"}, false);
    // Either spelling being true is enough: older servers sent only one of them.
    user.isVaultEncrypted = r.isTrue({"isVaultEncrypted"}) || r.isTrue({"is_vault_encrypted"});
    return user;
}

Json AuthUser::toJson() const
{
    Json json = Json::object();
    json["id"] = id;
    json["username"] = JsonReader::toStd(username);
    json["email"] = JsonReader::textOrNull(email);
    json["phone"] = JsonReader::textOrNull(phone);
    json["avatar"] = JsonReader::textOrNull(avatar);
    json["isVaultEncrypted"] = isVaultEncrypted;
    json["is_vault_encrypted"] = isVaultEncrypted;
    return json;
}

AuthUser AuthUser::copyWith(bool newIsVaultEncrypted) const
{
    AuthUser copy = *this;
    copy.isVaultEncrypted = newIsVaultEncrypted;
    return copy;
}
