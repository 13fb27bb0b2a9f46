/*
 * Checks the password generator by statistics, by exhaustive settings and by a scripted index
 * source. The uniformity tests draw many passwords from the secure source, count characters and
 * compare the counts with the expected ones through chiSquare and its critical values. Other tests
 * go through each pool combination at four lengths, fix the order of draws with HighestIndex, and
 * compare strength ratings with a table. The order of the pools array ties them together: it gives
 * the class numbers and the bits of the mask.
 */
#include "core/utils/password_generator.h"
#include "core/utils/secure_random_index_source.h"

#include <QHash>
#include <QTest>
#include <array>

namespace {

// Upper-tail chi-square quantiles at p = 1e-7, by degrees of freedom: a correct generator
// fails one of these checks about once in ten million runs.
double chiSquareCritical(int dof)
{
    // The degrees of freedom are one less than the number of categories: 3 for the four classes,
    // 23, 22, 7 and 10 for pools of 24, 23, 8 and 11 characters. A pool of a new size ends in
    // qFatal until its quantile is added.
    switch (dof) {
    case 3: return 35.406;
    case 7: return 45.700;
    case 10: return 52.310;
    case 22: return 75.149;
    case 23: return 76.903;
    default: qFatal("no critical value for %d degrees of freedom", dof);
    }
}

// Sums squared deviation over expectation; both lists need the same length and no expected value
// may be zero. Observed 12 and 8 against 10 and 10 gives 0.4 + 0.4 = 0.8.
double chiSquare(const QList<double>& observed, const QList<double>& expected)
{
    double sum = 0;
    for (qsizetype i = 0; i < observed.size(); ++i)
        sum += (observed[i] - expected[i]) * (observed[i] - expected[i]) / expected[i];
    return sum;
}

// Holding addresses avoids copying the strings, and also any reliance on them being initialized
// before this array.
const std::array<const QString*, 4> pools{&PasswordGenerator::uppercasePool, &PasswordGenerator::lowercasePool,
                                          &PasswordGenerator::digitPool, &PasswordGenerator::symbolPool};

int classOf(QChar c)
{
    for (int i = 0; i < 4; ++i) {
        if (pools[i]->contains(c))
            return i;
    }
    // No pool holds the character; everyEnabledPoolInEveryPassword turns this into a failure.
    return -1;
}

// Every draw answers the highest index: shows the order of the draws and the shuffle's range.
struct HighestIndex : RandomIndexSource
{
    int nextIndex(int n) override { return n - 1; }
};

} // namespace

class PasswordGeneratorTest : public QObject
{
    Q_OBJECT

private slots:
    // 8000 passwords of 16 from all four pools (128000 characters): inside each pool every
    // character is equally likely, the pools' shares follow their sizes plus the one
    // guaranteed character, and the first position is like any other.
    void allPoolsAreUniform()
    {
        constexpr int count = 8000;
        constexpr int length = 16;
        // The default settings are relied on here: length 16 with all four pools enabled.
        PasswordGeneratorSettings settings;
        QHash<QChar, double> perChar;
        QList<double> perClass(4, 0), firstClass(4, 0);
        for (int n = 0; n < count; ++n) {
            const QString password = PasswordGenerator::generate(settings, SecureRandomIndexSource::instance());
            QCOMPARE(password.size(), length);
            for (QChar c : password) {
                perChar[c] += 1;
                perClass[classOf(c)] += 1;
            }
            firstClass[classOf(password.at(0))] += 1;
        }

        // The pool sizes added up, 24 + 23 + 8 + 11. It has to change together with the pools, or
        // the expected shares are wrong.
        const double joinedSize = 66;
        QList<double> classShare;
        for (int k = 0; k < 4; ++k) {
            const QString& pool = *pools[k];
            QList<double> observed, expected;
            for (QChar c : pool) {
                observed.append(perChar.value(c));
                // The expectation uses the count actually seen in this pool, so this check covers
                // evenness inside the pool and leaves the split between pools to the class check
                // below.
                expected.append(perClass[k] / double(pool.size()));
            }
            const double stat = chiSquare(observed, expected);
            QVERIFY2(stat < chiSquareCritical(int(pool.size()) - 1),
                     qPrintable(QStringLiteral("pool %1: chi-square %2").arg(k).arg(stat)));
            // One guaranteed character plus its share of the other twelve.
            classShare.append((1 + (length - 4) * pool.size() / joinedSize) / length);
        }
        // For the 24 uppercase letters the share is (1 + 12 * 24 / 66) / 16, about 0.335: some
        // 42909 of all 128000 characters and 2682 of the 8000 first ones. The four shares add up
        // to 1.
        QList<double> expectedClass, expectedFirst;
        for (int k = 0; k < 4; ++k) {
            expectedClass.append(classShare[k] * count * length);
            expectedFirst.append(classShare[k] * count);
        }
        const double classStat = chiSquare(perClass, expectedClass);
        QVERIFY2(classStat < chiSquareCritical(3), qPrintable(QString::number(classStat)));
        // The guaranteed characters are drawn in pool order, so without a shuffle each password
        // would start with an uppercase letter; this check would show it.
        const double firstStat = chiSquare(firstClass, expectedFirst);
        QVERIFY2(firstStat < chiSquareCritical(3), qPrintable(QString::number(firstStat)));
    }

