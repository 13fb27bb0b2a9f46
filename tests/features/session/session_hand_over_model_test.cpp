#include "core/api/api_exception.h"
#include "core/api/unified_realtime_client.h"
#include "core/localization/app_locale_state.h"
#include "core/repositories/mmkv_vault_row_store.h"
#include "core/services/sync/vault_sync_coordinator.h"
#include "core/services/storage/app_storage.h"
#include "core/services/sync/totp_merge_engine.h"
#include "core/services/vault/local_device_key_service.h"
#include "core/services/vault/vault_crypto_service.h"
#include "core/services/vault/vault_row_cipher.h"
#include "core/utils/crypto_primitives.h"
#include "features/session/session_controller.h"
#include "support/event_loop_wait.h"
#include "support/fake_realtime_stream.h"
#include "support/fake_timer_queue.h"
#include "support/session_test_access.h"
#include "support/session_test_fixture.h"
#include "support/task_waiter.h"
#include "support/test_record_builder.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <memory>

// Every sequence of the user's steps around accounts on one device, checked after each step
// against what a user relies on: no record lost but by the user's own answer, none listed
// twice on the device or held twice in an account's vault, an end-to-end encrypted account's
// server vault sealed, counts that count what they speak of, and a restart that shows what the
// device showed before.
//
// Three accounts share records by secret: the plain P holds A and B, the encrypted E1 holds A
// and C, the encrypted E2 holds C and D. A sequence is written as its steps' tokens, so a
// failure printed by the sampled run becomes a fixed row:
//   in:P:m  sign in to P, answering "merge" if asked (n: load the new account only, c: cancel)
//   out / out~        log out online / with the server out of reach
//   del / del! / del? delete the account: accepted / refused / carried out, answer lost
//   gone              the account is deleted from another device; the device hears of it
//   add / add~        add a record online / offline
//   edit / edit~      rename the first record online / offline
//   lock / unlock     lock the vault / unlock it with the master password
//   restart           the app restarts
//   clear             clear the local data
// QD_HANDOVER_SEED and QD_HANDOVER_SEQUENCES choose the sampled run; QD_HANDOVER_REPLAY runs
// one sequence (tokens separated by spaces) alone.
namespace {

struct Account
{
    QString name;
    QString password;
    QString masterPassword; // empty for a plain account
    QList<QString> secrets;
    qint64 id = 0;
    std::shared_ptr<SecretBytes> key;

    bool encrypted() const { return !masterPassword.isEmpty(); }
};

enum class StepKind { signIn, logout, remove, gone, add, edit, lock, unlock, restart, clear };
enum class Answer { merge, loadNew, cancel };
enum class Removal { accepted, refused, answerLost };

struct Step
{
    StepKind kind = StepKind::restart;
    int account = 0;
    Answer answer = Answer::merge;
    Removal removal = Removal::accepted;
    bool offline = false;

    QString token(const QList<Account>& accounts) const
    {
        switch (kind) {
        case StepKind::signIn:
            return QStringLiteral("in:") + accounts[account].name + QLatin1Char(':')
                + QLatin1Char(answer == Answer::merge ? 'm' : answer == Answer::loadNew ? 'n' : 'c');
        case StepKind::logout:
            return offline ? QStringLiteral("out~") : QStringLiteral("out");
        case StepKind::remove:
            return removal == Removal::accepted ? QStringLiteral("del")
                : removal == Removal::refused   ? QStringLiteral("del!")
                                                : QStringLiteral("del?");
        case StepKind::gone:
            return QStringLiteral("gone");
        case StepKind::add:
            return offline ? QStringLiteral("add~") : QStringLiteral("add");
        case StepKind::edit:
            return offline ? QStringLiteral("edit~") : QStringLiteral("edit");
        case StepKind::lock:
            return QStringLiteral("lock");
        case StepKind::unlock:
            return QStringLiteral("unlock");
        case StepKind::restart:
            return QStringLiteral("restart");
        case StepKind::clear:
            return QStringLiteral("clear");
        }
        return {};
    }

