#pragma once

#include "core/models/totp_record.h"

#include <QCborMap>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

// The record rules of native autofill: which user name a record stands for, which web
// addresses and Android apps it is bound to, the password entries of the provider's snapshot,
// and the records that result when the provider reports a saved password or a newly bound
// app. An app binding is a website address or url custom field "androidapp://<package>".
// Desktop quick fill uses the user-name rule. Stores nothing.
class NativeAutofillPayloadBuilder
{
public:
    NativeAutofillPayloadBuilder() = delete;

    // The user name a record stands for: the issuer when it looks like an e-mail address or
    // a phone number and the name does not already hold one; else the name.
    static QString resolveUsername(const TotpRecord& record);
    // The website address, then the url custom fields: trimmed, bindings left out, repeats
    // (ignoring case) once, in the first spelling.
    static QStringList extractUrls(const TotpRecord& record);
    // The package names (lower-case) of the record's app bindings, each once.
    static QStringList extractAndroidPackages(const TotpRecord& record);
    // One entry per active record with a password or a secret, in the given order.
    static QList<QCborMap> buildPasswordPayloads(const QList<TotpRecord>& records);

    // The record a saved password goes into: an active record of that user bound to the app
    // or the site (its index), else a new record (index -1).
    static std::pair<qsizetype, TotpRecord> buildRecordForPasswordSaved(
        const std::optional<QString>& androidPackage, const QDateTime& now, const QString& password,
        const std::optional<QString>& title, const QString& username, const std::optional<QString>& websiteUrl,
        const QList<TotpRecord>& records);
    // The active record of that id with the app bound to it; none when there is no such
    // record or it is already bound.
    static std::optional<std::pair<qsizetype, TotpRecord>> buildRecordForAppBinding(
        const QString& androidPackage, const QDateTime& now, qint64 recordId, const QList<TotpRecord>& records);

    static QList<VaultCustomField> _appendAndroidBindingField(const QList<VaultCustomField>& fields,
                                                              const QString& packageName);
    // The lower-cased host of an address ("https://" assumed), without one leading "www.".
    static std::optional<QString> _extractHost(const QString& address);
};
