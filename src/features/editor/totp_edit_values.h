#pragma once

#include "core/models/passkey_credential.h"
#include "core/models/totp_algorithm.h"
#include "core/models/totp_record.h"
#include "core/models/vault_custom_field.h"

#include <QList>
#include <QString>
#include <optional>

// The record editor's working copy: the texts as typed (untrimmed), the two lists and the
// code settings. The record the editor was opened with is never changed.
struct TotpEditValues
{
    QString name;
    QString issuer;
    QString password;
    // Exactly as stored or typed; normalised only when compared or saved.
    QString secret;
    QString websiteUrl;
    QString folder;
    QString notes;
    QList<VaultCustomField> customFields;
    QList<PasskeyCredential> passkeys;
    std::optional<QString> iconKey;
    int digits = 6;
    int period = 30;
    TotpAlgorithm algorithm = TotpAlgorithm::sha1;

    // The starting values for a record (a saved one or a draft), or the defaults.
    static TotpEditValues from(const std::optional<TotpRecord>& record)
    {
        TotpEditValues values;
        if (!record)
            return values;
        values.name = record->name();
        values.issuer = record->issuer().value_or(QString());
        values.password = record->password().value_or(QString());
        values.secret = record->secret().value_or(QString());
        values.websiteUrl = record->websiteUrl().value_or(QString());
        values.folder = record->folder().value_or(QString());
        values.notes = record->notes().value_or(QString());
        values.customFields = record->customFields();
        values.passkeys = record->passkeys();
        values.iconKey = record->iconKey();
        values.digits = record->digits();
        values.period = record->period();
        values.algorithm = record->algorithm();
        return values;
    }
};
