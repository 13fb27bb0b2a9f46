#pragma once

#include "core/models/totp_record.h"
#include "core/utils/import/import_note.h"

#include <QList>
#include <QString>
#include <optional>

// Where one code of an export that spans several QR codes stands: index from 0, size >= 1.
struct ImportBatchPosition
{
    int index = 0;
    int size = 1;

    // "1/3": the code's number and how many there are.
    QString text() const { return QString::number(index + 1) + QLatin1Char('/') + QString::number(size); }
    bool moreFollow() const { return index + 1 < size; }
};

// What a parser of another app's export gives: the records in source order, the entries left
// out or changed beside them, and for a multi-code export the code's position.
struct ImportParseResult
{
    QList<TotpRecord> records;
    ImportNotes notes;
    std::optional<ImportBatchPosition> batch;
};
