/*
 * Decides when two TOTP records stand for one credential, joins such records, and plans how a
 * device's list and a server's list become one. Planning first filters both lists, then asks
 * MergeCandidateLookup for a partner for each remaining local record, joins the pair, and finally
 * appends the server records that were not taken. mergeCarried works on a finished plan and
 * changes its lists in place, so it has to run after evaluateMerge. The duplicate test compares
 * per-record keys that fill in domain and brand on demand. Nothing is remembered between calls;
 * the one cache lives inside those keys.
 */
#include "core/services/sync/totp_merge_engine.h"

#include "core/services/sync/merge_candidate_lookup.h"
#include "core/utils/brand/brand_helper.h"

#include <QHash>
#include <QUrl>

#include <utility>

namespace {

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

// An empty text is contained in any other, so this is true as soon as one side is empty;
// bothAndContaining rules that out. The search is case-sensitive and relies on callers passing
// lower-cased text.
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
    // Maps a key to its position in `held`. Positions stay valid because entries are only appended
    // or overwritten, not removed: keys A, B, A give two entries, with A still first.
    QHash<QString, qsizetype> slotOf;
    for (const PasskeyCredential& passkey : passkeys) {
        const QString key = keyOf(passkey);
        const auto slot = slotOf.constFind(key);
        if (slot == slotOf.cend()) {
            slotOf.insert(key, held.size());
            held.append(passkey);
        } else if (passkey.createdAt.compare(held[*slot].createdAt) >= 0) {
            // An equal creation text also replaces the held entry, so on a tie the entry that
            // comes later in the input wins. _mergePasskeys depends on this through the order in
            // which it joins its lists.
            held[*slot] = passkey;
        }
    }
    return held;
}

} // namespace

// Removes white space inside the text as well as around it, so "jbsw y3dp" and "JBSWY3DP" compare
// equal. An absent secret and one of spaces only both give the empty text, which callers read as
// having no secret.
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
    // Without a scheme QUrl would read "example.com/login" as a path and report no host, so one is
    // added before parsing. The text is lower-cased first because the prefix check is
    // case-sensitive.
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

// The first field that matches a brand decides, in the order icon key, issuer, name, website. A
// filled field that matches nothing does not end the search; the next one is tried. The website
// comes last and only its host is searched, so words in a path cannot select a brand.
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
    return areKeysDuplicate(duplicateKeysOf(a), duplicateKeysOf(b));
}

bool TotpMergeEngine::holdsSameContent(const TotpRecord& sent, const TotpRecord& stored)
{
    // Makes an absent text equal to a blank one for issuer, website and notes. The password below
    // is compared without trimming, so absent equals empty but a trailing space counts as a
    // difference. Unlike in the duplicate test, the case of names and issuers matters here.
    const auto text = [](const std::optional<QString>& value) { return value.value_or(QString()).trimmed(); };
    return normalizeSecret(sent.secret()) == normalizeSecret(stored.secret())
        && sent.name().trimmed() == stored.name().trimmed() && text(sent.issuer()) == text(stored.issuer())
        && sent.digits() == stored.digits() && sent.period() == stored.period()
        && sent.algorithm() == stored.algorithm()
        && sent.password().value_or(QString()) == stored.password().value_or(QString())
        && text(sent.websiteUrl()) == text(stored.websiteUrl()) && text(sent.notes()) == text(stored.notes());
}

TotpMergeEngine::DuplicateKeys TotpMergeEngine::duplicateKeysOf(const TotpRecord& record)
{
    DuplicateKeys keys;
    keys.id = record.id();
    for (const PasskeyCredential& passkey : record.passkeys()) {
        // Empty ids are left out so that two passkeys without an id do not make their records
        // duplicates.
        if (!passkey.credentialId.isEmpty())
            keys.credentialIds.append(passkey.credentialId);
    }
    keys.secret = normalizeSecret(record.secret());
    keys.name = normalizeText(record.name());
    keys.issuer = normalizeText(record.issuer());
    keys.password = record.password().value_or(QString());
    // domain() and brand() read this copy when they are first called, which may be after the
    // caller's record has changed or gone.
    keys.record = record;
    return keys;
}

const QString& TotpMergeEngine::DuplicateKeys::domain() const
{
    // An empty domain is stored too, so a blank or unparsable address is parsed only once. This
    // writes to a mutable member from a const method: one keys object must not be used from
    // several threads without a lock.
    if (!_domain)
        _domain = extractDomain(record.websiteUrl());
    return *_domain;
}

const std::optional<QString>& TotpMergeEngine::DuplicateKeys::brand() const
{
    // The outer optional says whether the search has run, the inner one whether it found a brand.
    // A search without a result is therefore remembered and not repeated.
    if (!_brand)
        _brand = resolveBrandKey(record);
    return *_brand;
}

