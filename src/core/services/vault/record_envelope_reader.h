#pragma once

#include "core/models/totp_record.h"

#include <QList>
#include <optional>
#include <string_view>

// The quick reader of an opened record envelope: reads the JSON text straight into the record's
// fields, without building JSON values for its texts, numbers and flags. It takes only texts
// whose result it knows to be the general reader's (VaultCryptoService::readRecordEnvelopeJson):
// one object, each key once, texts or null where a text is read, integers of up to nine digits.
// Lists and unknown members are handed to FastJsonParser. Anything else is not its to read.
class RecordEnvelopeReader
{
public:
    // True with the fields set exactly as the general reader sets them; false, fields
    // untouched, for a text it leaves to the general reader. May throw what the list
    // readers throw on a value (the general reader throws it too).
    static bool read(std::string_view json, TotpRecordFields& fields);

    // What an envelope says, before it goes into the fields. Both readers fill it; applyTo
    // is where a private text the envelope lacks (or holds null) keeps the field's value.
    struct Contents
    {
        std::optional<QString> name, issuer, secret, iconKey, password, websiteUrl, notes, folder;
        std::optional<int> digits, period;
        TotpAlgorithm algorithm = TotpAlgorithm::sha1;
        bool isArchived = false;
        bool isFavorite = false;
        QList<VaultCustomField> customFields;
        QList<PasskeyCredential> passkeys;
        Json unknownFields = Json::object();

        // Only moves: it cannot fail halfway.
        void applyTo(TotpRecordFields& fields) &&;
    };

    // The keys the envelope's own fields use; every other key is kept as unknown.
    static bool isKnownKey(std::string_view key);
    // The custom fields of the envelope's "custom_fields" value (null: none): the objects of
    // an array, anything else ignored.
    static QList<VaultCustomField> customFieldsOf(const Json* value);
};
