// Scanned, pasted and imported texts: any bytes must give either an entry or a format
// error, and an entry's own link must read back.
#include "core/models/otp_auth_data.h"
#include "core/utils/format_exception.h"
#include "core/utils/codes/totp_code.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        const OtpAuthData parsed = parseOtpAuthUrl(text);
        if (parsed.name.isEmpty() || parsed.secret.isEmpty() || (parsed.digits != 6 && parsed.digits != 8)
            || parsed.period < 10 || parsed.period > 120)
            std::abort();
        const TotpRecord draft = parsed.toDraftRecord();
        (void)generateTotpCodeAt(draft, 1700000000000);
        const OtpAuthData again = parseOtpAuthUrl(draft.otpauthUrl());
        if (again.secret != parsed.secret || again.digits != parsed.digits || again.period != parsed.period
            || again.algorithm != parsed.algorithm)
            std::abort();
    } catch (const FormatException&) {
    }
    return 0;
}
