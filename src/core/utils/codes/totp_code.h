#pragma once

#include "core/models/totp_record.h"

#include <QDateTime>
#include <QString>
#include <optional>

// The current code of a record, or a row of dashes (one per digit) when its secret is
// blank or not Base32. Never throws. `now` defaults to the current time.
QString generateTotpCode(const TotpRecord& record, const std::optional<QDateTime>& now = std::nullopt);
QString generateTotpCodeAt(const TotpRecord& record, qint64 milliseconds);

// A text of `count` dashes (at most as many as a code can have digits): the code shown
// when none can be computed.
QString _placeholder(int count);

// Seconds left in the current period, 1 to period; a period below 1 counts as 30.
int remainingSecondsForPeriod(int period, const QDateTime& now);

// The secret as the generator takes it: every run of white space removed.
QString totpSecretWithoutWhitespace(const std::optional<QString>& secret);

// Milliseconds since the epoch, rounding towards minus infinity.
qint64 totpMilliseconds(const QDateTime& now);
