#pragma once

#include <QList>
#include <QString>

// One code the scanner read. The text may hold a secret: never log it.
struct QrScanCode
{
    QString rawText;
};

using QrScanCodes = QList<QrScanCode>;
