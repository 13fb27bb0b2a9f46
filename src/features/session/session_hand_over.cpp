#include "features/session/session_hand_over.h"

#include "core/api/api_client.h"
#include "core/repositories/local_vault_repository.h"
#include "core/repositories/owned_vault_row_store.h"
#include "core/services/storage/app_storage.h"
#include "core/services/sync/totp_merge_engine.h"
#include "core/services/sync/vault_row_sealer.h"
#include "core/services/sync/vault_sync_coordinator.h"
#include "core/services/vault/vault_key_manager.h"
#include "core/services/vault/vault_row_cipher.h"
#include "core/utils/error_text.h"
#include "features/session/session_state.h"

#include <QDebug>

#include <algorithm>

namespace {

constexpr qint64 deviceOwner = OwnedVaultRowStore::deviceOwner;
constexpr qint64 undecidedOwner = OwnedVaultRowStore::undecidedOwner;

QString keyOf(const char* key)
{
    return QString::fromLatin1(key);
}

} // namespace

SessionHandOver::SessionHandOver(SessionState& state, Collaborators with)
    : _state(state), _coordinator(with.coordinator), _localVaultRepository(with.localVaultRepository),
      _keyManager(with.keyManager), _apiClient(std::move(with.apiClient))
{
    // Rows written by an earlier version after the owners were given (the 1.x records it seals
    // at the first load) are the store account's, as they always were; so are the records made
    // while nobody is signed in: the last account's session's, asked about when another signs in.
    _coordinator.rows().setLegacyOwner([this](const EncryptedVaultRow&) { return legacyOwner(); });
    // Which key seals a row written now depends on whether its account's deletion is in doubt.
    _coordinator.sealer().setDeletionInDoubt([this](qint64 account) { return isDeletionInDoubt(account); });
    _coordinator.setBeforeOpening([this]() -> QCoro::Task<void> {
        co_await settleUndecidedOwners();
        co_await sealOwedAsTheKeyOpens();
    });
}

std::optional<qint64> SessionHandOver::storedId(const char* key) const
{
    const std::optional<std::int64_t> value = AppStorage::instance().getIntSync(keyOf(key));
    if (!value)
        return std::nullopt;
    return qint64(*value);
}

qint64 SessionHandOver::legacyOwner() const
{
    return storedId(lastSyncedUserIdKey).value_or(deviceOwner);
}

void SessionHandOver::workFor(std::optional<qint64> account)
{
    _coordinator.rows().setAccount(account.value_or(deviceOwner));
    _coordinator.rows().setDevicesOwnApart(account && storedId(devicesOwnApartKey) == *account);
}

bool SessionHandOver::holdsKeyOf(qint64 account) const
{
    return _state.user && _state.user->id == account && _state.vaultEncrypted() && !_state.isVaultLocked
        && !_state.vaultParamsUnconfirmed && _keyManager.isUnlocked();
}

QCoro::Task<void> SessionHandOver::adoptStoredRows()
{
    workFor(_state.user ? std::optional<qint64>(_state.user->id) : std::nullopt);
    _coordinator.rows().setAwaitingSeal(sealOwed());
    AppStorage& storage = AppStorage::instance();
    if (storage.getBoolSync(keyOf(ownersGivenKey)).value_or(false))
        co_return;
    OwnedVaultRowStore& rows = _coordinator.rows();
    const QList<EncryptedVaultRow> stored = co_await rows.getAllRows();
    const std::optional<qint64> storeAccount = storedId(lastSyncedUserIdKey);
    const std::optional<qint64> sealedFor = storedId(sealedRowsUserIdKey);
    // The store account's key, when the start holds it.
    const std::shared_ptr<SecretBytes> key = _state.user && _state.user->id == storeAccount && _keyManager.isUnlocked()
        ? _keyManager.masterKey()
        : nullptr;

    QList<EncryptedVaultRow> given;
    std::optional<QSet<qint64>> synced;
    bool undecided = false;
    for (const EncryptedVaultRow& row : stored) {
        if (row.owner)
            continue;
        EncryptedVaultRow owned = row;
        owned.owner = legacyOwner();
        // A record in the device's form that no server ever held was made on this device: the
        // device's own, merged by secret into whichever account signs in next.
        if (row.encryptionMode == VaultRowEncryptionMode::device && !TotpMergeEngine::isServerId(row.id))
            owned.owner = deviceOwner;
        if (row.encryptionMode == VaultRowEncryptionMode::master && sealedFor && sealedFor != storeAccount) {
            // Two accounts' sealed rows. The store account's are those its key opens, or those
            // it has synced; the others may be either's (a change of the store account's never
            // sent looks like one kept for sealedFor) until the first of their keys tells.
            if (!synced) {
                const QList<qint64> ids = co_await _localVaultRepository.readSyncedServerIds();
                synced = QSet<qint64>(ids.cbegin(), ids.cend());
            }
            if (!storeAccount)
                owned.owner = *sealedFor;
            else if (key && key->size() == 32)
                owned.owner = VaultRowCipher::openRow(row, key.get()).first ? *storeAccount : *sealedFor;
            else if (synced->contains(row.id))
                owned.owner = *storeAccount;
            else {
                owned.owner = undecidedOwner;
                undecided = true;
            }
        }
        given.append(std::move(owned));
    }
    if (undecided)
        storage.setStringSync(keyOf(undecidedOwnersKey),
                              QString::number(*storeAccount) + QLatin1Char(',') + QString::number(*sealedFor));
    if (!given.isEmpty())
        co_await rows.putRows(std::move(given));
    if (sealedFor)
        co_await storage.remove(keyOf(sealedRowsUserIdKey));
    storage.setBoolSync(keyOf(ownersGivenKey), true);
}

