#pragma once

#include "features/session/session_controller.h"

// The session's vault encryption, unlock and recovery operations.
class SessionVaultOperations
{
public:
    explicit SessionVaultOperations(SessionController& session);

private:
    SessionController& _session;
};