// Rules run from strongest to weakest, and the first that applies decides. A shared id or passkey
// is enough alone; after that the path depends on whether both, one or neither of the records has
// a secret. The fewer secrets there are, the more the names and their context have to agree.
bool TotpMergeEngine::areKeysDuplicate(const DuplicateKeys& a, const DuplicateKeys& b)
{
    // Id 0 is not treated as an identity; otherwise any two records with id 0 would count as
    // duplicates.
    if (a.id != 0 && a.id == b.id)
        return true;

    if (!a.credentialIds.isEmpty()) {
        for (const QString& credentialId : b.credentialIds) {
            if (a.credentialIds.contains(credentialId))
                return true;
        }
    }

    const QString& sa = a.secret;
    const QString& sb = b.secret;
    const QString& na = a.name;
    const QString& nb = b.name;
    const QString& ia = a.issuer;
    const QString& ib = b.issuer;
    // Brands and domains cost a catalogue search and a URL parse: asked for only when a rule
    // gets to them.
    const auto sameBrand = [&]() { return a.brand() && a.brand() == b.brand(); };

    if (!sa.isEmpty() && !sb.isEmpty()) {
        // Two different secrets end the test even when names, issuers and brands are equal; only
        // the id and passkey rules above can still join such records.
        if (sa != sb)
            return false;
        const bool issuersAgree = sameBrand() || ia.isEmpty() || ib.isEmpty() || eitherContains(ia, ib);
        const bool namesAgree = na.isEmpty() || nb.isEmpty() || eitherContains(na, nb);
        if (!issuersAgree && !namesAgree)
            return false;
        // Two known but different brands veto the match, even with equal secrets and names. When
        // either brand is unknown there is no veto. Example: one secret, names "mail" and "mail
        // (work)", no brands: the names agree by containment, so the records are duplicates.
        return !(a.brand() && b.brand() && *a.brand() != *b.brand());
    }

    // Names decide first.
    if (!sa.isEmpty() || !sb.isEmpty()) {
        // With a secret on one side only, names must be equal and not empty; containment is not
        // enough here.
        if (na.isEmpty() || na != nb)
            return false;
        const QString& da = a.domain();
        const QString& db = b.domain();
        // An equal name still needs a second sign. Example: both are named "alice", one has the
        // issuer "example" and the other the website "example.com": the domain contains the
        // issuer, so they match. Empty issuers and domains prove nothing and are excluded from
        // each comparison.
        return sameBrand() || bothAndContaining(ia, ib) || (!da.isEmpty() && da == db) || bothAndContaining(da, ib)
            || bothAndContaining(db, ia);
    }

    if (na.isEmpty() && nb.isEmpty())
        return false;
    if (na != nb)
        return false;
    const QString& da = a.domain();
    const QString& db = b.domain();
    // Issuers have to be equal here, where the case above accepts containment. The last
    // alternative lets equal names suffice when neither record has an issuer or a domain that
    // could contradict them.
    const bool contextAgrees = sameBrand() || (!ia.isEmpty() && ia == ib) || (!da.isEmpty() && da == db)
        || bothAndContaining(da, ib) || bothAndContaining(db, ia)
        || (ia.isEmpty() && ib.isEmpty() && da.isEmpty() && db.isEmpty());
    if (!contextAgrees)
        return false;
    // Passwords can only refuse a match: two different ones keep the records apart, while a
    // missing one on either side is no objection.
    if (!a.password.isEmpty() && !b.password.isEmpty())
        return a.password == b.password;
    return true;
}

QList<PasskeyCredential> TotpMergeEngine::_mergePasskeys(const QList<PasskeyCredential>& older,
                                                         const QList<PasskeyCredential>& newer)
{
    QList<PasskeyCredential> all;
    all.reserve(older.size() + newer.size());
    // The older list goes first because holdOnePer lets a later entry win on equal creation texts;
    // swapping the two would give ties to the older record.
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
    // The second pass joins passkeys with different credential ids that belong to the same user at
    // the same site, keeping the one created last. The site id is compared without case, the user
    // handle exactly.
    return holdOnePer(byCredential, [](const PasskeyCredential& passkey) {
        return passkey.rpId.toLower() + QStringLiteral("::") + passkey.userHandle;
    });
}

