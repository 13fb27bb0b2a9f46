#include "features/session/session_vault_operations.h"

SessionVaultOperations::SessionVaultOperations(SessionController& session)
    : _session(session)
{
}
