#pragma once

#include "core/models/totp_record.h"

#include <QString>

// The record rules of native autofill. Desktop quick fill uses the user-name rule.
class NativeAutofillPayloadBuilder
{
public:
    NativeAutofillPayloadBuilder() = delete;

    // The user name a record stands for: the issuer when it looks like an e-mail address or
    // a phone number and the name does not already hold one; else the name.
    static QString resolveUsername(const TotpRecord& record);
};
