/*
 * Checks time-based codes against published vectors, then the cases where dashes stand in for a
 * code. A record built by record() goes with a time from at() to generateTotpCode, which works
 * from scratch, and to TotpPeriodCodeCache, which keeps the result for the current time step. The
 * two are compared repeatedly, because the cache must never show anything the generator would not.
 * Its computations() counter shows when it really worked and when it reused a result.
 */
#include "core/utils/codes/base32_codec.h"
#include "core/utils/codes/totp_code.h"
#include "core/utils/codes/totp_period_code_cache.h"

#include <QTest>

namespace {
// The defaults are the common setup of six digits, 30 seconds and SHA-1, so a test names only what
// it varies.
TotpRecord record(std::optional<QString> secret, int digits = 6, int period = 30,
                  TotpAlgorithm algorithm = TotpAlgorithm::sha1)
{
    TotpRecordFields fields;
    fields.name = QStringLiteral("alice");
    fields.secret = std::move(secret);
    fields.digits = digits;
    fields.period = period;
    fields.algorithm = algorithm;
    return TotpRecord(std::move(fields));
}

// Builds a UTC time from whole seconds; extraMs moves it within a second and may be negative.
QDateTime at(qint64 seconds, int extraMs = 0)
{
    return QDateTime::fromMSecsSinceEpoch(seconds * 1000 + extraMs, Qt::UTC);
}

// RFC 6238 appendix B seeds: each hash has its own key length.
QString seedSecret(TotpAlgorithm algorithm)
{
    // Has no default label, so compilers can warn when an enumerator is added. SHA-1 leaves the
    // switch and uses the 20-byte seed below; the others use 32 and 64 bytes.
    switch (algorithm) {
    case TotpAlgorithm::sha256:
        return Base32Codec::encode(QByteArray("12345678901234567890123456789012"));
    case TotpAlgorithm::sha512:
        return Base32Codec::encode(QByteArray("1234567890123456789012345678901234567890123456789012345678901234"));
    case TotpAlgorithm::sha1:
        break;
    }
    return Base32Codec::encode(QByteArray("12345678901234567890"));
}

// Base32 of "12345678901234567890".
const QString kSecret = QStringLiteral("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ");
} // namespace

