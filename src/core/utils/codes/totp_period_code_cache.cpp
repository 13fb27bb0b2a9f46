/*
 * Returns a record's code from a one-entry cache while the time step and the record's settings
 * stay the same. On a miss, compute makes the code with a generator that outlives the step, so a
 * new step alone needs no decoding of the secret.
 */
#include "core/utils/codes/totp_period_code_cache.h"

#include "core/utils/codes/totp_code.h"
#include "core/utils/codes/totp_generator.h"


QString TotpPeriodCodeCache::resolve(const TotpRecord& record, const QDateTime& now)
{
    return resolveAt(record, totpMilliseconds(now));
}

QString TotpPeriodCodeCache::resolveAt(const TotpRecord& record, qint64 milliseconds)
{
    const int period = record.period() < 1 ? 30 : record.period();
    // Floor division puts 59999 ms in step 1 and 60000 ms in step 2 for a period of 30.
    const qint64 step = TotpGenerator::floorDiv(milliseconds, qint64(period) * 1000);
    if (_entry.code && _entry.timeStep == step && _entry.secret == record.secret() && _entry.digits == record.digits()
        && _entry.period == period && _entry.algorithm == record.algorithm())
        return *_entry.code;

    // Must run before _entry is updated: compute compares the record with the old secret and
    // algorithm to decide whether its key still fits.
    const QString code = compute(record, milliseconds);
    _entry.timeStep = step;
    _entry.secret = record.secret();
    _entry.digits = record.digits();
    _entry.period = period;
    _entry.algorithm = record.algorithm();
    _entry.code = code;
    return code;
}

QString TotpPeriodCodeCache::compute(const TotpRecord& record, qint64 milliseconds)
{
    ++_computations;
    // Same result as generateTotpCode, without decoding the secret again while it and the
    // algorithm stay the same.
    if (!_hasKeyFor || _entry.secret != record.secret() || _entry.algorithm != record.algorithm()) {
        _generator.reset();
        // Set even if no generator results, so a blank or undecodable secret is not tried again
        // until it changes.
        _hasKeyFor = true;
        const QString secret = totpSecretWithoutWhitespace(record.secret());
        if (!secret.isEmpty())
            _generator = TotpGenerator::fromSecret(secret, record.algorithm());
    }
    if (!_generator)
        return _placeholder(record.digits());
    const auto code = _generator->code(milliseconds, record.period(), record.digits());
    return code ? *code : _placeholder(record.digits());
}
