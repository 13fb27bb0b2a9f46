// Decrypted backup payloads and the checks a backup text passes before any key is derived:
// records or a format error, never a crash, and nothing unsound comes back.
#include "core/services/backup/backup_restore_service.h"
#include "core/utils/app_exception.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        const BackupPayload payload = BackupRestoreService::parsePayloadJson(text);
        for (const TotpRecord& record : payload.records) {
            if (record.digits() != 6 && record.digits() != 8)
                std::abort();
            if (record.period() < 10 || record.period() > 120)
                std::abort();
        }
    } catch (const AppException&) {
    }
    try {
        const BackupRestoreService::V3Fields fields = BackupRestoreService::_readV3Fields(text.trimmed());
        if (fields.salt.size() < 8 || fields.iv.size() != 16 || fields.mac.size() != 32 || fields.ciphertext.isEmpty())
            std::abort();
    } catch (const AppException&) {
    }
    // With no password nothing is derived: anything that is not "v3:" comes back as it is.
    if (!text.trimmed().startsWith(QLatin1String("v3:"))) {
        try {
            if (BackupRestoreService::decryptData(text, QString()) != text)
                std::abort();
        } catch (const AppException&) {
            std::abort();
        }
    }
    return 0;
}
