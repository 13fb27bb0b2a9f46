// An opened record envelope's JSON, any text: the quick reader either takes it and gives
// exactly the general reader's fields, or leaves it with the fields untouched.
#include "core/services/vault/record_envelope_reader.h"
#include "core/services/vault/vault_crypto_service.h"

#include "support/record_fields_difference.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const TotpRecordFields before = recordFieldsBeforeOpening();
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    TotpRecordFields general = before;
    const bool opened = VaultCryptoService::readRecordEnvelopeJson(text, general);
    if (!opened && !recordFieldsDifference(general, before).isEmpty())
        std::abort();

    TotpRecordFields quick = before;
    bool taken = false;
    try {
        taken = RecordEnvelopeReader::read(text, quick);
    } catch (const std::exception&) {
        // only what the general reader fails on too
        if (opened)
            std::abort();
    }
    if (taken && (!opened || !recordFieldsDifference(quick, general).isEmpty()))
        std::abort();
    if (!taken && !recordFieldsDifference(quick, before).isEmpty())
        std::abort();

    TotpRecordFields combined = before;
    if (VaultCryptoService::readRecordEnvelope(text, combined) != opened || !recordFieldsDifference(combined, general).isEmpty())
        std::abort();
    return 0;
}