QCoro::Task<void> SessionHandOver::settleUndecidedOwners()
{
    AppStorage& storage = AppStorage::instance();
    const std::optional<QString> pair = storage.getStringSync(keyOf(undecidedOwnersKey));
    if (!pair)
        co_return;
    const QStringList both = pair->split(QLatin1Char(','));
    OwnedVaultRowStore& rows = _coordinator.rows();
    const qint64 account = rows.account();
    // Called as the key opens the vault, before the session says it is open.
    if (both.size() != 2 || !_state.user || _state.user->id != account || _state.vaultParamsUnconfirmed
        || !_keyManager.isUnlocked())
        co_return;
    const qint64 first = both[0].toLongLong();
    const qint64 second = both[1].toLongLong();
    if (account != first && account != second)
        co_return;
    const qint64 other = account == first ? second : first;
    if (!rows.isIndexed())
        co_await rows.indexAll();
    QList<qint64> ids;
    const QHash<qint64, OwnedVaultRowStore::Entry>& entries = rows.entries();
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        if (it->owner == undecidedOwner)
            ids.append(it.key());
    }
    QList<EncryptedVaultRow> undecided;
    for (const qint64 id : std::as_const(ids)) {
        if (std::optional<EncryptedVaultRow> row = co_await rows.getRow(id))
            undecided.append(std::move(*row));
    }
    // The key only now, with no wait left before the rows are told apart: a lock while they
    // were read empties it, and every row would seem the other account's. Locked, they wait.
    const std::shared_ptr<SecretBytes> key = _keyManager.isUnlocked() ? _keyManager.masterKey() : nullptr;
    if (!key || key->size() != 32 || rows.account() != account)
        co_return;
    // Only one of the two keys opens a row: what this one does not open is the other's.
    QList<EncryptedVaultRow> told;
    for (EncryptedVaultRow& row : undecided) {
        row.owner = VaultRowCipher::openRow(row, key.get()).first ? account : other;
        told.append(std::move(row));
    }
    if (!told.isEmpty())
        co_await rows.putRows(std::move(told));
    co_await storage.remove(keyOf(undecidedOwnersKey));
}

QSet<qint64> SessionHandOver::sealOwed() const
{
    QSet<qint64> ids;
    const std::optional<QString> stored = AppStorage::instance().getStringSync(keyOf(sealOwedKey));
    if (!stored)
        return ids;
    for (const QString& part : stored->split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const qint64 id = part.toLongLong(&ok);
        if (ok)
            ids.insert(id);
    }
    return ids;
}

void SessionHandOver::storeSealOwed(const QSet<qint64>& ids)
{
    AppStorage& storage = AppStorage::instance();
    if (ids.isEmpty()) {
        storage.removeSync(keyOf(sealOwedKey));
    } else {
        QList<qint64> sorted(ids.cbegin(), ids.cend());
        std::sort(sorted.begin(), sorted.end());
        QStringList parts;
        for (const qint64 id : std::as_const(sorted))
            parts.append(QString::number(id));
        storage.setStringSync(keyOf(sealOwedKey), parts.join(QLatin1Char(',')));
    }
    _coordinator.rows().setAwaitingSeal(ids);
}

