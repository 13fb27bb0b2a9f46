#pragma once

#include "core/models/totp_record.h"
#include "features/session/session_controller.h"
#include "support/fake_credential_store.h"
#include "support/fake_server.h"

#include "core/api/unified_realtime_client.h"

#include <QTemporaryDir>
#include <memory>

// One installation for session tests: AppStorage over LMDB in a temporary folder, a fake
// device host, a running fake server and the installation's credential store. bootstrap()
// starts a real controller over all of it; restart() drops what a process restart drops
// (store handles, the held master key, the cached device key) so the next bootstrap reads
// everything back from disk.
class SessionTestFixture
{
public:
    SessionTestFixture();
    // The installation in that folder (it outlives the fixture): for a child process that
    // works on the same store as its parent, or a store on a small disk.
    explicit SessionTestFixture(const QString& folder);
    // The installation in that folder, served by a server that outlives it (several
    // installations, or runs of one, over the same accounts).
    SessionTestFixture(const QString& folder, FakeServer& server);
    ~SessionTestFixture();

    SessionController::Services services;
    // The first sync is waited for with the event loop answering every event at once rather
    // than in passes with sleeps between them: far quicker over the TLS server, and with the
    // event stream's first events (its ready event) still to come when bootstrap() returns.
    bool answerAtOnce = false;

    FakeServer& server() { return _external ? *_external : *_server; }
    std::shared_ptr<FakeCredentialStore> credentials() const { return _credentials; }

    // Starts a controller and waits for the first sync it started (signed in) to end, so that
    // tests begin from a settled session.
    std::unique_ptr<SessionController> bootstrap();
    // The same over any server: a child process reaching its parent's server.
    std::unique_ptr<SessionController> bootstrap(ApiClientOptions api);
    // Forgets what lives in process memory only. Destroy the controller first.
    void restart();

    // A signed-in account whose user is cached locally, as after an earlier sign-in.
    qint64 signIn(bool vaultEncrypted = false, const QString& phone = QStringLiteral("13800138000"));
    // Seals records into rows under the master key, as an encrypted vault's device holds them.
    void writeMasterRows(const QList<TotpRecord>& records, const QByteArray& masterKey);
    // Keeps a device-bound copy of the master key, as unlocking with "remember" does.
    void persistDeviceMasterKey(const QByteArray& masterKey);
    // The server answers no record list: a sync can neither fetch nor replace the vault.
    void failRecordFetches();
    // What is stored under a key of the app store.
    std::optional<QString> stored(const QString& key) const;

private:
    void openStorage();

    QTemporaryDir _dir;
    QString _folder;
    std::unique_ptr<FakeServer> _server;
    FakeServer* _external = nullptr;
    // The session's own event stream client, instead of the process-wide one.
    std::unique_ptr<UnifiedRealtimeClient> _realtime = std::make_unique<UnifiedRealtimeClient>();
    std::shared_ptr<FakeCredentialStore> _credentials = std::make_shared<FakeCredentialStore>();
};