    static std::optional<Step> parse(const QString& token, const QList<Account>& accounts)
    {
        Step step;
        if (token.startsWith(QLatin1String("in:"))) {
            const QStringList parts = token.split(QLatin1Char(':'));
            if (parts.size() != 3)
                return std::nullopt;
            step.kind = StepKind::signIn;
            step.account = -1;
            for (int i = 0; i < accounts.size(); ++i) {
                if (accounts[i].name == parts[1])
                    step.account = i;
            }
            if (step.account < 0)
                return std::nullopt;
            step.answer = parts[2] == QLatin1String("m")   ? Answer::merge
                : parts[2] == QLatin1String("n") ? Answer::loadNew
                                                 : Answer::cancel;
            return step;
        }
        static const std::map<QString, Step> plain{
            {QStringLiteral("out"), Step{StepKind::logout}},
            {QStringLiteral("out~"), Step{StepKind::logout, 0, Answer::merge, Removal::accepted, true}},
            {QStringLiteral("del"), Step{StepKind::remove}},
            {QStringLiteral("del!"), Step{StepKind::remove, 0, Answer::merge, Removal::refused}},
            {QStringLiteral("del?"), Step{StepKind::remove, 0, Answer::merge, Removal::answerLost}},
            {QStringLiteral("gone"), Step{StepKind::gone}},
            {QStringLiteral("add"), Step{StepKind::add}},
            {QStringLiteral("add~"), Step{StepKind::add, 0, Answer::merge, Removal::accepted, true}},
            {QStringLiteral("edit"), Step{StepKind::edit}},
            {QStringLiteral("edit~"), Step{StepKind::edit, 0, Answer::merge, Removal::accepted, true}},
            {QStringLiteral("lock"), Step{StepKind::lock}},
            {QStringLiteral("unlock"), Step{StepKind::unlock}},
            {QStringLiteral("restart"), Step{StepKind::restart}},
            {QStringLiteral("clear"), Step{StepKind::clear}},
        };
        const auto found = plain.find(token);
        if (found == plain.end())
            return std::nullopt;
        return found->second;
    }
};

QString secretFor(int n)
{
    // Base32 letters only, distinct per n.
    QString secret = QStringLiteral("NEW");
    do {
        secret.append(QChar('A' + n % 26));
        n /= 26;
    } while (n > 0);
    while (secret.size() < 16)
        secret.append(QLatin1Char('Q'));
    return secret;
}

// One device over the shared server, from a fresh installation, and what the model knows.
class ModelRun
{
public:
    ModelRun(FakeServer& server, QList<Account> accounts) : _server(server), _accounts(std::move(accounts))
    {
        for (const Account& account : std::as_const(_accounts)) {
            _exists.insert(account.id);
            for (const QString& secret : account.secrets)
                _alive.insert(secret);
        }
        _fixture = std::make_unique<SessionTestFixture>(_dir.path(), _server);
        _fixture->answerAtOnce = true;
        _fixture->services.realtime = &_realtime;
        _session = _fixture->bootstrap();
    }

    ~ModelRun()
    {
        settle();
        _session.reset();
        _server.setUnreachable(false);
        _server.clearFaults();
    }

    // The steps that do something in the present state.
    QList<Step> applicable() const
    {
        QList<Step> steps;
        const bool signedIn = _session->user().has_value();
        if (!signedIn) {
            for (int i = 0; i < _accounts.size(); ++i) {
                if (!_exists.contains(_accounts[i].id))
                    continue;
                for (Answer answer : {Answer::merge, Answer::loadNew, Answer::cancel})
                    steps.append(Step{StepKind::signIn, i, answer});
            }
        } else {
            steps.append(Step{StepKind::logout});
            steps.append(Step{StepKind::logout, 0, Answer::merge, Removal::accepted, true});
            for (Removal removal : {Removal::accepted, Removal::refused, Removal::answerLost})
                steps.append(Step{StepKind::remove, 0, Answer::merge, removal});
            steps.append(Step{StepKind::gone});
            if (_session->user()->isVaultEncrypted)
                steps.append(Step{_session->isVaultLocked() ? StepKind::unlock : StepKind::lock});
        }
        if (!_session->isVaultLocked()) {
            steps.append(Step{StepKind::add});
            steps.append(Step{StepKind::add, 0, Answer::merge, Removal::accepted, true});
            if (!_session->records().isEmpty()) {
                steps.append(Step{StepKind::edit});
                steps.append(Step{StepKind::edit, 0, Answer::merge, Removal::accepted, true});
            }
        }
        steps.append(Step{StepKind::restart});
        steps.append(Step{StepKind::clear});
        return steps;
    }

