#include "core/services/sync/totp_merge_engine.h"

#include "core/utils/brand/brand_helper.h"

#include <QHash>
#include <QUrl>

namespace {

// The time that decides which side of a pair is newer: updatedAt, else createdAt.
std::optional<QDateTime> timeOf(const TotpRecord& record)
{
    return record.updatedAt() ? record.updatedAt() : record.createdAt();
}

bool isBlank(const std::optional<QString>& text)
{
    return TotpRecord::isBlank(text);
}

std::optional<QString> trimmedOrNone(const std::optional<QString>& text)
{
    if (isBlank(text))
        return std::nullopt;
    return text->trimmed();
}

// The newer's value when not blank, else the older's, both trimmed; none when both are blank.
std::optional<QString> pickTrimmed(const std::optional<QString>& newer, const std::optional<QString>& older)
{
    if (auto value = trimmedOrNone(newer))
        return value;
    return trimmedOrNone(older);
}

bool eitherContains(const QString& x, const QString& y)
{
    return x.contains(y) || y.contains(x);
}

// Both non-empty and one containing the other.
bool bothAndContaining(const QString& x, const QString& y)
{
    return !x.isEmpty() && !y.isEmpty() && eitherContains(x, y);
}

// Keeps one passkey per key; a later entry replaces the held one when its creation text is
// not smaller. Held entries keep the place of the first entry with their key.
template <typename KeyOf>
QList<PasskeyCredential> holdOnePer(const QList<PasskeyCredential>& passkeys, KeyOf keyOf)
{
    QList<PasskeyCredential> held;
    QHash<QString, qsizetype> slotOf;
    for (const PasskeyCredential& passkey : passkeys) {
        const QString key = keyOf(passkey);
        const auto slot = slotOf.constFind(key);
        if (slot == slotOf.cend()) {
            slotOf.insert(key, held.size());
            held.append(passkey);
        } else if (passkey.createdAt.compare(held[*slot].createdAt) >= 0) {
            held[*slot] = passkey;
        }
    }
    return held;
}

} // namespace

QString TotpMergeEngine::normalizeSecret(const std::optional<QString>& secret)
{
    if (!secret)
        return {};
    QString out;
    out.reserve(secret->size());
    for (const QChar ch : *secret) {
        if (!ch.isSpace())
            out.append(ch);
    }
    return out.toUpper();
}

QString TotpMergeEngine::normalizeText(const std::optional<QString>& text)
{
    if (!text)
        return {};
    return text->trimmed().toLower();
}

QString TotpMergeEngine::extractDomain(const std::optional<QString>& url)
{
    if (isBlank(url))
        return {};
    QString text = url->trimmed().toLower();
    if (!text.startsWith(QLatin1String("http://")) && !text.startsWith(QLatin1String("https://")))
        text.prepend(QLatin1String("https://"));
    const QUrl parsed(text, QUrl::StrictMode);
    if (!parsed.isValid())
        return {};
    QString host = parsed.host();
    if (host.startsWith(QLatin1String("www.")))
        host.remove(0, 4);
    return host;
}

std::optional<QString> TotpMergeEngine::_brandKeyOf(const QString& text)
{
    if (const BrandDef* def = BrandHelper::matchDef(text))
        return def->key;
    return std::nullopt;
}

std::optional<QString> TotpMergeEngine::resolveBrandKey(const TotpRecord& record)
{
    if (!isBlank(record.iconKey())) {
        if (auto key = _brandKeyOf(*record.iconKey()))
            return key;
    }
    if (!isBlank(record.issuer())) {
        if (auto key = _brandKeyOf(*record.issuer()))
            return key;
    }
    if (auto key = _brandKeyOf(record.name()))
        return key;
    if (!isBlank(record.websiteUrl())) {
        const QString domain = extractDomain(record.websiteUrl());
        if (!domain.isEmpty())
            return _brandKeyOf(domain);
    }
    return std::nullopt;
}