TotpRecord TotpMergeEngine::mergeDuplicateRecords(const TotpRecord& a, const TotpRecord& b)
{
    const std::optional<QDateTime> timeA = a.changedAt();
    const std::optional<QDateTime> timeB = b.changedAt();
    // A record with a time beats one without. When the times are equal or both missing, `a` counts
    // as the newer, so the order of the arguments matters then.
    const bool bIsNewer = timeB && (!timeA || *timeA < *timeB);
    const TotpRecord& newer = bIsNewer ? b : a;
    const TotpRecord& older = bIsNewer ? a : b;

    // createdAt, syncVersion, encryptedPayload, clientVersion, flags: the newer's.
    TotpRecordFields f = newer.fields();

    // A server id is kept whichever record is newer, so the joined record stays tied to its server
    // entry: a newer record with id 0 and an older one with id 42 give 42. If both or neither are
    // server ids, the newer's is used unless it is 0.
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
    // All four come from one record, since a secret combined with the other record's digits,
    // period or algorithm would produce wrong codes. The older supplies them only when it has a
    // secret and the newer has none.
    f.secret = secretSource.secret();
    f.digits = secretSource.digits();
    f.period = secretSource.period();
    f.algorithm = secretSource.algorithm();

    const QString u = newer.notes().value_or(QString()).trimmed();
    const QString v = older.notes().value_or(QString()).trimmed();
    // The containment checks keep notes from growing when merges repeat. Newer "x" and older "y"
    // give "x", a separator line and "y"; merging that result with "y" again leaves it unchanged.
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
    // The older fields go first, so a newer field of the same name overwrites in place and the
    // older order is kept. Names are matched trimmed and without case: "PIN" and "pin " are one
    // field. Names repeated within a single record collapse to the last one as well.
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

    // Starts from the older envelope, so keys that only it has survive, and the newer overwrites
    // key by key. Only the top level is merged; a nested value is replaced whole. Anything that is
    // not an object counts as empty.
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

    // A missing stamp counts as 0, and the higher stamp is kept even if it belongs to the older
    // record: 200 on the older and 100 on the newer give 200.
    const qint64 vaultNewer = newer.vaultUpdatedAt().value_or(0);
    const qint64 vaultOlder = older.vaultUpdatedAt().value_or(0);
    f.vaultUpdatedAt = vaultOlder > vaultNewer ? older.vaultUpdatedAt() : newer.vaultUpdatedAt();

    return TotpRecord(std::move(f));
}

QList<TotpRecord> TotpMergeEngine::_mergeableLocals(const QList<TotpRecord>& localRecords,
                                                    const QSet<qint64>& pendingDeletedIds,
                                                    const QSet<qint64>& remoteDeletedIds)
{
    QList<TotpRecord> locals;
    locals.reserve(localRecords.size());
    for (const TotpRecord& local : localRecords) {
        // Dropping a deleted record before pairing keeps it out of the merged list and out of the
        // creates and updates alike.
        if (local.isValid() && !pendingDeletedIds.contains(local.id()) && !remoteDeletedIds.contains(local.id()))
            locals.append(local);
    }
    return locals;
}

QList<TotpRecord> TotpMergeEngine::_mergeableRemotes(const QList<TotpRecord>& remoteRecords,
                                                     const QSet<qint64>& pendingDeletedIds,
                                                     QList<qint64>& remoteIdsToDelete)
{
    QList<TotpRecord> remotes;
    remotes.reserve(remoteRecords.size());
    QSet<qint64> queuedForDelete;
    for (const TotpRecord& remote : remoteRecords) {
        if (!remote.isValid())
            continue;
        if (pendingDeletedIds.contains(remote.id())) {
            // A remote record with an id below 1 is still dropped from the merge, but no delete is
            // queued for it.
            if (remote.id() >= 1 && !queuedForDelete.contains(remote.id())) {
                queuedForDelete.insert(remote.id());
                remoteIdsToDelete.append(remote.id());
            }
            continue;
        }
        remotes.append(remote);
    }
    return remotes;
}