QCoro::Task<void> SessionHandOver::sealOwedAsTheKeyOpens()
{
    const qint64 account = _coordinator.rows().account();
    // Called as the key opens the vault, before the session says it is open. Besides the rows
    // owed their seal, the account's records written signed out in its name go under its key
    // now: its merge may not take them at once (a create refused, the server out of reach), and
    // they are its records. Not while its deletion is in doubt: they stay readable, as promised.
    if (!_state.user || _state.user->id != account || _state.vaultParamsUnconfirmed || !_keyManager.isUnlocked())
        co_return;
    if (sealOwed().isEmpty() && isDeletionInDoubt(account))
        co_return;
    co_await sealUnderHeldKey(account, true);
}

int SessionHandOver::questionCount() const
{
    if (_questionCount)
        return *_questionCount;
    return _coordinator.rows().heldCount();
}

bool SessionHandOver::mergeTakes(qint64 id, const OwnedVaultRowStore::Entry& entry, qint64 user) const
{
    if (entry.removal || entry.owner == user || entry.owner == undecidedOwner)
        return false;
    if (entry.owner == deviceOwner)
        return true;
    // Another account's: only a readable copy of what its server holds. Its sealed rows, its
    // changes no server has taken and every row while its deletion is in doubt stay its own.
    const bool unsent = entry.dirty || !TotpMergeEngine::isServerId(id);
    return !unsent && !isDeletionInDoubt(entry.owner)
        && !_coordinator.rows().isSealedForAccount(id, entry.owner, entry.mode);
}

QCoro::Task<std::optional<SessionHandOver::Choice>> SessionHandOver::ask(const AuthUser& user,
                                                                          ConfirmSwitch confirmSwitch)
{
    // What a merge would take of other accounts makes the question; the device's own alone do
    // not (a first sign-in, or the next one after an account's deletion, merges them). Asked,
    // it counts every record the merge would take.
    const OwnedVaultRowStore& rows = _coordinator.rows();
    if (!rows.isIndexed())
        co_await _coordinator.rows().indexAll();
    int others = 0;
    int taken = 0;
    const QHash<qint64, OwnedVaultRowStore::Entry>& entries = rows.entries();
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        if (!mergeTakes(it.key(), *it, user.id))
            continue;
        ++taken;
        if (it->owner != deviceOwner)
            ++others;
    }
    if (others == 0 || !confirmSwitch)
        co_return Choice::merge;
    _questionCount = taken;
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
    // Either choice clears only local copies of what the servers hold: a record or change none
    // has taken stays its owner's, for that account's next sign-in.
    how.keepUnsent = true;
    how.devicesOwnApart = choice == Choice::loadNewOnly;
    // An account whose deletion is in doubt may still be there, or gone with its key: its rows
    // are nobody else's to take or drop until the server tells.
    if (const std::optional<qint64> inDoubt = accountInDoubt(); inDoubt && *inDoubt != user.id)
        how.untouched.insert(*inDoubt);
    co_await _coordinator.handOverRows(how);
    AppStorage& storage = AppStorage::instance();
    storage.setIntSync(keyOf(lastSyncedUserIdKey), user.id);
    storage.removeSync(keyOf(devicesOwnHeldThereKey));
    if (choice == Choice::loadNewOnly)
        storage.setIntSync(keyOf(devicesOwnApartKey), user.id);
    else
        storage.removeSync(keyOf(devicesOwnApartKey));
    workFor(user.id);
}

QCoro::Task<void> SessionHandOver::forgetBookkeeping()
{
    co_await _localVaultRepository.clearPendingDeletedIds();
    co_await _localVaultRepository.clearSyncedServerIds();
    co_await _localVaultRepository.saveLastVaultUpdatedAt(0);
    co_await _coordinator.rows().saveSyncCursor(0);
}

QCoro::Task<void> SessionHandOver::deletionAsked(const AuthUser& user)
{
    co_await settleHeardAnswer();
    _askedInDoubt = isDeletionInDoubt(user.id);
    _askedAfterRequest = _apiClient ? _apiClient->requestsSent() : 0;
    // Stored first: from here on every row written for the account keeps the device's form.
    AppStorage::instance().setIntSync(keyOf(deletionInDoubtKey), user.id);
    if (!user.isVaultEncrypted)
        co_return;
    VaultRowSelection which;
    which.owner = user.id;
    co_await _coordinator.sealer().reseal(VaultRowSeal::deviceKey, which);
}

