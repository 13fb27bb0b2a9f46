/*
 * Moves the end-to-end vault between its states: encryption turned on or off, unlocked by password
 * or biometrics, re-keyed through the recovery key. Enabling, disabling and resetting first derive
 * keys and build the upload, then wait for the server's vault version, and only after that change
 * the key manager, the session state and the local rows. The unlock paths load the local rows
 * under the key and give the key up when that load fails. The coroutines share one SessionState,
 * which other code may change while they wait, so values needed later are copied or checked again.
 */
#include "features/session/session_vault_operations.h"

#include "core/api/api_exception.h"
#include "core/localization/app_localizations.h"
#include "core/repositories/local_vault_repository.h"
#include "core/repositories/owned_vault_row_store.h"
#include "core/repositories/totp_repository.h"
#include "core/repositories/vault_repository.h"
#include "core/services/sync/vault_sync_coordinator.h"
#include "core/services/vault/vault_crypto_service.h"
#include "core/services/vault/vault_key_manager.h"
#include "core/utils/crypto_primitives.h"
#include "core/utils/error_text.h"
#include "features/session/session_notifier.h"
#include "features/session/session_record_operations.h"
#include "features/session/session_state.h"
#include "features/session/vault_recovery_helper.h"

#include <QDebug>
#include <QPointer>

namespace {

// Used for keys made here for a new or reset vault. An existing vault brings its own count from
// the server or the cache.
constexpr int newVaultIterations = VaultCryptoService::defaultKdfIterations;

// A stored or served text that is present and not blank.
std::optional<QString> nonBlank(const std::optional<QString>& text)
{
    // Blank counts as missing, so callers test a single optional. The text itself is not trimmed:
    // " abc " comes back with its spaces.
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    return text;
}

// Trims first, because nonBlank lets surrounding spaces through.
QByteArray decodeBase64(const QString& text)
{
    return CryptoPrimitives::base64Decode(text.trimmed().toLatin1());
}

QString encodeBase64(const QByteArray& bytes)
{
    return CryptoPrimitives::base64Encode(bytes);
}

QList<qint64> idsOf(const QList<TotpRecord>& records)
{
    QList<qint64> ids;
    ids.reserve(records.size());
    for (const TotpRecord& record : records)
        ids.append(record.id());
    return ids;
}

QList<TotpRecord> validOnly(const QList<TotpRecord>& records)
{
    QList<TotpRecord> valid;
    for (const TotpRecord& record : records) {
        if (record.isValid())
            valid.append(record);
    }
    return valid;
}

// For a record that has just been opened while encryption is turned off: the plain copy must not
// carry ciphertext whose key is being given up.
TotpRecord withoutPayload(const TotpRecord& record)
{
    TotpRecordChanges changes;
    changes.clearEncryptedPayload = true;
    return record.copyWith(changes);
}

} // namespace

// The collaborators come by value, so the refresh callback can be moved out of them.
SessionVaultOperations::SessionVaultOperations(SessionState& state, Collaborators with)
    : _state(state), _notifier(with.notifier), _owner(with.owner), _coordinator(with.coordinator),
      _rowStore(with.rowStore), _localVaultRepository(with.localVaultRepository), _totpRepository(with.totpRepository),
      _vaultRepository(with.vaultRepository), _keyManager(with.keyManager), _records(with.records),
      _refreshRecords(std::move(with.refreshRecords))
{
}

// A served count goes through the crypto service's bounds before a derivation uses it. The cached
// count is taken as the key manager gives it.
int SessionVaultOperations::acceptedIterations(qint64 iterations)
{
    return VaultCryptoService::clampIterations(iterations);
}

// Being offline and a failed request look the same to the caller: no value. Only the
// std::exception family is swallowed here.
QCoro::Task<std::optional<VaultSecurityInfoModel>> SessionVaultOperations::fetchSecurityInfo()
{
    if (_state.isOffline)
        co_return std::nullopt;
    try {
        VaultSecurityInfoModel info = co_await _vaultRepository.getVaultSecurityInfo();
        co_return info;
    } catch (const std::exception&) {
        // No server parameters: the callers fall back to the cached ones.
    }
    co_return std::nullopt;
}

// Both callers run this after the server has accepted the new parameters, so the held key, its
// biometric copy and the cached parameters describe the same vault.
QCoro::Task<void> SessionVaultOperations::adoptMasterKey(SecretBytes key, QString vaultAuthHash, qint64 iterations,
                                                         QString vaultSalt, QString recoverySalt,
                                                         QString recoveryEncryptedKey)
{
    _keyManager.setMasterKey(std::move(key));
    // The key was moved away above and is read back from the manager. The shared pointer keeps the
    // object alive while the biometric copy is written.
    const std::shared_ptr<SecretBytes> held = _keyManager.masterKey();
    co_await _keyManager.persistMasterKeyForBiometrics(*held);
    co_await _keyManager.cacheVaultParams(vaultAuthHash, iterations, vaultSalt, recoverySalt, recoveryEncryptedKey);
}