bool TotpMergeEngine::areRecordsDuplicate(const TotpRecord& a, const TotpRecord& b)
{
    if (a.id() != 0 && a.id() == b.id())
        return true;

    if (a.hasPasskeys() && b.hasPasskeys()) {
        QSet<QString> idsOfA;
        for (const PasskeyCredential& passkey : a.passkeys()) {
            if (!passkey.credentialId.isEmpty())
                idsOfA.insert(passkey.credentialId);
        }
        for (const PasskeyCredential& passkey : b.passkeys()) {
            if (!passkey.credentialId.isEmpty() && idsOfA.contains(passkey.credentialId))
                return true;
        }
    }

    const QString sa = normalizeSecret(a.secret());
    const QString sb = normalizeSecret(b.secret());
    const QString na = normalizeText(a.name());
    const QString nb = normalizeText(b.name());
    const QString ia = normalizeText(a.issuer());
    const QString ib = normalizeText(b.issuer());

    // Brand lookups are the costly part: only resolve them when a rule needs them.
    std::optional<std::optional<QString>> ka;
    std::optional<std::optional<QString>> kb;
    const auto brandKeys = [&]() {
        if (!ka) {
            ka = resolveBrandKey(a);
            kb = resolveBrandKey(b);
        }
    };
    const auto sameBrand = [&]() {
        brandKeys();
        return ka->has_value() && *ka == *kb;
    };

    if (!sa.isEmpty() && !sb.isEmpty()) {
        if (sa != sb)
            return false;
        const bool issuersAgree = sameBrand() || ia.isEmpty() || ib.isEmpty() || eitherContains(ia, ib);
        const bool namesAgree = na.isEmpty() || nb.isEmpty() || eitherContains(na, nb);
        if (!issuersAgree && !namesAgree)
            return false;
        brandKeys();
        return !(ka->has_value() && kb->has_value() && **ka != **kb);
    }

    // Names decide first; the domains cost a URL parse each.
    if (!sa.isEmpty() || !sb.isEmpty()) {
        if (na.isEmpty() || na != nb)
            return false;
        const QString da = extractDomain(a.websiteUrl());
        const QString db = extractDomain(b.websiteUrl());
        return sameBrand() || bothAndContaining(ia, ib) || (!da.isEmpty() && da == db)
            || bothAndContaining(da, ib) || bothAndContaining(db, ia);
    }

    if (na.isEmpty() && nb.isEmpty())
        return false;
    if (na != nb)
        return false;
    const QString da = extractDomain(a.websiteUrl());
    const QString db = extractDomain(b.websiteUrl());
    const bool contextAgrees = sameBrand() || (!ia.isEmpty() && ia == ib) || (!da.isEmpty() && da == db)
        || bothAndContaining(da, ib) || bothAndContaining(db, ia)
        || (ia.isEmpty() && ib.isEmpty() && da.isEmpty() && db.isEmpty());
    if (!contextAgrees)
        return false;
    const QString pa = a.password().value_or(QString());
    const QString pb = b.password().value_or(QString());
    if (!pa.isEmpty() && !pb.isEmpty())
        return pa == pb;
    return true;
}

QList<PasskeyCredential> TotpMergeEngine::_mergePasskeys(const QList<PasskeyCredential>& older,
                                                         const QList<PasskeyCredential>& newer)
{
    QList<PasskeyCredential> all;
    all.reserve(older.size() + newer.size());
    for (const QList<PasskeyCredential>* list : {&older, &newer}) {
        for (const PasskeyCredential& passkey : *list) {
            if (!passkey.credentialId.isEmpty())
                all.append(passkey);
        }
    }
    if (all.isEmpty())
        return {};
    const QList<PasskeyCredential> byCredential =
        holdOnePer(all, [](const PasskeyCredential& passkey) { return passkey.credentialId; });
    return holdOnePer(byCredential, [](const PasskeyCredential& passkey) {
        return passkey.rpId.toLower() + QStringLiteral("::") + passkey.userHandle;
    });
}

