#include "core/api/api_exception.h"
#include "core/api/unified_realtime_client.h"
#include "core/localization/app_locale_state.h"
#include "core/repositories/local_vault_repository.h"
#include "core/repositories/mmkv_vault_row_store.h"
#include "core/repositories/owned_vault_row_store.h"
#include "core/services/backup/rescue_backup_service.h"
#include "core/services/storage/app_storage.h"
#include "core/services/sync/totp_merge_engine.h"
#include "core/services/sync/vault_sync_coordinator.h"
#include "core/services/vault/local_device_key_service.h"
#include "core/services/vault/vault_crypto_service.h"
#include "core/services/vault/vault_key_manager.h"
#include "core/services/vault/vault_row_cipher.h"
#include "core/utils/crypto_primitives.h"
#include "features/session/session_controller.h"
#include "features/editor/totp_edit_rules.h"
#include "features/editor/totp_edit_values.h"
#include "features/session/session_hand_over.h"
#include "support/event_loop_wait.h"
#include "support/fake_realtime_stream.h"
#include "support/fake_timer_queue.h"
#include "support/session_test_access.h"
#include "support/session_test_fixture.h"
#include "support/task_waiter.h"
#include "support/test_record_builder.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <memory>

// Every sequence of the user's steps around accounts on one device, checked after each step
// against what a user relies on. The model keeps its own ledger, never read back from what the
// code stored: which account's vault each record was written for, what each of its fields holds,
// which copies the device holds and for whom, and which deletions are in doubt. Against it:
// no record in an account's server vault that was not written for it; an end-to-end encrypted
// account's rows sealed under its key whenever its vault is not open (the stored rows' mode and
// owner are read from the store); no record lost but by the user's own answer; every field of an
// edit, on the device and the server; the switch question asked exactly when another account's
// copies are on the device, counting them; clear and "Load New Account Only" removing what they
// say and only that; a lock the user asked for holding; a restart showing what the device
// showed before and nothing the user could not open.
//
// Three accounts share records by secret: the plain P holds A and B, the encrypted E1 holds A
// and C, the encrypted E2 holds C and D. A sequence is written as its steps' tokens, so a
// failure printed by the sampled run becomes a fixed row:
//   in:P:m            sign in to P, answering "merge" if asked (n: load the new account only, c: cancel);
//                     in:P:m! the server refuses the first record the sign-in's merge creates
//   out / out~        log out online / with the server out of reach
//   del / del! / del? / del~  delete the account: accepted / refused / carried out with the
//                     answer lost / the request lost before the server acts
//   del:401 / del:revoked  the deletion answered 401: a one-off 401 on its route / every session
//                     of the account revoked (from another device) before it is asked
//   gone              the account is deleted from another device; the next sync hears of it
//   401:sync / 401:stream / 401:out  the server ends the session (revoked elsewhere): heard on
//                     a sync, on the event stream, on the user's own log-out
//   add / add~        add a record online / offline
//   edit / edit~      change every field of the first record online / offline, as the editor
//                     saves it (name, issuer, notes, folder, custom fields; the save stamps the time)
//   rm / rm~          delete the first record online / offline
//   archive           archive the first record
//   remote / remote:edit / remote:rm  a second device adds a record to the account / changes
//                     every field of one / deletes one; the event stream tells
//   sync / resume     the automatic sync / the window comes back (syncOnResume)
//   lock / unlock     lock the vault / unlock it with the master password
//   window            another window of the app on this device unlocks the vault: the device
//                     holds the key's copy, which this window's next sync finds
//   import:m / import:o  import a backup: merge / overwrite
//   rescue            restore the device's rescue copy
//   restart           the app restarts
//   clear             clear the local data
//   legacy            (first step only) the store a previous version left: rows without owners
// A deletion in doubt ends with the server's first authenticated answer for the account (the
// fake server's log says which requests it answered for which account's session): the rows are
// the account's own again, sealed as soon as its key is held. A 401 while it is in doubt settles
// it as done: the rows become the device's own. A log-out while it is in doubt asks for the
// account first; out of reach, the next sign-in asks in the name of that session. Until then the
// account's rows are nobody else's to merge or drop. A record written signed out is the device's
// own; a merge takes the device's own and other accounts' readable copies of what their vaults
// hold, and "Load New Account Only" keeps the device's own apart from the account.
// QD_HANDOVER_SEED and QD_HANDOVER_SEQUENCES choose the sampled run (the build's CI entry sets
// QD_HANDOVER_CI_SEQUENCES, a size within its time budget); QD_HANDOVER_REPLAY runs one
// sequence (tokens separated by spaces) alone; QD_HANDOVER_TRACE=1 prints the ledger, the rows
// and the server's log after each step of it (=failure: after a failing step only).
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

enum class StepKind
{
    signIn, logout, remove, gone, refusedSession, add, edit, removeRecord, archive, remote, ready, sync, resume,
    lock, unlock, window, importRecords, rescue, restart, clear, legacy
};
enum class Answer { merge, loadNew, cancel };
enum class Removal { accepted, refused, answerLost, requestLost, unauthorized, revoked };
enum class RemoteChange { add, edit, remove };
enum class Heard { sync, stream, logout };

struct Step
{
    StepKind kind = StepKind::restart;
    int account = 0;
    Answer answer = Answer::merge;
    Removal removal = Removal::accepted;
    bool offline = false;
    Heard heard = Heard::sync;
    bool merge = true;
    RemoteChange remoteChange = RemoteChange::add;
    // A sign-in whose merge has its first record create refused by the server.
    bool refuseCreate = false;

    static Step of(StepKind kind, bool offline = false)
    {
        Step step;
        step.kind = kind;
        step.offline = offline;
        return step;
    }
    static Step signIn(int account, Answer answer, bool refuseCreate = false)
    {
        Step step = of(StepKind::signIn);
        step.account = account;
        step.answer = answer;
        step.refuseCreate = refuseCreate;
        return step;
    }
    static Step remote(RemoteChange change)
    {
        Step step = of(StepKind::remote);
        step.remoteChange = change;
        return step;
    }
    static Step deletion(Removal removal)
    {
        Step step = of(StepKind::remove);
        step.removal = removal;
        return step;
    }
    static Step refused(Heard heard)
    {
        Step step = of(StepKind::refusedSession);
        step.heard = heard;
        return step;
    }
    static Step import(bool merge)
    {
        Step step = of(StepKind::importRecords);
        step.merge = merge;
        return step;
    }

    QString token(const QList<Account>& accounts) const
    {
        const QString tilde = offline ? QStringLiteral("~") : QString();
        switch (kind) {
        case StepKind::signIn:
            return QStringLiteral("in:") + accounts[account].name + QLatin1Char(':')
                + QLatin1Char(answer == Answer::merge ? 'm' : answer == Answer::loadNew ? 'n' : 'c')
                + (refuseCreate ? QStringLiteral("!") : QString());
        case StepKind::logout:
            return QStringLiteral("out") + tilde;
        case StepKind::remove:
            return removal == Removal::accepted     ? QStringLiteral("del")
                : removal == Removal::refused       ? QStringLiteral("del!")
                : removal == Removal::answerLost    ? QStringLiteral("del?")
                : removal == Removal::requestLost   ? QStringLiteral("del~")
                : removal == Removal::unauthorized  ? QStringLiteral("del:401")
                                                    : QStringLiteral("del:revoked");
        case StepKind::gone:
            return QStringLiteral("gone");
        case StepKind::refusedSession:
            return heard == Heard::sync     ? QStringLiteral("401:sync")
                : heard == Heard::stream    ? QStringLiteral("401:stream")
                                            : QStringLiteral("401:out");
        case StepKind::add:
            return QStringLiteral("add") + tilde;
        case StepKind::edit:
            return QStringLiteral("edit") + tilde;
        case StepKind::removeRecord:
            return QStringLiteral("rm") + tilde;
        case StepKind::archive:
            return QStringLiteral("archive");
        case StepKind::remote:
            return remoteChange == RemoteChange::add    ? QStringLiteral("remote")
                : remoteChange == RemoteChange::edit    ? QStringLiteral("remote:edit")
                                                        : QStringLiteral("remote:rm");
        case StepKind::ready:
            return QStringLiteral("ready");
        case StepKind::sync:
            return QStringLiteral("sync");
        case StepKind::resume:
            return QStringLiteral("resume");
        case StepKind::lock:
            return QStringLiteral("lock");
        case StepKind::unlock:
            return QStringLiteral("unlock");
        case StepKind::window:
            return QStringLiteral("window");
        case StepKind::importRecords:
            return merge ? QStringLiteral("import:m") : QStringLiteral("import:o");
        case StepKind::rescue:
            return QStringLiteral("rescue");
        case StepKind::restart:
            return QStringLiteral("restart");
        case StepKind::clear:
            return QStringLiteral("clear");
        case StepKind::legacy:
            return QStringLiteral("legacy");
        }
        return {};
    }

    // Every step but the sign-ins, once.
    static QList<Step> unaddressed()
    {
        QList<Step> steps{of(StepKind::logout), of(StepKind::logout, true), of(StepKind::gone),
                          of(StepKind::add), of(StepKind::add, true), of(StepKind::edit), of(StepKind::edit, true),
                          of(StepKind::removeRecord), of(StepKind::removeRecord, true), of(StepKind::archive),
                          remote(RemoteChange::add), remote(RemoteChange::edit), remote(RemoteChange::remove),
                          of(StepKind::ready), of(StepKind::sync), of(StepKind::resume), of(StepKind::lock),
                          of(StepKind::unlock), of(StepKind::window), import(true), import(false), of(StepKind::rescue),
                          of(StepKind::restart), of(StepKind::clear), of(StepKind::legacy)};
        for (Removal removal : {Removal::accepted, Removal::refused, Removal::answerLost, Removal::requestLost,
                                Removal::unauthorized, Removal::revoked})
            steps.append(Step::deletion(removal));
        for (Heard heard : {Heard::sync, Heard::stream, Heard::logout})
            steps.append(refused(heard));
        return steps;
    }

    static std::optional<Step> parse(const QString& token, const QList<Account>& accounts)
    {
        if (token.startsWith(QLatin1String("in:"))) {
            const QStringList parts = token.split(QLatin1Char(':'));
            if (parts.size() != 3)
                return std::nullopt;
            QString answer = parts[2];
            const bool refuseCreate = answer.endsWith(QLatin1Char('!'));
            if (refuseCreate)
                answer.chop(1);
            for (int i = 0; i < accounts.size(); ++i) {
                if (accounts[i].name == parts[1])
                    return signIn(i,
                                  answer == QLatin1String("m")   ? Answer::merge
                                      : answer == QLatin1String("n") ? Answer::loadNew
                                                                     : Answer::cancel,
                                  refuseCreate);
            }
            return std::nullopt;
        }
        for (const Step& step : unaddressed()) {
            if (step.token(accounts) == token)
                return step;
        }
        return std::nullopt;
    }
};

QString secretFor(const char* prefix, int n)
{
    // Base32 letters only, distinct per n.
    QString secret = QString::fromLatin1(prefix);
    do {
        secret.append(QChar('A' + n % 26));
        n /= 26;
    } while (n > 0);
    while (secret.size() < 16)
        secret.append(QLatin1Char('Q'));
    return secret;
}

// What the user wrote into a record's fields; a merge of two copies may take either side's.
struct FieldSets
{
    QSet<QString> names;
    QSet<QString> issuers;
    QSet<QString> notes;
    QSet<QString> folders;
    QSet<bool> archived;
    // The custom fields, each list as its sorted "name=value" entries joined by ";".
    QSet<QString> customs;

    static FieldSets of(const QString& name, const QString& issuer = {}, const QString& notes = {},
                        const QString& folder = {}, bool archived = false, const QString& customs = {})
    {
        return FieldSets{{name}, {issuer}, {notes}, {folder}, {archived}, {customs}};
    }
    // Every field as the record holds it.
    static FieldSets of(const TotpRecord& record)
    {
        return of(record.name(), record.issuer().value_or(QString()), record.notes().value_or(QString()).trimmed(),
                  record.folder().value_or(QString()), record.isArchived(), customsOf(record));
    }
    static QString customsOf(const TotpRecord& record)
    {
        QStringList entries;
        for (const VaultCustomField& field : record.customFields())
            entries.append(field.name() + QLatin1Char('=') + field.value());
        entries.sort();
        return entries.join(QLatin1Char(';'));
    }
    bool isEmpty() const { return names.isEmpty(); }
    // Both copies merged: each field as one of them holds it, notes joined, custom fields of both.
    void unite(const FieldSets& other)
    {
        const QSet<QString> before = notes;
        for (const QString& a : before) {
            for (const QString& b : other.notes) {
                if (!a.isEmpty() && !b.isEmpty() && a != b) {
                    notes.insert(a + QStringLiteral("\n---\n") + b);
                    notes.insert(b + QStringLiteral("\n---\n") + a);
                }
            }
        }
        const QSet<QString> customsBefore = customs;
        for (const QString& a : customsBefore) {
            for (const QString& b : other.customs) {
                QStringList entries = a.split(QLatin1Char(';'), Qt::SkipEmptyParts)
                    + b.split(QLatin1Char(';'), Qt::SkipEmptyParts);
                entries.sort();
                entries.removeDuplicates();
                customs.insert(entries.join(QLatin1Char(';')));
            }
        }
        names.unite(other.names);
        issuers.unite(other.issuers);
        notes.unite(other.notes);
        folders.unite(other.folders);
        archived.unite(other.archived);
        customs.unite(other.customs);
    }
    // An edit saved over a copy: its fields as edited; its notes may be joined with the copy's
    // earlier ones by a merge with a copy that did not have the edit.
    FieldSets editedTo(const FieldSets& edit) const
    {
        FieldSets result = edit;
        for (const QString& a : notes) {
            for (const QString& b : edit.notes) {
                if (!a.isEmpty() && !b.isEmpty() && a != b) {
                    result.notes.insert(a + QStringLiteral("\n---\n") + b);
                    result.notes.insert(b + QStringLiteral("\n---\n") + a);
                }
            }
        }
        return result;
    }
    static QString describe(const TotpRecord& record)
    {
        return QStringLiteral("%1|%2|%3|%4|%5|%6")
            .arg(record.name(), record.issuer().value_or(QString()), record.notes().value_or(QString()),
                 record.folder().value_or(QString()), record.isArchived() ? QStringLiteral("archived") : QString(),
                 customsOf(record));
    }
    bool admits(const TotpRecord& record) const
    {
        return names.contains(record.name()) && issuers.contains(record.issuer().value_or(QString()))
            && notes.contains(record.notes().value_or(QString()).trimmed())
            && folders.contains(record.folder().value_or(QString())) && archived.contains(record.isArchived())
            && customs.contains(customsOf(record));
    }
};

