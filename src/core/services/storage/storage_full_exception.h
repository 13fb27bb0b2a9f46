#pragma once

#include "core/localization/app_locale_state.h"
#include "core/utils/app_exception.h"

// A write the device had no room for (a full disk or an exhausted quota). The store kept what
// it held before the write; the message, in the user's language, says what to do.
class StorageFullException : public AppException
{
public:
    StorageFullException()
        : AppException(AppLocaleState::pick(QStringLiteral("设备存储空间不足，未写入任何更改，原有数据保持不变。请释放空间后重试。"),
                                            QStringLiteral("Not enough storage space on this device. Nothing was changed and "
                                                           "your existing data is kept. Free up space and try again.")))
    {
    }
};
