#pragma once

#include "core/models/totp_record.h"
#include "core/utils/codes/totp_generator.h"

#include <QDateTime>
#include <QString>
#include <optional>

// One record view's last code. A view redrawn ten times a second computes the HMAC once
// per time step, and again only when the record's secret, digits, period or algorithm
// change. Owned by one view, never shared; UI thread only.
class TotpPeriodCodeCache
{
public:
    QString resolve(const TotpRecord& record, const QDateTime& now);
    QString resolveAt(const TotpRecord& record, qint64 milliseconds);

    // How many times a code was computed (misses); for tests and benchmarks.
    int computations() const { return _computations; }

private:
    struct Entry
    {
        qint64 timeStep = 0;
        std::optional<QString> secret;
        int digits = 0;
        int period = 0;
        TotpAlgorithm algorithm = TotpAlgorithm::sha1;
        std::optional<QString> code;
    };

    QString compute(const TotpRecord& record, qint64 milliseconds);

    Entry _entry;
    // The HMAC key of _entry's secret and algorithm, kept across time steps; none when the
    // secret is blank or not Base32.
    std::optional<TotpGenerator> _generator;
    bool _hasKeyFor = false;
    int _computations = 0;
};
