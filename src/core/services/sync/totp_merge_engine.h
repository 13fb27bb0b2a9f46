#pragma once

#include "core/models/passkey_credential.h"
#include "core/models/totp_record.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

// The outcome of reconciling the local vault with the server's full record list.
struct TotpMergePlan
{
    // Local records the server does not have: create them.
    QList<TotpRecord> toCreate;
    // Merged records whose local content is newer: send them as updates.
    QList<TotpRecord> toUpdate;
    // The whole vault after the merge.
    QList<TotpRecord> merged;
    // Server ids this device deleted while offline: delete them on the server.
    QList<qint64> remoteIdsToDelete;
};

// Rules by which two sets of records are reconciled. Matching goes by record id first and
// by the normalized TOTP secret second; names, issuers, brands, domains, notes and
// passwords only break ties or confirm a match. Static, pure and synchronous.
class TotpMergeEngine
{
public:
    TotpMergeEngine() = delete;

    // Plans a two-way merge of the local vault with the server's full list.
    static TotpMergePlan evaluateMerge(const QList<TotpRecord>& localRecords,
                                       const QSet<qint64>& pendingDeletedIds,
                                       const QSet<qint64>& syncedServerIds,
                                       const QSet<qint64>& remoteDeletedIds,
                                       const QList<TotpRecord>& remoteRecords);

    // Adds the device's own records to a merge with an account (records made signed out, or
    // brought along from another account): paired by normalized secret, or without one by the
    // duplicate test, with the plan's merged list (never by id: their ids mean nothing to the
    // account), so that a record the account holds already, or one of them twice, is never
    // sent a second time. A pair keeps the account's id and the newer content; the rest are
    // created.
    static TotpMergePlan mergeCarried(TotpMergePlan plan, const QList<TotpRecord>& carried);

    // Whether two records describe the same credential.
    static bool areRecordsDuplicate(const TotpRecord& a, const TotpRecord& b);
    // Whether the server's record holds what a create of `sent` stores: the same secret, name,
    // issuer, code settings, password, website and notes. Stricter than the duplicate test on
    // purpose: that one joins two records of one secret whose names merely contain one another
    // ("Mail", "Mail (work)"), which a merge may do but a create left unsent must never.
    static bool holdsSameContent(const TotpRecord& sent, const TotpRecord& stored);

    // What the duplicate test reads of a record, in normal form: made once per record, so
    // that testing one record against many normalizes it only once. The domain and the brand
    // (a URL parse, a catalogue search) are made at their first use only.
    struct DuplicateKeys
    {
        qint64 id = 0;
        // The non-empty passkey credential ids.
        QStringList credentialIds;
        QString secret;
        QString name;
        QString issuer;
        // Absent is the empty text; compared as stored.
        QString password;
        TotpRecord record;

        const QString& domain() const;
        const std::optional<QString>& brand() const;

    private:
        mutable std::optional<QString> _domain;
        mutable std::optional<std::optional<QString>> _brand;
    };
    static DuplicateKeys duplicateKeysOf(const TotpRecord& record);
    // areRecordsDuplicate over the keys of the two records.
    static bool areKeysDuplicate(const DuplicateKeys& a, const DuplicateKeys& b);

    // Joins two duplicates into one record; the newer record's values win.
    static TotpRecord mergeDuplicateRecords(const TotpRecord& a, const TotpRecord& b);

    // White space removed, upper case; none gives the empty text.
    static QString normalizeSecret(const std::optional<QString>& secret);
    // Trimmed, lower case; none gives the empty text.
    static QString normalizeText(const std::optional<QString>& text);
    // Host of the address without a leading "www."; empty when blank or unparsable.
    static QString extractDomain(const std::optional<QString>& url);
    // Key of the brand the record's icon key, issuer, name or website names; none when
    // nothing matches.
    static std::optional<QString> resolveBrandKey(const TotpRecord& record);

    static bool isServerId(qint64 id) { return id > 0 && id < 1000000000000LL; }

private:
    // The records a merge reads: valid ones, neither deleted here nor on the server.
    static QList<TotpRecord> _mergeableLocals(const QList<TotpRecord>& localRecords,
                                              const QSet<qint64>& pendingDeletedIds,
                                              const QSet<qint64>& remoteDeletedIds);
    // The valid server records; those this device deleted are queued for deletion instead,
    // once per id.
    static QList<TotpRecord> _mergeableRemotes(const QList<TotpRecord>& remoteRecords,
                                               const QSet<qint64>& pendingDeletedIds, QList<qint64>& remoteIdsToDelete);
    // A local record and its server partner made one, with the server's id: newer local
    // content wins; else the server's content, with what the local copy adds to it.
    struct MergedPair
    {
        TotpRecord record;
        // The local content is newer: the server is sent it.
        bool localIsNewer = false;
    };
    static MergedPair _mergePair(const TotpRecord& local, const TotpRecord& remote, bool byId);

    // Passkeys of two duplicates: one per credential id, then one per relying party and
    // user handle; the entry created later wins, the later list on a tie.
    static QList<PasskeyCredential> _mergePasskeys(const QList<PasskeyCredential>& older,
                                                   const QList<PasskeyCredential>& newer);
    static std::optional<QString> _brandKeyOf(const QString& text);
};
