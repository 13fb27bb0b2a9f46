#pragma once

#include <QSize>
#include <QString>
#include <QTest>

// The rows of a test of how a screen looks: each language at the wide and the narrow size.
inline void addLooksRows()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QSize>("size");
    for (const QString& language : {QStringLiteral("en"), QStringLiteral("zh")}) {
        for (const QSize size : {QSize(960, 680), QSize(440, 760)}) {
            const QString row = language + QStringLiteral("_%1x%2").arg(size.width()).arg(size.height());
            QTest::newRow(qPrintable(row)) << language << size;
        }
    }
}