    bool isApplicable(const Step& step) const
    {
        for (const Step& candidate : applicable()) {
            if (candidate.token(_accounts) == step.token(_accounts))
                return true;
        }
        return false;
    }

    // Runs the step and checks the promises; the first broken one, or none.
    std::optional<QString> run(const Step& step)
    {
        switch (step.kind) {
        case StepKind::signIn:
            return signIn(step.account, step.answer);
        case StepKind::logout:
            offline(step.offline, [this] { waitForTask(_session->logout()); });
            return check(true);
        case StepKind::remove:
            return remove(step.removal);
        case StepKind::gone: {
            const qint64 id = _session->user()->id;
            const bool keyHeld = !_session->isVaultLocked();
            const QSet<QString> goingWithIt = onlyIn(id, keyHeld);
            _server.deleteAccount(id);
            _exists.remove(id);
            _alive.subtract(goingWithIt);
            waitForTask(SessionTestAccess::sync(*_session));
            settle();
            if (_session->user())
                return QStringLiteral("still signed in to an account the server no longer knows");
            return check(true);
        }
        case StepKind::add: {
            const QString secret = secretFor(++_added);
            _alive.insert(secret);
            offline(step.offline, [this, &secret] {
                waitForTask(_session->saveRecord(
                    TestRecordBuilder(0, QStringLiteral("Added ") + QString::number(_added)).secret(secret)));
            });
            return check(!step.offline);
        }
        case StepKind::edit: {
            QList<TotpRecord> records = _session->records();
            std::sort(records.begin(), records.end(), [](const TotpRecord& a, const TotpRecord& b) {
                return a.secret().value_or(QString()) < b.secret().value_or(QString());
            });
            TotpRecordChanges rename;
            rename.name = QStringLiteral("Edited ") + QString::number(++_edits);
            const TotpRecord edited = records.first().copyWith(rename);
            offline(step.offline, [this, &edited] { waitForTask(_session->saveRecord(edited)); });
            return check(!step.offline);
        }
        case StepKind::lock:
            _session->lockVault();
            return check(true);
        case StepKind::unlock: {
            const Account& account = accountOf(_session->user()->id);
            _cleared = false;
            if (!waitForTask(_session->unlockVaultWithPassword(account.masterPassword)))
                return QStringLiteral("the master password did not unlock the vault");
            settle();
            return check(true);
        }
        case StepKind::restart:
            return restart();
        case StepKind::clear:
            try {
                waitForTask(_session->clearLocalData());
            } catch (const std::exception& e) {
                return QStringLiteral("clearing failed: ") + QString::fromUtf8(e.what());
            }
            settle();
            acceptLosses();
            // Signed in, the account's records come back with the next full sync.
            _cleared = _session->user().has_value();
            // Signed in, the next sync fetches the account's records again.
            return check(false);
        }
        return std::nullopt;
    }

private:
    struct Shown
    {
        QStringList records;
        int unopened = 0;
        qint64 user = 0;
        bool locked = false;
        bool operator==(const Shown&) const = default;
    };

    // A row of the store as the model reads it: whose key opens it, and what it holds.
    struct HeldRow
    {
        EncryptedVaultRow row;
        std::optional<QString> secret;
        // -1: the device key; else the index of the account whose key opens it.
        int openedBy = -2;
    };

    const Account& accountOf(qint64 id) const
    {
        for (const Account& account : _accounts) {
            if (account.id == id)
                return account;
        }
        Q_UNREACHABLE();
    }

    void settle()
    {
        if (_session && !EventLoopWait::until([this] { return !_session->hasWorkInFlight(); }, 20000))
            qWarning("The session did not settle");
    }

