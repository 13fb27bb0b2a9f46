// Any migration payload bytes, and any text after the migration scheme: records with a
// Base32 secret, or a format error; never a read past the buffer.
#include "core/utils/format_exception.h"
#include "core/utils/import/google_migration_parser.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {
void check(const ImportParseResult& result)
{
    for (const TotpRecord& record : result.records) {
        if (!record.secret() || record.secret()->isEmpty() || record.name().isEmpty())
            std::abort();
    }
    if (result.batch && (result.batch->index < 0 || result.batch->index >= result.batch->size))
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        check(GoogleMigrationParser::parsePayload(bytes));
    } catch (const FormatException&) {
    }
    try {
        check(GoogleMigrationParser::parse(QStringLiteral("otpauth-migration://offline?data=") + QString::fromLatin1(bytes)));
    } catch (const FormatException&) {
    }
    return 0;
}