QCoro::Task<void> SessionVaultOperations::storeUser(AuthUser user)
{
    // Memory changes before the save, so code that runs during the save already reads the new
    // encryption flag.
    _state.user = user;
    co_await _localVaultRepository.saveUser(std::move(user));
}

// The lambda captures nothing and takes its pointers as parameters: parameters are copied into the
// coroutine frame, while captures would die with the temporary lambda at the first suspension.
void SessionVaultOperations::startPasskeyDrain()
{
    // Detached: the unlock does not wait for native passkey events. The session (and with it
    // these parts) may be gone when the drain ends.
    [](QPointer<QObject> session, SessionRecordOperations* records) -> QCoro::Task<void> {
        std::exception_ptr failure;
        try {
            co_await records->drainNativePasskeyEvents();
        } catch (...) {
            failure = std::current_exception();
        }
        // A failed drain is only logged. The sync below is scheduled either way.
        if (failure)
            qWarning().noquote() << QStringLiteral("[Vault] Passkey drain after unlock failed: ")
                    + ErrorText::of(failure);
        // QPointer turns null once the owner is destroyed, and records goes with it, so nothing is
        // scheduled then.
        if (session)
            records->scheduleNativePasskeySync();
    }(QPointer<QObject>(&_owner), &_records);
}

// ---- Proving the held key ----

QCoro::Task<void> SessionVaultOperations::proveHeldKey(bool askServer)
{
    const VaultCryptoService& crypto = VaultCryptoService::instance();
    const std::shared_ptr<SecretBytes> key = _keyManager.masterKey();
    // True only while the manager still holds this very key object, since pointers are compared,
    // not bytes. A lock or a new key during an await turns it false, and the steps guarded by it
    // then stand down instead of judging or dropping another key.
    const auto held = [&key, this] { return key && key->size() == 32 && _keyManager.masterKey() == key; };
    if (!held())
        co_return;

    // Has three states. Empty means nobody could judge the key, and such a key is kept; only a
    // definite false gives it up. Offline with nothing cached, for example, it stays empty and the
    // method ends without a change.
    std::optional<bool> known;
    if (askServer && _state.user && !_state.isOffline) {
        try {
            const VaultSecurityInfoModel info = co_await _vaultRepository.getVaultSecurityInfo();
            if (const std::optional<QString> salt = nonBlank(info.vaultSalt); salt && held()) {
                const QString hash = crypto.deriveAuthHash(*key, decodeBase64(*salt));
                known = co_await _vaultRepository.verifyVaultPassword(hash);
            }
            // The server's parameters have been read again, whatever they say of the key.
            _state.vaultParamsUnconfirmed = false;
        } catch (const std::exception& e) {
            // A throw skips the reset of the flag above and leaves known empty, so the cached hash
            // decides next.
            qDebug().noquote() << QStringLiteral("[Vault] The server could not check the vault key: ")
                                      + QString::fromUtf8(e.what());
        }
    }
    // The fallback when the server was not asked, failed or gave no salt: the hash derived from
    // the held key is compared with the cached one. If the cached salt or hash is missing, the key
    // stays unjudged.
    if (!known && held()) {
        const CachedVaultParams cached = co_await _keyManager.getCachedVaultParams();
        const std::optional<QString> salt = nonBlank(cached.vaultSalt);
        const std::optional<QString> hash = nonBlank(cached.vaultAuthHash);
        if (salt && hash && held())
            known = CryptoPrimitives::constantTimeEquals(crypto.deriveAuthHash(*key, decodeBase64(*salt)).toLatin1(),
                                                         hash->trimmed().toLatin1());
    }
    if (known && !*known && held()) {
        // The unsent changes it sealed move to the device key first: they outlive the key and
        // go up under the vault's new key after the next unlock.
        VaultRowSelection unsent;
        // Narrowed to the current account's rows with unsent changes. The reseal has to end before
        // invalidateStaleKey locks the manager, as the rows are still under the key that is about
        // to go.
        unsent.owner = _coordinator.rows().account();
        unsent.pendingOnly = true;
        co_await _coordinator.sealer().reseal(VaultRowSeal::deviceKey, unsent);
        co_await invalidateStaleKey();
    }
}

