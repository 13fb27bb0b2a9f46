#include "features/session/session_hand_over.h"

#include "core/repositories/local_vault_repository.h"
#include "core/repositories/owned_vault_row_store.h"
#include "core/services/storage/app_storage.h"
#include "core/services/sync/vault_row_sealer.h"
#include "core/services/sync/vault_sync_coordinator.h"
#include "core/services/vault/vault_key_manager.h"
#include "core/services/vault/vault_row_cipher.h"
#include "features/session/session_state.h"

#include <QDebug>

namespace {

constexpr qint64 deviceOwner = OwnedVaultRowStore::deviceOwner;

QString keyOf(const char* key)
{
    return QString::fromLatin1(key);
}

} // namespace

SessionHandOver::SessionHandOver(SessionState& state, Collaborators with)
    : _state(state), _coordinator(with.coordinator), _localVaultRepository(with.localVaultRepository),
      _keyManager(with.keyManager)
{
    // Rows written by an earlier version after the owners were given (the 1.x records it seals
    // at the first load) are the store account's, as they always were; so are the records made
    // while nobody is signed in: the last account's session's, asked about when another signs in.
    _coordinator.rows().setLegacyOwner([this](const EncryptedVaultRow&) {
        if (const std::optional<qint64> store = storedId(lastSyncedUserIdKey))
            return *store;
        return _coordinator.rows().account();
    });
}

std::optional<qint64> SessionHandOver::storedId(const char* key) const
{
    const std::optional<std::int64_t> value = AppStorage::instance().getIntSync(keyOf(key));
    if (!value)
        return std::nullopt;
    return qint64(*value);
}

void SessionHandOver::workFor(std::optional<qint64> account)
{
    _coordinator.rows().setAccount(account.value_or(deviceOwner));
    // An account whose deletion is in doubt keeps its rows in the device's form.
    _coordinator.sealer().setHoldDevicesForm(account && isDeletionInDoubt(*account));
}

QCoro::Task<void> SessionHandOver::adoptStoredRows()
{
    workFor(_state.user ? std::optional<qint64>(_state.user->id) : std::nullopt);
    OwnedVaultRowStore& rows = _coordinator.rows();
    const QList<EncryptedVaultRow> stored = co_await rows.getAllRows();
    const std::optional<qint64> storeAccount = storedId(lastSyncedUserIdKey);
    const std::optional<qint64> sealedFor = storedId(sealedRowsUserIdKey);

    QList<EncryptedVaultRow> given;
    std::optional<QSet<qint64>> synced;
    for (const EncryptedVaultRow& row : stored) {
        if (row.owner)
            continue;
        EncryptedVaultRow owned = row;
        owned.owner = storeAccount.value_or(deviceOwner);
        if (row.encryptionMode == VaultRowEncryptionMode::master && sealedFor && sealedFor != storeAccount) {
            // Two accounts' sealed rows: the store account's are those its key opens, or, while
            // it is not held, the ones it has synced; the others were kept for sealedFor.
            if (!synced) {
                const QList<qint64> ids = co_await _localVaultRepository.readSyncedServerIds();
                synced = QSet<qint64>(ids.cbegin(), ids.cend());
            }
            const std::shared_ptr<SecretBytes> key = _keyManager.masterKey();
            const bool storeAccounts =
                key && key->size() == 32 ? VaultRowCipher::openRow(row, key.get()).first : synced->contains(row.id);
            owned.owner = storeAccounts && storeAccount ? *storeAccount : *sealedFor;
        }
        given.append(std::move(owned));
    }
    if (!given.isEmpty())
        co_await rows.putRows(std::move(given));
    if (sealedFor)
        co_await AppStorage::instance().remove(keyOf(sealedRowsUserIdKey));
}

int SessionHandOver::questionCount() const
{
    if (_questionCount)
        return *_questionCount;
    return _coordinator.rows().heldCount();
}

QCoro::Task<std::optional<SessionHandOver::Choice>> SessionHandOver::ask(const AuthUser& user,
                                                                          ConfirmSwitch confirmSwitch)
{
    // Rows of other accounts make the question; the device's own alone do not (a first sign-in,
    // or the next one after an account's deletion, merges them). Asked, it counts every record
    // that is not the account's own: all of them go by the answer.
    const OwnedVaultRowStore& rows = _coordinator.rows();
    if (!rows.isIndexed())
        co_await _coordinator.rows().indexAll();
    int others = 0;
    int notOwn = 0;
    for (const OwnedVaultRowStore::Entry& entry : rows.entries()) {
        if (entry.removal || entry.owner == user.id)
            continue;
        ++notOwn;
        if (entry.owner != deviceOwner)
            ++others;
    }
    if (others == 0 || !confirmSwitch)
        co_return Choice::merge;
    _questionCount = notOwn;
    std::optional<bool> answer;
    std::exception_ptr failure;
    try {
        answer = co_await confirmSwitch();
    } catch (...) {
        failure = std::current_exception();
    }
    _questionCount.reset();
    if (failure)
        std::rethrow_exception(failure);
    if (!answer)
        co_return std::nullopt;
    co_return *answer ? Choice::merge : Choice::loadNewOnly;
}