    void digitsOnlyAreUniform()
    {
        constexpr int count = 6250; // 100000 characters
        PasswordGeneratorSettings settings{.length = 16, .useUppercase = false, .useLowercase = false,
                                           .useDigits = true, .useSymbols = false};
        QList<double> all(8, 0), first(8, 0);
        for (int n = 0; n < count; ++n) {
            const QString password = PasswordGenerator::generate(settings, SecureRandomIndexSource::instance());
            for (QChar c : password) {
                const qsizetype index = PasswordGenerator::digitPool.indexOf(c);
                QVERIFY2(index >= 0, qPrintable(password));
                all[index] += 1;
            }
            first[PasswordGenerator::digitPool.indexOf(password.at(0))] += 1;
        }
        // 6250 passwords of 16 make 100000 characters, so each of the eight digits is expected
        // 12500 times, and 781.25 times in first place.
        const double allStat = chiSquare(all, QList<double>(8, count * 16 / 8.0));
        QVERIFY2(allStat < chiSquareCritical(7), qPrintable(QString::number(allStat)));
        const double firstStat = chiSquare(first, QList<double>(8, count / 8.0));
        QVERIFY2(firstStat < chiSquareCritical(7), qPrintable(QString::number(firstStat)));
    }

    // Every combination of pools at the shortest, a short, the default and the longest length.
    void everyEnabledPoolInEveryPassword()
    {
        const QString lookAlikes = QStringLiteral("IOilo01");
        // Bit k of the mask enables pool k, so 5 means uppercase and digits. Mask 0 is left to
        // noPoolGivesNothing.
        for (int mask = 1; mask < 16; ++mask) {
            for (int length : {6, 7, 16, 32}) {
                PasswordGeneratorSettings settings{.length = length, .useUppercase = bool(mask & 1),
                                                   .useLowercase = bool(mask & 2), .useDigits = bool(mask & 4),
                                                   .useSymbols = bool(mask & 8)};
                for (int n = 0; n < 40; ++n) {
                    const QString password =
                        PasswordGenerator::generate(settings, SecureRandomIndexSource::instance());
                    QCOMPARE(password.size(), length);
                    std::array<bool, 4> seen{};
                    for (QChar c : password) {
                        const int k = classOf(c);
                        // Testing k first keeps the shift from running with -1.
                        QVERIFY2(k >= 0 && (mask & (1 << k)), qPrintable(password));
                        QVERIFY2(!lookAlikes.contains(c), qPrintable(password));
                        seen[k] = true;
                    }
                    // Equality checks both directions: an enabled pool must appear, even at length
                    // 6 where four pools leave two free characters, and a disabled one must not.
                    for (int k = 0; k < 4; ++k)
                        QCOMPARE(seen[k], bool(mask & (1 << k)));
                }
            }
        }
    }

    void noPoolGivesNothing()
    {
        PasswordGeneratorSettings settings{.length = 16, .useUppercase = false, .useLowercase = false,
                                           .useDigits = false, .useSymbols = false};
        QCOMPARE(PasswordGenerator::generate(settings, SecureRandomIndexSource::instance()), QString());
    }

    // Guaranteed characters come first in pool order, the rest from the joined pools, and the
    // shuffle may leave a position in place (its range includes the position itself).
    void drawsInPoolOrderAndShuffleIncludesSelf()
    {
        HighestIndex source;
        // The highest index picks the last character of a pool: Z, z, 9 and _ are the guaranteed
        // ones, then four more _ come from the end of the joined pools. Each shuffle step swaps a
        // position with itself, so the draw order stays visible.
        QCOMPARE(PasswordGenerator::generate(PasswordGeneratorSettings{.length = 8}, source),
                 QStringLiteral("Zz9_____"));
    }

    void strengthFollowsSettingsOnly_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("pools");
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("segments");
        using L = PasswordStrengthLevel;
        // The rows sit on both sides of each limit: 20 characters and 3 pools for VeryStrong, 14
        // and 3 for Strong, 10 and 2 for Medium. A single pool stays Weak even at 32 characters.
        const QList<std::tuple<int, int, L>> rows{
            {20, 4, L::VeryStrong}, {20, 3, L::VeryStrong}, {20, 2, L::Medium}, {20, 1, L::Weak},
            {19, 4, L::Strong},     {19, 3, L::Strong},     {19, 2, L::Medium}, {19, 1, L::Weak},
            {14, 4, L::Strong},     {14, 3, L::Strong},     {14, 2, L::Medium}, {14, 1, L::Weak},
            {13, 4, L::Medium},     {13, 3, L::Medium},     {13, 2, L::Medium}, {13, 1, L::Weak},
            {10, 4, L::Medium},     {10, 2, L::Medium},     {10, 1, L::Weak},   {9, 4, L::Weak},
            {9, 2, L::Weak},        {32, 1, L::Weak},
        };
        const QHash<L, int> segments{{L::VeryStrong, 4}, {L::Strong, 3}, {L::Medium, 2}, {L::Weak, 1}};
        for (const auto& [length, pools, level] : rows)
            QTest::addRow("%d chars, %d pools", length, pools) << length << pools << int(level) << segments[level];
    }

    void strengthFollowsSettingsOnly()
    {
        QFETCH(int, length);
        QFETCH(int, pools);
        QFETCH(int, level);
        QFETCH(int, segments);
        // Pools are switched on in a fixed order, so 2 means uppercase and lowercase; no password
        // is generated, as the rating depends on the settings alone.
        PasswordGeneratorSettings settings{.length = length, .useUppercase = pools >= 1, .useLowercase = pools >= 2,
                                           .useDigits = pools >= 3, .useSymbols = pools >= 4};
        const PasswordStrength strength = PasswordGenerator::strength(settings);
        QCOMPARE(int(strength.level), level);
        QCOMPARE(strength.segments(), segments);
    }
};

QTEST_GUILESS_MAIN(PasswordGeneratorTest)
#include "password_generator_test.moc"
