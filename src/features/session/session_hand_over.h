#pragma once

#include "core/models/auth_user.h"
#include "core/repositories/owned_vault_row_store.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <functional>
#include <memory>
#include <optional>

class ApiClient;
class LocalVaultRepository;
class VaultKeyManager;
class VaultSyncCoordinator;
struct SessionState;

// Whose the records on this device are whenever they change hands. Every stored row says whose
// record it holds: an account's, or the device's own that no account's vault holds (made while
// nobody was signed in, kept after an account's deletion, or brought along to the next account
// and not merged into its vault yet). This part decides what a sign-in, a sign-out, an
// account's deletion (here or found out from the server) and clearing the data do with them, and
// writes the stored keys of it below (the session token set aside for a deletion in doubt is
// kept, wrapped, by the API client).
class SessionHandOver
{
public:
    // What a sign-in does with the records of other accounts that the device holds.
    enum class Choice
    {
        // Other accounts' readable copies of what their servers hold become the device's own,
        // and the device's own are merged into the account's vault; what is sealed under another
        // account's key, an account's change no server has taken and every row of an account
        // whose deletion is in doubt stay their owner's.
        merge,
        // Other accounts' copies of what their servers hold go; the rest stays its owner's, and
        // the device's own records stay on the device apart from the account.
        loadNewOnly,
    };
    // Asked at a sign-in while the device holds another account's records: true merges, false
    // loads the new account only, none cancels the sign-in.
    using ConfirmSwitch = std::function<QCoro::Task<std::optional<bool>>()>;

    // The account whose sync bookkeeping (cursor, synced and pending-deleted ids, last version)
    // the store holds.
    static constexpr const char* lastSyncedUserIdKey = "last_synced_user_id";
    // Written by earlier versions: the account whose end-to-end key sealed the rows kept for it
    // after another account signed in. Read once, when the rows are given their owners.
    static constexpr const char* sealedRowsUserIdKey = "qd_totp_sealed_rows_user_id";
    // An account whose deletion was sent and never answered: its rows are in the device's form
    // until the server's next answer says whether it is still there.
    static constexpr const char* deletionInDoubtKey = "qd_totp_deletion_in_doubt_user_id";
    // Set once every stored row has an owner: later starts need not read them for it.
    static constexpr const char* ownersGivenKey = "qd_totp_row_owners_given";
    // The two accounts ("first,second") one of which holds the rows an earlier version left
    // without a certain owner; gone once the first of their keys has told them apart.
    static constexpr const char* undecidedOwnersKey = "qd_totp_undecided_row_owners";
    // Rows ("id,id") of end-to-end accounts whose deletion the server answered as not done
    // while they were in the device's form: kept as sealed ones until their account's key, once
    // held, seals them.
    static constexpr const char* sealOwedKey = "qd_totp_seal_owed_row_ids";
    // The account signed in with "Load New Account Only": the device's own records stay apart
    // from it, never merged into its vault, until another sign-in.
    static constexpr const char* devicesOwnApartKey = "qd_totp_devices_own_apart_user_id";
    // Written by the previous version: the device's own records held in a vault's copies.
    static constexpr const char* devicesOwnHeldThereKey = "qd_totp_devices_own_held_there_user_id";
    // The session token of an account whose deletion was in doubt when it logged out unanswered,
    // kept wrapped to ask the server once whether the account is still there.
    static constexpr const char* doubtTokenKey = "qd_totp_deletion_in_doubt_token";

    // How the server answered an account's deletion.
    enum class DeletionAnswer
    {
        accepted,
        // Refused with a status: the account is still there.
        refused,
        // 401: the request was not taken as the account's (its session expired or was revoked);
        // the account is still there, and this session is over.
        unauthorized,
        // No answer: the deletion may or may not have happened.
        lost,
    };

    struct Collaborators
    {
        VaultSyncCoordinator& coordinator;
        LocalVaultRepository& localVaultRepository;
        VaultKeyManager& keyManager;
        // Its answers to the account's session end a deletion's doubt (may be none).
        std::shared_ptr<ApiClient> apiClient;
    };

    SessionHandOver(SessionState& state, Collaborators with);

    // At start, before the vault is loaded: rows stored before rows said whose they were get
    // the owner they had by the rules of that time; the signed-in account (if any) is the one
    // the rows are worked for.
    QCoro::Task<void> adoptStoredRows();
    // The account the rows are worked for from now on; none signed out.
    void workFor(std::optional<qint64> account);

    // The question of a sign-in, when a merge would take records of another account: the user's
    // choice, or none when cancelled. Without a question (nothing of another account to take,
    // or no one to ask) the device's records are merged.
    QCoro::Task<std::optional<Choice>> ask(const AuthUser& user, ConfirmSwitch confirmSwitch);
    // The device's rows and bookkeeping as the choice says, the account made the store's and
    // the one the rows are worked for.
    QCoro::Task<void> handOver(const AuthUser& user, Choice choice);
    // What the sign-in's question counts: while it is open, the records a merge would take;
    // otherwise every record the device holds.
    int questionCount() const;