    template <typename Body>
    void offline(bool unreachable, Body body)
    {
        _server.setUnreachable(unreachable);
        try {
            body();
        } catch (const std::exception&) {
            // Failures of the step itself are the user's to see; what it left is checked.
        }
        settle();
        _server.setUnreachable(false);
    }

    std::optional<QString> signIn(int index, Answer answer)
    {
        const Account& account = _accounts[index];
        const QList<HeldRow> before = heldRows();
        const Shown shownBefore = shown();
        std::optional<int> asked;
        auto confirm = [&]() -> QCoro::Task<std::optional<bool>> {
            asked = _session->localRecordCount();
            if (answer == Answer::cancel)
                co_return std::nullopt;
            co_return answer == Answer::merge;
        };
        _cleared = false;
        try {
            waitForTask(_session->login(account.name, account.password, confirm));
        } catch (const std::exception& e) {
            return QStringLiteral("the sign-in failed: ") + QString::fromUtf8(e.what());
        }
        settle();
        // The question counts what the answer decides about: every row the device held that
        // was not the account's own.
        if (asked) {
            int others = 0;
            for (const HeldRow& row : before)
                others += row.row.owner == account.id ? 0 : 1;
            if (*asked != others)
                return QStringLiteral("the switch question counts ") + QString::number(*asked)
                    + QStringLiteral(" records, the device held ") + QString::number(others) + QStringLiteral(" of others");
        }
        if (asked && answer == Answer::cancel) {
            if (_session->user())
                return QStringLiteral("signed in after the switch was cancelled");
            if (shown() != shownBefore)
                return QStringLiteral("a cancelled switch changed what the device shows");
            return check(true);
        }
        if (!_session->user() || _session->user()->id != account.id)
            return QStringLiteral("not signed in after the sign-in");
        if (asked && answer == Answer::loadNew)
            acceptLosses();
        return check(true);
    }

    std::optional<QString> remove(Removal removal)
    {
        const qint64 id = _session->user()->id;
        const Account& account = accountOf(id);
        const bool keyHeld = !_session->isVaultLocked();
        const bool existed = _exists.contains(id);
        const QSet<QString> goingWithIt = existed ? onlyIn(id, keyHeld) : QSet<QString>();
        FakeFault lost;
        lost.dropAnswer = true;
        if (removal == Removal::answerLost)
            _server.addFault("POST", QStringLiteral("/api/auth/account/delete"), lost);
        bool failed = false;
        try {
            waitForTask(_session->deleteAccount(removal == Removal::refused ? QStringLiteral("wrong password")
                                                                             : account.password));
        } catch (const std::exception&) {
            failed = true;
        }
        _server.clearFaults();
        settle();
        if (existed && !_server.state().user(id)) {
            _exists.remove(id);
            _alive.subtract(goingWithIt);
            if (!keyHeld)
                return QStringLiteral("an account whose vault was locked here was deleted");
        }
        if (removal == Removal::refused && !failed)
            return QStringLiteral("a refused deletion was reported as done");
        if (removal == Removal::accepted && existed && keyHeld && (failed || _session->user()))
            return QStringLiteral("an accepted deletion left the account signed in");
        return check(true);
    }

    std::optional<QString> restart()
    {
        settle();
        Shown before = shown();
        // Cleared while signed in, the start's first sync takes the account's records again.
        const bool refetched = std::exchange(_cleared, false);
        _session.reset();
        _fixture->restart();
        _session = _fixture->bootstrap();
        settle();
        Shown after = shown();
        // A sign-out the server's answer made at the start is not the restart's doing: what the
        // device showed is still shown, and records of a locked vault may now be readable.
        if (before.user && !_exists.contains(before.user) && !after.user) {
            for (const QString& secret : std::as_const(before.records)) {
                if (!after.records.contains(secret))
                    return QStringLiteral("the restart lost sight of ") + secret;
            }
            return check(true);
        }
        if (refetched && after.user == before.user)
            before.records = after.records;
        // A vault locked by the user opens at the start when its key's device-bound copy does.
        if (before.user && before.locked && after.user == before.user && !after.locked) {
            before.records = after.records;
            before.locked = false;
            before.unopened = after.unopened;
        }
        if (after != before) {
            return QStringLiteral("the restart changed what the device shows: [") + before.records.join(QLatin1Char(','))
                + QStringLiteral("] ") + QString::number(before.unopened) + QStringLiteral(" sealed, user ")
                + QString::number(before.user) + (before.locked ? QStringLiteral(" locked") : QString())
                + QStringLiteral(" became [") + after.records.join(QLatin1Char(',')) + QStringLiteral("] ")
                + QString::number(after.unopened) + QStringLiteral(" sealed, user ") + QString::number(after.user)
                + (after.locked ? QStringLiteral(" locked") : QString());
        }
        return check(true);
    }

