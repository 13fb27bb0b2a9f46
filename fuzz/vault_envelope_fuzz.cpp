// Envelope readers on any text: they either open it or fail with their format error.
#include "core/models/totp_record.h"
#include "core/services/vault/vault_crypto_service.h"
#include "core/utils/format_exception.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const SecretBytes key = [] {
        SecretBytes k(32);
        for (std::size_t i = 0; i < 32; ++i)
            k.data()[i] = static_cast<std::uint8_t>(i);
        return k;
    }();
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    auto& crypto = VaultCryptoService::instance();
    for (const QString& candidate : {text, QStringLiteral("v2:") + text}) {
        try {
            (void)crypto.decryptBytes(candidate, key);
        } catch (const FormatException&) {
            // the readers' own errors
        } catch (...) {
            std::abort();
        }
    }
    TotpRecordFields fields;
    fields.encryptedPayload = text;
    (void)crypto.decryptRecordWithStatus(TotpRecord(fields), key); // never throws
    return 0;
}