QCoro::Task<void> SessionHandOver::handOver(const AuthUser& user, Choice choice)
{
    // The bookkeeping is the previous store account's; it goes only now that the user has
    // chosen (a cancelled sign-in leaves it for that account's return). Without a previous
    // account it is the device's own, and this account's from now on.
    const std::optional<qint64> previous = storedId(lastSyncedUserIdKey);
    if (previous && *previous != user.id)
        co_await forgetBookkeeping();
    // In one store change, before anything else: should the rest of the sign-in fail, what the
    // user chose not to keep must not reach this account, and what was brought along must not
    // pass for another account's.
    VaultRowHandOver how;
    how.keeper = user.id;
    how.carryReadable = choice == Choice::merge;
    how.keepSealed = choice == Choice::merge;
    co_await _coordinator.handOverRows(how);
    AppStorage::instance().setIntSync(keyOf(lastSyncedUserIdKey), user.id);
    workFor(user.id);
}

QCoro::Task<void> SessionHandOver::forgetBookkeeping()
{
    co_await _localVaultRepository.clearPendingDeletedIds();
    co_await _localVaultRepository.clearSyncedServerIds();
    co_await _localVaultRepository.saveLastVaultUpdatedAt(0);
    co_await _coordinator.rows().saveSyncCursor(0);
}

QCoro::Task<QSet<qint64>> SessionHandOver::deletionAsked(const AuthUser& user)
{
    AppStorage::instance().setIntSync(keyOf(deletionInDoubtKey), user.id);
    _coordinator.sealer().setHoldDevicesForm(true);
    if (!user.isVaultEncrypted)
        co_return QSet<qint64>();
    VaultRowSelection which;
    which.owner = user.id;
    co_return co_await _coordinator.sealer().reseal(VaultRowSeal::deviceKey, which);
}

QCoro::Task<void> SessionHandOver::deletionRefused(QSet<qint64> unsealed)
{
    co_await AppStorage::instance().remove(keyOf(deletionInDoubtKey));
    _coordinator.sealer().setHoldDevicesForm(false);
    if (unsealed.isEmpty())
        co_return;
    VaultRowSelection which;
    which.owner = _coordinator.rows().account();
    which.ids = std::move(unsealed);
    co_await _coordinator.sealer().reseal(VaultRowSeal::masterKey, which);
}

void SessionHandOver::deletionUnanswered(const QSet<qint64>& unsealed)
{
    // Sealed again by the first sync the account answers, should it still be there.
    QSet<qint64> left = _coordinator.sealer().leftInTheDevicesForm();
    left.unite(unsealed);
    _coordinator.sealer().setLeftInTheDevicesForm(std::move(left));
}

QCoro::Task<void> SessionHandOver::accountGone(qint64 account)
{
    _coordinator.sealer().setHoldDevicesForm(false);
    // What its key still opens leaves it first: the key goes with the account.
    if (_keyManager.isUnlocked() && _coordinator.rows().account() == account)
        co_await moveIntoTheDevicesForm(account);
    VaultRowHandOver how;
    how.only = account;
    how.carryReadable = true;
    how.keepSealed = false;
    co_await _coordinator.handOverRows(how);
    if (storedId(lastSyncedUserIdKey) == account) {
        co_await forgetBookkeeping();
        co_await AppStorage::instance().remove(keyOf(lastSyncedUserIdKey));
    }
    if (storedId(deletionInDoubtKey) == account)
        co_await AppStorage::instance().remove(keyOf(deletionInDoubtKey));
}

QCoro::Task<void> SessionHandOver::accountAnswered(qint64 account)
{
    if (storedId(deletionInDoubtKey) != account)
        co_return;
    co_await AppStorage::instance().remove(keyOf(deletionInDoubtKey));
    _coordinator.sealer().setHoldDevicesForm(false);
}

bool SessionHandOver::isDeletionInDoubt(qint64 account) const
{
    return storedId(deletionInDoubtKey) == account;
}

QCoro::Task<void> SessionHandOver::signedOutByServer(qint64 account, bool keyHeld)
{
    if (isDeletionInDoubt(account)) {
        co_await accountGone(account);
        co_return;
    }
    if (keyHeld)
        co_await moveIntoTheDevicesForm(account);
}

QCoro::Task<void> SessionHandOver::moveIntoTheDevicesForm(qint64 account)
{
    VaultRowSelection its;
    its.owner = account;
    std::exception_ptr failure;
    try {
        co_await _coordinator.sealer().reseal(VaultRowSeal::deviceKey, its);
    } catch (...) {
        failure = std::current_exception();
    }
    // The key went while the rows were read: they stay as they are, sealed under it.
    if (failure)
        qWarning() << "[HandOver] Rows stay sealed under the account's key";
}

QCoro::Task<void> SessionHandOver::clearAll()
{
    VaultReplaceOptions clearAll;
    clearAll.keepUnopened = false;
    clearAll.keepForeign = false;
    auto clearRows = _coordinator.replaceAllPlaintextInStore(QList<TotpRecord>(), false, std::move(clearAll));
    co_await std::move(clearRows);
    _coordinator.clearMemoryPlaintext();
    co_await _coordinator.rows().saveSyncCursor(0);
    co_await AppStorage::instance().remove(keyOf(sealedRowsUserIdKey));
    co_await AppStorage::instance().remove(keyOf(deletionInDoubtKey));
}