// A copy of a record on the device: its secret, and whose it is (an account's index, or the
// device's own).
using Copy = QPair<QString, int>;
constexpr int deviceHolder = -1;

// How often each kind of step ran, and in what state.
struct StepMix
{
    int steps = 0;
    int signedOut = 0;
    int plain = 0;
    int encryptedOpen = 0;
    int encryptedLocked = 0;
    int deletions = 0;
    int deletionsLocked = 0;
    std::map<QString, int> byToken;

    void add(const StepMix& other)
    {
        steps += other.steps;
        signedOut += other.signedOut;
        plain += other.plain;
        encryptedOpen += other.encryptedOpen;
        encryptedLocked += other.encryptedLocked;
        deletions += other.deletions;
        deletionsLocked += other.deletionsLocked;
        for (const auto& [token, count] : other.byToken)
            byToken[token] += count;
    }
    QString summary() const
    {
        const auto percent = [this](int n) { return QString::number(steps ? 100.0 * n / steps : 0.0, 'f', 1); };
        QString text = QStringLiteral("%1 steps: %2% signed out, %3% plain, %4% encrypted open, %5% encrypted locked; "
                                      "%6 account deletions, %7 of them with the vault locked. Steps:")
                           .arg(steps)
                           .arg(percent(signedOut), percent(plain), percent(encryptedOpen), percent(encryptedLocked))
                           .arg(deletions)
                           .arg(deletionsLocked);
        for (const auto& [token, count] : byToken)
            text += QLatin1Char(' ') + token + QLatin1Char('=') + QString::number(count);
        return text;
    }
};

// One device over the shared server, from a fresh installation, and the model's ledger.
class ModelRun
{
public:
    ModelRun(FakeServer& server, QList<Account> accounts) : _server(server), _accounts(std::move(accounts))
    {
        for (int i = 0; i < _accounts.size(); ++i) {
            const Account& account = _accounts[i];
            _exists.insert(i);
            for (const QString& secret : account.secrets) {
                _alive.insert(secret);
                _writtenFor[secret].insert(i);
                _fields[Copy(secret, i)] = FieldSets::of(account.name + QLatin1Char(' ') + secret.left(1));
            }
        }
        _fixture = std::make_unique<SessionTestFixture>(_dir.path(), _server);
        _fixture->answerAtOnce = true;
        _fixture->services.realtime = &_realtime;
        // The device's clock runs with the server's (whose stamps the merge compares with the
        // device's), ahead by the time a step lets pass.
        _fixture->services.now = [this] { return now(); };
        _server.clearRequests();
        _session = _fixture->bootstrap();
    }

    ~ModelRun()
    {
        settle();
        _session.reset();
        _server.setUnreachable(false);
        _server.clearFaults();
    }

    // The steps that do something in the present state, each with its weight in the sample:
    // the sample leans toward open encrypted vaults, where most of the hand-over's work is.
    QList<QPair<Step, int>> applicable() const
    {
        QList<QPair<Step, int>> steps;
        const auto offer = [&steps](Step step, int weight) { steps.append({step, weight}); };
        const int current = currentAccount();
        const bool locked = _session->isVaultLocked();
        if (_stepsRun == 0 && !_legacyDone)
            offer(Step::of(StepKind::legacy), 3);
        if (current < 0) {
            for (int i = 0; i < _accounts.size(); ++i) {
                if (!_exists.contains(i))
                    continue;
                const int weight = _accounts[i].encrypted() ? 4 : 2;
                offer(Step::signIn(i, Answer::merge), weight * 2);
                offer(Step::signIn(i, Answer::merge, true), 1);
                offer(Step::signIn(i, Answer::loadNew), weight);
                offer(Step::signIn(i, Answer::cancel), 1);
            }
        } else {
            const bool encrypted = _session->user()->isVaultEncrypted;
            offer(Step::of(StepKind::logout), 2);
            offer(Step::of(StepKind::logout, true), 2);
            // A deletion of a locked vault is refused before anything happens: rare.
            const int removal = encrypted && locked ? 0 : 2;
            offer(Step::deletion(Removal::accepted), removal);
            offer(Step::deletion(Removal::refused), removal);
            offer(Step::deletion(Removal::answerLost), removal);
            offer(Step::deletion(Removal::requestLost), removal);
            offer(Step::deletion(Removal::unauthorized), removal / 2);
            offer(Step::deletion(Removal::revoked), removal / 2);
            if (encrypted && locked)
                offer(Step::deletion(Removal::accepted), 1);
            offer(Step::of(StepKind::gone), 1);
            for (Heard heard : {Heard::sync, Heard::stream, Heard::logout})
                offer(Step::refused(heard), 1);
            // A second device works only on an account that is there; so does the server's event
            // stream.
            if (_exists.contains(current)) {
                offer(Step::remote(RemoteChange::add), 2);
                offer(Step::remote(RemoteChange::edit), 1);
                offer(Step::remote(RemoteChange::remove), 1);
                offer(Step::of(StepKind::ready), _inDoubt.contains(current) ? 3 : 1);
            }
            offer(Step::of(StepKind::sync), 2);
            offer(Step::of(StepKind::resume), 2);
            if (encrypted)
                offer(Step::of(locked ? StepKind::unlock : StepKind::lock), locked ? 12 : 2);
            if (encrypted && locked)
                offer(Step::of(StepKind::window), 2);
        }
        if (!locked) {
            offer(Step::of(StepKind::add), 3);
            offer(Step::of(StepKind::add, true), 3);
            if (!_session->records().isEmpty()) {
                offer(Step::of(StepKind::edit), 2);
                offer(Step::of(StepKind::edit, true), 2);
                offer(Step::of(StepKind::removeRecord), 1);
                offer(Step::of(StepKind::removeRecord, true), 1);
                offer(Step::of(StepKind::archive), 1);
            }
            offer(Step::import(true), 1);
            offer(Step::import(false), 1);
            // Offered by the empty vault's guide.
            if (_session->records().isEmpty())
                offer(Step::of(StepKind::rescue), 2);
        }
        offer(Step::of(StepKind::restart), 2);
        offer(Step::of(StepKind::clear), 1);
        return steps;
    }

    bool isApplicable(const Step& step) const
    {
        for (const auto& [candidate, weight] : applicable()) {
            if (candidate.token(_accounts) == step.token(_accounts))
                return true;
        }
        return false;
    }

    const StepMix& mix() const { return _mix; }

    // Runs the step and checks the promises; the first broken one, or none.
    // What the ledger and the store hold, for tracing a replayed sequence (QD_HANDOVER_TRACE).
    QString trace() const
    {
        const auto copies = [this](const QSet<Copy>& set) {
            QStringList out;
            for (const Copy& copy : set)
                out.append(copy.first.left(4) + QLatin1Char('@') + (copy.second == deviceHolder ? QStringLiteral("dev") : copy.second >= 0 ? _accounts[copy.second].name : QString::number(copy.second)));
            out.sort();
            return out.join(QLatin1Char(','));
        };
        const auto accounts = [this](const QSet<int>& set) {
            QStringList out;
            for (int i : set)
                out.append(_accounts[i].name);
            out.sort();
            return out.join(QLatin1Char(','));
        };
        QStringList rows;
        for (const HeldRow& row : heldRows(true))
            rows.append(row.secret.value_or(QStringLiteral("?")).left(4) + QLatin1Char('/')
                        + (row.openedBy == deviceHolder ? QStringLiteral("dev") : row.openedBy >= 0 ? _accounts[row.openedBy].name : QStringLiteral("none"))
                        + QLatin1Char('/') + (row.row.owner ? QString::number(*row.row.owner) : QStringLiteral("-"))
                        + (row.row.dirty ? QStringLiteral("/dirty") : QString()));
        QStringList shown;
        for (const TotpRecord& record : _session->records())
            shown.append(TotpMergeEngine::normalizeSecret(record.secret()).left(4));
        shown.sort();
        QStringList asked;
        const QList<FakeRequest> log = _server.requests();
        for (qsizetype i = _logMark; i < log.size(); ++i)
            asked.append(QString::fromLatin1(log[i].method) + QLatin1Char(' ') + log[i].path + QLatin1Char(' ')
                         + QString::number(log[i].answeredStatus) + (log[i].method == "GET" ? QString() : QLatin1Char(' ') + QString::fromUtf8(log[i].body.left(300))));
        return QStringLiteral("  asked:\n    ") + asked.join(QStringLiteral("\n    ")) + QStringLiteral("\n  user=") + (currentAccount() >= 0 ? _accounts[currentAccount()].name : QStringLiteral("-"))
            + (_session->isVaultLocked() ? QStringLiteral(" locked") : QString())
            + QStringLiteral("\n  device=") + copies(_device) + QStringLiteral("\n  removed=") + copies(_removed)
            + QStringLiteral("\n  pendingRemovals=") + copies(_pendingRemovals)
            + QStringLiteral("\n  inDoubt=") + accounts(_inDoubt) + QStringLiteral(" awaitingSeal=") + accounts(_awaitingSeal)
            + QStringLiteral(" exists=") + accounts(_exists) + QStringLiteral(" alive=") + QStringList(_alive.cbegin(), _alive.cend()).join(QLatin1Char(','))
            + QStringLiteral("\n  rows=") + rows.join(QLatin1Char(' ')) + QStringLiteral("\n  shown=") + shown.join(QLatin1Char(','));
    }

    std::optional<QString> run(const Step& step)
    {
        std::optional<QString> failure = runStep(step);
        // A refused create armed for a sign-in whose merge waits for the vault's key: it stays
        // armed until the vault opens, through the steps that leave the merge waiting.
        if (_refusalArmed) {
            const bool waiting = _session->user() && _session->isVaultLocked()
                && (step.kind == StepKind::signIn || step.kind == StepKind::sync || step.kind == StepKind::resume
                    || step.kind == StepKind::restart || step.kind == StepKind::remote || step.kind == StepKind::lock
                    || step.kind == StepKind::window);
            if (!waiting) {
                _server.clearFaults();
                _refusalArmed = false;
            }
        }
        return failure;
    }

