#include "core/services/account/ai_push_token_coordinator.h"

namespace {
AiPushTokenCoordinator*& replacement()
{
    static AiPushTokenCoordinator* coordinator = nullptr;
    return coordinator;
}
}

AiPushTokenCoordinator& AiPushTokenCoordinator::instance()
{
    static AiPushTokenCoordinator fallback;
    return replacement() ? *replacement() : fallback;
}

void AiPushTokenCoordinator::setInstance(AiPushTokenCoordinator* coordinator)
{
    replacement() = coordinator;
}

QCoro::Task<void> AiPushTokenCoordinator::unregisterCurrentToken(std::shared_ptr<ApiClient>)
{
    co_return;
}