// Drops the key from memory and its persisted copy together with the cached parameters, so the
// next password unlock needs the server's parameters. It sets the locked state but does not
// notify; that is left to the callers.
QCoro::Task<void> SessionVaultOperations::invalidateStaleKey()
{
    _keyManager.lock();
    _coordinator.clearMemoryPlaintext();
    co_await _keyManager.clearPersistedBiometricKey();
    co_await _keyManager.clearCachedVaultParams();
    _state.isVaultLocked = true;
}

// Adds one line to the sync message for each group of records that stayed shut or apart. Without
// always, it speaks only when the count differs from the one last seen, so repeated syncs do not
// repeat the message.
void SessionVaultOperations::reportUnopenedRecords(bool always)
{
    const int count = _coordinator.unopenedCount();
    if (count > 0 && (always || count != _reportedUnopened)) {
        const AppLocalizations texts = AppLocalizations::inSessionLanguage(_state.isZh());
        // Rows kept for other accounts are theirs, not rows this vault's key failed to open.
        const int others = std::min(count, _coordinator.rows().foreignCount());
        const int unopened = count - others;
        // Another plain account's kept records are not sealed: nothing unlocks them here.
        const int sealedOthers = std::min(others, _coordinator.rows().foreignSealedCount());
        // The device's own records kept apart from the account ("Load New Account Only").
        const int apart = std::min(others - sealedOthers, _coordinator.rows().devicesOwnApartCount());
        // The four groups add up to count, and the std::min calls keep each from going below zero.
        // With count 10, 7 foreign, 3 of them sealed and 2 apart, the groups are 3 unopened, 3
        // sealed, 2 apart and 2 plain. With count 2 and 5 foreign, others is 2 and unopened is 0.
        const int plainOthers = others - sealedOthers - apart;
        QStringList lines;
        if (unopened > 0)
            lines.append(unopened == 1 ? texts.unopenedRecordOne() : texts.unopenedRecords(unopened));
        if (sealedOthers > 0)
            lines.append(sealedOthers == 1 ? texts.sealedRecordsKeptOne() : texts.sealedRecordsKept(sealedOthers));
        if (plainOthers > 0)
            lines.append(plainOthers == 1 ? texts.keptForOtherAccountOne() : texts.keptForOtherAccount(plainOthers));
        if (apart > 0)
            lines.append(apart == 1 ? texts.keptApartFromAccountOne() : texts.keptApartFromAccount(apart));
        // A message already waiting is extended, not replaced. A line that it already contains is
        // left out.
        for (const QString& text : std::as_const(lines)) {
            if (!_state.syncMessage)
                _state.syncMessage = text;
            else if (!_state.syncMessage->contains(text))
                _state.syncMessage = *_state.syncMessage + QLatin1Char('\n') + text;
        }
    }
    // Stored even when nothing was said, so a count going 3, 0, 3 is news again the second time it
    // reaches 3.
    _reportedUnopened = count;
}

// ---- Enabling ----

