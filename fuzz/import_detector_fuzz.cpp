// Any file or clipboard text given to the import detector, and to each parser directly:
// either records or a format error (a wrong-kind error only from a parser called directly,
// never from the detector), and what comes back must be sound.
#include "core/utils/import/aegis_parser.h"
#include "core/utils/import/bitwarden_parser.h"
#include "core/utils/format_exception.h"
#include "core/utils/import/import_format_detector.h"
#include "core/utils/import/two_fas_parser.h"
#include "core/utils/wrong_kind_exception.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {
void check(const QList<TotpRecord>& records, const ImportNotes& notes)
{
    for (const TotpRecord& record : records) {
        if (record.id() != 0 || (record.secret() && record.secret()->isEmpty()))
            std::abort();
    }
    for (const ImportNote& note : notes) {
        if (note.number < 1 || note.reason.isEmpty() || note.place.isEmpty())
            std::abort();
    }
}

template<typename F>
void parseDirectly(F parse)
{
    try {
        const ImportParseResult result = parse();
        check(result.records, result.notes);
    } catch (const FormatException&) {
    } catch (const WrongKindException&) {
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        const DetectedImportResult result = ImportFormatDetector::detectAndParse(text);
        if (result.sourceName.isEmpty() || (result.isEncrypted && !result.records.isEmpty()))
            std::abort();
        check(result.records, result.notes);
    } catch (const FormatException&) {
    }
    if (text.startsWith(QLatin1Char('{'))) {
        parseDirectly([&] { return AegisParser::parse(text); });
        parseDirectly([&] { return TwoFasParser::parse(text); });
        parseDirectly([&] { return BitwardenParser::parseJson(text); });
    }
    return 0;
}
