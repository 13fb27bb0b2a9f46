/*
 * Reads passkeys from JSON values or JSON text and writes them with camelCase keys. fromJson looks
 * fields up through findEither and replaces what is missing with a default. The two parseList
 * overloads hand over to each other: the value form passes a string to the text form, which
 * decodes it and passes the result back. The text form refuses a decoded string, which ends that
 * exchange. qHash covers the same fields that equality compares.
 */
#include "core/models/passkey_credential.h"

#include "core/utils/json_input.h"

#include <QHashFunctions>

namespace {

// A null under the first key counts as missing, so the second is still tried. The second may be
// nullptr for a field with one spelling. The result points into the given object and is valid only
// as long as that object is.
const Json* findEither(const Json& object, const char* camel, const char* snake)
{
    for (const char* key : {camel, snake}) {
        if (!key)
            continue;
        const auto it = object.find(key);
        if (it != object.end() && !it->is_null())
            return &*it;
    }
    return nullptr;
}

std::optional<QString> textOf(const Json& object, const char* camel, const char* snake)
{
    const Json* value = findEither(object, camel, snake);
    if (!value)
        return std::nullopt;
    // An empty text is still a found value: an rpName of "" stays empty and does not fall back to
    // rpId.
    return JsonReader::textOf(*value).trimmed();
}

qint64 integerOf(const Json& object, const char* camel, const char* snake, qint64 fallback)
{
    const Json* value = findEither(object, camel, snake);
    // A number written as text is not converted; "5" in quotes gives the fallback.
    if (!value || !value->is_number())
        return fallback;
    return JsonReader::parseId(*value);
}

} // namespace

PasskeyCredential PasskeyCredential::fromJson(const Json& object)
{
    PasskeyCredential passkey;
    if (!object.is_object())
        return passkey;
    passkey.credentialId = textOf(object, "credentialId", "credential_id").value_or(QString());
    passkey.rpId = textOf(object, "rpId", "rp_id").value_or(QString());
    // Relies on rpId having been read already, as userDisplayName below relies on userName.
    passkey.rpName = textOf(object, "rpName", "rp_name").value_or(passkey.rpId);
    passkey.userHandle = textOf(object, "userHandle", "user_handle").value_or(QString());
    passkey.userName = textOf(object, "userName", "user_name").value_or(QString());
    passkey.userDisplayName = textOf(object, "userDisplayName", "user_display_name").value_or(passkey.userName);
    passkey.keyAlgorithm = integerOf(object, "keyAlgorithm", "key_algorithm", -7);
    passkey.privateKey = textOf(object, "privateKey", "private_key").value_or(QString());
    passkey.signCount = integerOf(object, "signCount", "sign_count", 0);
    const Json* discoverable = findEither(object, "discoverable", nullptr);
    // Only a real JSON false turns this off; a missing key, a null or the text "false" gives true.
    passkey.discoverable = discoverable && discoverable->is_boolean() ? discoverable->get<bool>() : true;
    passkey.createdAt = textOf(object, "createdAt", "created_at").value_or(QString());
    const std::optional<QString> lastUsed = textOf(object, "lastUsedAt", "last_used_at");
    // An empty time counts as never used, so toJson writes it back as null.
    if (lastUsed && !lastUsed->isEmpty())
        passkey.lastUsedAt = lastUsed;
    return passkey;
}

Json PasskeyCredential::toJson() const
{
    Json json = Json::object();
    json["credentialId"] = JsonReader::toStd(credentialId);
    json["rpId"] = JsonReader::toStd(rpId);
    json["rpName"] = JsonReader::toStd(rpName);
    json["userHandle"] = JsonReader::toStd(userHandle);
    json["userName"] = JsonReader::toStd(userName);
    json["userDisplayName"] = JsonReader::toStd(userDisplayName);
    json["keyAlgorithm"] = keyAlgorithm;
    json["privateKey"] = JsonReader::toStd(privateKey);
    json["signCount"] = signCount;
    json["discoverable"] = discoverable;
    json["createdAt"] = JsonReader::toStd(createdAt);
    // Both branches are made Json so that the conditional has one type. The key stays present even
    // without a value.
    json["lastUsedAt"] = lastUsedAt ? Json(JsonReader::toStd(*lastUsedAt)) : Json(nullptr);
    return json;
}

QList<PasskeyCredential> PasskeyCredential::parseList(const Json* value)
{
    QList<PasskeyCredential> list;
    if (!value)
        return list;
    // The list may itself be stored as JSON text inside a string.
    if (value->is_string())
        return parseList(JsonReader::toQString(*value));
    if (!value->is_array())
        return list;
    for (const Json& element : *value) {
        if (!element.is_object())
            continue;
        PasskeyCredential passkey = fromJson(element);
        if (!passkey.credentialId.isEmpty())
            list.append(std::move(passkey));
    }
    return list;
}

QList<PasskeyCredential> PasskeyCredential::parseList(const QString& text)
{
    const QString trimmed = text.trimmed();
    // Covers the common empty cases without running the parser.
    if (trimmed.isEmpty() || trimmed == QLatin1String("[]"))
        return {};
    const QByteArray utf8 = trimmed.toUtf8();
    // Checked ahead of the parse, so text found too deep is never built into nested values.
    if (JsonInput::isTooDeep(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size()))))
        return {};
    // The last argument turns exceptions off: malformed text comes back as a discarded value,
    // tested next.
    const Json decoded = Json::parse(utf8.begin(), utf8.end(), nullptr, false);
    // Without the string test, text quoted several times over would send the two overloads back
    // and forth once per layer.
    if (decoded.is_discarded() || decoded.is_string())
        return {};
    return parseList(&decoded);
}

PasskeyCredential PasskeyCredential::copyWith(std::optional<QString> newLastUsedAt) const
{
    PasskeyCredential copy = *this;
    // Passing none clears the time of last use.
    copy.lastUsedAt = std::move(newLastUsedAt);
    return copy;
}

// A field added to the class joins the defaulted equality by itself but has to be added here by
// hand. Leaving one out keeps equal passkeys on equal hashes and only makes collisions likelier.
size_t qHash(const PasskeyCredential& passkey, size_t seed)
{
    QtPrivate::QHashCombine combine;
    size_t hash = seed;
    hash = combine(hash, passkey.credentialId);
    hash = combine(hash, passkey.rpId);
    hash = combine(hash, passkey.rpName);
    hash = combine(hash, passkey.userHandle);
    hash = combine(hash, passkey.userName);
    hash = combine(hash, passkey.userDisplayName);
    hash = combine(hash, passkey.keyAlgorithm);
    hash = combine(hash, passkey.privateKey);
    hash = combine(hash, passkey.signCount);
    hash = combine(hash, passkey.discoverable);
    hash = combine(hash, passkey.createdAt);
    hash = combine(hash, passkey.lastUsedAt.value_or(QString()));
    // None and an empty text feed the same value into the line above although they compare
    // unequal; this flag tells them apart.
    hash = combine(hash, passkey.lastUsedAt.has_value());
    return hash;
}
