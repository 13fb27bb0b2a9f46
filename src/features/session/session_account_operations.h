#pragma once

#include "features/session/session_controller.h"

// The session's sign-in and account operations.
class SessionAccountOperations
{
public:
    explicit SessionAccountOperations(SessionController& session);

private:
    SessionController& _session;
};