    std::optional<QString> runStep(const Step& step)
    {
        _syncAnswered = false;
        // What the server answers from here on is this step's.
        _logMark = _server.requests().size();
        count(step);
        ++_stepsRun;
        switch (step.kind) {
        case StepKind::signIn:
            return signIn(step.account, step.answer, step.refuseCreate);
        case StepKind::logout:
            return logout(step.offline);
        case StepKind::remove:
            return remove(step.removal);
        case StepKind::gone:
            return gone();
        case StepKind::refusedSession:
            return refusedSession(step.heard);
        case StepKind::add:
            return add(step.offline);
        case StepKind::edit:
            return edit(step.offline);
        case StepKind::removeRecord:
            return removeRecord(step.offline);
        case StepKind::archive:
            return archive();
        case StepKind::remote:
            return remote(step.remoteChange);
        case StepKind::ready:
            return ready();
        case StepKind::sync:
        case StepKind::resume:
            return sync(step.kind == StepKind::resume);
        case StepKind::lock:
            _session->lockVault();
            _userLocked = true;
            return check(false);
        case StepKind::unlock:
            return unlock();
        case StepKind::window:
            return anotherWindowUnlocks();
        case StepKind::importRecords:
            return importRecords(step.merge);
        case StepKind::rescue:
            return rescue();
        case StepKind::restart:
            return restart();
        case StepKind::clear:
            return clear();
        case StepKind::legacy:
            return legacy();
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
        // deviceHolder: the device key; else the index of the account whose key opens it;
        // -2: nothing opens it.
        int openedBy = -2;
    };

    void count(const Step& step)
    {
        ++_mix.steps;
        ++_mix.byToken[step.kind == StepKind::signIn ? step.token(_accounts).left(step.token(_accounts).size() - 2)
                                                     : step.token(_accounts)];
        const int current = currentAccount();
        if (current < 0)
            ++_mix.signedOut;
        else if (!_accounts[current].encrypted())
            ++_mix.plain;
        else if (_session->isVaultLocked())
            ++_mix.encryptedLocked;
        else
            ++_mix.encryptedOpen;
        if (step.kind == StepKind::remove) {
            ++_mix.deletions;
            if (current >= 0 && _accounts[current].encrypted() && _session->isVaultLocked())
                ++_mix.deletionsLocked;
        }
    }

    int indexOf(qint64 id) const
    {
        for (int i = 0; i < _accounts.size(); ++i) {
            if (_accounts[i].id == id)
                return i;
        }
        return -2;
    }
    int currentAccount() const { return _session->user() ? indexOf(_session->user()->id) : -1; }
    bool isOpen(int account) const { return currentAccount() == account && !_session->isVaultLocked(); }
    QDateTime now() const { return QDateTime::currentDateTimeUtc().addSecs(_skew); }

    // The server answered a request of this step with success for the account's live session:
    // what the server did, read from its own log.
    bool answeredFor(int account) const
    {
        const qint64 id = _accounts[account].id;
        const QList<FakeRequest> log = _server.requests();
        for (qsizetype i = _logMark; i < log.size(); ++i) {
            // The log-out's answer is the same for a session the server no longer knows: it
            // tells the device nothing of the account.
            if (log[i].path == QLatin1String("/api/auth/logout"))
                continue;
            if (log[i].sessionUserId == id && log[i].answeredStatus >= 200 && log[i].answeredStatus < 300)
                return true;
        }
        return false;
    }

    // Whether the device is in touch with the server, from its log: a step that asked it is
    // online when the server answered any of its requests; one that asked nothing leaves it as
    // it was.
    bool serverReached()
    {
        const QList<FakeRequest> log = _server.requests();
        bool asked = false;
        bool answered = false;
        for (qsizetype i = _logMark; i < log.size(); ++i) {
            asked = true;
            answered = answered || log[i].answeredStatus > 0;
        }
        if (asked)
            _online = answered;
        return _online;
    }

    // Copies the device can read without an account's key: the device's own, a plain
    // account's, an account's whose deletion is in doubt.
    bool readable(const Copy& copy) const
    {
        const int holder = copy.second;
        return holder == deviceHolder || !_accounts[holder].encrypted() || _inDoubt.contains(holder);
    }
    QString nameOf(int holder) const
    {
        return holder == deviceHolder ? QStringLiteral("the device") : _accounts[holder].name;
    }

    void settle()
    {
        if (_session && !EventLoopWait::until([this] { return !_session->hasWorkInFlight(); }, 20000))
            qWarning("The session did not settle");
    }

    template <typename Body>
    bool attempt(bool unreachable, Body body)
    {
        _server.setUnreachable(unreachable);
        bool done = true;
        try {
            body();
        } catch (const std::exception&) {
            // Failures of the step itself are the user's to see; what it left is checked.
            done = false;
        }
        settle();
        _server.setUnreachable(false);
        return done;
    }

    // ---- The ledger ----

    QList<Copy> copiesOf(int holder) const
    {
        QList<Copy> copies;
        for (const Copy& copy : _device) {
            if (copy.second == holder)
                copies.append(copy);
        }
        return copies;
    }

    void moveCopy(const Copy& from, int to)
    {
        _device.remove(from);
        _apart.remove(from);
        const Copy moved(from.first, to);
        if (_device.contains(moved))
            _fields[moved].unite(_fields.value(from));
        else
            _fields[moved] = _fields.value(from);
        _device.insert(moved);
        _removed.remove(moved);
        if (const auto edit = _unsentEdit.constFind(from); edit != _unsentEdit.cend()) {
            const FieldSets fields = *edit;
            _unsentEdit.remove(from);
            _unsentEdit[moved] = fields;
        }
        if (to >= 0)
            _writtenFor[from.first].insert(to);
        // The device's own copy taken into a vault whose copy the user deleted here: the merge
        // that takes it in sends that deletion, and the vault holds this copy in its place.
        if (from.second == deviceHolder && to >= 0)
            _pendingRemovals.remove(moved);
    }

    // The account's vault as the server holds it now: its copies are the device's after a sync.
    void takeServer(int account)
    {
        for (const std::optional<QString>& secret : serverSecrets(_accounts[account])) {
            // Deleted here, the deletion not sent yet: the vault still holds it, the device does not.
            if (secret && _pendingRemovals.contains(Copy(*secret, account)))
                continue;
            if (secret) {
                // A record of the device's own the vault took in holds the fields it held here.
                const Copy own(*secret, deviceHolder);
                if (!_fields.contains(Copy(*secret, account)) && _fields.contains(own) && !_apart.contains(own))
                    _fields[Copy(*secret, account)] = _fields.value(own);
                _device.insert(Copy(*secret, account));
                _removed.remove(Copy(*secret, account));
            }
        }
    }

    // Signed in with the vault open, every readable copy the device holds is the account's
    // record: listed with its records and sent to its vault.
    void absorb()
    {
        const int current = currentAccount();
        if (current < 0 || _session->isVaultLocked())
            return;
        for (const Copy& copy : copiesOf(deviceHolder)) {
            if (!_apart.contains(copy))
                moveCopy(copy, current);
        }
        // The first of the two keys held tells every undecided row whose it is.
        if (_accounts[current].encrypted())
            _uncertain.clear();
    }

    // A record written on the device now: the signed-in account's, or signed out, the device's
    // own (the next sign-in's merge takes it in).
    Copy written(const QString& secret, const FieldSets& fields)
    {
        const int current = currentAccount();
        const int holder = current >= 0 ? current : deviceHolder;
        const Copy copy(secret, holder);
        _device.insert(copy);
        _removed.remove(copy);
        _fields[copy] = fields;
        if (current >= 0)
            _writtenFor[secret].insert(current);
        return copy;
    }

    // The server answered for the account while its deletion was in doubt: it is there, its
    // rows its own again (an end-to-end account's sealed as soon as its key is held).
    void doubtEnded(int account)
    {
        _inDoubt.remove(account);
        // Every row then in the device's form is owed the seal, what was written here in its name
        // during the doubt too: its own, kept as sealed ones are.
        if (_accounts[account].encrypted())
            _awaitingSeal.insert(account);
    }

    // What a merge sign-in of the account takes of the device's copies: the device's own, and
    // another account's readable copy of a record its vault holds with no change of this
    // device's waiting. Never what is sealed for an account, nor anything of an account whose
    // deletion is in doubt.
    bool mergeTakes(const Copy& copy, int account) const
    {
        const int holder = copy.second;
        if (holder == account || _uncertain.contains(copy))
            return false;
        if (holder == deviceHolder)
            return true;
        if (!readable(copy) || _inDoubt.contains(holder) || _unsentEdit.contains(copy))
            return false;
        // As far as the device can know: an account deleted since held what it held then.
        return _exists.contains(holder) ? serverSecrets(_accounts[holder]).contains(copy.first)
                                        : _lastVault.value(holder).contains(copy.first);
    }

    // The account is gone and the device knows it: what it held readable here is the device's own.
    void settleGone(int account)
    {
        _inDoubt.remove(account);
        _awaitingSeal.remove(account);
        for (const Copy& copy : QList<Copy>(_pendingRemovals.cbegin(), _pendingRemovals.cend())) {
            if (copy.second == account)
                _pendingRemovals.remove(copy);
        }
        if (_storeAccount == account)
            _storeAccount.reset();
        for (const Copy& copy : copiesOf(account))
            moveCopy(copy, deviceHolder);
    }

    // After a step that asked the server: its first authenticated answer for the account ends a
    // deletion in doubt (the account is there; its rows are its own again, sealed as soon as its
    // key is held); a session the server then ended while still in doubt settles the deletion
    // as done; an answered sync takes the account's vault in.
    void heardFromServer(int account, bool synced)
    {
        if (account < 0)
            return;
        const bool answered = answeredFor(account);
        if (answered && _inDoubt.contains(account))
            doubtEnded(account);
        if (currentAccount() != account) {
            // Signed out by the server: in doubt, that settles the deletion as done.
            if (_inDoubt.contains(account))
                settleGone(account);
            _userLocked = false;
            return;
        }
        if (!serverReached())
            return;
        _syncAnswered = synced && answered;
        if (!_syncAnswered) {
        } else if (!_session->isVaultLocked()) {
            takeServer(account);
            // A full sync takes the vault's records in again after a clear.
            _cleared = false;
        } else {
            // Whether a locked vault's sync took its records in (sealed) depends on what the
            // sync asked; the ledger learns that it did from the rows sealed under the vault's
            // key, never whose they are or what they hold.
            const QList<std::optional<QString>> server = serverSecrets(_accounts[account]);
            for (const HeldRow& row : heldRows()) {
                if (row.openedBy == account && server.contains(row.secret))
                    _device.insert(Copy(*row.secret, account));
            }
        }
        absorb();
    }

    void noteLastVault(int account)
    {
        QSet<QString> held;
        for (const std::optional<QString>& secret : serverSecrets(_accounts[account])) {
            if (secret)
                held.insert(*secret);
        }
        _lastVault[account] = held;
    }

    // The secrets every existing account's vault holds now.
    QSet<QString> serverHeld() const
    {
        QSet<QString> held;
        for (int i = 0; i < _accounts.size(); ++i) {
            if (!_exists.contains(i))
                continue;
            for (const std::optional<QString>& secret : serverSecrets(_accounts[i])) {
                if (secret)
                    held.insert(*secret);
            }
        }
        return held;
    }

    // After the user's answer removed copies from the device: what the ledger holds in no copy,
    // and no account's vault held before the step, is gone. What a vault held before stays due:
    // the step must not take it from the server.
    void forgetUnheld(const QSet<QString>& serverBefore)
    {
        QSet<QString> held = serverBefore;
        // A copy sealed under the key of an account that is gone holds nothing: no key opens it.
        for (const Copy& copy : std::as_const(_device)) {
            if (copy.second == deviceHolder || _exists.contains(copy.second))
                held.insert(copy.first);
        }
        _alive.intersect(held);
    }

    // ---- Steps ----

    std::optional<QString> signIn(int index, Answer answer, bool refuseCreate)
    {
        const Account& account = _accounts[index];
        const QSet<QString> serverBefore = serverHeld();
        if (refuseCreate) {
            FakeFault refused;
            refused.status = 400;
            refused.body = QByteArrayLiteral("{\"error\":\"Invalid record\"}");
            refused.times = 1;
            _server.addFault("POST", QStringLiteral("/api/totp"), refused);
            _server.addFault("POST", QStringLiteral("/api/totp/batch"), refused);
        }
        const Shown shownBefore = shown();
        // A deletion left in doubt by a log-out out of reach: the sign-in first asks the server,
        // in the name of that session, whether the account is still there.
        if (const std::optional<int> left = std::exchange(_setAside, std::nullopt); left && *left != index) {
            if (_exists.contains(*left))
                doubtEnded(*left);
            else
                settleGone(*left);
        }
        // The question counts what a merge would take, and is asked when that is any of another
        // account's records.
        bool othersHeld = false;
        int taken = 0;
        QSet<Copy> takenCopies;
        for (const Copy& copy : std::as_const(_device)) {
            if (!mergeTakes(copy, index))
                continue;
            ++taken;
            takenCopies.insert(copy);
            othersHeld = othersHeld || copy.second >= 0;
        }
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
            _server.clearFaults();
            return QStringLiteral("the sign-in failed: ") + QString::fromUtf8(e.what());
        }
        settle();
        // An end-to-end account's merge runs when its vault opens: the refusal waits for it.
        _refusalArmed = refuseCreate && _session->user() && _session->isVaultLocked();
        if (!_refusalArmed)
            _server.clearFaults();
        if (asked.has_value() != othersHeld)
            return othersHeld ? QStringLiteral("the switch question was not asked, a merge would take another account's records")
                              : QStringLiteral("the switch question was asked, a merge would take no other account's record");
        if (asked && *asked != taken)
            return QStringLiteral("the switch question counts ") + QString::number(*asked)
                + QStringLiteral(" records, a merge would take ") + QString::number(taken);
        if (asked && answer == Answer::cancel) {
            if (_session->user())
                return QStringLiteral("signed in after the switch was cancelled");
            if (shown() != shownBefore)
                return QStringLiteral("a cancelled switch changed what the device shows");
            return check(false);
        }
        if (!_session->user() || _session->user()->id != account.id)
            return QStringLiteral("not signed in after the sign-in");
        if (asked && answer == Answer::loadNew) {
            // Copies of other accounts' records go; one that no server holds stays its owner's,
            // and so does everything of an account whose deletion is in doubt.
            for (const Copy& copy : QList<Copy>(_device.cbegin(), _device.cend())) {
                if (copy.second == index || _inDoubt.contains(copy.second))
                    continue;
                // As far as the device can know: an account deleted since held what it held then.
                const bool onAServer = copy.second >= 0
                    && (_exists.contains(copy.second) ? serverSecrets(_accounts[copy.second]).contains(copy.first)
                                                      : _lastVault.value(copy.second).contains(copy.first));
                // An edit no server has taken yet is no copy of what the server holds: kept.
                if (onAServer && !_unsentEdit.contains(copy)) {
                    _device.remove(copy);
                    _removed.insert(copy);
                }
            }
            // A previous version's rows the start could not tell apart: any of them an account's
            // vault holds may go (the device cannot tell them from another account's).
            for (const Copy& copy : QList<Copy>(_uncertain.cbegin(), _uncertain.cend())) {
                if (_exists.contains(copy.second) && serverSecrets(_accounts[copy.second]).contains(copy.first)) {
                    _device.remove(copy);
                    _uncertain.remove(copy);
                }
            }
            forgetUnheld(serverBefore);
        } else {
            // What the merge takes becomes the device's own, then the account's; the rest stays
            // its owner's.
            for (const Copy& copy : std::as_const(takenCopies)) {
                if (copy.second >= 0)
                    moveCopy(copy, deviceHolder);
            }
        }
        // The user chose not to merge: the device's own records stay its own, apart from the
        // account (never in its vault), until a merge takes them.
        _apart.clear();
        if (asked && answer == Answer::loadNew) {
            for (const Copy& copy : std::as_const(_device)) {
                if (copy.second == deviceHolder)
                    _apart.insert(copy);
            }
        }
        _storeAccount = index;
        _userLocked = false;
        heardFromServer(index, true);
        return check(true);
    }

    std::optional<QString> logout(bool offline)
    {
        const int current = currentAccount();
        attempt(offline, [this] { waitForTask(_session->logout()); });
        if (_session->user())
            return QStringLiteral("still signed in after the log-out");
        // A log-out's own answer does not say whether the account is still there (the server
        // answers it alike for a session it no longer knows): while a deletion of it is in
        // doubt, the server is asked for the account first. Out of reach, the doubt stands
        // until the next sign-in asks in the name of that session.
        if (_inDoubt.contains(current)) {
            if (offline)
                _setAside = current;
            else if (_exists.contains(current))
                doubtEnded(current);
            else
                settleGone(current);
        }
        _userLocked = false;
        return check(false);
    }

