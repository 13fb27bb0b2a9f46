/*
 * Checks one-time codes in three ways: against published counter vectors, by comparing the
 * one-shot call with a generator built once from the same secret, and by input that must be
 * refused. Both routes take the secret as Base32 text, so raw key bytes pass through
 * Base32Codec::encode first. A refusal shows as an empty result, not as an exception.
 */
#include "core/utils/codes/base32_codec.h"
#include "core/utils/codes/totp_generator.h"

#include <QTest>

class TotpGeneratorTest : public QObject
{
    Q_OBJECT
private slots:
    // RFC 4226 appendix D.
    void hotpVectors()
    {
        const auto generator = TotpGenerator::fromSecret(Base32Codec::encode(QByteArray("12345678901234567890")), TotpAlgorithm::sha1);
        QVERIFY(generator);
        const char* expected[] = {"755224", "287082", "359152", "969429", "338314",
                                  "254676", "287922", "162583", "399871", "520489"};
        for (quint64 counter = 0; counter < 10; ++counter)
            QCOMPARE(*generator->codeForCounter(counter, 6), QString::fromLatin1(expected[counter]));
    }

    // The one-shot and the keyed generator take different roads through OpenSSL; they must
    // agree for keys shorter than, equal to and longer than each hash's block.
    void oneShotAndKeyedAgree_data()
    {
        QTest::addColumn<TotpAlgorithm>("algorithm");
        QTest::newRow("SHA1") << TotpAlgorithm::sha1;
        QTest::newRow("SHA256") << TotpAlgorithm::sha256;
        QTest::newRow("SHA512") << TotpAlgorithm::sha512;
    }

    void oneShotAndKeyedAgree()
    {
        QFETCH(TotpAlgorithm, algorithm);
        // HMAC hashes a key longer than the block first. SHA-1 and SHA-256 have 64-byte blocks and
        // SHA-512 has 128, hence 63 to 65 and 127 to 129.
        for (int length : {1, 5, 10, 20, 32, 63, 64, 65, 100, 127, 128, 129, 200}) {
            QByteArray key(length, Qt::Uninitialized);
            for (int i = 0; i < length; ++i)
                key[i] = static_cast<char>(i * 31 + length);
            const QString secret = Base32Codec::encode(key);
            const auto keyed = TotpGenerator::fromSecret(secret, algorithm);
            QVERIFY(keyed);
            // With 30-second steps these are counters 0, 37037036 and 666666666. The last time no
            // longer fits in 32 bits, even in seconds.
            for (qint64 ms : {qint64(0), qint64(1'111'111'109'000), qint64(20'000'000'000'000)}) {
                const auto once = TotpGenerator::generate(secret, ms, algorithm, 30, 8);
                QVERIFY(once);
                QCOMPARE(*once, *keyed->code(ms, 30, 8));
            }
        }
    }

    void refusesWhatHasNoCode()
    {
        const QString secret = QStringLiteral("JBFHX9CSUMMI2IFV");
        QVERIFY(!TotpGenerator::generate(secret, 0, TotpAlgorithm::sha1, 0, 6));
        QVERIFY(!TotpGenerator::generate(secret, 0, TotpAlgorithm::sha1, 30, 0));
        QVERIFY(!TotpGenerator::generate(secret, 0, TotpAlgorithm::sha1, 30, 11));
        // The final 1 is outside the Base32 alphabet, which has only A to Z and 2 to 7.
        QVERIFY(!TotpGenerator::generate(QStringLiteral("JBSWY3DPEHPK3PX1"), 0, TotpAlgorithm::sha1, 30, 6));
        QVERIFY(!TotpGenerator::fromSecret(QString(), TotpAlgorithm::sha1));
        // Ten digits is the whole truncated value.
        QCOMPARE(TotpGenerator::generate(secret, 0, TotpAlgorithm::sha1, 30, 10)->size(), 10);
    }
};

QTEST_GUILESS_MAIN(TotpGeneratorTest)
#include "totp_generator_test.moc"
