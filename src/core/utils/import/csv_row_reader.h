#pragma once

#include "core/utils/import/import_cancel.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>
#include <optional>

// One row of a CSV text with the line it starts on (from 1; a line break inside a quoted
// cell counts, so the number is the one an editor shows).
struct CsvRow
{
    int line = 1;
    QStringList cells;
};

struct CsvRows
{
    QList<CsvRow> rows;
    // The line of a quote that never closes: every later line went into that cell.
    std::optional<int> unclosedQuoteLine;
};

// The one CSV row reader of the importers: RFC 4180 quoting, leniently. A quote may open
// anywhere in a cell and its marks are not stored; "" inside quotes is one quote; CR, LF and
// CRLF end a row outside quotes; rows whose cells are all blank are dropped; cells are not
// trimmed. Reading stops with ImportCancel::Cancelled once `cancel` is set.
class CsvRowReader
{
public:
    static CsvRows read(QStringView text, const ImportCancel& cancel = {});
    // The same rows handed to take one at a time as they are read, so that a caller need not
    // hold a whole large table; reading stops when take answers false. Answers the line of a
    // quote that never closes (only when the text was read to its end).
    static std::optional<int> forEachRow(QStringView text, const std::function<bool(CsvRow&)>& take,
                                         const ImportCancel& cancel = {});
};