// Compares change times and has three outcomes: local newer, remote newer, or undecided. The
// result carries the remote's id in each of them, which mergeCarried relies on when it looks for
// the partner in the plan's lists.
TotpMergeEngine::MergedPair TotpMergeEngine::_mergePair(const TotpRecord& local, const TotpRecord& remote, bool byId)
{
    const std::optional<QDateTime> localTime = local.changedAt();
    const std::optional<QDateTime> remoteTime = remote.changedAt();

    // A local time with no remote time also counts as newer. The local content is then taken whole
    // and only the id is replaced.
    if (localTime && (!remoteTime || *remoteTime < *localTime)) {
        TotpRecordFields f = local.fields();
        f.id = remote.id();
        return MergedPair{TotpRecord(std::move(f)), true};
    }

    TotpRecordFields f = remote.fields();
    if (localTime && remoteTime && *localTime < *remoteTime) {
        // For a pair matched by id, an empty folder, field list or passkey list in the newer
        // remote stays empty, so something removed there does not return from the local copy.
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
        // The flags stay local when the times are equal or both missing; if only the remote has a
        // time, its flags are kept. The local folder, custom fields, passkeys and envelope below
        // win in all of these cases, provided they are not empty.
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
    return MergedPair{TotpRecord(std::move(f)), false};
}

TotpMergePlan TotpMergeEngine::evaluateMerge(const QList<TotpRecord>& localRecords,
                                             const QSet<qint64>& pendingDeletedIds, const QSet<qint64>& syncedServerIds,
                                             const QSet<qint64>& remoteDeletedIds,
                                             const QList<TotpRecord>& remoteRecords)
{
    TotpMergePlan plan;
    const QList<TotpRecord> locals = _mergeableLocals(localRecords, pendingDeletedIds, remoteDeletedIds);
    // Also fills the plan's list of ids to delete, through the last argument.
    const QList<TotpRecord> remotes = _mergeableRemotes(remoteRecords, pendingDeletedIds, plan.remoteIdsToDelete);
    // The lookup answers with positions in `remotes`, so that list must keep its order until the
    // last loop is done.
    MergeCandidateLookup candidates(remotes, locals, syncedServerIds);

    plan.merged.reserve(locals.size() + remotes.size());
    for (const TotpRecord& local : locals) {
        const MergeCandidateLookup::Partner partner = candidates.partnerOf(local);
        if (partner.index < 0) {
            // A record this device once had on the server and the server no longer holds was
            // deleted elsewhere: let it go rather than bring it back.
            if (!syncedServerIds.contains(local.id())) {
                plan.merged.append(local);
                plan.toCreate.append(local);
            }
            continue;
        }
        // Marks the remote as used; without this the last loop would append it beside the merged
        // pair.
        candidates.take(partner.index);
        const MergedPair pair = _mergePair(local, remotes[partner.index], partner.byId);
        plan.merged.append(pair.record);
        if (pair.localIsNewer)
            plan.toUpdate.append(pair.record);
    }

    for (qsizetype i = 0; i < remotes.size(); ++i) {
        if (!candidates.isTaken(i))
            plan.merged.append(remotes[i]);
    }
    return plan;
}

TotpMergePlan TotpMergeEngine::mergeCarried(TotpMergePlan plan, const QList<TotpRecord>& carried)
{
    // Holds the position of the first merged record for each secret. Positions remain valid below
    // because the merged list only grows or has an entry replaced by one with the same normalized
    // secret.
    QHash<QString, qsizetype> bySecret;
    for (qsizetype i = 0; i < plan.merged.size(); ++i) {
        const QString secret = normalizeSecret(plan.merged[i].secret());
        if (!secret.isEmpty() && !bySecret.contains(secret))
            bySecret.insert(secret, i);
    }
    const auto replaceIn = [](QList<TotpRecord>& list, qint64 id, const TotpRecord& record) {
        for (TotpRecord& entry : list) {
            if (entry.id() == id) {
                entry = record;
                return true;
            }
        }
        return false;
    };
    for (const TotpRecord& record : carried) {
        if (!record.isValid())
            continue;
        const QString secret = normalizeSecret(record.secret());
        qsizetype at = -1;
        if (!secret.isEmpty()) {
            // A carried record with a secret is paired by that secret alone; names and issuers are
            // not consulted.
            at = bySecret.value(secret, -1);
        } else {
            const DuplicateKeys keys = duplicateKeysOf(record);
            // Takes the first match in list order. Merged records that have a secret are skipped,
            // so a carried record without one cannot be joined to them.
            for (qsizetype i = 0; i < plan.merged.size() && at < 0; ++i) {
                if (normalizeSecret(plan.merged[i].secret()).isEmpty()
                    && areKeysDuplicate(keys, duplicateKeysOf(plan.merged[i])))
                    at = i;
            }
        }
        if (at < 0) {
            plan.merged.append(record);
            plan.toCreate.append(record);
            // Lets a later carried record with the same secret pair with this one instead of being
            // created again. Records without a secret need no entry, as the scan above reads the
            // grown list.
            if (!secret.isEmpty())
                bySecret.insert(secret, plan.merged.size() - 1);
            continue;
        }
        const qint64 partnerId = plan.merged[at].id();
        const MergedPair pair = _mergePair(record, plan.merged[at], false);
        plan.merged[at] = pair.record;
        // A partner on its way up already takes the newer content with it.
        if (replaceIn(plan.toCreate, partnerId, pair.record) || replaceIn(plan.toUpdate, partnerId, pair.record))
            continue;
        // Reached only when the partner was in neither list, so a record is not queued twice.
        if (pair.localIsNewer)
            plan.toUpdate.append(pair.record);
    }
    return plan;
}