    Shown shown() const
    {
        Shown s;
        for (const TotpRecord& record : _session->records())
            s.records.append(record.secret().value_or(QString()));
        s.records.sort();
        s.unopened = _session->unopenedRecordCount();
        s.user = _session->user() ? _session->user()->id : 0;
        s.locked = _session->isVaultLocked();
        return s;
    }

    QList<HeldRow> heldRows() const
    {
        const SecretBytes deviceKey = waitForTask(LocalDeviceKeyService::instance().getOrCreateKey());
        MmkvVaultRowStore store(AppStorage::instance());
        QList<HeldRow> held;
        for (const EncryptedVaultRow& row : store.readAllRows()) {
            if (row.dirty && row.pendingOp && *row.pendingOp == VaultPendingOp::remove)
                continue;
            HeldRow entry{row, std::nullopt, -2};
            if (row.encryptionMode == VaultRowEncryptionMode::device) {
                const auto [opened, record] = VaultRowCipher::openRow(row, &deviceKey);
                if (opened) {
                    entry.secret = TotpMergeEngine::normalizeSecret(record.secret());
                    entry.openedBy = -1;
                }
            } else {
                for (int i = 0; i < _accounts.size(); ++i) {
                    if (!_accounts[i].key)
                        continue;
                    const auto [opened, record] = VaultRowCipher::openRow(row, _accounts[i].key.get());
                    if (opened) {
                        entry.secret = TotpMergeEngine::normalizeSecret(record.secret());
                        entry.openedBy = i;
                        break;
                    }
                }
            }
            held.append(entry);
        }
        return held;
    }

    // The account's server vault, opened with its key; none for a record that does not open.
    QList<std::optional<QString>> serverSecrets(const Account& account) const
    {
        QList<std::optional<QString>> secrets;
        for (const Json& json : _server.state().records(account.id)) {
            const TotpRecord record = TotpRecord::fromJson(json);
            if (!account.encrypted()) {
                secrets.append(TotpMergeEngine::normalizeSecret(record.secret()));
                continue;
            }
            const auto [opened, plain] = VaultCryptoService::instance().decryptRecordWithStatus(record, *account.key);
            secrets.append(opened ? std::optional<QString>(TotpMergeEngine::normalizeSecret(plain.secret()))
                                  : std::nullopt);
        }
        return secrets;
    }

    // Where records exist now: readable on the device, sealed here under the key of an account
    // that still exists, or in the vault of such an account.
    QSet<QString> existing(const QList<HeldRow>& rows) const
    {
        QSet<QString> found;
        for (const HeldRow& row : rows) {
            if (row.secret && (row.openedBy == -1 || (row.openedBy >= 0 && _exists.contains(_accounts[row.openedBy].id))))
                found.insert(*row.secret);
        }
        for (const Account& account : _accounts) {
            if (!_exists.contains(account.id))
                continue;
            for (const std::optional<QString>& secret : serverSecrets(account)) {
                if (secret)
                    found.insert(*secret);
            }
        }
        return found;
    }

    // The user's own answer dropped whatever is gone now.
    void acceptLosses() { _alive.intersect(existing(heldRows())); }