QCoro::Task<void> SessionHandOver::deletionAnswered(const AuthUser& user, DeletionAnswer answer)
{
    switch (answer) {
    case DeletionAnswer::accepted:
        co_await accountGone(user.id);
        break;
    case DeletionAnswer::unauthorized:
        // After an earlier deletion whose answer was lost, the account may be gone and this
        // session with it: the doubt stays, and the session's end settles it as any 401 does.
        if (_askedInDoubt)
            break;
        [[fallthrough]];
    case DeletionAnswer::refused:
        // The account is there: its rows are its own, back under its key.
        co_await doubtEnded(user);
        break;
    case DeletionAnswer::lost:
        // In doubt until the server next answers for the account, or refuses its session.
        break;
    }
}

QCoro::Task<void> SessionHandOver::doubtEnded(const AuthUser& user)
{
    if (user.isVaultEncrypted) {
        if (!_coordinator.rows().isIndexed())
            co_await _coordinator.rows().indexAll();
        // Owed the seal first, so that no moment (nor a crash) leaves them readable as the
        // device's once the mark goes; rows written later in the device's form are not owed.
        const QSet<qint64> left = rowsInTheDevicesForm(user.id);
        if (!left.isEmpty())
            storeSealOwed(sealOwed() + left);
    }
    co_await AppStorage::instance().remove(keyOf(deletionInDoubtKey));
    if (user.isVaultEncrypted)
        co_await sealUnderHeldKey(user.id);
}

QCoro::Task<void> SessionHandOver::sealUnderHeldKey(qint64 account, bool keyOpening)
{
    if (!keyOpening && !holdsKeyOf(account))
        co_return;
    if (!_coordinator.rows().isIndexed())
        co_await _coordinator.rows().indexAll();
    try {
        co_await _coordinator.sealer().sealLeftInTheDevicesForm(account);
    } catch (...) {
        // The key went while the rows were read: the owed ones stay owed, sealed at its next unlock.
        qWarning().noquote() << QStringLiteral("[HandOver] Sealing rows under the vault key failed: ")
                + ErrorText::of(std::current_exception());
    }
    forgetSealed();
}

void SessionHandOver::forgetSealed()
{
    // Owed rows that are sealed now, or gone, or the device's own, owe nothing any more.
    const QSet<qint64> owed = sealOwed();
    if (owed.isEmpty())
        return;
    QSet<qint64> still;
    const QHash<qint64, OwnedVaultRowStore::Entry>& entries = _coordinator.rows().entries();
    for (const qint64 id : owed) {
        const auto found = entries.constFind(id);
        if (found != entries.cend() && found->mode == VaultRowEncryptionMode::device && found->owner != deviceOwner)
            still.insert(id);
    }
    if (still != owed)
        storeSealOwed(still);
}

QSet<qint64> SessionHandOver::rowsInTheDevicesForm(qint64 account) const
{
    QSet<qint64> ids;
    const QHash<qint64, OwnedVaultRowStore::Entry>& entries = _coordinator.rows().entries();
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        if (it->owner == account && it->mode == VaultRowEncryptionMode::device)
            ids.insert(it.key());
    }
    return ids;
}

QCoro::Task<void> SessionHandOver::accountGone(qint64 account)
{
    // What its key still opens leaves it first: the key goes with the account.
    if (_keyManager.isUnlocked() && _coordinator.rows().account() == account)
        co_await moveIntoTheDevicesForm(account);
    workFor(std::nullopt);
    if (!_coordinator.rows().isIndexed())
        co_await _coordinator.rows().indexAll();
    // No seal is owed to an account that is gone: what its key never sealed is the device's.
    QSet<qint64> owed = sealOwed();
    const QSet<qint64> its = rowsInTheDevicesForm(account);
    if (owed.intersects(its))
        storeSealOwed(owed - its);
    VaultRowHandOver how;
    how.only = account;
    how.carryReadable = true;
    how.keepSealed = false;
    co_await _coordinator.handOverRows(how);
    forgetSealed();
    if (storedId(lastSyncedUserIdKey) == account) {
        co_await forgetBookkeeping();
        co_await AppStorage::instance().remove(keyOf(lastSyncedUserIdKey));
    }
    if (storedId(deletionInDoubtKey) == account)
        co_await AppStorage::instance().remove(keyOf(deletionInDoubtKey));
    if (storedId(devicesOwnApartKey) == account)
        co_await AppStorage::instance().remove(keyOf(devicesOwnApartKey));
}