    std::optional<QString> remove(Removal removal)
    {
        const int current = currentAccount();
        const qint64 id = _accounts[current].id;
        const bool keyHeld = !_session->isVaultLocked();
        const bool existed = _exists.contains(current);
        const QSet<QString> goingWithIt = existed ? onlyIn(current, keyHeld) : QSet<QString>();
        FakeFault lost;
        if (removal == Removal::answerLost)
            lost.dropAnswer = true;
        else
            lost.dropConnection = true;
        if (removal == Removal::answerLost || removal == Removal::requestLost)
            _server.addFault("POST", QStringLiteral("/api/auth/account/delete"), lost);
        const bool unauthorized = removal == Removal::unauthorized || removal == Removal::revoked;
        if (removal == Removal::unauthorized) {
            FakeFault refused;
            refused.status = 401;
            refused.body = QByteArrayLiteral("{\"error\":\"Unauthorized\"}");
            refused.times = 1;
            _server.addFault("POST", QStringLiteral("/api/auth/account/delete"), refused);
        } else if (removal == Removal::revoked) {
            for (const QString& token : _server.state().tokensOf(id))
                _server.state().revokeToken(token);
        }
        if (existed)
            noteLastVault(current);
        bool failed = false;
        try {
            waitForTask(_session->deleteAccount(removal == Removal::refused ? QStringLiteral("wrong password")
                                                                             : _accounts[current].password));
        } catch (const std::exception&) {
            failed = true;
        }
        _server.clearFaults();
        settle();
        // What the server answered after the deletion's request is what can end its doubt.
        const QList<FakeRequest> log = _server.requests();
        for (qsizetype i = log.size() - 1; i >= _logMark; --i) {
            if (log[i].method == "POST" && log[i].path == QLatin1String("/api/auth/account/delete")) {
                _logMark = i + 1;
                break;
            }
        }
        const bool deleted = existed && !_server.state().user(id);
        if (deleted) {
            _exists.remove(current);
            _alive.subtract(goingWithIt);
            if (!keyHeld)
                return QStringLiteral("an account whose vault was locked here was deleted");
        }
        if (removal == Removal::refused && !failed && existed)
            return QStringLiteral("a refused deletion was reported as done");
        if (removal == Removal::requestLost && deleted)
            return QStringLiteral("a deletion whose request never arrived deleted the account");
        if (!keyHeld && !failed)
            return QStringLiteral("a deletion of a locked vault was reported as done");
        // A 401 is a failed deletion: the account and its records stay on the server, and the
        // session ends as at any other 401 (while a deletion is in doubt, that settles it).
        if (unauthorized && keyHeld) {
            if (deleted)
                return QStringLiteral("a deletion answered 401 deleted the account");
            if (!failed)
                return QStringLiteral("a deletion answered 401 was reported as done");
            if (_session->user())
                return QStringLiteral("still signed in after the deletion was answered 401");
            heardFromServer(current, false);
            return check(false);
        }
        // An account already gone: the answer settles an earlier deletion as done.
        if (!keyHeld || !existed) {
            heardFromServer(current, false);
            return check(false);
        }
        switch (removal) {
        case Removal::accepted:
            if (failed || _session->user())
                return QStringLiteral("an accepted deletion left the account signed in");
            settleGone(current);
            break;
        case Removal::refused:
            // Refused is an answer: the account is there, a deletion in doubt did not happen.
            _inDoubt.remove(current);
            break;
        case Removal::answerLost:
        case Removal::requestLost:
            if (_session->user())
                _inDoubt.insert(current);
            break;
        case Removal::unauthorized:
        case Removal::revoked:
            break;
        }
        // The server no longer takes the session (the account went with an earlier deletion).
        // Nothing synced: the device is not known to be in line with the vault.
        heardFromServer(current, false);
        return check(false);
    }

    std::optional<QString> gone()
    {
        const int current = currentAccount();
        // Deleted elsewhere: the records held only in its vault and in rows sealed under its key
        // go with it (a plain account's rows stay readable here).
        const QSet<QString> goingWithIt = onlyIn(current, false);
        noteLastVault(current);
        _server.state().removeUser(_accounts[current].id);
        _exists.remove(current);
        _alive.subtract(goingWithIt);
        waitForTask(SessionTestAccess::sync(*_session));
        settle();
        if (_session->user())
            return QStringLiteral("still signed in to an account the server no longer knows");
        heardFromServer(current, false);
        return check(false);
    }

    std::optional<QString> refusedSession(Heard heard)
    {
        const int current = currentAccount();
        for (const QString& token : _server.state().tokensOf(_accounts[current].id))
            _server.state().revokeToken(token);
        switch (heard) {
        case Heard::sync:
            waitForTask(SessionTestAccess::sync(*_session));
            break;
        case Heard::stream: {
            FakeRealtimeStream* stream = openStream();
            if (!stream)
                return QStringLiteral("no event stream is open while signed in");
            stream->respond(401);
            break;
        }
        case Heard::logout: {
            FakeFault refused;
            refused.status = 401;
            _server.addFault("POST", QStringLiteral("/api/auth/logout"), refused);
            attempt(false, [this] { waitForTask(_session->logout()); });
            _server.clearFaults();
            break;
        }
        }
        settle();
        if (_session->user())
            return QStringLiteral("still signed in after the server ended the session");
        heardFromServer(current, false);
        return check(false);
    }

    std::optional<QString> add(bool offline)
    {
        const int current = currentAccount();
        const QString secret = secretFor("NEW", ++_added);
        const QString name = QStringLiteral("Added ") + QString::number(_added);
        _alive.insert(secret);
        const bool saved = attempt(offline, [this, &secret, &name] {
            waitForTask(_session->saveRecord(TestRecordBuilder(0, name).secret(secret)));
        });
        if (!saved)
            return QStringLiteral("the record could not be saved");
        written(secret, FieldSets::of(name));
        if (!offline)
            heardFromServer(current, false);
        return check(!offline);
    }

    // The record the step works on, and the copy the ledger holds it as.
    std::optional<std::pair<TotpRecord, Copy>> firstRecord() const
    {
        QList<TotpRecord> records = _session->records();
        std::sort(records.begin(), records.end(), [](const TotpRecord& a, const TotpRecord& b) {
            return a.secret().value_or(QString()) < b.secret().value_or(QString());
        });
        if (records.isEmpty())
            return std::nullopt;
        const QString secret = TotpMergeEngine::normalizeSecret(records.first().secret());
        const int current = currentAccount();
        // Signed out, two accounts' copies of one secret are two records: the one whose fields
        // the record holds.
        std::optional<Copy> found;
        for (int holder : {current, int(deviceHolder), 0, 1, 2}) {
            const Copy copy(secret, holder);
            if (holder < -1 || !_device.contains(copy) || (holder != current && !readable(copy)))
                continue;
            if (!found || (!_fields.value(*found).admits(records.first()) && _fields.value(copy).admits(records.first())))
                found = copy;
        }
        if (found)
            return std::make_pair(records.first(), *found);
        return std::make_pair(records.first(), Copy(secret, -3));
    }

    std::optional<QString> edit(bool offline)
    {
        const auto first = firstRecord();
        if (!first || first->second.second < -1)
            return QStringLiteral("the device lists a record the model does not know it holds");
        const auto& [record, copy] = *first;
        // The account the step asked for: a 401 to it signs the session out.
        const int current = currentAccount();
        const QString n = QString::number(++_edits);
        // As the editor saves it: every field a user can change, the record's times left to the
        // save, which stamps the edit's.
        TotpEditValues values = TotpEditValues::from(record);
        values.name = QStringLiteral("Edited ") + n;
        values.issuer = QStringLiteral("Issuer ") + n;
        values.notes = QStringLiteral("Note ") + n;
        values.folder = QStringLiteral("Folder") + n;
        values.customFields = {VaultCustomField(TotpEditRules::newCustomFieldId(now()), QStringLiteral("Field ") + n,
                                                QStringLiteral("Value ") + n)};
        const TotpRecord edited = TotpEditRules::buildResult(record, values, now());
        const bool saved = attempt(offline, [this, &edited] { waitForTask(_session->saveRecord(edited)); });
        if (!saved)
            return QStringLiteral("the edit could not be saved");
        const FieldSets now = FieldSets::of(edited);
        // The edit is the newest change of the record: wherever it goes, it goes as edited.
        // Sent only when the server took it: a save it refuses (the account gone) stays waiting.
        const bool sent = !offline && current >= 0 && currentAccount() == current && answeredFor(current);
        const FieldSets before = _fields.value(copy);
        if (sent) {
            _fields[copy] = now;
            _unsentEdit.remove(copy);
        } else {
            // Until it is sent, the vault holds the copy as it was; then as edited.
            _fields[copy].unite(now);
            _unsentEdit[copy] = before.editedTo(now);
        }
        // What the device shows now: every field as edited (the record by its id; one whose
        // upload gave it the server's id, by its secret).
        const QList<TotpRecord> shownNow = _session->records();
        const bool sameId = std::any_of(shownNow.cbegin(), shownNow.cend(),
                                        [&](const TotpRecord& r) { return r.id() == edited.id(); });
        for (const TotpRecord& shownRecord : shownNow) {
            const bool it = sameId ? shownRecord.id() == edited.id()
                                   : TotpMergeEngine::normalizeSecret(shownRecord.secret()) == copy.first;
            if (it && !now.admits(shownRecord))
                return QStringLiteral("the edit shows as ") + FieldSets::describe(shownRecord);
        }
        if (!offline)
            heardFromServer(current, false);
        return check(!offline);
    }

    std::optional<QString> removeRecord(bool offline)
    {
        const auto first = firstRecord();
        if (!first || first->second.second < -1)
            return QStringLiteral("the device lists a record the model does not know it holds");
        const auto& [record, copy] = *first;
        const int current = currentAccount();
        if (!attempt(offline, [this, &record] { waitForTask(_session->deleteRecord(record.id())); }))
            return QStringLiteral("the record could not be deleted");
        _device.remove(copy);
        _unsentEdit.remove(copy);
        // Offline, the account's vault keeps the record until the deletion is sent.
        if (offline && copy.second >= 0 && copy.second == currentAccount() && _exists.contains(copy.second)
            && serverSecrets(_accounts[copy.second]).contains(copy.first))
            _pendingRemovals.insert(copy);
        // Still held as another account's copy or in another vault: not gone. The vault of the
        // account whose copy went is no such place: the deletion goes there too, now or when it
        // is sent (offline, or signed out at that account's next sign-in).
        bool elsewhere = false;
        for (const Copy& other : std::as_const(_device))
            elsewhere = elsewhere || (other.first == copy.first && (other.second < 0 || _exists.contains(other.second)));
        // A vault whose copy the user deleted too, the deletion not sent yet, is no such place.
        for (int i : _writtenFor.value(copy.first))
            elsewhere = elsewhere
                || (i != copy.second && _exists.contains(i) && !_pendingRemovals.contains(Copy(copy.first, i))
                    && serverSecrets(_accounts[i]).contains(copy.first));
        if (!elsewhere)
            _alive.remove(copy.first);
        for (const TotpRecord& shownRecord : _session->records()) {
            if (shownRecord.id() == record.id())
                return QStringLiteral("the deleted record is still listed");
        }
        if (!offline)
            heardFromServer(current, false);
        return check(!offline);
    }

    std::optional<QString> archive()
    {
        const auto first = firstRecord();
        if (!first || first->second.second < -1)
            return QStringLiteral("the device lists a record the model does not know it holds");
        const auto& [record, copy] = *first;
        const int current = currentAccount();
        if (!attempt(false, [this, &record] { waitForTask(_session->archiveRecord(record.id())); }))
            return QStringLiteral("the record could not be archived");
        // Sent only when the server took it: a save it refuses (the account gone) stays waiting.
        const bool sent = current >= 0 && currentAccount() == current && answeredFor(current);
        if (sent)
            _fields[copy].archived = {true};
        else
            _fields[copy].archived.insert(true);
        // An edit not sent yet goes with the archiving; unsent, the archiving is one itself.
        if (_unsentEdit.contains(copy))
            _unsentEdit[copy].archived = {true};
        else if (!sent) {
            FieldSets archived = _fields.value(copy);
            archived.archived = {true};
            _unsentEdit[copy] = archived;
        }
        heardFromServer(current, false);
        return check(true);
    }

    // The event stream the session has open; answered as connected when it was not yet.
    FakeRealtimeStream* openStream()
    {
        FakeRealtimeStream* stream = _streams.last();
        if (!stream || stream->isClosed())
            return nullptr;
        if (stream != _answered) {
            stream->respond(200);
            _answered = stream;
        }
        return stream;
    }

    // A record of the account's vault the device has no change of its own waiting for: what a
    // second device changes or deletes.
    std::optional<TotpRecord> untouchedServerRecord(int account) const
    {
        QSet<QString> waiting;
        for (const HeldRow& row : heldRows(true)) {
            if (row.row.dirty && row.secret)
                waiting.insert(*row.secret);
        }
        QList<TotpRecord> records = serverRecords(_accounts[account]);
        std::sort(records.begin(), records.end(), [](const TotpRecord& a, const TotpRecord& b) {
            return a.secret().value_or(QString()) < b.secret().value_or(QString());
        });
        for (const TotpRecord& record : std::as_const(records)) {
            const QString secret = TotpMergeEngine::normalizeSecret(record.secret());
            if (record.secret() && !waiting.contains(secret) && !_unsentEdit.contains(Copy(secret, account))
                && !_pendingRemovals.contains(Copy(secret, account)))
                return record;
        }
        return std::nullopt;
    }