    // Records an account's deletion takes with it: those held nowhere but in its vault and,
    // when its key is not held here, in rows sealed under that key.
    QSet<QString> onlyIn(qint64 accountId, bool keyHeld) const
    {
        const int index = int(std::find_if(_accounts.cbegin(), _accounts.cend(),
                                           [accountId](const Account& a) { return a.id == accountId; })
                              - _accounts.cbegin());
        QSet<QString> elsewhere;
        for (const HeldRow& row : heldRows()) {
            const bool itsKey = row.openedBy == index;
            if (row.secret && (row.openedBy == -1 || (itsKey && keyHeld)
                               || (!itsKey && row.openedBy >= 0 && _exists.contains(_accounts[row.openedBy].id))))
                elsewhere.insert(*row.secret);
        }
        for (const Account& account : _accounts) {
            if (account.id == accountId || !_exists.contains(account.id))
                continue;
            for (const std::optional<QString>& secret : serverSecrets(account)) {
                if (secret)
                    elsewhere.insert(*secret);
            }
        }
        QSet<QString> only = _alive;
        only.subtract(elsewhere);
        return only;
    }

    std::optional<QString> check(bool online)
    {
        const QList<HeldRow> rows = heldRows();

        // Each account's server vault: sealed when end-to-end encrypted, every record once.
        for (const Account& account : std::as_const(_accounts)) {
            if (!_exists.contains(account.id))
                continue;
            if (account.encrypted()) {
                for (const Json& json : _server.state().records(account.id)) {
                    const TotpRecord record = TotpRecord::fromJson(json);
                    if (TotpRecord::isBlank(record.encryptedPayload()) || !TotpRecord::isBlank(record.secret()))
                        return account.name + QStringLiteral("'s vault holds a record in the clear");
                }
            }
            QSet<QString> seen;
            for (const std::optional<QString>& secret : serverSecrets(account)) {
                if (!secret)
                    return account.name + QStringLiteral("'s vault holds a record its key does not open");
                if (seen.contains(*secret))
                    return account.name + QStringLiteral("'s vault holds ") + *secret + QStringLiteral(" twice");
                seen.insert(*secret);
            }
        }

        // The device lists each record once.
        QSet<QString> listed;
        for (const TotpRecord& record : _session->records()) {
            const QString secret = TotpMergeEngine::normalizeSecret(record.secret());
            if (listed.contains(secret))
                return QStringLiteral("the device lists ") + secret + QStringLiteral(" twice");
            listed.insert(secret);
        }

        // Nothing lost.
        const QSet<QString> found = existing(rows);
        for (const QString& secret : std::as_const(_alive)) {
            if (!found.contains(secret))
                return QStringLiteral("record ") + secret + QStringLiteral(" is lost");
        }

        // Rows the device holds and does not show are said, not hidden: a locked vault's view,
        // or the count of sealed records beside the readable ones.
        const bool signedIn = _session->user().has_value();
        if (!(signedIn && _session->isVaultLocked())) {
            const int hidden = int(rows.size()) - int(_session->records().size());
            if (hidden != _session->unopenedRecordCount())
                return QString::number(hidden) + QStringLiteral(" rows are not shown, ")
                    + QString::number(_session->unopenedRecordCount()) + QStringLiteral(" are said to be sealed");
        }
        const SessionController::HeldRecordCounts held = _session->heldRecordCounts();
        if (held.total != rows.size())
            return QStringLiteral("the device is said to hold ") + QString::number(held.total)
                + QStringLiteral(" records, it holds ") + QString::number(rows.size());

        if (!signedIn)
            return std::nullopt;
        const int index = int(std::find_if(_accounts.cbegin(), _accounts.cend(),
                                           [this](const Account& a) { return a.id == _session->user()->id; })
                              - _accounts.cbegin());
        // The pending count counts the account's own changes, never another account's rows.
        int pending = 0;
        for (const HeldRow& row : rows) {
            if (row.row.dirty && (row.openedBy == -1 || row.openedBy == index))
                ++pending;
        }
        if (_session->pendingSyncCount() != pending)
            return QStringLiteral("pending sync count ") + QString::number(_session->pendingSyncCount())
                + QStringLiteral(", the account's changes waiting: ") + QString::number(pending);

        // Once in line with the server, the device lists the account's vault.
        if (online && !_cleared && _exists.contains(_accounts[index].id) && !_session->isVaultLocked() && pending == 0
            && !_session->isOffline()) {
            QStringList server;
            for (const std::optional<QString>& secret : serverSecrets(_accounts[index]))
                server.append(secret.value_or(QString()));
            server.sort();
            QStringList device(listed.cbegin(), listed.cend());
            device.sort();
            if (server != device)
                return QStringLiteral("the device lists [") + device.join(QLatin1Char(','))
                    + QStringLiteral("], the account's vault holds [") + server.join(QLatin1Char(',')) + QLatin1Char(']');
        }
        return std::nullopt;
    }

