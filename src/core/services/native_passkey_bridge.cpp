#include "core/services/native_passkey_bridge.h"

namespace {
NativePasskeyBridge*& replacement()
{
    static NativePasskeyBridge* bridge = nullptr;
    return bridge;
}
}

NativePasskeyBridge& NativePasskeyBridge::instance()
{
    static NativePasskeyBridge desktop;
    return replacement() ? *replacement() : desktop;
}

void NativePasskeyBridge::setInstance(NativePasskeyBridge* bridge)
{
    replacement() = bridge;
}

void NativePasskeyBridge::attachListener(std::function<void()> onPendingEvents)
{
    // No native side calls back on desktop; keep it for a platform that does.
    _onPendingEvents = std::move(onPendingEvents);
}

QCoro::Task<void> NativePasskeyBridge::syncVault(std::optional<QString>, bool, bool, bool, bool, QList<TotpRecord>)
{
    co_return;
}

QCoro::Task<int> NativePasskeyBridge::mergePendingEventsIntoVault(QList<TotpRecord>, SaveRecord)
{
    co_return 0;
}

void NativePasskeyBridge::clearNativeStore() {}
