#include "core/utils/codes/totp_code.h"

#include "core/utils/codes/totp_generator.h"

#include <algorithm>

namespace {

qint64 floorMod(qint64 a, qint64 b)
{
    return a - TotpGenerator::floorDiv(a, b) * b;
}

bool isWhitespace(QChar c)
{
    return c.isSpace() || c == QChar(0xFEFF);
}
} // namespace

QString _placeholder(int count)
{
    // A stored row may say anything (2147483647 digits asks for gigabytes): never more dashes
    // than a code can have digits.
    return QString(std::clamp(count, 0, TotpGenerator::maxLength), QLatin1Char('-'));
}

QString totpSecretWithoutWhitespace(const std::optional<QString>& secret)
{
    if (!secret)
        return QString();
    // Stored secrets are normally clean already: share the text instead of copying it.
    if (std::none_of(secret->cbegin(), secret->cend(), isWhitespace))
        return *secret;
    QString out;
    out.reserve(secret->size());
    for (const QChar c : *secret) {
        if (!isWhitespace(c))
            out.append(c);
    }
    return out;
}

qint64 totpMilliseconds(const QDateTime& now)
{
    // QDateTime keeps milliseconds, so the floor of microseconds / 1000 is exact.
    return now.toMSecsSinceEpoch();
}

QString generateTotpCodeAt(const TotpRecord& record, qint64 milliseconds)
{
    const QString secret = totpSecretWithoutWhitespace(record.secret());
    if (secret.isEmpty())
        return _placeholder(record.digits());
    const auto code =
        TotpGenerator::generate(secret, milliseconds, record.algorithm(), record.period(), record.digits());
    return code ? *code : _placeholder(record.digits());
}

QString generateTotpCode(const TotpRecord& record, const std::optional<QDateTime>& now)
{
    return generateTotpCodeAt(record, totpMilliseconds(now ? *now : QDateTime::currentDateTime()));
}

int remainingSecondsForPeriod(int period, const QDateTime& now)
{
    const qint64 p = period < 1 ? 30 : period;
    const qint64 seconds = TotpGenerator::floorDiv(totpMilliseconds(now), 1000);
    return static_cast<int>(p - floorMod(seconds, p));
}