    FakeServer& _server;
    QList<Account> _accounts;
    QTemporaryDir _dir;
    // An event stream that connects and stays silent: no event interleaves with the steps, so
    // a sequence replays the same. The refused stream has tests of its own.
    FakeTimerQueue _timers;
    FakeRealtimeStreamOpener _streams;
    UnifiedRealtimeClient _realtime{UnifiedRealtimeClient::Dependencies{
        _timers.factory(), [this](const RealtimeStreamRequest& request) { return _streams.open(request); }}};
    std::unique_ptr<SessionTestFixture> _fixture;
    std::unique_ptr<SessionController> _session;
    QSet<qint64> _exists;
    // Secrets of the records that must exist somewhere.
    QSet<QString> _alive;
    int _added = 0;
    int _edits = 0;
    // Cleared while signed in, and no full sync since.
    bool _cleared = false;
};

} // namespace

class SessionHandOverModelTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeServer> _server;
    FakeServerState _seeded;
    QList<Account> _accounts;

    QList<Step> parse(const QString& tokens) const
    {
        QList<Step> steps;
        for (const QString& token : tokens.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const std::optional<Step> step = Step::parse(token, _accounts);
            if (!step)
                qFatal("Unknown step %s", qPrintable(token));
            steps.append(*step);
        }
        return steps;
    }

    // Runs the steps from a fresh device and server; the failure with the sequence that led to it.
    std::optional<QString> runSequence(const QList<Step>& steps)
    {
        _server->state() = _seeded;
        ModelRun run(*_server, _accounts);
        QStringList done;
        for (const Step& step : steps) {
            if (!run.isApplicable(step))
                continue;
            done.append(step.token(_accounts));
            if (const std::optional<QString> failure = run.run(step))
                return done.join(QLatin1Char(' ')) + QStringLiteral("  =>  ") + *failure;
        }
        return std::nullopt;
    }