TotpRecord TotpMergeEngine::mergeDuplicateRecords(const TotpRecord& a, const TotpRecord& b)
{
    const std::optional<QDateTime> timeA = timeOf(a);
    const std::optional<QDateTime> timeB = timeOf(b);
    const bool bIsNewer = timeB && (!timeA || *timeA < *timeB);
    const TotpRecord& newer = bIsNewer ? b : a;
    const TotpRecord& older = bIsNewer ? a : b;

    // createdAt, syncVersion, encryptedPayload, clientVersion, flags: the newer's.
    TotpRecordFields f = newer.fields();

    const bool newerServer = isServerId(newer.id());
    const bool olderServer = isServerId(older.id());
    if (newerServer != olderServer)
        f.id = newerServer ? newer.id() : older.id();
    else
        f.id = newer.id() != 0 ? newer.id() : older.id();

    f.name = newer.name().trimmed();
    if (f.name.isEmpty())
        f.name = older.name().trimmed();

    f.issuer = pickTrimmed(newer.issuer(), older.issuer());
    f.password = pickTrimmed(newer.password(), older.password());
    f.websiteUrl = pickTrimmed(newer.websiteUrl(), older.websiteUrl());
    f.folder = pickTrimmed(newer.folder(), older.folder());
    // Unlike the four above, a blank icon key on both sides is left as the newer holds it.
    if (auto iconKey = pickTrimmed(newer.iconKey(), older.iconKey()))
        f.iconKey = iconKey;

    // The secret travels with its code parameters.
    const TotpRecord& secretSource =
        !normalizeSecret(newer.secret()).isEmpty() || normalizeSecret(older.secret()).isEmpty() ? newer : older;
    f.secret = secretSource.secret();
    f.digits = secretSource.digits();
    f.period = secretSource.period();
    f.algorithm = secretSource.algorithm();

    const QString u = newer.notes().value_or(QString()).trimmed();
    const QString v = older.notes().value_or(QString()).trimmed();
    if (!u.isEmpty() && !v.isEmpty()) {
        if (u == v || u.contains(v))
            f.notes = u;
        else if (v.contains(u))
            f.notes = v;
        else
            f.notes = u + QStringLiteral("\n---\n") + v;
    } else if (!u.isEmpty()) {
        f.notes = u;
    } else if (!v.isEmpty()) {
        f.notes = v;
    } else {
        f.notes = std::nullopt;
    }

    QList<VaultCustomField> fields;
    QHash<QString, qsizetype> slotOf;
    for (const QList<VaultCustomField>* list : {&older.customFields(), &newer.customFields()}) {
        for (const VaultCustomField& field : *list) {
            const QString key = field.name().trimmed().toLower();
            const auto slot = slotOf.constFind(key);
            if (slot == slotOf.cend()) {
                slotOf.insert(key, fields.size());
                fields.append(field);
            } else {
                fields[*slot] = field;
            }
        }
    }
    f.customFields = fields;

    f.passkeys = _mergePasskeys(older.passkeys(), newer.passkeys());

    Json envelope = older.unknownEnvelopeFields().is_object() ? older.unknownEnvelopeFields() : Json::object();
    if (newer.unknownEnvelopeFields().is_object()) {
        for (const auto& [key, value] : newer.unknownEnvelopeFields().items())
            envelope[key] = value;
    }
    f.unknownEnvelopeFields = std::move(envelope);

    if (timeA && timeB)
        f.updatedAt = *timeA < *timeB ? timeB : timeA;
    else
        f.updatedAt = timeA ? timeA : timeB;

    const qint64 vaultNewer = newer.vaultUpdatedAt().value_or(0);
    const qint64 vaultOlder = older.vaultUpdatedAt().value_or(0);
    f.vaultUpdatedAt = vaultOlder > vaultNewer ? older.vaultUpdatedAt() : newer.vaultUpdatedAt();

    return TotpRecord(std::move(f));
}

