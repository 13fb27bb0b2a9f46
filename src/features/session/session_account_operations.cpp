#include "features/session/session_account_operations.h"

SessionAccountOperations::SessionAccountOperations(SessionController& session)
    : _session(session)
{
}