    std::optional<QString> remote(RemoteChange kind)
    {
        const int current = currentAccount();
        const Account& account = _accounts[current];
        const std::optional<TotpRecord> target =
            kind == RemoteChange::add ? std::nullopt : untouchedServerRecord(current);
        FakeServerState::Change change;
        if (!target) {
            // Nothing to change without meeting a change of this device's: a record is added.
            const QString secret = secretFor("FAR", ++_remote);
            const QString name = QStringLiteral("Remote ") + QString::number(_remote);
            const TotpRecord record = TestRecordBuilder(0, name).secret(secret);
            if (account.encrypted())
                _server.state().createRecord(
                    account.id,
                    Json{{"encrypted_payload",
                          VaultCryptoService::instance().encryptRecord(record, *account.key).toStdString()}},
                    &change);
            else
                _server.state().createRecord(account.id, record.toCreatePayload(), &change);
            _alive.insert(secret);
            _writtenFor[secret].insert(current);
            _fields[Copy(secret, current)] = FieldSets::of(name);
        } else if (kind == RemoteChange::edit) {
            const QString n = QString::number(++_remote);
            TotpRecordChanges changes;
            changes.name = QStringLiteral("Far edit ") + n;
            changes.issuer = QStringLiteral("Far issuer ") + n;
            changes.notes = QStringLiteral("Far note ") + n;
            changes.folder = QStringLiteral("Far") + n;
            changes.customFields = QList<VaultCustomField>{
                VaultCustomField(QStringLiteral("far-") + n, QStringLiteral("Far field ") + n, QStringLiteral("far"))};
            changes.updatedAt = now();
            const TotpRecord edited = target->copyWith(changes);
            const Json payload = account.encrypted()
                ? Json{{"encrypted_payload", VaultCryptoService::instance().encryptRecord(edited, *account.key).toStdString()}}
                : edited.toCreatePayload();
            _server.state().updateRecord(account.id, target->id(), payload, &change);
            _fields[Copy(TotpMergeEngine::normalizeSecret(target->secret()), current)] = FieldSets::of(edited);
        } else {
            const QString secret = TotpMergeEngine::normalizeSecret(target->secret());
            _server.state().deleteRecord(account.id, target->id(), &change);
            const Copy copy(secret, current);
            _device.remove(copy);
            _removed.insert(copy);
            // Held elsewhere (another account's copy or vault, the device's own): not gone.
            bool elsewhere = false;
            for (const Copy& other : std::as_const(_device))
                elsewhere = elsewhere || (other.first == secret && (other.second < 0 || _exists.contains(other.second)));
            for (int i : _writtenFor.value(secret))
                elsewhere = elsewhere || (_exists.contains(i) && serverSecrets(_accounts[i]).contains(secret));
            if (!elsewhere)
                _alive.remove(secret);
        }
        if (FakeRealtimeStream* stream = openStream()) {
            Json ids = Json::array();
            for (qint64 id : change.recordIds)
                ids.push_back(id);
            Json data{{"op", change.op.toStdString()}, {"recordIds", ids}, {"prevSyncVersion", change.prevSyncVersion},
                      {"syncVersion", change.syncVersion}, {"originClientId", "second-device"}};
            if (change.recordIds.size() == 1)
                data["recordId"] = change.recordIds.front();
            stream->send("event: vault_changed\ndata: " + QByteArray::fromStdString(data.dump()) + "\n\n");
            // The event is handed on through the event loop.
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
        } else {
            waitForTask(SessionTestAccess::sync(*_session));
        }
        settle();
        heardFromServer(current, true);
        return check(true);
    }

    // The event stream (re)connects: the server's "ready" on the account's session is its answer
    // for the account, whatever the device does next.
    std::optional<QString> ready()
    {
        const int current = currentAccount();
        FakeRealtimeStream* stream = openStream();
        if (!stream)
            return QStringLiteral("no event stream is open while signed in");
        const Json data{{"vaultUpdatedAt", _server.state().user(_accounts[current].id)->vault.version},
                        {"aiUpdatedAt", 0},
                        {"pendingAiCount", 0},
                        {"serverTime", QDateTime::currentMSecsSinceEpoch()}};
        stream->send("event: ready\ndata: " + QByteArray::fromStdString(data.dump()) + "\n\n");
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        settle();
        if (_inDoubt.contains(current))
            doubtEnded(current);
        heardFromServer(current, true);
        return check(true);
    }

    std::optional<QString> sync(bool resume)
    {
        const int current = currentAccount();
        if (resume) {
            _skew += 11;
            waitForTask(_session->syncOnResume());
        } else {
            waitForTask(SessionTestAccess::sync(*_session));
        }
        settle();
        heardFromServer(current, true);
        return check(true);
    }

    std::optional<QString> unlock()
    {
        const int current = currentAccount();
        _cleared = false;
        if (!waitForTask(_session->unlockVaultWithPassword(_accounts[current].masterPassword)))
            return QStringLiteral("the master password did not unlock the vault");
        settle();
        _userLocked = false;
        heardFromServer(current, true);
        return check(true);
    }

    // Nothing changes in this window until it asks: its next sync may take the copy (not while
    // the lock its user asked for holds) and must then show the vault's records.
    std::optional<QString> anotherWindowUnlocks()
    {
        // The other window's unlock with the master password stores the key's device-bound copy
        // and the vault's parameters, as this window's own does.
        const Account& account = _accounts[currentAccount()];
        _fixture->persistDeviceMasterKey(account.key->toByteArray());
        if (const auto* user = _server.state().user(account.id))
            waitForTask(VaultKeyManager::instance().cacheVaultParams(
                user->vault.vaultAuthHash, user->vault.vaultKdfIterations, user->vault.vaultSalt));
        return check(false);
    }

    std::optional<QString> importRecords(bool merge)
    {
        const int current = currentAccount();
        const QString secret = secretFor("IMP", ++_imported);
        const QString name = QStringLiteral("Imported ") + QString::number(_imported);
        _alive.insert(secret);
        const QSet<QString> serverBefore = serverHeld();
        bool done = attempt(false, [this, merge, &secret, &name] {
            waitForTask(_session->importBackupRecords({TestRecordBuilder(0, name).secret(secret)}, merge));
        });
        if (!done)
            return QStringLiteral("the import failed");
        if (!merge) {
            // The readable copies make way for the import; the account's vault keeps its records.
            for (const Copy& copy : QList<Copy>(_device.cbegin(), _device.cend())) {
                // Signed out, an end-to-end account's sealed rows are not the device's to replace
                // (after its deletion was answered 401 too); what was written here in its name is.
                const bool replaced =
                    current >= 0 ? copy.second == current || copy.second == deviceHolder : readable(copy);
                if (replaced) {
                    _device.remove(copy);
                    _unsentEdit.remove(copy);
                    _removed.insert(copy);
                }
            }
            _cleared = current >= 0;
            // What was waiting to be sent made way too: signed out, every readable account's.
            for (const Copy& copy : QList<Copy>(_pendingRemovals.cbegin(), _pendingRemovals.cend())) {
                if (current >= 0 ? copy.second == current : readable(copy))
                    _pendingRemovals.remove(copy);
            }
        }
        written(secret, FieldSets::of(name));
        forgetUnheld(serverBefore);
        heardFromServer(current, false);
        return check(false);
    }

    std::optional<QString> rescue()
    {
        const QString secret = secretFor("RES", ++_rescued);
        const QString name = QStringLiteral("Rescued ") + QString::number(_rescued);
        _alive.insert(secret);
        RescueBackupService& service = RescueBackupService::instance();
        const QString deviceId = waitForTask(service.getDeviceUniqueId());
        const Json copyJson{{"version", 2},
                            {"records", Json::array({Json{{"id", 990000 + _rescued},
                                                          {"name", name.toStdString()},
                                                          {"secret", secret.toStdString()}}})}};
        const QString text = service.encryptPayload(QString::fromStdString(copyJson.dump()), service.deriveKey(deviceId));
        std::optional<bool> restored;
        attempt(false, [this, &text, &restored] { restored = waitForTask(_session->restoreFromRescueFile(text)); });
        if (restored != std::optional<bool>(true))
            return QStringLiteral("the rescue copy was not restored");
        // Signed out, no vault is known to hold what the copy brings back: the device's own.
        if (currentAccount() < 0) {
            const Copy copy(secret, deviceHolder);
            _device.insert(copy);
            _removed.remove(copy);
            _fields[copy] = FieldSets::of(name);
            return check(false);
        }
        // The copy replaces what the device held of the account (it listed nothing, as the
        // empty vault's guide offers it): a deletion not sent yet goes with it, and the vault's
        // copy comes back at the next sync.
        const int current = currentAccount();
        for (const Copy& copy : QList<Copy>(_pendingRemovals.cbegin(), _pendingRemovals.cend())) {
            if (copy.second == current)
                _pendingRemovals.remove(copy);
        }
        written(secret, FieldSets::of(name));
        // As after a clear: the next full sync takes the account's records again.
        _cleared = true;
        return check(false);
    }