TotpMergePlan TotpMergeEngine::evaluateMerge(const QList<TotpRecord>& localRecords,
                                             const QSet<qint64>& pendingDeletedIds,
                                             const QSet<qint64>& syncedServerIds,
                                             const QSet<qint64>& remoteDeletedIds,
                                             const QList<TotpRecord>& remoteRecords)
{
    TotpMergePlan plan;

    QList<TotpRecord> locals;
    locals.reserve(localRecords.size());
    for (const TotpRecord& local : localRecords) {
        if (local.isValid() && !pendingDeletedIds.contains(local.id()) && !remoteDeletedIds.contains(local.id()))
            locals.append(local);
    }

    QList<TotpRecord> remotes;
    remotes.reserve(remoteRecords.size());
    QSet<qint64> queuedForDelete;
    for (const TotpRecord& remote : remoteRecords) {
        if (!remote.isValid())
            continue;
        if (pendingDeletedIds.contains(remote.id())) {
            if (remote.id() >= 1 && !queuedForDelete.contains(remote.id())) {
                queuedForDelete.insert(remote.id());
                plan.remoteIdsToDelete.append(remote.id());
            }
            continue;
        }
        remotes.append(remote);
    }

    // Id 0 marks a record that was never saved, so it never pairs two records by id; such
    // remote records are tracked by position instead.
    QHash<qint64, qsizetype> remoteById;
    QHash<QString, QList<qsizetype>> remoteBySecret;
    QList<qsizetype> remoteWithoutSecret;
    QList<QString> remoteWithoutSecretNames;
    remoteById.reserve(remotes.size());
    for (qsizetype i = 0; i < remotes.size(); ++i) {
        const TotpRecord& remote = remotes[i];
        if (remote.id() != 0)
            remoteById.insert(remote.id(), i);
        const QString secret = normalizeSecret(remote.secret());
        if (secret.isEmpty()) {
            remoteWithoutSecret.append(i);
            remoteWithoutSecretNames.append(normalizeText(remote.name()));
        }
        else
            remoteBySecret[secret].append(i);
    }

    QSet<qint64> idClaimed;
    for (const TotpRecord& local : locals) {
        if (local.id() != 0 && remoteById.contains(local.id()))
            idClaimed.insert(local.id());
    }
    QSet<qint64> matchedIds;
    QSet<qsizetype> matchedWithoutId;

    const auto isMatched = [&](qsizetype i) {
        const qint64 id = remotes[i].id();
        return id != 0 ? matchedIds.contains(id) : matchedWithoutId.contains(i);
    };
    const auto isReserved = [&](qsizetype i) {
        const qint64 id = remotes[i].id();
        return (id != 0 && idClaimed.contains(id)) || isMatched(i);
    };

    const auto fallbackMatch = [&](const TotpRecord& local) -> qsizetype {
        const QString secret = normalizeSecret(local.secret());
        if (!secret.isEmpty()) {
            const auto bucket = remoteBySecret.constFind(secret);
            if (bucket == remoteBySecret.cend())
                return -1;
            QList<qsizetype> candidates;
            for (const qsizetype i : *bucket) {
                if (!isReserved(i))
                    candidates.append(i);
            }
            if (candidates.isEmpty())
                return -1;
            if (candidates.size() == 1)
                return candidates.first();
            const QString name = normalizeText(local.name());
            const QString issuer = normalizeText(local.issuer());
            for (const qsizetype i : candidates) {
                if (normalizeText(remotes[i].name()) == name
                    && (issuer.isEmpty() || normalizeText(remotes[i].issuer()) == issuer))
                    return i;
            }
            for (const qsizetype i : candidates) {
                if (areRecordsDuplicate(local, remotes[i]))
                    return i;
            }
            return candidates.first();
        }
        if (syncedServerIds.contains(local.id()))
            return -1;
        const QString notes = normalizeText(local.notes());
        const QString name = normalizeText(local.name());
        for (qsizetype k = 0; k < remoteWithoutSecret.size(); ++k) {
            const qsizetype i = remoteWithoutSecret[k];
            if (isReserved(i))
                continue;
            // Without secrets only equal names or a shared passkey can make a duplicate;
            // skip the full test for every other candidate.
            const TotpRecord& remote = remotes[i];
            if (!(local.hasPasskeys() && remote.hasPasskeys()) && remoteWithoutSecretNames[k] != name)
                continue;
            if (!areRecordsDuplicate(local, remote))
                continue;
            const QString remoteNotes = normalizeText(remotes[i].notes());
            if (notes.isEmpty() || remoteNotes.isEmpty() || notes == remoteNotes)
                return i;
        }
        return -1;
    };

    plan.merged.reserve(locals.size() + remotes.size());
    for (const TotpRecord& local : locals) {
        qsizetype partnerIndex = -1;
        bool byId = false;
        if (local.id() != 0) {
            const auto found = remoteById.constFind(local.id());
            if (found != remoteById.cend()) {
                partnerIndex = *found;
                byId = true;
            }
        }
        if (partnerIndex < 0)
            partnerIndex = fallbackMatch(local);

        if (partnerIndex < 0) {
            // A record this device once had on the server and the server no longer holds was
            // deleted elsewhere: let it go rather than bring it back.
            if (!syncedServerIds.contains(local.id())) {
                plan.merged.append(local);
                plan.toCreate.append(local);
            }
            continue;
        }

        const TotpRecord& remote = remotes[partnerIndex];
        if (remote.id() != 0)
            matchedIds.insert(remote.id());
        else
            matchedWithoutId.insert(partnerIndex);

        const std::optional<QDateTime> localTime = timeOf(local);
        const std::optional<QDateTime> remoteTime = timeOf(remote);

        if (localTime && (!remoteTime || *remoteTime < *localTime)) {
            TotpRecordFields f = local.fields();
            f.id = remote.id();
            TotpRecord mergedRecord(std::move(f));
            plan.merged.append(mergedRecord);
            plan.toUpdate.append(mergedRecord);
            continue;
        }

        TotpRecordFields f = remote.fields();
        if (localTime && remoteTime && *localTime < *remoteTime) {
            if (!byId) {
                // A pair found by secret may be two devices' copies of one entry: keep what
                // only the local copy holds.
                if (!remote.hasFolder())
                    f.folder = local.folder();
                if (f.customFields.isEmpty())
                    f.customFields = local.customFields();
                if (f.passkeys.isEmpty())
                    f.passkeys = local.passkeys();
            }
            if (f.unknownEnvelopeFields.empty())
                f.unknownEnvelopeFields = local.unknownEnvelopeFields();
        } else {
            // Equal times or missing times: the server's content, the local arrangement.
            const bool keepLocalFlags = !(remoteTime && !localTime);
            if (keepLocalFlags) {
                f.isArchived = local.isArchived();
                f.isFavorite = local.isFavorite();
            }
            if (local.hasFolder())
                f.folder = local.folder();
            if (!local.customFields().isEmpty())
                f.customFields = local.customFields();
            if (!local.passkeys().isEmpty())
                f.passkeys = local.passkeys();
            if (!local.unknownEnvelopeFields().empty())
                f.unknownEnvelopeFields = local.unknownEnvelopeFields();
        }
        plan.merged.append(TotpRecord(std::move(f)));
    }

    for (qsizetype i = 0; i < remotes.size(); ++i) {
        if (!isMatched(i))
            plan.merged.append(remotes[i]);
    }
    return plan;
}
