#pragma once

#include "core/models/totp_record.h"

#include <QList>

// The preview's answer: the chosen records in source order and the import strategy.
struct BatchImportConfig
{
    QList<TotpRecord> records;
    // true: merge into the vault; false: replace every record with these.
    bool merge = true;
};
