/*
 * Splits CSV text into rows in one pass over its characters, switching between two states, inside
 * quotes and outside them. Runs of plain characters are copied whole, so the loop stops mainly at
 * quotes, commas and line breaks. A finished row goes to the caller's function, which may end the
 * reading; read is the same pass with a function that keeps the rows it is given. Three line
 * numbers run along: the current line, the first line of the row and the line of the latest
 * opening quote.
 */
#include "core/utils/import/csv_row_reader.h"

namespace {
bool isBlankCell(const QString& cell)
{
    for (const QChar c : cell) {
        if (!c.isSpace())
            return false;
    }
    return true;
}
} // namespace

CsvRows CsvRowReader::read(QStringView text, const ImportCancel& cancel)
{
    CsvRows out;
    // The function answers true each time, so no row ends the reading early, and an empty answer
    // here means that no quote was left open.
    out.unclosedQuoteLine = forEachRow(
        text,
        [&out](CsvRow& row) {
            out.rows.append(std::move(row));
            return true;
        },
        cancel);
    return out;
}

std::optional<int> CsvRowReader::forEachRow(QStringView text, const std::function<bool(CsvRow&)>& take,
                                            const ImportCancel& cancel)
{
    // A look at the stop request per cell: a row of a million empty cells is no faster to
    // read than a million rows.
    ImportCancel::Every every(cancel, 1024);
    bool stopped = false;
    QStringList cells;
    QString cell;
    bool inQuotes = false;
    bool rowStarted = false;
    int line = 1;
    int rowLine = 1;
    int quoteLine = 1;

    const auto endRow = [&] {
        cells.append(cell);
        cell.clear();
        bool any = false;
        for (const QString& c : std::as_const(cells)) {
            if (!isBlankCell(c)) {
                any = true;
                break;
            }
        }
        if (any) {
            // The row takes the list itself, not a copy; the clear below makes the list usable
            // again after the move, and drops the cells of a blank row.
            CsvRow row{rowLine, std::move(cells)};
            stopped = !take(row);
        }
        cells.clear();
        rowStarted = false;
    };

    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (inQuotes) {
            if (c == u'"') {
                every.tick();
                if (i + 1 < n && text[i + 1] == QLatin1Char('"')) {
                    cell.append(QLatin1Char('"'));
                    ++i;
                } else {
                    inQuotes = false;
                }
                continue;
            }
            // Copy the run up to the next quote at once; count its line breaks.
            qsizetype end = i;
            // A CRLF counts once, at its LF; a CR alone counts at the CR.
            while (end < n && text[end] != QLatin1Char('"')) {
                const char16_t d = text[end].unicode();
                if (d == u'\n' || (d == u'\r' && (end + 1 >= n || text[end + 1] != QLatin1Char('\n'))))
                    ++line;
                ++end;
            }
            cell.append(text.mid(i, end - i));
            i = end - 1;
            continue;
        }
        switch (c) {
        case u'"':
            inQuotes = true;
            quoteLine = line;
            rowStarted = true;
            break;
        case u',':
            every.tick();
            cells.append(cell);
            cell.clear();
            rowStarted = true;
            break;
        case u'\r':
        case u'\n':
            if (c == u'\r' && i + 1 < n && text[i + 1] == QLatin1Char('\n'))
                ++i;
            every.tick();
            endRow();
            if (stopped)
                return std::nullopt;
            ++line;
            rowLine = line;
            break;
        default: {
            qsizetype end = i + 1;
            while (end < n) {
                const char16_t d = text[end].unicode();
                if (d == u'"' || d == u',' || d == u'\r' || d == u'\n')
                    break;
                ++end;
            }
            cell.append(text.mid(i, end - i));
            i = end - 1;
            rowStarted = true;
            break;
        }
        }
    }
    // Text ending in a line break adds no row here, but "a," does: the comma set rowStarted, and
    // the row gets the cells "a" and empty. A row cut off by an unclosed quote is handed over too.
    if (rowStarted || !cell.isEmpty())
        endRow();
    if (inQuotes)
        return quoteLine;
    return std::nullopt;
}