QCoro::Task<QString> SessionVaultOperations::enableVaultEncryption(QString masterPassword)
{
    if (!_state.user)
        throw ApiException(AppLocalizations::inSessionLanguage(_state.isZh()).pleaseLoginBeforeEncryption());
    // A copy to fall back on further down, because the state's user may be gone after the awaits.
    const AuthUser signedIn = *_state.user;
    const VaultCryptoService& crypto = VaultCryptoService::instance();

    // Two secrets, each with its own salt. The password gives the master key, which seals the
    // records; the random recovery key gives the recovery material, which seals the master key.
    // The setup sent to the server holds salts, hashes, the wrapped key and sealed records, but
    // neither the password nor the recovery key.
    const QByteArray vaultSalt = crypto.generateSalt();
    SecretBytes masterKey = co_await crypto.deriveMasterKeyAsync(masterPassword, vaultSalt, newVaultIterations);
    const QString vaultAuthHash = crypto.deriveAuthHash(masterKey, vaultSalt);

    const QString recoveryKey = crypto.generateRecoveryKey();
    const QByteArray recoverySalt = crypto.generateSalt();
    SecretBytes recoveryMaterial = co_await crypto.deriveRecoveryKeyAsync(recoveryKey, recoverySalt, newVaultIterations);
    const QString recoveryAuthHash = crypto.deriveRecoveryAuthHash(recoveryMaterial, recoverySalt);
    const QString recoveryEncryptedKey = crypto.encryptBytes(masterKey, recoveryMaterial);
    // Its hash and the wrapped key are made, so it is wiped now and does not sit in the coroutine
    // frame through the server call.
    recoveryMaterial.clear();

    // One snapshot serves the upload and the local write further down, so both sides start from
    // the same records.
    const QList<TotpRecord> records = _coordinator.decryptedRecords();
    VaultEncryptionSetup setup;
    setup.vaultSalt = encodeBase64(vaultSalt);
    setup.vaultAuthHash = vaultAuthHash;
    setup.recoverySalt = encodeBase64(recoverySalt);
    setup.recoveryAuthHash = recoveryAuthHash;
    setup.recoveryEncryptedKey = recoveryEncryptedKey;
    int position = 0;
    for (const TotpRecord& record : records)
        setup.initialEncryptedRecords.push_back(
            VaultRepository::sealedItem(record, position++, crypto.encryptRecord(record, masterKey)));

    auto setupTask = _vaultRepository.setupVaultEncryption(std::move(setup));
    const qint64 vaultVersion = co_await std::move(setupTask);

    // The server holds the new vault from here on; the local side follows it.
    auto adopt = adoptMasterKey(std::move(masterKey), vaultAuthHash, newVaultIterations, encodeBase64(vaultSalt),
                                encodeBase64(recoverySalt), recoveryEncryptedKey);
    // Has to finish before the realigning below, which opens the served records through the key
    // manager. The local masterKey has been moved from and must not be used again.
    co_await std::move(adopt);

    // Prefers the user as the state holds it now, which keeps changes made to it during the
    // awaits.
    const AuthUser current = _state.user ? *_state.user : signedIn;
    co_await storeUser(current.copyWith(true));
    co_await _localVaultRepository.saveLastVaultUpdatedAt(vaultVersion);
    _state.isVaultLocked = false;

    // Written before realigning, so the store is already complete if the server's list turns out
    // unusable.
    co_await _coordinator.replaceAllPlaintextInStore(records, true, true, vaultVersion);
    co_await alignEncryptedRecordsFromServer(records, vaultVersion);

    _records.scheduleNativePasskeySync();
    _notifier.notifyListeners();
    // The method neither stores nor uploads the recovery key itself; this return value is what
    // carries it out.
    co_return recoveryKey;
}

// ---- Realigning ----