    std::optional<QString> restart()
    {
        settle();
        Shown before = shown();
        const int current = currentAccount();
        // Cleared while signed in, the start's first sync takes the account's records again.
        const bool refetched = std::exchange(_cleared, false);
        _session.reset();
        _answered = nullptr;
        _fixture->restart();
        _session = _fixture->bootstrap();
        settle();
        _userLocked = false;
        // A deletion in doubt that the start's 401 settles as done leaves its rows the device's own.
        QSet<QString> settled;
        if (current >= 0 && _inDoubt.contains(current)) {
            for (const Copy& copy : copiesOf(current))
                settled.insert(copy.first);
        }
        heardFromServer(current, true);
        if (currentAccount() == current || _inDoubt.contains(current))
            settled.clear();
        Shown after = shown();
        // Nothing readable now that the user could not open before. Signed out by the start's
        // answer, the device shows what it shows after any sign-out: what its key alone opens.
        const bool signedOutByTheStart = before.user && !after.user;
        const auto readableHere = [this](const QString& secret) {
            return std::any_of(_device.cbegin(), _device.cend(),
                               [&](const Copy& copy) { return copy.first == secret && readable(copy); });
        };
        for (const QString& secret : std::as_const(after.records)) {
            if (!before.records.contains(secret) && !(after.user && after.user == before.user)
                && !(settled.contains(secret) && _device.contains(Copy(secret, deviceHolder)))
                && !(signedOutByTheStart && readableHere(secret)))
                return QStringLiteral("after the restart ") + secret + QStringLiteral(" is readable; it was not before");
        }
        // A sign-out the server's answer made at the start is not the restart's doing.
        if (before.user && !after.user && current >= 0 && !_exists.contains(current))
            return check(true);
        if (refetched && after.user == before.user)
            before.records = after.records;
        // A vault locked by the user opens at the start when its key's device-bound copy does,
        // and the start's sync may bring the account's vault up to date.
        // The same account's open vault may have synced at the start: what it lists is the
        // ledger's to judge (check), not what was listed before.
        if (before.user && after.user == before.user && !after.locked) {
            if (before.locked)
                before.unopened = after.unopened;
            before.records = after.records;
            before.locked = false;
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

    std::optional<QString> clear()
    {
        const int current = currentAccount();
        const QSet<QString> heldBefore = serverHeld();
        std::map<qint64, QList<Json>> serverBefore;
        for (const Account& account : std::as_const(_accounts))
            serverBefore[account.id] = _server.state().records(account.id);
        try {
            waitForTask(_session->clearLocalData());
        } catch (const std::exception& e) {
            return QStringLiteral("clearing failed: ") + QString::fromUtf8(e.what());
        }
        settle();
        // Every copy on the device goes; nothing of any server.
        for (const Copy& copy : std::as_const(_device)) {
            if (copy.second != current)
                _removed.insert(copy);
        }
        _device.clear();
        // A deletion in doubt is of the account, not of its rows: signed in, it stays in doubt.
        _inDoubt.intersect(current >= 0 ? QSet<int>{current} : QSet<int>());
        if (current < 0)
            _setAside.reset();
        _awaitingSeal.clear();
        _apart.clear();
        _unsentEdit.clear();
        _pendingRemovals.clear();
        if (current < 0)
            _storeAccount.reset();
        forgetUnheld(heldBefore);
        for (const Account& account : std::as_const(_accounts)) {
            if (_server.state().records(account.id) != serverBefore[account.id])
                return QStringLiteral("clearing the local data changed ") + account.name + QStringLiteral("'s vault");
        }
        for (const HeldRow& row : heldRows()) {
            if (current < 0 || row.row.owner != _accounts[current].id
                || !serverSecrets(_accounts[current]).contains(row.secret))
                return QStringLiteral("clearing the local data kept a row of ") + nameOfRow(row);
        }
        // Signed in, the account's records come back with the next full sync.
        _cleared = current >= 0;
        return check(false);
    }

    // The store a previous version left, signed out after E2's offline log-out: E1's synced rows
    // kept sealed for it, E2's synced rows and its unsent record, a record of the device's own,
    // and the two keys that said whose the sealed rows were. No row says its owner.
    std::optional<QString> legacy()
    {
        settle();
        _session.reset();
        _answered = nullptr;
        _fixture->restart();
        const int e1 = 1;
        const int e2 = 2;
        const SecretBytes deviceKey = waitForTask(LocalDeviceKeyService::instance().getOrCreateKey());
        VaultKeyManager& keys = VaultKeyManager::instance();
        QList<EncryptedVaultRow> rows;
        const auto seal = [&](const TotpRecord& record, const std::shared_ptr<SecretBytes>& key, bool dirty) {
            VaultLocalRowOptions options;
            options.syncVersion = record.syncVersion();
            options.baseSyncVersion = record.syncVersion();
            options.dirty = dirty;
            if (dirty)
                options.pendingOp = VaultPendingOp::create;
            if (key)
                keys.setMasterKey(key->clone());
            std::optional<EncryptedVaultRow> row = keys.encryptLocalRow(record, deviceKey, bool(key), options);
            keys.lock();
            row->owner.reset();
            rows.append(*row);
        };
        QList<qint64> e2Synced;
        for (int account : {e1, e2}) {
            for (const Json& json : _server.state().records(_accounts[account].id)) {
                const TotpRecord server = TotpRecord::fromJson(json);
                const auto [opened, record] =
                    VaultCryptoService::instance().decryptRecordWithStatus(server, *_accounts[account].key);
                if (!opened)
                    continue;
                seal(record, _accounts[account].key, false);
                if (account == e2)
                    e2Synced.append(record.id());
                _device.insert(Copy(TotpMergeEngine::normalizeSecret(record.secret()), account));
                _uncertain.insert(Copy(TotpMergeEngine::normalizeSecret(record.secret()), account));
            }
        }
        const QString pending = secretFor("PEND", 0);
        const QString own = secretFor("DEV", 0);
        seal(TestRecordBuilder(1700000000001LL, QStringLiteral("Pending")).secret(pending), _accounts[e2].key, true);
        seal(TestRecordBuilder(1700000000002LL, QStringLiteral("Own")).secret(own), nullptr, true);
        MmkvVaultRowStore store(AppStorage::instance());
        waitForTask(store.putRows(rows));
        LocalVaultRepository repository(AppStorage::instance());
        waitForTask(repository.saveSyncedServerIds(e2Synced));
        AppStorage::instance().setIntSync(QStringLiteral("last_synced_user_id"), _accounts[e2].id);
        AppStorage::instance().setIntSync(QStringLiteral("qd_totp_sealed_rows_user_id"), _accounts[e1].id);
        // A store this version never opened: its rows have not been given owners yet.
        waitForTask(AppStorage::instance().remove(QString::fromLatin1(SessionHandOver::ownersGivenKey)));
        _alive.unite({pending, own});
        _writtenFor[pending] = {e2};
        _device.insert(Copy(pending, e2));
        _uncertain.insert(Copy(pending, e2));
        _fields[Copy(pending, e2)] = FieldSets::of(QStringLiteral("Pending"));
        _device.insert(Copy(own, deviceHolder));
        _fields[Copy(own, deviceHolder)] = FieldSets::of(QStringLiteral("Own"));
        _storeAccount = e2;
        _legacyDone = true;
        _session = _fixture->bootstrap();
        settle();
        return check(false);
    }

    // ---- What the device and the server hold ----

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

    // The stored rows; a deletion waiting to be sent is no record the device holds, only a
    // pending change.
    QList<HeldRow> heldRows(bool withRemovals = false) const
    {
        const SecretBytes deviceKey = waitForTask(LocalDeviceKeyService::instance().getOrCreateKey());
        MmkvVaultRowStore store(AppStorage::instance());
        QList<HeldRow> held;
        for (const EncryptedVaultRow& row : store.readAllRows()) {
            if (!withRemovals && row.waits(VaultPendingOp::remove))
                continue;
            HeldRow entry{row, std::nullopt, -2};
            if (row.encryptionMode == VaultRowEncryptionMode::device) {
                const auto [opened, record] = VaultRowCipher::openRow(row, &deviceKey);
                if (opened) {
                    entry.secret = TotpMergeEngine::normalizeSecret(record.secret());
                    entry.openedBy = deviceHolder;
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

    QString nameOfRow(const HeldRow& row) const
    {
        const int owner = row.row.owner ? indexOf(*row.row.owner) : -3;
        return (owner >= 0 ? _accounts[owner].name : row.row.owner == 0 ? QStringLiteral("the device") : QStringLiteral("nobody"))
            + QLatin1Char(' ') + row.secret.value_or(QStringLiteral("(unopened)"));
    }

    // The account's server vault, opened with its key; none for a record that does not open.
    QList<std::optional<QString>> serverSecrets(const Account& account) const
    {
        QList<std::optional<QString>> secrets;
        for (const TotpRecord& record : serverRecords(account))
            secrets.append(record.secret() ? std::optional<QString>(TotpMergeEngine::normalizeSecret(record.secret()))
                                           : std::nullopt);
        return secrets;
    }
    QList<TotpRecord> serverRecords(const Account& account) const
    {
        QList<TotpRecord> records;
        for (const Json& json : _server.state().records(account.id)) {
            const TotpRecord record = TotpRecord::fromJson(json);
            if (!account.encrypted()) {
                records.append(record);
                continue;
            }
            const auto [opened, plain] = VaultCryptoService::instance().decryptRecordWithStatus(record, *account.key);
            TotpRecordChanges none;
            none.clearSecret = true;
            records.append(opened ? plain : record.copyWith(none));
        }
        return records;
    }

    // Where records exist now: readable on the device, sealed here under the key of an account
    // that still exists, or in the vault of such an account.
    QSet<QString> existing(const QList<HeldRow>& rows) const
    {
        QSet<QString> found;
        for (const HeldRow& row : rows) {
            if (row.secret && (row.openedBy == deviceHolder || (row.openedBy >= 0 && _exists.contains(row.openedBy))))
                found.insert(*row.secret);
        }
        for (int i = 0; i < _accounts.size(); ++i) {
            if (!_exists.contains(i))
                continue;
            for (const std::optional<QString>& secret : serverSecrets(_accounts[i])) {
                if (secret)
                    found.insert(*secret);
            }
        }
        return found;
    }

    // Records an account's deletion takes with it: those held nowhere but in its vault and,
    // when its key is not held here, in rows sealed under that key.
    QSet<QString> onlyIn(int index, bool keyHeld) const
    {
        QSet<QString> elsewhere;
        for (const HeldRow& row : heldRows()) {
            const bool itsKey = row.openedBy == index;
            if (row.secret && (row.openedBy == deviceHolder || (itsKey && keyHeld)
                               || (!itsKey && row.openedBy >= 0 && _exists.contains(row.openedBy))))
                elsewhere.insert(*row.secret);
        }
        for (int i = 0; i < _accounts.size(); ++i) {
            if (i == index || !_exists.contains(i))
                continue;
            // A vault whose copy the user deleted here, the deletion not sent yet, is no such place.
            for (const std::optional<QString>& secret : serverSecrets(_accounts[i])) {
                if (secret && !_pendingRemovals.contains(Copy(*secret, i)))
                    elsewhere.insert(*secret);
            }
        }
        QSet<QString> only = _alive;
        only.subtract(elsewhere);
        return only;
    }

    std::optional<QString> check(bool online)
    {
        const int current = currentAccount();
        const bool signedIn = current >= 0;
        const QList<HeldRow> rows = heldRows();
        // A lock the user asked for holds until the user unlocks or the app starts again.
        if (signedIn && _userLocked && !_session->isVaultLocked())
            return QStringLiteral("the vault the user locked is open");

        // Each account's server vault: sealed when end-to-end encrypted, every record once, and
        // only records written for it, holding what was written.
        for (int i = 0; i < _accounts.size(); ++i) {
            const Account& account = _accounts[i];
            if (!_exists.contains(i))
                continue;
            if (account.encrypted()) {
                for (const Json& json : _server.state().records(account.id)) {
                    const TotpRecord record = TotpRecord::fromJson(json);
                    if (TotpRecord::isBlank(record.encryptedPayload()) || !TotpRecord::isBlank(record.secret()))
                        return account.name + QStringLiteral("'s vault holds a record in the clear");
                }
            }
            QSet<QString> seen;
            for (const TotpRecord& record : serverRecords(account)) {
                if (!record.secret())
                    return account.name + QStringLiteral("'s vault holds a record its key does not open");
                const QString secret = TotpMergeEngine::normalizeSecret(record.secret());
                if (seen.contains(secret))
                    return account.name + QStringLiteral("'s vault holds ") + secret + QStringLiteral(" twice");
                seen.insert(secret);
                if (!_writtenFor.value(secret).contains(i))
                    return account.name + QStringLiteral("'s vault holds ") + secret
                        + QStringLiteral(", a record never written for it");
                const FieldSets fields = _fields.value(Copy(secret, i));
                if (!fields.isEmpty() && !fields.admits(record))
                    return account.name + QStringLiteral("'s vault holds ") + secret + QStringLiteral(" as ")
                        + FieldSets::describe(record);
            }
        }

        // The device lists each record once, as the ledger says it holds it.
        // Only a copy the device may open now: the account's own while its vault is open, or a
        // copy readable without an account's key.
        const bool currentOpen = signedIn && (!_accounts[current].encrypted() || isOpen(current));
        const auto showable = [&](const Copy& copy) {
            return (copy.second == current && currentOpen) || readable(copy);
        };
        QSet<QString> listed;
        QHash<QString, QString> listedFields;
        QHash<QString, int> timesListed;
        for (const TotpRecord& record : _session->records()) {
            const QString secret = TotpMergeEngine::normalizeSecret(record.secret());
            // Signed out, the device shows every copy its key opens: two accounts' copies of one
            // secret are two records until a merge pairs them. Never more than the ledger holds.
            const int copiesShown = signedIn ? 1
                                             : int(std::count_if(_device.cbegin(), _device.cend(), [&](const Copy& copy) {
                                                   return copy.first == secret && showable(copy);
                                               }));
            if (++timesListed[secret] > std::max(1, copiesShown))
                return QStringLiteral("the device lists ") + secret + QStringLiteral(" twice");
            listed.insert(secret);
            listedFields.insert(secret, FieldSets::describe(record));
            FieldSets fields;
            for (const Copy& copy : std::as_const(_device)) {
                if (copy.first == secret && showable(copy))
                    fields.unite(_fields.value(copy));
            }
            if (fields.isEmpty())
                return QStringLiteral("the device lists ") + secret
                    + QStringLiteral(", which the ledger holds no copy of that it may show");
            if (!fields.admits(record))
                return QStringLiteral("the device lists ") + secret + QStringLiteral(" as ") + FieldSets::describe(record);
        }
        // Signed in with the vault open and in line with the store, the device lists every copy
        // it holds for the account and its own.
        if (currentOpen && !_cleared && serverReached()) {
            QSet<QString> expected;
            for (const Copy& copy : std::as_const(_device)) {
                // The device's own kept apart from the account are not its records.
                if (_apart.contains(copy))
                    continue;
                if ((copy.second == current || copy.second == deviceHolder) && !_uncertain.contains(copy))
                    expected.insert(copy.first);
            }
            if (!listed.contains(expected) || !(listed - expected).isEmpty()) {
                QStringList want(expected.cbegin(), expected.cend());
                QStringList have(listed.cbegin(), listed.cend());
                want.sort();
                have.sort();
                return QStringLiteral("the device lists [") + have.join(QLatin1Char(','))
                    + QStringLiteral("], the ledger holds [") + want.join(QLatin1Char(',')) + QLatin1Char(']');
            }
        }

        // Nothing lost.
        const QSet<QString> found = existing(rows);
        for (const QString& secret : std::as_const(_alive)) {
            if (!found.contains(secret))
                return QStringLiteral("record ") + secret + QStringLiteral(" is lost");
        }

        // The seal at rest. A row under an account's key is that account's; an encrypted
        // account's row in the device's form is readable by anyone who has the device, allowed
        // only while its deletion is in doubt, or while its vault is open and the server has not
        // answered since the row was written.
        for (const HeldRow& row : rows) {
            if (row.openedBy == -2)
                return QStringLiteral("the device holds a row no key opens");
            // A previous version's row whose account the first start could not tell waits, sealed,
            // for the first key that opens it; once that key is held, it is that account's.
            if (!row.row.owner || *row.row.owner == OwnedVaultRowStore::undecidedOwner) {
                if (row.openedBy >= 0 && isOpen(row.openedBy))
                    return QStringLiteral("a row has no owner: ") + nameOfRow(row);
                continue;
            }
            if (row.openedBy >= 0 && *row.row.owner != _accounts[row.openedBy].id)
                return QStringLiteral("a row sealed under ") + _accounts[row.openedBy].name
                    + QStringLiteral("'s key belongs to ") + nameOfRow(row);
            const int owner = indexOf(*row.row.owner);
            if (row.openedBy != deviceHolder || owner < 0 || !_accounts[owner].encrypted() || _inDoubt.contains(owner))
                continue;
            // The server ended a doubt while the key was not here: sealed once it is.
            if (_awaitingSeal.contains(owner) && !isOpen(owner))
                continue;
            return _accounts[owner].name + QStringLiteral("'s record ") + *row.secret
                + QStringLiteral(" is readable with the device key alone")
                + (isOpen(owner) ? QStringLiteral(" while its key is held") : QStringLiteral(" while its vault is closed"));
        }
        // The device holds no copy the ledger says went (by the user's answer, a clear, an
        // import's overwrite), and an account whose deletion is in doubt has its rows readable
        // here, as the deletion promised.
        for (const HeldRow& row : rows) {
            // Whose copy the row is: the account whose key seals it, else the account it says
            // it is of, else the device's.
            const int owner = row.row.owner ? indexOf(*row.row.owner) : -3;
            const int holder = row.openedBy >= 0 ? row.openedBy : owner >= 0 ? owner : int(deviceHolder);
            // A previous version's row waits for a key to say whose it is.
            const bool undecided = row.row.owner && *row.row.owner == OwnedVaultRowStore::undecidedOwner;
            if (row.secret && !undecided && _removed.contains(Copy(*row.secret, holder))
                && !_device.contains(Copy(*row.secret, holder)))
                return QStringLiteral("the device still holds ") + nameOf(holder) + QStringLiteral("'s record ")
                    + *row.secret + QStringLiteral(", which went");
            if (owner >= 0 && _inDoubt.contains(owner) && row.openedBy != deviceHolder)
                return _accounts[owner].name + QStringLiteral("'s deletion is in doubt, its record ") + *row.secret
                    + QStringLiteral(" is sealed under its key");
        }
        // Every copy of an encrypted account's record is still held for it while its vault is closed.
        for (const Copy& copy : std::as_const(_device)) {
            if (copy.second < 0 || !_accounts[copy.second].encrypted() || isOpen(copy.second)
                || _inDoubt.contains(copy.second))
                continue;
            const bool unsealed = _awaitingSeal.contains(copy.second);
            const qint64 id = _accounts[copy.second].id;
            const bool held = std::any_of(rows.cbegin(), rows.cend(), [&](const HeldRow& row) {
                return row.secret == copy.first
                    && (row.openedBy == copy.second || (unsealed && row.openedBy == deviceHolder && row.row.owner == id));
            });
            if (!held) {
                QStringList present;
                for (const HeldRow& row : rows)
                    present.append(nameOfRow(row) + QLatin1Char('/') + QString::number(row.openedBy) + QLatin1Char('/')
                                   + QString::number(int(row.row.encryptionMode)));
                return _accounts[copy.second].name + QStringLiteral("'s record ") + copy.first
                    + QStringLiteral(" is no longer held sealed for it; rows: ") + present.join(QStringLiteral(", "));
            }
        }

        // Rows the device holds and does not show are said, not hidden: a locked vault's view,
        // or the count of sealed records beside the readable ones.
        if (!(signedIn && _session->isVaultLocked())) {
            const int hidden = int(rows.size()) - int(_session->records().size());
            if (hidden != _session->unopenedRecordCount()) {
                QStringList present;
                for (const HeldRow& row : rows)
                    present.append(nameOfRow(row));
                return QString::number(hidden) + QStringLiteral(" rows are not shown, ")
                    + QString::number(_session->unopenedRecordCount()) + QStringLiteral(" are said to be sealed; rows: ")
                    + present.join(QStringLiteral(", "));
            }
        }
        const SessionController::HeldRecordCounts held = _session->heldRecordCounts();
        if (held.total != rows.size())
            return QStringLiteral("the device is said to hold ") + QString::number(held.total)
                + QStringLiteral(" records, it holds ") + QString::number(rows.size());

        if (!signedIn)
            return std::nullopt;
        // The pending count counts the account's own changes, never another account's rows: each
        // copy the ledger holds for it that its vault does not hold, or holds without an edit made
        // here, and each deletion made offline of a record its vault still holds.
        int pending = 0;
        if (_exists.contains(current)) {
            QHash<QString, TotpRecord> server;
            for (const TotpRecord& record : serverRecords(_accounts[current]))
                server.insert(TotpMergeEngine::normalizeSecret(record.secret()), record);
            for (const Copy& copy : copiesOf(current)) {
                if (_uncertain.contains(copy))
                    continue;
                const auto there = server.constFind(copy.first);
                if (there == server.cend()) {
                    ++pending;
                } else if (_unsentEdit.contains(copy)) {
                    const FieldSets edit = _unsentEdit.value(copy);
                    if (edit.admits(*there)) {
                        // Sent: from now on the vault holds the edit.
                        _fields[copy] = edit;
                        _unsentEdit.remove(copy);
                    } else if (currentOpen && listedFields.value(copy.first) == FieldSets::describe(*there)) {
                        return QStringLiteral("an edit made here is lost: the device and the vault hold ")
                            + copy.first + QStringLiteral(" as ") + FieldSets::describe(*there);
                    } else {
                        ++pending;
                    }
                }
            }
            for (const Copy& copy : QList<Copy>(_pendingRemovals.cbegin(), _pendingRemovals.cend())) {
                if (copy.second != current)
                    continue;
                if (server.contains(copy.first))
                    ++pending;
                else
                    _pendingRemovals.remove(copy);
            }
            // The device's own rows not merged yet (the vault not open since): whether each is a
            // change waiting is the row's own mark.
            for (const HeldRow& row : rows) {
                const Copy own(row.secret.value_or(QString()), deviceHolder);
                if (row.openedBy == deviceHolder && row.secret && row.row.owner == 0 && row.row.dirty
                    && _device.contains(own) && !currentOpen && !_apart.contains(own))
                    ++pending;
            }
            if (_session->pendingSyncCount() != pending)
                return QStringLiteral("pending sync count ") + QString::number(_session->pendingSyncCount())
                    + QStringLiteral(", the account's changes waiting: ") + QString::number(pending);
        }

        // Once in line with the server, the device lists the account's vault, each record as
        // the server holds it.
        for (int account : QList<int>(_awaitingSeal.cbegin(), _awaitingSeal.cend())) {
            if (isOpen(account))
                _awaitingSeal.remove(account);
        }
        if (online && !_cleared && _exists.contains(current) && !_session->isVaultLocked() && pending == 0
            && serverReached()) {
            QStringList server;
            QHash<QString, QString> serverFields;
            for (const TotpRecord& record : serverRecords(_accounts[current])) {
                const QString secret = TotpMergeEngine::normalizeSecret(record.secret());
                server.append(secret);
                serverFields.insert(secret, FieldSets::describe(record));
            }
            server.sort();
            QStringList device(listed.cbegin(), listed.cend());
            device.sort();
            if (server != device)
                return QStringLiteral("the device lists [") + device.join(QLatin1Char(','))
                    + QStringLiteral("], the account's vault holds [") + server.join(QLatin1Char(',')) + QLatin1Char(']');
            for (const TotpRecord& record : _session->records()) {
                const QString secret = TotpMergeEngine::normalizeSecret(record.secret());
                if (serverFields.value(secret) != FieldSets::describe(record))
                    return QStringLiteral("the device shows ") + FieldSets::describe(record)
                        + QStringLiteral(", the account's vault holds ") + serverFields.value(secret);
            }
        }
        return std::nullopt;
    }

    FakeServer& _server;
    QList<Account> _accounts;
    QTemporaryDir _dir;
    // How far the device's clock runs ahead of the server's.
    qint64 _skew = 0;
    // An event stream that the model answers and speaks on itself: no event interleaves with
    // the steps unless a step sends it, so a sequence replays the same.
    FakeTimerQueue _timers;
    FakeRealtimeStreamOpener _streams;
    // Guarded: a stream opened after the answered one went may take its address.
    QPointer<FakeRealtimeStream> _answered;
    bool _refusalArmed = false;
    UnifiedRealtimeClient _realtime{UnifiedRealtimeClient::Dependencies{
        _timers.factory(), [this](const RealtimeStreamRequest& request) { return _streams.open(request); }}};
    std::unique_ptr<SessionTestFixture> _fixture;
    std::unique_ptr<SessionController> _session;

    // The ledger.
    QSet<int> _exists;
    // Accounts whose deletion was sent here and not answered.
    QSet<int> _inDoubt;
    // The account in doubt whose log-out went unanswered: the next sign-in asks for it.
    std::optional<int> _setAside;
    // End-to-end accounts whose doubt the server ended while their key was not held here: their
    // rows are theirs (never readable, shown or merged elsewhere), and may stay in the device's
    // form until the key is held.
    QSet<int> _awaitingSeal;
    // Edits not sent yet, per copy, as edited; and records deleted offline that the account's
    // vault still holds.
    QHash<Copy, FieldSets> _unsentEdit;
    QSet<Copy> _pendingRemovals;
    // The device's own copies a "Load New Account Only" kept apart from the account.
    QSet<Copy> _apart;
    // Where this step's requests begin in the server's log.
    qsizetype _logMark = 0;
    // The user locked the vault and has not unlocked it since, nor restarted.
    bool _userLocked = false;
    // Per secret, the accounts whose vault it was written for.
    QHash<QString, QSet<int>> _writtenFor;
    // What each copy's fields hold: per (secret, account) for its vault and its copy here.
    QHash<Copy, FieldSets> _fields;
    // The copies the device holds.
    QSet<Copy> _device;
    // A previous version's sealed rows, whose account the first start could not tell.
    QSet<Copy> _uncertain;
    // What each deleted account's vault held when it went.
    QHash<int, QSet<QString>> _lastVault;
    // Copies the user's answer removed (load the new account only, clear, an import's overwrite).
    QSet<Copy> _removed;
    // The account whose session the device's store belongs to (the last one signed in).
    std::optional<int> _storeAccount;
    // Secrets of the records that must exist somewhere.
    QSet<QString> _alive;
    int _added = 0;
    int _edits = 0;
    int _remote = 0;
    int _imported = 0;
    int _rescued = 0;
    int _stepsRun = 0;
    bool _legacyDone = false;
    // The step ended with a sync the server answered, signed in.
    bool _syncAnswered = false;
    // Cleared while signed in (or overwritten by an import), and no full sync since.
    bool _cleared = false;
    // The server answered the last step that asked it.
    bool _online = false;
    StepMix _mix;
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

    // Runs the steps from a fresh device and server; the failure with the sequence that led to
    // it. A step that does not apply in the state reached is a fault of the row itself.
    std::optional<QString> runSequence(const QList<Step>& steps)
    {
        _server->state() = _seeded;
        ModelRun run(*_server, _accounts);
        QStringList done;
        for (const Step& step : steps) {
            done.append(step.token(_accounts));
            if (!run.isApplicable(step))
                return done.join(QLatin1Char(' ')) + QStringLiteral("  =>  the step does not apply here");
            const std::optional<QString> failure = run.run(step);
            const QByteArray tracing = qgetenv("QD_HANDOVER_TRACE");
            if (!tracing.isEmpty() && (tracing != "failure" || failure))
                qInfo("after %s:\n%s", qPrintable(done.last()), qPrintable(run.trace()));
            if (failure)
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

    // Sequences a sampled run, an issue or a user found, kept as rows of their own.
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
        // A second device deletes a record of a vault still locked here, its cursor not yet set
        // (the device's own record made the sign-in wait for the unlock's merge): the sealed row goes.
        QTest::newRow("far deletion, locked without a cursor") << "in:E1:n unlock del:revoked rescue in:E1:n remote:rm";
        // The same to a previous version's sealed row whose account no key has told yet.
        QTest::newRow("far deletion, undecided row") << "legacy rm~ in:E1:m remote:rm unlock";

        // The server ends the session while the vault is open and its key's device-bound copy
        // is kept: the rows stay sealed, nothing shows after a restart, and the next account's
        // merge takes nothing of them.
        QTest::newRow("401 on a sync, vault open") << "in:E1:m unlock 401:sync restart in:P:m";
        QTest::newRow("401 on the event stream, vault open") << "in:E2:m unlock 401:stream restart in:P:m";
        QTest::newRow("401 on the log-out, vault open") << "in:E1:m unlock 401:out restart in:P:m";
        // A lock the user asked for holds through the automatic syncs.
        QTest::newRow("lock holds over a sync") << "in:E1:m unlock lock sync";
        QTest::newRow("lock holds over a sync, unsent record") << "in:E1:m unlock add~ lock sync";
        QTest::newRow("lock holds when the window comes back") << "in:E1:m unlock lock resume";
        // Another window stores the key's device-bound copy: the sync that takes it shows the
        // vault's records, those kept on the device as well.
        QTest::newRow("another window unlocks, a sync opens") << "in:E1:m window sync restart";
        QTest::newRow("another window unlocks, an unsent record") << "in:E2:m unlock add~ out~ in:E2:m window resume";
        // An unsent record, and the start's sync takes the key from its device-bound copy: the
        // stored rows are read with it before the merge.
        QTest::newRow("unsent record, key from the device copy at the start") << "in:E1:m unlock add~ restart lock";
        QTest::newRow("the window comes back, vault open") << "in:E2:m unlock add~ resume lock restart";
        // A deletion request lost before the server acts: the next answer seals the rows again,
        // so nothing of the account reaches the next account's vault.
        QTest::newRow("lost deletion request, then a merge") << "in:E1:m unlock del~ sync out in:P:m";
        // Every write path while a deletion is in doubt keeps the device's form; the account
        // then turns out gone while its key is not held: every record kept.
        QTest::newRow("in doubt: save, gone while locked") << "in:E1:m unlock del? add~ lock sync";
        QTest::newRow("in doubt: import merge, gone while locked") << "in:E1:m unlock del? import:m lock sync";
        QTest::newRow("in doubt: import overwrite, gone while locked") << "in:E1:m unlock del? import:o lock sync";
        QTest::newRow("in doubt: rescue restore, gone while locked") << "in:E2:m unlock rm rm del? rescue lock sync";
        QTest::newRow("in doubt: edit, gone at the next start") << "in:E2:m unlock del? edit~ restart";
        // The store a previous version left: every record reaches its own account, in either order.
        QTest::newRow("upgrade, E1 first") << "legacy in:E1:m unlock out in:E2:m unlock";
        QTest::newRow("upgrade, E2 first") << "legacy in:E2:m unlock out in:E1:m unlock";
        // "Load New Account Only" keeps a record that no server holds for its owner.
        QTest::newRow("load new only drops another's sealed records") << "in:E1:m unlock out in:P:n";
        QTest::newRow("load new only drops another plain account's records") << "in:P:m out in:E1:n unlock";
        QTest::newRow("load new only keeps an unsent record") << "in:E1:m unlock add~ out~ in:E2:m out in:P:n";
        // A second device's change, record deletion and archive, on both kinds of vault.
        QTest::newRow("second device, open then locked") << "in:E1:m unlock remote lock remote restart";
        QTest::newRow("delete and archive, plain") << "in:P:m rm archive edit~ sync restart";
        QTest::newRow("delete and archive, encrypted") << "in:E2:m unlock rm~ archive edit sync lock";
        // A refused deletion leaves the vault sealed; clearing leaves no row of any account.
        QTest::newRow("refused deletion") << "in:E1:m unlock del! lock restart";
        QTest::newRow("deletion request lost, log-out answered") << "in:E1:m unlock del~ out restart";
        QTest::newRow("clear signed in, another's sealed rows") << "in:E2:m unlock out in:P:m clear";
        QTest::newRow("clear signed out") << "in:E1:m out clear";
        // Import and rescue, signed out then merged into an encrypted vault.
        QTest::newRow("import and rescue signed out, then merged") << "rescue import:m import:o in:E1:m unlock lock";

        // A deletion answered 401 failed: the account and its records stay on the server, the
        // session ends as at any other 401, and its rows stay its own, sealed: nothing of it
        // shows after a restart, nor reaches the next account's vault. The accepted deletion is
        // the control.
        QTest::newRow("deletion answered 401") << "in:E1:m unlock del:401 restart in:P:m";
        QTest::newRow("deletion after every session was revoked") << "in:E2:m unlock del:revoked restart in:P:m";
        QTest::newRow("deletion answered 401, plain") << "in:P:m add~ del:401 restart in:E2:m unlock";
        QTest::newRow("deletion accepted, control") << "in:E2:m unlock del restart in:P:m";
        // Any answer of the server for the account ends a deletion in doubt, also while its key
        // is not held: its rows are its own again, never readable without its key nor merged
        // into another account; a later 401 is an ordinary end of the session.
        QTest::newRow("lost deletion, answered while locked") << "in:E1:m unlock del~ lock sync out restart in:P:m";
        QTest::newRow("lost deletion, an upload answered, then 401") << "in:E2:m unlock del~ add 401:stream restart in:P:m";
        QTest::newRow("lost deletion, an import answered, then 401") << "in:E1:m unlock del~ import:m 401:sync restart";
        QTest::newRow("lost deletion, answered while locked, unlocked") << "in:E2:m unlock del~ lock sync unlock restart";
        QTest::newRow("lost deletion, then a deletion answered 401") << "in:E1:m unlock del~ del:401 in:P:m";
        QTest::newRow("lost deletion, a sync answered, then 401") << "in:E1:m unlock del~ sync 401:sync restart in:P:m";
        // A locked account's first sync after a sign-in is a full one: it replaces the account's
        // rows only, never another account's sealed ones.
        QTest::newRow("full sync of a locked vault keeps another's rows") << "in:E2:m unlock out in:E1:m sync";
        QTest::newRow("full sync of a locked vault keeps the device's own") << "in:P:m out in:E1:m sync unlock";
        // A session the server ended takes the key's device-bound copy with it: the next
        // account's records go up under that account's own key.
        QTest::newRow("401, then another encrypted account") << "in:E1:m unlock 401:sync add in:E2:m sync";
        QTest::newRow("401, then another encrypted account after a restart") << "in:E1:m unlock 401:stream restart in:E2:m sync";
        // "Load New Account Only" keeps every record no server holds: the device's own, and a
        // record restored from the rescue copy; the third account plain or encrypted.
        QTest::newRow("load new only keeps the device's own, plain") << "in:E2:m unlock out in:E1:m unlock add~ del in:P:n";
        QTest::newRow("load new only keeps the device's own, encrypted") << "in:E2:m unlock out in:E1:m unlock add~ del in:E2:n unlock";
        QTest::newRow("rescue after gone, load new only, encrypted") << "in:E2:m gone rescue in:E1:n unlock";
        QTest::newRow("rescue after gone, load new only, plain") << "in:E2:m gone rescue in:P:n";
        QTest::newRow("rescue signed out, load new only, encrypted") << "in:E2:n out rescue in:E1:n unlock";
        QTest::newRow("rescue signed out, load new only, plain") << "in:E2:n out rescue in:P:n";
        // Restored while signed in, a record no server holds is pending until the vault holds it.
        QTest::newRow("rescue signed in after clear") << "in:P:m del! clear rescue sync restart";
        // An offline deletion outlives another account's sign-in: its own next sign-in sends it.
        QTest::newRow("offline deletion through another sign-in, plain") << "in:P:m rm~ out~ in:E1:m 401:sync in:P:m";
        QTest::newRow("offline deletion through another sign-in, encrypted")
            << "in:E2:m unlock rm~ out~ in:E1:m 401:sync in:E2:m unlock";
        QTest::newRow("rescue signed in, vault emptied elsewhere") << "in:E2:c remote:rm remote:rm unlock rescue sync";
        QTest::newRow("added signed out after a deletion answered 401, merged") << "in:E2:m unlock del:401 add~ in:E1:m unlock";
        // A vault the user locked stays shown locked whatever the event stream brings.
        QTest::newRow("second device deletes while locked") << "in:E1:m unlock lock remote:rm unlock";
        QTest::newRow("second device edits while locked") << "in:E2:m unlock lock remote:edit unlock restart";
        QTest::newRow("second device deletes and edits, plain") << "in:P:m remote:edit remote:rm restart";
        // A record added signed out is shown and sent by the next merge sign-in.
        QTest::newRow("added signed out, merged into another account") << "in:E1:m unlock out add in:P:m";
        QTest::newRow("added signed out, merged into an encrypted account") << "in:P:m out add in:E2:m unlock";
        // A create the server refuses during a sign-in's merge: the record stays, waiting.
        QTest::newRow("merge create refused") << "add add~ in:P:m! sync restart";
        QTest::newRow("merge create refused, encrypted") << "in:P:m out add in:E1:m! unlock sync";
        // The editor's save stamps the edit's time: an edit made offline wins over the server's
        // older copy, every field of it, custom fields too.
        QTest::newRow("offline edit through a restart") << "in:P:m edit~ out~ restart in:P:m";
        QTest::newRow("edit reaches the vault, plain") << "in:P:m edit restart";
        QTest::newRow("edit reaches the vault, encrypted") << "in:E1:m unlock edit~ sync lock unlock";
        QTest::newRow("edit after a second device's edit") << "in:P:m remote:edit edit~ sync";
        // A record the user deletes goes from its account's vault too when the deletion is sent
        // later; one added signed out for the account survives its "Load New Account Only".
        QTest::newRow("deletions sent later, online and offline") << "in:P:m rm rm~ sync";
        QTest::newRow("deletions signed out, sent at the next sign-in") << "in:P:n 401:sync rm rm~ in:P:m";
        QTest::newRow("added signed out, load new only") << "in:E2:n unlock out in:P:m out add~ in:P:n";
        QTest::newRow("edited signed out, load new only") << "in:E2:n unlock out in:P:m out edit in:P:n restart";
        // A deletion in doubt is the account's, not its rows': clearing the data keeps it.
        QTest::newRow("a deletion in doubt outlives a clear") << "in:E2:m unlock del? clear rescue";
        // Not the device's to replace: a sealed account's deletion waiting for its sign-in.
        QTest::newRow("a sealed deletion outlives an overwrite signed out")
            << "in:E1:m unlock rm~ 401:sync import:o in:E1:m unlock";
        QTest::newRow("an overwrite signed out takes a readable deletion")
            << "in:P:m rm~ 401:sync in:E1:n out import:o in:E1:m! 401:stream in:P:n";
        // A rescued record keeps its old id; until its create is taken, a list without it is
        // no deletion elsewhere.
        QTest::newRow("a rescued record waits for its create") << "in:P:m rm rm rescue add sync";
        QTest::newRow("a deletion not sent goes with a rescue") << "in:E1:n unlock import:m import:o rm~ rescue";
        QTest::newRow("a save the server refused stays unsent")
            << "in:E2:m remote:rm remote unlock import:o del? archive lock out in:E1:n";
        // Its merge waits for the unlock, and refuses the record written signed out in its name.
        QTest::newRow("written signed out, sealed as the key opens") << "in:E1:m unlock out add in:E1:m! unlock remote";
        QTest::newRow("written signed out after a deletion answered 401, overwritten")
            << "in:E2:n resume unlock del:401 add~ import:o";
        QTest::newRow("signed out at the start, what the device opens is shown")
            << "restart in:E1:m out~ restart add~ in:P:n del? del~ add restart";
        QTest::newRow("the device's own copy in place of one deleted offline")
            << "in:E1:m unlock rm~ out~ in:P:m del in:E1:n unlock";
        QTest::newRow("two accounts' copies of one secret, signed out")
            << "in:E1:m unlock del~ edit~ out in:P:n del:401";
        QTest::newRow("load new only after an upgrade, the device's own kept apart")
            << "legacy in:E1:m! unlock del in:P:n edit resume remote:rm";
        QTest::newRow("a rescued record deleted before its create") << "in:P:m clear rescue rm~";
        QTest::newRow("written signed out, sealed at the unlock, not carried")
            << "in:E1:m restart unlock restart 401:stream add in:E1:m! unlock out~ in:P:m";
        QTest::newRow("written during a doubt, owed the seal when it ends")
            << "in:E2:m unlock del~ del~ out~ import:o in:E2:n 401:sync in:P:m";
        QTest::newRow("the account's own offline deletion outlives its load new only")
            << "in:P:m rm~ edit out~ in:E1:m restart gone add archive in:P:n";
        QTest::newRow("deleted from both vaults, one sent later")
            << "in:P:m! rm~ out add in:E1:m unlock rm edit~ del in:P:m!";
        // The next sign-in's list is an answer for the account: a lost deletion did not happen,
        // and a later 401 leaves its rows its own, not the device's.
        QTest::newRow("lost deletion, signed in again, then 401") << "in:E1:m unlock del~ out in:E1:m 401:sync";
        QTest::newRow("lost deletion, load new only, then 401") << "in:E1:m unlock del~ out in:E1:n 401:sync";
        // "Load New Account Only" into a locked vault: the device's own copy of a record the
        // vault holds stays apart at the unlock too, as at an open vault, also after a restart.
        QTest::newRow("load new only, locked, the device's own copy kept apart")
            << "in:E2:m unlock out in:P:m edit del? 401:sync in:E1:n unlock";
        QTest::newRow("load new only, locked, kept apart after a restart")
            << "in:E2:m unlock out in:P:m edit del? 401:sync in:E1:n restart unlock";
        // The user's overwrite takes the last readable copy; the one left is sealed for a
        // deleted account, which nothing opens.
        QTest::newRow("an overwrite takes the last readable copy")
            << "in:E2:m unlock gone in:E1:m unlock edit del? sync edit import:o";
        QTest::newRow("an overwrite signed out takes a record added after a deletion answered 401")
            << "add~ in:E1:m unlock out in:E2:m remote unlock del:revoked import:m import:o";
        // Signing in again is the server's answer for the account: its deletion is no longer in doubt.
        QTest::newRow("a sign-in ends a deletion's doubt") << "in:P:m del~ out~ in:P:m del:401 in:E2:m";
        // A log-out while a deletion is in doubt asks for the account first: alive, its rows are
        // its own again and sealed, nothing of them readable signed out nor merged elsewhere;
        // gone, they are the device's own. Out of reach, the next sign-in asks in the name of
        // that session; until then no other account takes or drops them.
        // A second device's change heard while a deletion is in doubt: the requests its event
        // makes are answers for the account.
        QTest::newRow("lost deletion, a second device's change") << "in:E2:m unlock del~ remote out restart in:P:m";
        // An account deleted elsewhere left copies the device cannot tell from a live account's.
        QTest::newRow("plain account gone, then another's merge") << "in:P:m gone in:E1:m! unlock";
        // The event stream's "ready" is an answer for the account like any other.
        QTest::newRow("lost deletion, the stream's ready, then 401") << "in:E1:m unlock del~ ready 401:sync restart in:P:m";
        QTest::newRow("lost deletion while locked, the stream's ready") << "in:E2:m unlock del~ lock ready out restart in:P:m";
        QTest::newRow("lost deletion request, log-out, another's merge")
            << "in:E1:m unlock del~ out restart in:P:m out in:E1:m unlock";
        QTest::newRow("lost deletion answer, log-out") << "in:E1:m unlock del? out restart in:P:m";
        QTest::newRow("lost deletion answer, log-out offline, load new only") << "in:E1:m unlock del? out~ in:P:n restart";
        QTest::newRow("lost deletion request, log-out offline, merge") << "in:E2:m unlock del~ out~ restart in:P:m out in:E2:m unlock";
        QTest::newRow("lost deletion request, plain, log-out offline, load new only") << "in:P:m del~ out~ in:E1:n unlock out in:P:m";
        // Another account's changes no server has taken stay its own through a merge; its next
        // sign-in sends them.
        QTest::newRow("another's unsent record through a merge") << "in:P:m add~ out~ in:E1:m unlock out in:P:m";
        QTest::newRow("another's unsent edit through a merge") << "in:P:m edit~ out~ in:E2:m unlock out in:P:m";
        // "Load New Account Only" keeps the device's own records apart from the account, never in
        // its vault; shown signed out, merged by a later merge.
        QTest::newRow("the device's own at load new only") << "in:P:m out add in:E1:n unlock sync restart out in:E2:m unlock";
        QTest::newRow("the device's own at load new only, plain") << "in:E2:m unlock out add~ in:P:m out in:E1:m unlock out add in:P:n sync";
        // A record restored while signed in is a change no server has taken: "Load New Account
        // Only" keeps it.
        QTest::newRow("rescued signed in, then load new only") << "in:P:m rm rm rescue add out~ in:E1:n unlock";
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
        // The build runs the sample in an entry of its own beside the fixed rows' one.
        if (qEnvironmentVariableIntValue("QD_HANDOVER_CI_SEQUENCES", &ok) == 0 && ok)
            QSKIP("The sample runs in its own CTest entry");
        quint32 seed = qEnvironmentVariableIntValue("QD_HANDOVER_SEED", &ok);
        if (!ok)
            seed = 20261217;
        // A larger sample on demand; else the size the build gave its CI entry.
        int count = qEnvironmentVariableIntValue("QD_HANDOVER_SEQUENCES", &ok);
        if (!ok)
            count = qEnvironmentVariableIntValue("QD_HANDOVER_CI_SEQUENCES", &ok);
        if (!ok)
            count = 40;
        constexpr int length = 10;
        qInfo("Hand-over model: seed %u, %d sequences of %d steps", seed, count, length);
        QRandomGenerator random(seed);
        QElapsedTimer clock;
        clock.start();
        StepMix mix;
        QStringList failures;
        for (int n = 0; n < count; ++n) {
            _server->state() = _seeded;
            ModelRun run(*_server, _accounts);
            QStringList done;
            std::optional<QString> failure;
            for (int i = 0; i < length && !failure; ++i) {
                const QList<QPair<Step, int>> steps = run.applicable();
                int total = 0;
                for (const auto& [step, weight] : steps)
                    total += weight;
                int pick = int(random.bounded(quint32(total)));
                Step chosen = steps.constFirst().first;
                for (const auto& [step, weight] : steps) {
                    if (pick < weight) {
                        chosen = step;
                        break;
                    }
                    pick -= weight;
                }
                done.append(chosen.token(_accounts));
                failure = run.run(chosen);
                if (failure && qgetenv("QD_HANDOVER_TRACE") == "failure")
                    qInfo("after %s:\n%s", qPrintable(done.last()), qPrintable(run.trace()));
            }
            mix.add(run.mix());
            // The sample runs on past a failure: every failing sequence is printed at once.
            if (failure) {
                failures.append(QStringLiteral("sequence ") + QString::number(n) + QStringLiteral(": ")
                                + done.join(QLatin1Char(' ')) + QStringLiteral("  =>  ") + *failure);
                qWarning("%s", qPrintable(failures.last()));
            }
        }
        qInfo("Hand-over model: %d sequences in %lld ms", count, clock.elapsed());
        qInfo("Hand-over model: %s", qPrintable(mix.summary()));
        if (!failures.isEmpty())
            QFAIL(qPrintable(QString::number(failures.size()) + QStringLiteral(" sequences failed; the first: ")
                             + failures.first()));
    }
};

QTEST_GUILESS_MAIN(SessionHandOverModelTest)
#include "session_hand_over_model_test.moc"