class TotpCodeTest : public QObject
{
    Q_OBJECT
private slots:
    void rfc6238AppendixB_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<TotpAlgorithm>("algorithm");
        QTest::addColumn<QString>("code");
        const struct
        {
            // The last time, 20000000000, does not fit in 32 bits.
            qint64 seconds;
            const char* sha1;
            const char* sha256;
            const char* sha512;
        } rows[] = {
            {59, "94287082", "46119246", "90693936"},
            {1111111109, "07081804", "68084774", "25091201"},
            {1111111111, "14050471", "67062674", "99943326"},
            {1234567890, "89005924", "91819424", "93441116"},
            {2000000000, "69279037", "90698825", "38618901"},
            {20000000000, "65353130", "77737706", "47863826"},
        };
        // The times 1111111109 and 1111111111 lie on either side of the step boundary at
        // 1111111110, so their codes differ although they are two seconds apart.
        for (const auto& row : rows) {
            const QByteArray t = QByteArray::number(row.seconds);
            QTest::newRow(("SHA1 " + t).constData()) << row.seconds << TotpAlgorithm::sha1 << QString::fromLatin1(row.sha1);
            QTest::newRow(("SHA256 " + t).constData()) << row.seconds << TotpAlgorithm::sha256 << QString::fromLatin1(row.sha256);
            QTest::newRow(("SHA512 " + t).constData()) << row.seconds << TotpAlgorithm::sha512 << QString::fromLatin1(row.sha512);
        }
    }

    void rfc6238AppendixB()
    {
        QFETCH(qint64, seconds);
        QFETCH(TotpAlgorithm, algorithm);
        QFETCH(QString, code);
        // The published codes have eight digits, unlike the default of six.
        const TotpRecord r = record(seedSecret(algorithm), 8, 30, algorithm);
        QCOMPARE(generateTotpCode(r, at(seconds)), code);
        // A new cache for each row makes this a first computation, not a reuse.
        TotpPeriodCodeCache cache;
        QCOMPARE(cache.resolve(r, at(seconds)), code);
    }

    void sixDigitsAreTheLastSix()
    {
        // Fewer digits means cutting from the left: 94287082 becomes 287082.
        QCOMPARE(generateTotpCode(record(kSecret), at(59)), QStringLiteral("287082"));
        // A leading zero is kept.
        QCOMPARE(generateTotpCode(record(kSecret), at(1111111109)), QStringLiteral("081804"));
    }

    void secretSpellingsGiveTheSameCode_data()
    {
        QTest::addColumn<QString>("secret");
        // White space is removed before decoding, since the codec itself refuses it.
        QTest::newRow("groups of four") << QStringLiteral("GEZD GNBV GY3T QOJQ GEZD GNBV GY3T QOJQ");
        QTest::newRow("line breaks and tabs") << QStringLiteral("GEZDGNBV\nGY3TQOJQ\r\n\tGEZDGNBVGY3TQOJQ");
        QTest::newRow("lower case") << kSecret.toLower();
        // 32 symbols fill whole groups and need no padding, but surplus signs at the end are still
        // accepted.
        QTest::newRow("padded") << kSecret + QStringLiteral("======");
        // U+00A0 often comes along with text copied from a web page, and counts as white space
        // here.
        QTest::newRow("no-break space") << QStringLiteral("GEZDGNBVGY3TQOJQ\u00a0GEZDGNBVGY3TQOJQ");
    }

    void secretSpellingsGiveTheSameCode()
    {
        QFETCH(QString, secret);
        QCOMPARE(generateTotpCode(record(secret, 8), at(59)), QStringLiteral("94287082"));
    }

    void placeholders_data()
    {
        QTest::addColumn<std::optional<QString>>("secret");
        QTest::addColumn<int>("digits");
        QTest::addColumn<int>("period");
        QTest::addColumn<QString>("expected");
        // The placeholder has one dash per digit, so its width matches that of a real code.
        QTest::newRow("no secret, 6") << std::optional<QString>() << 6 << 30 << QStringLiteral("------");
        QTest::newRow("no secret, 8") << std::optional<QString>() << 8 << 30 << QStringLiteral("--------");
        // A secret that is empty once its white space is removed is treated like a missing one.
        QTest::newRow("only spaces") << std::optional<QString>(QStringLiteral("   \n ")) << 6 << 30 << QStringLiteral("------");
        for (const char digit : {'0', '1', '8', '9'}) {
            // The 15 valid symbols plus one make a decodable length of 16, so only the digit
            // itself can cause the refusal.
            const QString secret = QStringLiteral("JBSWY3DPEHPK3PX") + QLatin1Char(digit);
            QTest::newRow(qPrintable(QStringLiteral("digit %1").arg(digit))) << std::optional(secret) << 6 << 30 << QStringLiteral("------");
        }
        // A hyphen is not dropped as white space is, so it spoils the secret.
        QTest::newRow("punctuation") << std::optional<QString>(QStringLiteral("JBSWY3DP-EHPK3PXP")) << 8 << 30 << QStringLiteral("--------");
        // A step number is the time divided by the period, so a period of zero or less gives no
        // code even with a good secret.
        QTest::newRow("period 0") << std::optional(kSecret) << 6 << 0 << QStringLiteral("------");
        QTest::newRow("negative period") << std::optional(kSecret) << 6 << -30 << QStringLiteral("------");
    }

    void placeholders()
    {
        QFETCH(std::optional<QString>, secret);
        QFETCH(int, digits);
        QFETCH(int, period);
        QFETCH(QString, expected);
        QCOMPARE(generateTotpCode(record(secret, digits, period), at(59)), expected);
        TotpPeriodCodeCache cache;
        // The cache has to take the same way out for bad records as the generator.
        QCOMPARE(cache.resolve(record(secret, digits, period), at(59)), expected);
    }

    void placeholderHelper()
    {
        QCOMPARE(_placeholder(6), QStringLiteral("------"));
        // Zero or negative digit counts give an empty text instead of a failure.
        QCOMPARE(_placeholder(0), QString());
        QCOMPARE(_placeholder(-3), QString());
    }

    void remainingSeconds_data()
    {
        QTest::addColumn<int>("period");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<int>("remaining");
        QTest::newRow("first second") << 30 << at(60) << 30;
        // Milliseconds are cut off, so the full 30 is shown for the whole first second.
        QTest::newRow("first second, late ms") << 30 << at(60, 999) << 30;
        // 89 is 29 seconds into the step that began at 60, which leaves 1. The result never
        // reaches 0 in these rows.
        QTest::newRow("last second") << 30 << at(89, 999) << 1;
        QTest::newRow("middle") << 30 << at(70) << 20;
        QTest::newRow("period 60") << 60 << at(90) << 30;
        // The countdown falls back to 30 seconds where the code itself shows dashes: 61 is 1
        // second into the step, so 29 remain.
        QTest::newRow("period 0 counts as 30") << 0 << at(61) << 29;
        QTest::newRow("negative period counts as 30") << -5 << at(61) << 29;
        // Needs a modulo that rounds down: -1 is second 29 of the step from -30 to 0. The %
        // operator of C++ would give -1 and so 31.
        QTest::newRow("before the epoch") << 30 << at(-1) << 1;
        // Half a second before the epoch belongs to second -1. Rounding towards zero would give
        // second 0 and show 30.
        QTest::newRow("before the epoch, fraction") << 30 << at(0, -500) << 1;
    }

    void remainingSeconds()
    {
        QFETCH(int, period);
        QFETCH(QDateTime, now);
        QFETCH(int, remaining);
        QCOMPARE(remainingSecondsForPeriod(period, now), remaining);
    }

    void localAndUtcTimesAgree()
    {
        const QDateTime utc = at(1234567890);
        // The code depends on the instant, not on the time zone in which it is expressed.
        QCOMPARE(generateTotpCode(record(kSecret, 8), utc.toLocalTime()), QStringLiteral("89005924"));
    }

    void cacheComputesOncePerStep()
    {
        TotpPeriodCodeCache cache;
        const TotpRecord r = record(kSecret);
        const QString first = cache.resolve(r, at(60));
        // Times from 60 to 89.999 share step 2, so the second call has to return the kept code
        // without new work.
        QCOMPARE(cache.resolve(r, at(89, 999)), first);
        QCOMPARE(cache.computations(), 1);

        // 90 starts step 3, which makes the kept code stale.
        const QString next = cache.resolve(r, at(90));
        QCOMPARE(cache.computations(), 2);
        QCOMPARE(next, generateTotpCode(r, at(90)));

        // An edit within the step: 8 digits now.
        const QString eight = cache.resolve(r.copyWith({.digits = 8}), at(91));
        // 91 is in the same step as 90, so the time alone cannot tell that the code is stale; the
        // digits have to be compared as well.
        QCOMPARE(cache.computations(), 3);
        QCOMPARE(eight.size(), 8);
        QCOMPARE(eight, generateTotpCode(r.copyWith({.digits = 8}), at(91)));
    }

    void cacheFollowsEditsOfSecretAndAlgorithm()
    {
        TotpPeriodCodeCache cache;
        // The calls below all use second 59, so only changes in the record can make the cache
        // compute again.
        const TotpRecord sha1 = record(seedSecret(TotpAlgorithm::sha1), 8);
        QCOMPARE(cache.resolve(sha1, at(59)), QStringLiteral("94287082"));

        const TotpRecord sha256 = record(seedSecret(TotpAlgorithm::sha256), 8, 30, TotpAlgorithm::sha256);
        QCOMPARE(cache.resolve(sha256, at(59)), QStringLiteral("46119246"));
        const TotpRecord sha512 = sha256.copyWith(
            {.secret = seedSecret(TotpAlgorithm::sha512), .algorithm = TotpAlgorithm::sha512});
        QCOMPARE(cache.resolve(sha512, at(59)), QStringLiteral("90693936"));
        // Only the algorithm changes: the kept key must not be reused with the old hash.
        QCOMPARE(cache.resolve(sha512.copyWith({.algorithm = TotpAlgorithm::sha256}), at(59)),
                 generateTotpCode(sha512.copyWith({.algorithm = TotpAlgorithm::sha256}), at(59)));
        // Clearing the secret must replace the kept code with dashes at once, not at the next
        // step.
        QCOMPARE(cache.resolve(sha1.copyWith({.clearSecret = true}), at(59)), QStringLiteral("--------"));
        // Putting the secret back has to bring the code back too, so the dashes are not kept for
        // this record.
        QCOMPARE(cache.resolve(sha1, at(59)), QStringLiteral("94287082"));
    }

    void cacheAgreesWithGeneratorAcrossSteps()
    {
        TotpPeriodCodeCache cache;
        // A lower-case spaced secret, an unusual period and another hash together keep the cache
        // from relying on defaults.
        const TotpRecord r = record(QStringLiteral("jbsw y3dp ehpk 3pxp"), 6, 45, TotpAlgorithm::sha512);
        // Covers 900 seconds, the length of 20 steps. As 7 does not divide 45, the samples fall at
        // shifting places within the steps, both just before and just after a boundary.
        for (qint64 s = 1700000000; s < 1700000000 + 45 * 20; s += 7)
            QCOMPARE(cache.resolve(r, at(s)), generateTotpCode(r, at(s)));
    }

    void cacheUsesThirtySecondStepsForPeriodZero()
    {
        TotpPeriodCodeCache cache;
        const TotpRecord r = record(kSecret, 6, 0);
        // The cache still needs a step to know how long a result holds, so it uses 30 seconds here
        // although the result is only dashes.
        QCOMPARE(cache.resolve(r, at(60)), QStringLiteral("------"));
        QCOMPARE(cache.resolve(r, at(89)), QStringLiteral("------"));
        // Dashes are cached like a code: 60 and 89 share one computation, and 90 starts the next.
        QCOMPARE(cache.computations(), 1);
        cache.resolve(r, at(90));
        QCOMPARE(cache.computations(), 2);
    }
};

// Codes need no window or fonts, so a core application object is enough.
QTEST_GUILESS_MAIN(TotpCodeTest)
#include "totp_code_test.moc"
