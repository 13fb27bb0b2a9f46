// Any CSV text: the row reader keeps rows in line order with at least one non-blank cell,
// and the two CSV importers give records or a format error.
#include "core/utils/import/bitwarden_parser.h"
#include "core/utils/import/csv_row_reader.h"
#include "core/utils/format_exception.h"
#include "core/utils/import/universal_importer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const CsvRows rows = CsvRowReader::read(text);
    int lastLine = 0;
    for (const CsvRow& row : rows.rows) {
        if (row.line <= lastLine || row.cells.isEmpty())
            std::abort();
        lastLine = row.line;
        bool blank = true;
        for (const QString& cell : row.cells)
            blank = blank && cell.trimmed().isEmpty();
        if (blank)
            std::abort();
    }
    if (rows.unclosedQuoteLine && *rows.unclosedQuoteLine < 1)
        std::abort();
    try {
        (void)UniversalImporter::parseGenericCsv(text);
    } catch (const FormatException&) {
    }
    try {
        (void)BitwardenParser::parseCsv(text);
    } catch (const FormatException&) {
    }
    return 0;
}