private slots:
    void initTestCase()
    {
        AppLocaleState::setOverrideLocale(QStringLiteral("en"));
        _server = std::make_unique<FakeServer>();
        QVERIFY(_server->start());
        _accounts = {
            Account{QStringLiteral("P"), QStringLiteral("p-pass"), QString(),
                    {QStringLiteral("AAAAAAAAAAAAAAAA"), QStringLiteral("BBBBBBBBBBBBBBBB")}},
            Account{QStringLiteral("E1"), QStringLiteral("e1-pass"), QStringLiteral("e1 master"),
                    {QStringLiteral("AAAAAAAAAAAAAAAA"), QStringLiteral("CCCCCCCCCCCCCCCC")}},
            Account{QStringLiteral("E2"), QStringLiteral("e2-pass"), QStringLiteral("e2 master"),
                    {QStringLiteral("CCCCCCCCCCCCCCCC"), QStringLiteral("DDDDDDDDDDDDDDDD")}},
        };
        FakeServerState& state = _server->state();
        for (Account& account : _accounts) {
            account.id = state.addUser(account.name, account.password);
            FakeServerState::Vault& vault = state.user(account.id)->vault;
            if (account.encrypted()) {
                const QByteArray salt = CryptoPrimitives::randomBytes(16);
                account.key = std::make_shared<SecretBytes>(
                    VaultCryptoService::deriveMasterKey(account.masterPassword, salt, 60000));
                vault.isEncrypted = true;
                vault.vaultSalt = CryptoPrimitives::base64Encode(salt);
                vault.vaultAuthHash = VaultCryptoService::instance().deriveAuthHash(*account.key, salt);
            }
            for (const QString& secret : std::as_const(account.secrets)) {
                const TotpRecord record =
                    TestRecordBuilder(0, account.name + QLatin1Char(' ') + secret.left(1)).secret(secret);
                if (account.encrypted())
                    state.createRecord(account.id, Json{{"encrypted_payload",
                                                         VaultCryptoService::instance()
                                                             .encryptRecord(record, *account.key)
                                                             .toStdString()}});
                else
                    state.createRecord(account.id, record.toCreatePayload());
            }
        }
        _seeded = state;
    }

    void cleanupTestCase() { AppLocaleState::setOverrideLocale(std::nullopt); }

    // Sequences a sampled run or a user found, kept as rows of their own.
    void fixedSequences_data()
    {
        QTest::addColumn<QString>("steps");
        // A deleted account's records are the device's own: the next sign-in keeps them.
        QTest::newRow("deleted plain, next sign-in") << "in:P:m del in:E2:m unlock";
        QTest::newRow("deleted encrypted, next sign-in") << "in:E1:m unlock del in:P:m";
        // Deleting one account leaves another account's sealed rows alone.
        QTest::newRow("deletion keeps another's sealed rows") << "in:E1:m unlock add~ out in:E2:m unlock del";
        // Back into an encrypted account through a plain one that shares a record.
        QTest::newRow("back into the encrypted account") << "in:E1:m unlock out in:P:m out in:E1:m unlock";
        QTest::newRow("deletion answer lost") << "in:E1:m unlock del? restart";
        // A deletion in doubt, then a log-out offline, or one the server answers: the rows stay
        // readable here, as the deletion promised.
        QTest::newRow("deletion in doubt, log-out offline") << "in:E1:m unlock del? out~ restart";
        QTest::newRow("deletion in doubt, log-out answered") << "in:E2:m unlock del? out restart";
        // Records made while the deletion is in doubt stay in the device's form too.
        QTest::newRow("deletion in doubt, records added") << "in:E1:n unlock del? add~ add restart";
        QTest::newRow("deleted elsewhere, open") << "in:E1:m unlock gone add restart";
        QTest::newRow("deleted elsewhere, locked") << "in:E2:m gone add restart";
        // The question counts the records brought along to a locked account and made after.
        QTest::newRow("question after a locked hand-over") << "in:P:m out~ in:E2:m out~ add in:P:n";
    }
    void fixedSequences()
    {
        QFETCH(QString, steps);
        if (const std::optional<QString> failure = runSequence(parse(steps)))
            QFAIL(qPrintable(*failure));
    }

    // A seeded sample of random sequences; the seed is printed, and fixed unless set.
    void sampledSequences()
    {
        if (const QByteArray replay = qgetenv("QD_HANDOVER_REPLAY"); !replay.isEmpty()) {
            if (const std::optional<QString> failure = runSequence(parse(QString::fromUtf8(replay))))
                QFAIL(qPrintable(*failure));
            return;
        }
        bool ok = false;
        quint32 seed = qEnvironmentVariableIntValue("QD_HANDOVER_SEED", &ok);
        if (!ok)
            seed = 20261217;
        int count = qEnvironmentVariableIntValue("QD_HANDOVER_SEQUENCES", &ok);
        if (!ok)
            count = 400;
        constexpr int length = 8;
        qInfo("Hand-over model: seed %u, %d sequences of %d steps", seed, count, length);
        QRandomGenerator random(seed);
        QElapsedTimer clock;
        clock.start();
        for (int n = 0; n < count; ++n) {
            _server->state() = _seeded;
            ModelRun run(*_server, _accounts);
            QStringList done;
            for (int i = 0; i < length; ++i) {
                const QList<Step> steps = run.applicable();
                const Step step = steps[int(random.bounded(quint32(steps.size())))];
                done.append(step.token(_accounts));
                if (const std::optional<QString> failure = run.run(step))
                    QFAIL(qPrintable(QStringLiteral("sequence ") + QString::number(n) + QStringLiteral(": ")
                                     + done.join(QLatin1Char(' ')) + QStringLiteral("  =>  ") + *failure));
            }
        }
        qInfo("Hand-over model: %d sequences in %lld ms", count, clock.elapsed());
    }
};

QTEST_GUILESS_MAIN(SessionHandOverModelTest)
#include "session_hand_over_model_test.moc"
