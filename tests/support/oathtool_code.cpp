/*
 * Runs the oathtool program for one code and returns its trimmed output.
 */
#include "support/oathtool_code.h"

#include <QDateTime>
#include <QProcess>
#include <QTimeZone>

QString oathtoolCode(const QString& secret, qint64 seconds)
{
    QProcess oathtool;
    // The time is given as UTC text: 59 becomes "1970-01-01 00:00:59 UTC".
    oathtool.start(QStringLiteral("oathtool"),
                   {QStringLiteral("--totp"), QStringLiteral("-b"), QStringLiteral("--now"),
                    QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss UTC")),
                    secret});
    // Also false when the program could not start.
    if (!oathtool.waitForFinished(10000))
        return {};
    return QString::fromLatin1(oathtool.readAllStandardOutput()).trimmed();
}
