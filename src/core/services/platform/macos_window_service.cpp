/*
 * Keeps the close-to-background choice in AppStorage and mirrors it to the native side over the
 * device method channel. A change is stored before it is pushed, and the start-up sync pushes the
 * stored value again, so a failed push does not lose the choice.
 */
#include "core/services/platform/macos_window_service.h"

#include "core/services/storage/app_storage.h"
#include "core/services/bridges/method_channel.h"
#include "core/utils/platform_utils.h"

#include <QCborMap>
#include <QDebug>

MacosWindowService& MacosWindowService::instance()
{
    static MacosWindowService service;
    return service;
}

bool MacosWindowService::isHideToBackgroundOnCloseEnabledSync() const
{
    // An unset key and a failed read both give true, so callers need no handling of their own.
    try {
        return AppStorage::instance().getBoolSync(QString::fromLatin1(storageKey)).value_or(true);
    } catch (...) {
        return true;
    }
}

QCoro::Task<void> MacosWindowService::setHideToBackgroundOnCloseEnabled(bool enabled)
{
    // If this throws, the push is skipped and the native side keeps its earlier value.
    co_await AppStorage::instance().setBool(QString::fromLatin1(storageKey), enabled);
    co_await _pushToNative(enabled);
}

QCoro::Task<void> MacosWindowService::syncToNative()
{
    if (!PlatformUtils::isMacOS())
        co_return;
    co_await _pushToNative(isHideToBackgroundOnCloseEnabledSync());
}

QCoro::Task<void> MacosWindowService::_pushToNative(bool enabled)
{
    if (!PlatformUtils::isMacOS())
        co_return;
    try {
        QCborMap args;
        args.insert(QStringLiteral("enabled"), enabled);
        const ChannelReply reply =
            co_await MethodChannel::device().invokeMethod(QString::fromLatin1(methodName), args);
        if (reply.kind == ChannelReply::Kind::error)
            qDebug().noquote() << QStringLiteral("同步 macOS 后台常驻配置失败: ") + reply.errorMessage;
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("同步 macOS 后台常驻配置失败: ") + QString::fromUtf8(e.what());
    }
}