QCoro::Task<void> SessionVaultOperations::alignEncryptedRecordsFromServer(QList<TotpRecord> records,
                                                                          qint64 vaultVersion)
{
    // Set only after the store, the synced ids and the pending flag have all been written, so a
    // throw part-way still leads to the fallback below. A failure to read the records back is
    // logged and not passed on, because the server has already switched.
    bool aligned = false;
    std::exception_ptr failure;
    try {
        const QList<TotpRecord> listed = co_await _totpRepository.listRecords();
        const QList<TotpRecord> valid = validOnly(_keyManager.decryptRecords(listed));
        // An answer without usable records is believed only when none were expected. If 5 records
        // were sent and none can be opened, the store is left alone; if none were sent, the empty
        // answer counts as aligned.
        if (!valid.isEmpty() || records.isEmpty()) {
            // The store is stamped with the highest version found: a record's syncVersion when it
            // is at least 1, else its vaultUpdatedAt. Sync versions 4 and 5 beside a record with
            // sync version 0 and vaultUpdatedAt 7 give 7. If no record has either, the caller's
            // vaultVersion is used.
            std::optional<qint64> newest;
            for (const TotpRecord& record : valid) {
                std::optional<qint64> version;
                if (record.syncVersion() >= 1)
                    version = record.syncVersion();
                else if (record.vaultUpdatedAt())
                    version = *record.vaultUpdatedAt();
                if (version && (!newest || *version > *newest))
                    newest = version;
            }
            co_await _coordinator.replaceAllPlaintextInStore(valid, true, true, newest.value_or(vaultVersion));
            co_await _localVaultRepository.saveSyncedServerIds(idsOf(valid));
            co_await _localVaultRepository.setPendingLocalChanges(false);
            aligned = true;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        qDebug().noquote() << QStringLiteral("加密态切换后拉取对齐记录失败: ") + ErrorText::of(failure);
    if (aligned)
        co_return;
    // The server gave nothing usable: the store stays as just written.
    try {
        // Only the ids are noted on this path. The pending flag is not touched, since nothing was
        // read back that could settle it.
        co_await _localVaultRepository.saveSyncedServerIds(idsOf(_coordinator.decryptedRecords()));
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("加密态切换后拉取对齐记录失败: ") + QString::fromUtf8(e.what());
    }
}

// ---- Disabling ----

QCoro::Task<void> SessionVaultOperations::disableVaultEncryption(bool useRecoveryKey, QString secret)
{
    if (!_state.user)
        throw ApiException(AppLocalizations::inSessionLanguage(_state.isZh()).pleaseLoginFirst());
    const AuthUser signedIn = *_state.user;
    // Read once, so both later checks in this method agree even if the connection changes during
    // the awaits.
    const bool offline = _state.isOffline;
    const VaultCryptoService& crypto = VaultCryptoService::instance();

    const std::optional<VaultSecurityInfoModel> info = co_await fetchSecurityInfo();
    // The count must be the one the vault was made with, as the same secret with another count
    // gives another key. Without the server's answer, the cached count is used.
    int iterations = newVaultIterations;
    if (info)
        iterations = acceptedIterations(info->vaultKdfIterations);
    else
        iterations = co_await _keyManager.getCachedVaultKdfIterations();
    const CachedVaultParams cached = co_await _keyManager.getCachedVaultParams();

    SecretBytes masterKey;
    // The branch taken below fills one of the two hashes. The other goes to the server empty.
    std::optional<QString> vaultAuthHash;
    std::optional<QString> recoveryAuthHash;
    // The recovery key does not open records directly. The material derived from it decrypts the
    // wrapped master key, so the salt and that wrapped copy are both needed, each from the cache
    // or else from the server.
    if (useRecoveryKey) {
        std::optional<QString> salt = nonBlank(cached.recoverySalt);
        if (!salt && info)
            salt = nonBlank(info->recoverySalt);
        std::optional<QString> copy = nonBlank(cached.recoveryEncryptedKey);
        if (!copy && info)
            copy = nonBlank(info->recoveryEncryptedKey);
        if (!salt || !copy)
            throw ApiException(AppLocalizations::inSessionLanguage(_state.isZh()).recoveryParamsUnavailable());
        const QByteArray saltBytes = decodeBase64(*salt);
        SecretBytes material = co_await crypto.deriveRecoveryKeyAsync(secret, saltBytes, iterations);
        recoveryAuthHash = crypto.deriveRecoveryAuthHash(material, saltBytes);
        // A wrong recovery key fails here, with the envelope's own message.
        masterKey = crypto.decryptBytes(*copy, material);
    } else {
        std::optional<QString> salt = nonBlank(cached.vaultSalt);
        if (!salt && info)
            salt = nonBlank(info->vaultSalt);
        if (!salt)
            throw ApiException(AppLocalizations::inSessionLanguage(_state.isZh()).vaultSaltUnavailable());
        const QByteArray saltBytes = decodeBase64(*salt);
        masterKey = co_await crypto.deriveMasterKeyAsync(secret, saltBytes, iterations);
        // Not checked here: the server judges the hash.
        vaultAuthHash = crypto.deriveAuthHash(masterKey, saltBytes);
    }

    // The records to send are looked for in three places: memory first, then the server when
    // memory is empty or the vault is locked, and the local store when there is still nothing. An
    // empty list from the server does not replace what memory holds.
    QList<TotpRecord> source = _coordinator.decryptedRecords();
    if ((source.isEmpty() || _state.isVaultLocked) && !offline) {
        try {
            const QList<TotpRecord> listed = co_await _totpRepository.listRecords();
            if (!listed.isEmpty())
                source = listed;
        } catch (const std::exception&) {
            // Keeps the records in memory.
        }
    }
    if (source.isEmpty()) {
        const QList<EncryptedVaultRow> rows = co_await _coordinator.rows().getAllRows();
        for (const EncryptedVaultRow& row : rows) {
            // A row deleted while offline stays deleted: sending it would bring it back. Rows
            // kept for other accounts are not this vault's.
            if (row.encryptionMode != VaultRowEncryptionMode::master
                || (row.waits(VaultPendingOp::remove))
                || _coordinator.rows().isForeign(row.id))
                continue;
            // Joins the same opening loop as the served records, so a stored row is tested against
            // the key as well.
            source.append(row.placeholderRecord());
        }
    }

    // A record sealed under some other key is neither sent in the clear nor dropped: it stays
    // here exactly as it came and is counted. When sealed records exist and none opens, the
    // secret is not the vault's and the server would be left with nothing: abort.
    QList<TotpRecord> plaintext;
    QList<TotpRecord> unopened;
    // Counts sealed records that opened; a record that was plain already proves nothing about the
    // secret. If sealed A opens and sealed B does not, the work goes on and B stays here. With
    // only sealed B and plain C, the count is 0 and the method aborts.
    int openedSealed = 0;
    Json items = Json::array();
    for (int position = 0; position < source.size(); ++position) {
        TotpRecord record = source.at(position);
        if (!TotpRecord::isBlank(record.encryptedPayload())) {
            auto [opened, plain] = crypto.decryptRecordWithStatus(record, masterKey);
            if (!opened) {
                unopened.append(record);
                continue;
            }
            // Counted before the validity check, because opening the record is what proves the
            // key, whatever the record contains.
            ++openedSealed;
            record = withoutPayload(plain);
        }
        if (!record.isValid())
            continue;
        plaintext.append(record);
        // The position is the index in source, so skipped records leave gaps: if the second of
        // three does not open, the items carry 0 and 2.
        items.push_back(VaultRepository::plainItem(record, position));
    }
    // Wiped before the check that may throw, so the key is gone on both paths and is not held
    // during the server call.
    masterKey.clear();
    if (!unopened.isEmpty() && openedSealed == 0)
        throw ApiException(AppLocalizations::inSessionLanguage(_state.isZh()).disableEncryptionAborted());

    auto disableTask = _vaultRepository.disableVaultEncryption(vaultAuthHash, recoveryAuthHash, std::move(items));
    const qint64 vaultVersion = co_await std::move(disableTask);

    // The key and the cached parameters are given up only after the server has agreed. A refusal
    // throws above and leaves the vault as it was, still encrypted and with its key.
    co_await _keyManager.clearPersistedBiometricKey();
    co_await _keyManager.clearCachedVaultParams();
    _keyManager.lock();

    const AuthUser current = _state.user ? *_state.user : signedIn;
    co_await storeUser(current.copyWith(false));
    co_await _localVaultRepository.saveLastVaultUpdatedAt(vaultVersion);
    _state.isVaultLocked = false;

    // A usable list read back from the server takes the place of the one just sent. After a
    // failure or an empty answer, the sent list is what gets stored.
    if (!offline) {
        std::exception_ptr failure;
        try {
            const QList<TotpRecord> listed = validOnly(co_await _totpRepository.listRecords());
            if (!listed.isEmpty())
                plaintext = listed;
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            qDebug().noquote() << QStringLiteral("关闭加密后拉取对齐记录失败: ") + ErrorText::of(failure);
    }

    // The unopened records go back into the store beside the plain ones, but only the ids of the
    // plain ones are noted as synced.
    co_await _coordinator.replaceAllPlaintextInStore(plaintext + unopened, false, true, vaultVersion);
    co_await _localVaultRepository.saveSyncedServerIds(idsOf(plaintext));
    co_await _localVaultRepository.setPendingLocalChanges(false);

    _records.scheduleNativePasskeySync();
    // Reads the coordinator's counts, so it has to follow the rewrite of the store.
    reportUnopenedRecords(true);
    _notifier.notifyListeners();
}

// ---- Unlocking ----

QCoro::Task<bool> SessionVaultOperations::unlockVaultWithPassword(QString masterPassword)
{
    const VaultCryptoService& crypto = VaultCryptoService::instance();

    std::optional<QString> vaultSalt;
    std::optional<QString> vaultAuthHash;
    int iterations = newVaultIterations;
    SecretBytes derivedKey;
    std::optional<QString> recoverySalt;
    std::optional<QString> recoveryEncryptedKey;
    bool fromServer = false;

    // Signed in and online, the server judges the password, and its parameters are used from then
    // on. Otherwise the cached salt and hash decide through the key manager.
    if (_state.user && !_state.isOffline) {
        try {
            const VaultSecurityInfoModel info = co_await _vaultRepository.getVaultSecurityInfo();
            if (const std::optional<QString> salt = nonBlank(info.vaultSalt)) {
                const QByteArray saltBytes = decodeBase64(*salt);
                const int rounds = acceptedIterations(info.vaultKdfIterations);
                SecretBytes key = co_await crypto.deriveMasterKeyAsync(masterPassword, saltBytes, rounds);
                const QString hash = crypto.deriveAuthHash(key, saltBytes);
                const bool valid = co_await _vaultRepository.verifyVaultPassword(hash);
                // A definite no from the server is final. Only an exception, or an answer without
                // a salt, leads on to the cached parameters.
                if (!valid)
                    co_return false;
                // Copied out only after the server has said yes, so a throw before this point
                // leaves no half-filled set for the cached path.
                vaultSalt = salt;
                vaultAuthHash = hash;
                iterations = rounds;
                derivedKey = std::move(key);
                recoverySalt = nonBlank(info.recoverySalt);
                recoveryEncryptedKey = nonBlank(info.recoveryEncryptedKey);
                fromServer = true;
            }
        } catch (const std::exception&) {
            // Server or network trouble: the cached parameters decide.
        }
    }
    if (!fromServer) {
        const CachedVaultParams cached = co_await _keyManager.getCachedVaultParams();
        vaultSalt = nonBlank(cached.vaultSalt);
        vaultAuthHash = nonBlank(cached.vaultAuthHash);
        iterations = co_await _keyManager.getCachedVaultKdfIterations();
    }
    // Without both a salt and a hash there is nothing to test the password against. This is
    // reported as a failed unlock, not thrown.
    if (!vaultSalt || !vaultAuthHash)
        co_return false;

    auto unlockTask =
        _keyManager.unlockWithPassword(*vaultAuthHash, iterations, masterPassword, *vaultSalt, std::move(derivedKey));
    const bool unlocked = co_await std::move(unlockTask);
    if (!unlocked)
        co_return false;
    // Only the server path fills these two, so an unlock from the cache does not overwrite the
    // cached recovery data with empty values.
    if (recoverySalt || recoveryEncryptedKey)
        co_await _keyManager.cacheVaultParams(*vaultAuthHash, iterations, *vaultSalt, recoverySalt,
                                              recoveryEncryptedKey);
    // An unlock from the cache leaves the flag set: the cached parameters may be the very ones a
    // re-keying has replaced.
    if (fromServer)
        _state.vaultParamsUnconfirmed = false;

    // The key has just been proven: a row it does not open is kept and counted, never a
    // reason to give the key up.
    const bool loaded = co_await _coordinator.loadFromLocalStore(true);
    if (!loaded) {
        co_await invalidateStaleKey();
        _notifier.notifyListeners();
        co_return false;
    }
    _state.isVaultLocked = false;
    startPasskeyDrain();
    try {
        co_await _refreshRecords();
    } catch (const std::exception& e) {
        // The rows loaded from the local store are already usable, so a failed refresh does not
        // undo the unlock.
        qDebug().noquote() << QStringLiteral("[Vault] The sync after unlocking failed: ") + QString::fromUtf8(e.what());
    }
    // Comes after the refresh, so the counts are those the user is left with.
    reportUnopenedRecords(true);
    _notifier.notifyListeners();
    // The sync after the unlock may find the vault re-keyed elsewhere: only an open vault
    // is a success.
    co_return !_state.isVaultLocked;
}

// Both ways only bring the key into the manager. Loading the rows and judging the key is left to
// finishBiometricUnlock.
QCoro::Task<bool> SessionVaultOperations::tryUnlockVaultWithBiometrics()
{
    // The device-bound copy opens silently when it can; only otherwise is the user asked.
    bool unlocked = co_await _keyManager.restoreMasterKeyFromDevice();
    if (!unlocked)
        unlocked = co_await _keyManager.unlockWithBiometrics();
    if (!unlocked)
        co_return false;
    co_return co_await finishBiometricUnlock();
}

QCoro::Task<bool> SessionVaultOperations::finishBiometricUnlock()
{
    const bool loaded = co_await _coordinator.loadFromLocalStore(_state.vaultEncrypted());
    if (!loaded) {
        co_await invalidateStaleKey();
        _notifier.notifyListeners();
        co_return false;
    }
    // The device-bound copy proves nothing by itself: a key that leaves rows shut is checked.
    if (_coordinator.unopenedCount() > 0) {
        co_await proveHeldKey(true);
        // A key proven wrong has been locked away by the call above, which is what this test sees.
        // A key nobody could judge is still held, and the unlock goes on with its unopened rows
        // reported.
        if (!_keyManager.isUnlocked()) {
            _notifier.notifyListeners();
            co_return false;
        }
    }
    _state.isVaultLocked = false;
    reportUnopenedRecords(true);
    _notifier.notifyListeners();
    startPasskeyDrain();
    // The refresh is awaited only when the local store brought no records and a user is signed in.
    // In other cases the unlock ends without waiting for the network.
    if (_coordinator.recordCount() == 0 && _state.user) {
        bool refreshed = true;
        try {
            co_await _refreshRecords();
        } catch (const std::exception&) {
            refreshed = false;
        }
        // A refresh that failed still counts as an unlock. One that went through may have locked
        // the vault again, so then the state gives the answer.
        if (!refreshed)
            co_return true;
        co_return !_state.isVaultLocked;
    }
    co_return true;
}

// ---- Recovery-key reset ----

QCoro::Task<void> SessionVaultOperations::resetVaultPasswordWithRecoveryKey(QString newPassword, QString recoveryKey)
{
    if (!_state.user)
        throw ApiException(AppLocalizations::inSessionLanguage(_state.isZh()).pleaseLoginFirst());
    const bool zh = _state.isZh();
    const VaultCryptoService& crypto = VaultCryptoService::instance();

    const CachedVaultParams cached = co_await _keyManager.getCachedVaultParams();
    std::optional<QString> recoverySalt = nonBlank(cached.recoverySalt);
    std::optional<QString> recoveryEncryptedKey = nonBlank(cached.recoveryEncryptedKey);
    const std::optional<VaultSecurityInfoModel> info = co_await fetchSecurityInfo();
    // Serves only to derive the old recovery material again. The new keys below are made with
    // newVaultIterations.
    int iterations = newVaultIterations;
    if (info) {
        if (!recoverySalt)
            recoverySalt = nonBlank(info->recoverySalt);
        if (!recoveryEncryptedKey)
            recoveryEncryptedKey = nonBlank(info->recoveryEncryptedKey);
        iterations = acceptedIterations(info->vaultKdfIterations);
    } else {
        iterations = co_await _keyManager.getCachedVaultKdfIterations();
    }
    if (!recoverySalt || !recoveryEncryptedKey)
        throw ApiException(AppLocalizations::inSessionLanguage(_state.isZh()).vaultSecurityParamsUnavailable());

    const QByteArray oldRecoverySalt = decodeBase64(*recoverySalt);
    // Used twice: its hash goes to the server with the reset, and the material itself goes to the
    // prepare step with the old wrapped key.
    SecretBytes oldRecoveryMaterial = co_await crypto.deriveRecoveryKeyAsync(recoveryKey, oldRecoverySalt, iterations);
    const QString recoveryAuthHash = crypto.deriveRecoveryAuthHash(oldRecoveryMaterial, oldRecoverySalt);

    const QByteArray newVaultSalt = crypto.generateSalt();
    SecretBytes newMasterKey = co_await crypto.deriveMasterKeyAsync(newPassword, newVaultSalt, newVaultIterations);
    const QString newVaultAuthHash = crypto.deriveAuthHash(newMasterKey, newVaultSalt);

    // The recovery key itself stays; only its salt and the copy of the key it opens change.
    const QByteArray newRecoverySalt = crypto.generateSalt();
    SecretBytes newRecoveryMaterial =
        co_await crypto.deriveRecoveryKeyAsync(recoveryKey, newRecoverySalt, newVaultIterations);
    const QString newRecoveryAuthHash = crypto.deriveRecoveryAuthHash(newRecoveryMaterial, newRecoverySalt);
    // Wraps the new master key. The old copy holds the former key, which would not open records
    // sealed under the new one.
    const QString newRecoveryEncryptedKey = crypto.encryptBytes(newMasterKey, newRecoveryMaterial);
    newRecoveryMaterial.clear();

    auto prepareTask = VaultRecoveryHelper::prepareRecoveryReset(
        _coordinator.decryptedRecords(), _state.isOffline, _state.isVaultLocked, zh, newMasterKey, oldRecoveryMaterial,
        *recoveryEncryptedKey, _rowStore, _totpRepository);
    // Nothing has been sent yet, so a throw here leaves the server's vault as it was. The plan's
    // payload goes up, while its opened and unopened records are kept for the local store.
    VaultRecoveryResetPlan plan = co_await std::move(prepareTask);
    // Can be wiped only now, as the prepare step above is given this material to work with.
    oldRecoveryMaterial.clear();

    VaultRecoveryReset reset;
    reset.recoveryAuthHash = recoveryAuthHash;
    reset.newVaultSalt = encodeBase64(newVaultSalt);
    reset.newVaultAuthHash = newVaultAuthHash;
    reset.newRecoverySalt = encodeBase64(newRecoverySalt);
    reset.newRecoveryAuthHash = newRecoveryAuthHash;
    reset.newRecoveryEncryptedKey = newRecoveryEncryptedKey;
    reset.reEncryptedRecords = std::move(plan.reEncryptedPayload);
    auto resetTask = _vaultRepository.resetWithRecovery(std::move(reset));
    const qint64 vaultVersion = co_await std::move(resetTask);

    auto adopt = adoptMasterKey(std::move(newMasterKey), newVaultAuthHash, newVaultIterations,
                                encodeBase64(newVaultSalt), encodeBase64(newRecoverySalt), newRecoveryEncryptedKey);
    co_await std::move(adopt);

    co_await _localVaultRepository.saveLastVaultUpdatedAt(vaultVersion);
    // The vault ends up open even if it was locked before, since the manager already holds the new
    // key.
    _state.isVaultLocked = false;

    // Kept apart from the unopened records: the store gets both, but the realigning step is told
    // only of those that opened.
    const QList<TotpRecord> records = plan.plaintextRecords;
    // What did not open under the old key stays exactly as it came (not sent, not re-sealed).
    co_await _coordinator.replaceAllPlaintextInStore(records + plan.unopenedRecords, true, true, vaultVersion);
    co_await alignEncryptedRecordsFromServer(records, vaultVersion);
    reportUnopenedRecords(true);
    _notifier.notifyListeners();
}
