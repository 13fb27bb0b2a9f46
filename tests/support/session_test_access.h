#pragma once

#include "features/session/session_controller.h"
#include "features/session/session_hand_over.h"
#include "features/session/session_server_sync.h"

// Reaches the session's private state for tests that need a signed-in controller without the
// sign-in flow, or a step of the sync on its own.
class SessionTestAccess
{
public:
    // As a sign-in leaves the session: the user is known and the client holds its token.
    static void signIn(SessionController& session, const AuthUser& user)
    {
        session._state.user = user;
        session._state.isOffline = false;
    }
    static QCoro::Task<void> sync(SessionController& session, bool force = false, bool isManual = false)
    {
        return session._serverSync->syncWithServer(force, isManual);
    }
    static QCoro::Task<void> startRealtime(SessionController& session)
    {
        return session._serverSync->startRealtimeIfNeeded();
    }
    static bool realtimeStarted(const SessionController& session) { return session._serverSync->realtimeStarted(); }
    static VaultKeyManager& keyManager(SessionController& session) { return session._keyManager; }
    static const SessionHandOver& handOver(const SessionController& session) { return *session._handOver; }
};