void SessionHandOver::answerHeard(std::optional<quint64> request)
{
    if (request && *request <= _askedAfterRequest)
        return;
    if (!_state.user)
        return;
    _sealDue = true;
    const AuthUser& user = *_state.user;
    if (!isDeletionInDoubt(user.id))
        return;
    if (user.isVaultEncrypted) {
        if (!_coordinator.rows().isIndexed()) {
            _answerWaiting = true;
            return;
        }
        // Owed the seal first, so that no moment (nor a crash) leaves them readable as the
        // device's once the mark goes.
        const QSet<qint64> left = rowsInTheDevicesForm(user.id);
        if (!left.isEmpty())
            storeSealOwed(sealOwed() + left);
    }
    AppStorage::instance().removeSync(keyOf(deletionInDoubtKey));
}

QCoro::Task<void> SessionHandOver::settleHeardAnswer()
{
    if (!std::exchange(_answerWaiting, false) || !_state.user)
        co_return;
    const AuthUser user = *_state.user;
    if (isDeletionInDoubt(user.id))
        co_await doubtEnded(user);
}

QCoro::Task<void> SessionHandOver::sealAfterAnswers(bool byTheSync)
{
    if (!byTheSync && (_state.isSyncing || _state.isHandingOver))
        co_return;
    co_await settleHeardAnswer();
    if (!std::exchange(_sealDue, false) || !_state.user)
        co_return;
    const qint64 account = _state.user->id;
    if (_state.vaultEncrypted() && !isDeletionInDoubt(account))
        co_await sealUnderHeldKey(account);
}

QCoro::Task<void> SessionHandOver::loggedOut(qint64 account, std::optional<int> status)
{
    co_await settleHeardAnswer();
    if (status == 401) {
        // The log-out may have ended the session while the refused request was on its way.
        co_await signedOutByServer(account);
        co_return;
    }
    // Before the key goes: nothing of the vault may stay readable by the device key alone. Not
    // while a deletion of the account is in doubt: the log-out's answer does not say the account
    // is there, and its rows stay readable here, as the deletion promised.
    if (status && *status < 300 && !isDeletionInDoubt(account) && _state.vaultEncrypted())
        co_await sealUnderHeldKey(account);
}

bool SessionHandOver::isDeletionInDoubt(qint64 account) const
{
    return storedId(deletionInDoubtKey) == account;
}

std::optional<qint64> SessionHandOver::accountInDoubt() const
{
    return storedId(deletionInDoubtKey);
}

QCoro::Task<void> SessionHandOver::doubtAnswered(const AuthUser& user)
{
    if (isDeletionInDoubt(user.id))
        co_await doubtEnded(user);
}

QCoro::Task<void> SessionHandOver::doubtRefused(qint64 account)
{
    if (!isDeletionInDoubt(account))
        co_return;
    co_await accountGone(account);
    ++_state.deletionsSettled;
}

QCoro::Task<void> SessionHandOver::signedOutByServer(qint64 account)
{
    // An answer heard before the refusal ended the doubt first.
    co_await settleHeardAnswer();
    if (isDeletionInDoubt(account)) {
        co_await accountGone(account);
        ++_state.deletionsSettled;
        co_return;
    }
    // Never into the device's form: the owner of a lost device who ends its sessions must not
    // open its vault for whoever holds it.
    if (_state.vaultEncrypted())
        co_await sealUnderHeldKey(account);
    forgetSealed();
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
    co_await AppStorage::instance().remove(keyOf(undecidedOwnersKey));
    storeSealOwed({});
    co_await AppStorage::instance().remove(keyOf(devicesOwnHeldThereKey));
    co_await AppStorage::instance().remove(keyOf(devicesOwnApartKey));
    // Signed out, the store belongs to nobody any more. Signed in, a deletion of the account
    // still in doubt stays so: it is of the account, not of the rows, and what is written from
    // here on must stay readable should the account be gone.
    if (!_state.user || !isDeletionInDoubt(_state.user->id))
        co_await AppStorage::instance().remove(keyOf(deletionInDoubtKey));
    if (!_state.user)
        co_await AppStorage::instance().remove(keyOf(lastSyncedUserIdKey));
}
