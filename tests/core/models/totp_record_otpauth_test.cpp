/*
 * Checks that a record turns into the right otpauth link and that the link can be read back. The
 * helper make builds a TotpRecord, otpauthUrl writes the link and parseOtpAuthUrl reads it. Fixed
 * link texts pin down parameter order and escaping, while the round-trip table shows that writer
 * and reader agree, and where values come back changed.
 */
#include "core/models/otp_auth_data.h"
#include "core/models/totp_record.h"

#include <QTest>

namespace {
// The defaults of 6 digits, 30 seconds and SHA1 let a test name just what differs. A std::nullopt
// issuer or secret builds a record without one.
TotpRecord make(QString name, std::optional<QString> issuer, std::optional<QString> secret, int digits = 6,
                int period = 30, TotpAlgorithm algorithm = TotpAlgorithm::sha1)
{
    TotpRecordFields fields;
    fields.name = std::move(name);
    fields.issuer = std::move(issuer);
    fields.secret = std::move(secret);
    fields.digits = digits;
    fields.period = period;
    fields.algorithm = algorithm;
    return TotpRecord(std::move(fields));
}
} // namespace

class TotpRecordOtpauthTest : public QObject
{
    Q_OBJECT
private slots:
    void writesTheLink()
    {
        QCOMPARE(make(QStringLiteral(" alice "), QStringLiteral(" GitHub "), QStringLiteral("JBSW Y3DP EHPK 3PXP"), 8, 60,
                      TotpAlgorithm::sha256).otpauthUrl(),
                 QStringLiteral("otpauth://totp/GitHub:alice?secret=JBFHX9CSUMMI2IFV&issuer=GitHub&algorithm=SHA256&digits=8&period=60"));
        // Without an issuer, both the label prefix and the issuer parameter are left out. The
        // secret keeps its lower case.
        QCOMPARE(make(QStringLiteral("bob"), std::nullopt, QStringLiteral("jbswy3dp")).otpauthUrl(),
                 QStringLiteral("otpauth://totp/bob?secret=jbswy3dp&algorithm=SHA1&digits=6&period=30"));
        // The two parts of the link are escaped differently. The path writes a space as %20 and
        // keeps &, while the query writes + and %26, since a bare & would start a new parameter.
        QCOMPARE(make(QStringLiteral("a b"), QStringLiteral("X & Y"), QStringLiteral("AAAAAAAA")).otpauthUrl(),
                 QStringLiteral("otpauth://totp/X%20&%20Y:a%20b?secret=AAAAAAAA&issuer=X+%26+Y&algorithm=SHA1&digits=6&period=30"));
    }

    void noSecretNoLink()
    {
        // A missing secret and one made of spaces both give an empty text instead of a link
        // without a usable key.
        QCOMPARE(make(QStringLiteral("a"), std::nullopt, std::nullopt).otpauthUrl(), QString());
        QCOMPARE(make(QStringLiteral("a"), std::nullopt, QStringLiteral("  ")).otpauthUrl(), QString());
    }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<std::optional<QString>>("issuer");
        QTest::addColumn<QString>("secret");
        QTest::addColumn<int>("digits");
        QTest::addColumn<int>("period");
        QTest::addColumn<TotpAlgorithm>("algorithm");
        // Digits and period have their own expected columns because the trip may change them.
        QTest::addColumn<int>("digitsBack");
        QTest::addColumn<int>("periodBack");

        QTest::newRow("spaces and &") << " Tom & Jerry " << std::optional<QString>(QStringLiteral(" Cat & Mouse Inc ")) << "JBSW Y3DP EHPK 3PXP"
                                      << 6 << 30 << TotpAlgorithm::sha1 << 6 << 30;
        // These characters have a meaning of their own in a URL. The name already contains "%20",
        // which must come back as those three characters and not as a space.
        QTest::newRow("plus, percent, question mark, hash") << "a+b%20?#c@example.com" << std::optional<QString>(QStringLiteral("x=y&z"))
                                                            << "AAAAAAAA" << 8 << 60 << TotpAlgorithm::sha512 << 8 << 60;
        QTest::newRow("Chinese") << QString::fromUtf8("张三") << std::optional<QString>(QString::fromUtf8("微信 支付"))
                                 << "jbswy3dpehpk3pxp" << 6 << 45 << TotpAlgorithm::sha256 << 6 << 45;
        QTest::newRow("slash in issuer") << "dev" << std::optional<QString>(QStringLiteral("Acme/EU")) << "AAAAAAAA"
                                         << 6 << 30 << TotpAlgorithm::sha1 << 6 << 30;
        QTest::newRow("no issuer") << "bob" << std::optional<QString>() << "AAAAAAAA" << 6 << 30 << TotpAlgorithm::sha1 << 6 << 30;
        // Values outside the supported set do not survive: 7 digits come back as 6, and a period
        // of 5 is raised to 10. In the next row 600 is lowered to 120.
        QTest::newRow("7 digits, period 5") << "bob" << std::optional<QString>() << "AAAAAAAA" << 7 << 5 << TotpAlgorithm::sha1 << 6 << 10;
        QTest::newRow("period 600") << "bob" << std::optional<QString>() << "AAAAAAAA" << 6 << 600 << TotpAlgorithm::sha1 << 6 << 120;
    }

    void roundTrip()
    {
        QFETCH(QString, name);
        QFETCH(std::optional<QString>, issuer);
        QFETCH(QString, secret);
        QFETCH(int, digits);
        QFETCH(int, period);
        QFETCH(TotpAlgorithm, algorithm);
        QFETCH(int, digitsBack);
        QFETCH(int, periodBack);
        const TotpRecord original = make(name, issuer, secret, digits, period, algorithm);
        const OtpAuthData back = parseOtpAuthUrl(original.otpauthUrl());
        QCOMPARE(back.name, name.trimmed());
        // The parsed issuer is a plain text, so a record without an issuer is expected back as an
        // empty one.
        QCOMPARE(back.issuer, issuer ? issuer->trimmed() : QString());
        // The spaces that group the secret are lost on the way, but its letter case is kept.
        QCOMPARE(back.secret, QString(secret).remove(QLatin1Char(' ')));
        QCOMPARE(back.digits, digitsBack);
        QCOMPARE(back.period, periodBack);
        QCOMPARE(back.algorithm, algorithm);
    }
};

QTEST_GUILESS_MAIN(TotpRecordOtpauthTest)
#include "totp_record_otpauth_test.moc"