    // Before an account's deletion is asked for: remembered as in doubt, and its rows sealed
    // under its end-to-end key are moved into the device's form (no crash may leave them sealed
    // under a key that is about to go). Every row written for it from then on keeps the device's
    // form until the server answers.
    QCoro::Task<void> deletionAsked(const AuthUser& user);
    // The deletion's answer, in one order of steps for each: accepted, the account is gone (see
    // accountGone) and nobody is worked for; refused or unauthorized, the account is there and
    // its rows go back under its key; lost, the rows stay in the device's form, in doubt.
    QCoro::Task<void> deletionAnswered(const AuthUser& user, DeletionAnswer answer);
    // The server answered the signed-in account's session: every success of a request the API
    // client sent after the deletion was asked (none: the event stream's "ready"), never a
    // log-out's answer, which the server gives alike for a session it no longer knows. A
    // deletion in doubt did not happen: at once, the rows of its encrypted vault left in the
    // device's form are owed its seal and the doubt mark goes; sealAfterAnswers seals them.
    void answerHeard(std::optional<quint64> request);
    // After a busy operation, a sync or an event: what the server's answers left owed its seal
    // goes under the held key. Not while a sync or a sign-in's hand-over runs (their own end
    // does it), unless called by it.
    QCoro::Task<void> sealAfterAnswers(bool byTheSync = false);
    // The user's own log-out, after the server's answer to it (none: out of reach).
    QCoro::Task<void> loggedOut(qint64 account, std::optional<int> status);
    // A deletion of the account was sent and not answered yet.
    bool isDeletionInDoubt(qint64 account) const;
    // The account whose deletion is in doubt, if any.
    std::optional<qint64> accountInDoubt() const;
    // The server was asked, in the name of the account's session, whether the account is there:
    // it is (its user as answered), so the deletion did not happen; or the session is refused,
    // which settles the deletion as done.
    QCoro::Task<void> doubtAnswered(const AuthUser& user);
    QCoro::Task<void> doubtRefused(qint64 account);
    // The server no longer takes the account's session. When a deletion asked here was in
    // doubt, the account is gone. Otherwise nothing tells a deleted account from a revoked or
    // expired session: the rows stay sealed under its key (rows left in the device's form go
    // under it while it is held), for the account's next sign-in and unlock.
    QCoro::Task<void> signedOutByServer(qint64 account);
    // Every row is dropped; signed out, the store belongs to nobody any more.
    QCoro::Task<void> clearAll();

private:
    // The signed-in account's key is held and its vault's parameters confirmed.
    bool holdsKeyOf(qint64 account) const;
    // Whether a merge sign-in of `user` takes the row: a readable copy of another account's record
    // its server holds, or the device's own.
    bool mergeTakes(qint64 id, const OwnedVaultRowStore::Entry& entry, qint64 user) const;
    // The account is gone: its rows become the device's own local records (what never opened
    // goes: no key is left for it), its bookkeeping and marks go with it, and nobody is worked for.
    QCoro::Task<void> accountGone(qint64 account);
    // The server answered for the account while its deletion was in doubt: its rows left in the
    // device's form are owed its seal (kept as sealed ones until then), the mark goes, and they
    // are sealed now where the key is held.
    QCoro::Task<void> doubtEnded(const AuthUser& user);
    // The account's rows in the device's form go under its key, where it is held. keyOpening:
    // called as the key opens the vault, before the session says it is open.
    QCoro::Task<void> sealUnderHeldKey(qint64 account, bool keyOpening = false);
    QCoro::Task<void> sealOwedAsTheKeyOpens();
    QSet<qint64> rowsInTheDevicesForm(qint64 account) const;
    // The ids of the rows owed their account's seal.
    QSet<qint64> sealOwed() const;
    void storeSealOwed(const QSet<qint64>& ids);
    // Drops from the owed rows those sealed, gone or the device's own by now.
    void forgetSealed();
    // The account's rows under its held key move into the device's form; a failure is logged.
    QCoro::Task<void> moveIntoTheDevicesForm(qint64 account);
    // Rows an earlier version left without a certain owner, told apart by the held key.
    QCoro::Task<void> settleUndecidedOwners();
    // Forgets the store account's sync bookkeeping.
    QCoro::Task<void> forgetBookkeeping();
    // Whose a row is that an earlier version stored without saying so.
    qint64 legacyOwner() const;
    std::optional<qint64> storedId(const char* key) const;

    // An answer heard while the rows were not indexed yet: the doubt ends at the next step.
    QCoro::Task<void> settleHeardAnswer();

    SessionState& _state;
    VaultSyncCoordinator& _coordinator;
    LocalVaultRepository& _localVaultRepository;
    VaultKeyManager& _keyManager;
    std::shared_ptr<ApiClient> _apiClient;
    // The last request sent before the deletion was asked: its answer says nothing of after.
    quint64 _askedAfterRequest = 0;
    // The server answered since the last seal.
    bool _sealDue = false;
    bool _answerWaiting = false;
    // The count of the switch question while it is open.
    std::optional<int> _questionCount;
    // The deletion last asked for was asked while an earlier one was still in doubt.
    bool _askedInDoubt = false;
};
