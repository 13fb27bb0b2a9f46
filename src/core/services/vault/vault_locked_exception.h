#pragma once

#include "core/localization/app_locale_state.h"
#include "core/utils/app_exception.h"

// A record change asked of an end-to-end encrypted vault while its master key is not held:
// the change could be neither sealed for the store nor uploaded, so it is refused instead of
// living in memory until the next restart. The message is in the user's language.
class VaultLockedException : public AppException
{
public:
    VaultLockedException()
        : AppException(AppLocaleState::pick(QStringLiteral("保险库已锁定，请先解锁后再修改凭据"),
                                            QStringLiteral("The vault is locked. Unlock it before changing credentials.")))
    {
    }
};
