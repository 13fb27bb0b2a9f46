/*
 * Checks parseOtpAuthUrl, which turns scanned text, either an otpauth link or a bare Base32
 * secret, into an OtpAuthData, and the draft TotpRecord made from that. The reads table covers
 * accepted text, and the errors table covers refused text with its message in English and Chinese.
 * Odd digits, period or algorithm values fall back or are clamped, while a wrong type, a missing
 * secret or a second link is refused. Messages and the default name depend on the static override
 * locale, so init sets English and cleanup removes it.
 */
#include "core/localization/app_locale_state.h"
#include "core/models/otp_auth_data.h"
#include "core/utils/format_exception.h"

#include <QTest>

class OtpAuthDataTest : public QObject
{
    Q_OBJECT
private slots:
    void init() { AppLocaleState::setOverrideLocale(QStringLiteral("en")); }
    void cleanup() { AppLocaleState::setOverrideLocale(std::nullopt); }

    void reads_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("issuer");
        QTest::addColumn<QString>("secret");
        QTest::addColumn<int>("digits");
        QTest::addColumn<int>("period");
        QTest::addColumn<TotpAlgorithm>("algorithm");

        const auto sha1 = TotpAlgorithm::sha1;
        QTest::newRow("issuer from label and query")
            << "otpauth://totp/GitHub:alice?secret=JBFHX9CSUMMI2IFV&issuer=GitHub"
            << "alice" << "GitHub" << "JBFHX9CSUMMI2IFV" << 6 << 30 << sha1;
        // The part before the colon is cut from the name but does not fill the issuer, which comes
        // from the query alone: "GitHub:alice" gives the name "alice" and an empty issuer.
        QTest::newRow("label issuer alone is not used")
            << "otpauth://totp/GitHub:alice?secret=JBFHX9CSUMMI2IFV" << "alice" << "" << "JBFHX9CSUMMI2IFV" << 6 << 30 << sha1;
        // With an empty label the name is taken from the issuer. When that is missing too, the
        // default name is used, as in the next row.
        QTest::newRow("no label, issuer names it")
            << "otpauth://totp/?secret=JBFHX9CSUMMI2IFV&issuer=Acme" << "Acme" << "Acme" << "JBFHX9CSUMMI2IFV" << 6 << 30 << sha1;
        QTest::newRow("no path at all") << "otpauth://totp?secret=JBFHX9CSUMMI2IFV" << "2FA Account" << "" << "JBFHX9CSUMMI2IFV" << 6 << 30 << sha1;
        QTest::newRow("capital scheme and host")
            << "OTPAUTH://TOTP/Acme:bob?secret=JBFHX9CSUMMI2IFV" << "bob" << "" << "JBFHX9CSUMMI2IFV" << 6 << 30 << sha1;
        QTest::newRow("%20 in label") << "otpauth://totp/My%20Bank:John%20Doe?secret=JBFHX9CSUMMI2IFV&issuer=My%20Bank"
                                      << "John Doe" << "My Bank" << "JBFHX9CSUMMI2IFV" << 6 << 30 << sha1;
        // A plus stands for a space only in the query. This link has both cases: "alice+tag" keeps
        // its plus in the path, while "My+Mail" becomes "My Mail".
        QTest::newRow("+ in label stays a plus") << "otpauth://totp/Mail:alice+tag@example.com?secret=JBFHX9CSUMMI2IFV&issuer=My+Mail"
                                                 << "alice+tag@example.com" << "My Mail" << "JBFHX9CSUMMI2IFV" << 6 << 30 << sha1;
        // Spaces inside the secret are removed, so four groups of four become sixteen joined
        // symbols. The name and issuer are trimmed at the ends only, and "My Bank" keeps its inner
        // space.
        QTest::newRow("literal spaces in a scanned label") << "otpauth://totp/My Bank: John ?secret=JBSW Y3DP EHPK 3PXP&issuer= My Bank "
                                                           << "John" << "My Bank" << "JBFHX9CSUMMI2IFV" << 6 << 30 << sha1;
        QTest::newRow("UTF-8 label and issuer") << "otpauth://totp/%E5%BE%AE%E4%BF%A1:%E5%BC%A0%E4%B8%89?secret=JBFHX9CSUMMI2IFV&issuer=%E5%BE%AE%E4%BF%A1"
                                                << QString::fromUtf8("张三") << QString::fromUtf8("微信") << "JBFHX9CSUMMI2IFV" << 6 << 30 << sha1;
        // Scanned labels carry their spaces unescaped, of every kind.
        QTest::newRow("unescaped no-break and ideographic spaces")
            << QString::fromUtf8("otpauth://totp/My\u00a0Bank:\u5f20\u3000\u4e09?secret=JBFHX9CSUMMI2IFV&issuer=My\u00a0Bank")
            << QString::fromUtf8("\u5f20\u3000\u4e09") << QString::fromUtf8("My\u00a0Bank") << "JBFHX9CSUMMI2IFV" << 6 << 30 << sha1;
        // The whole text up to the last colon counts as prefix, so "a:b:c" leaves just "c".
        QTest::newRow("last colon wins") << "otpauth://totp/a:b:c?secret=JBFHX9CSUMMI2IFV" << "c" << "" << "JBFHX9CSUMMI2IFV" << 6 << 30 << sha1;
        // A secret from a link is percent-decoded but otherwise kept, with its lower case and its
        // "==". The bare secret further down is treated differently: it is upper-cased and loses
        // its padding.
        QTest::newRow("secret case and padding kept") << "otpauth://totp/x?secret=jbakq3syrdoz7pza%3D%3D"
                                                      << "x" << "" << "jbakq3syrdoz7pza==" << 6 << 30 << sha1;
        QTest::newRow("8 digits, SHA256, 60 s") << "otpauth://totp/x?secret=AAAAAAAA&digits=8&algorithm=SHA256&period=60"
                                                << "x" << "" << "AAAAAAAA" << 8 << 60 << TotpAlgorithm::sha256;
        QTest::newRow("lower-case sha512") << "otpauth://totp/x?secret=AAAAAAAA&algorithm=sha512" << "x" << "" << "AAAAAAAA" << 6 << 30 << TotpAlgorithm::sha512;
        // Case does not matter for the algorithm, but the spelling does. With the hyphen the name
        // is unknown, which gives SHA1 and no error.
        QTest::newRow("SHA-256 spelling is SHA1") << "otpauth://totp/x?secret=AAAAAAAA&algorithm=SHA-256" << "x" << "" << "AAAAAAAA" << 6 << 30 << sha1;
        // A digit count that is not accepted gives the default 6 and is not moved to the nearest
        // accepted one: 7 and 10 both give 6, not 8. The period below is clamped instead.
        QTest::newRow("digits 7") << "otpauth://totp/x?secret=AAAAAAAA&digits=7" << "x" << "" << "AAAAAAAA" << 6 << 30 << sha1;
        QTest::newRow("digits 10") << "otpauth://totp/x?secret=AAAAAAAA&digits=10" << "x" << "" << "AAAAAAAA" << 6 << 30 << sha1;
        QTest::newRow("digits text") << "otpauth://totp/x?secret=AAAAAAAA&digits=eight" << "x" << "" << "AAAAAAAA" << 6 << 30 << sha1;
        // A numeric period is held between 10 and 120 seconds, so 5 gives 10 and 600 gives 120.
        // Text that is not a number gives the default 30.
        QTest::newRow("period 5 clamps to 10") << "otpauth://totp/x?secret=AAAAAAAA&period=5" << "x" << "" << "AAAAAAAA" << 6 << 10 << sha1;
        QTest::newRow("period 600 clamps to 120") << "otpauth://totp/x?secret=AAAAAAAA&period=600" << "x" << "" << "AAAAAAAA" << 6 << 120 << sha1;
        QTest::newRow("period abc") << "otpauth://totp/x?secret=AAAAAAAA&period=abc" << "x" << "" << "AAAAAAAA" << 6 << 30 << sha1;
        // The minus sign is read as part of the number, so -30 is below the range and clamps to 10
        // instead of giving the default 30.
        QTest::newRow("period negative") << "otpauth://totp/x?secret=AAAAAAAA&period=-30" << "x" << "" << "AAAAAAAA" << 6 << 10 << sha1;
        // 99999999999 does not fit in a 32-bit int. It must still count as a number that is too
        // large and clamp to 120, not as unreadable text that would give 30.
        QTest::newRow("period huge") << "otpauth://totp/x?secret=AAAAAAAA&period=99999999999" << "x" << "" << "AAAAAAAA" << 6 << 120 << sha1;
        // The encoded address before the secret, the counter and the fragment after # must leave
        // the result as it would be without them.
        QTest::newRow("unknown parameters ignored") << "otpauth://totp/x?image=http%3A%2F%2Fa&secret=AAAAAAAA&counter=4#frag"
                                                    << "x" << "" << "AAAAAAAA" << 6 << 30 << sha1;
        // Text that is no link is tried as a secret: spaces and padding are removed and the
        // letters are upper-cased.
        QTest::newRow("bare secret") << "  jbsw y3dp ehpk 3pxp==  " << "2FA Account" << "" << "JBFHX9CSUMMI2IFV" << 6 << 30 << sha1;
        // Eight Base32 symbols are enough for a bare secret, and the letters A to Z all belong to
        // that alphabet, so an ordinary word passes. Seven symbols are refused in errors_data.
        QTest::newRow("bare word of eight letters") << "password" << "2FA Account" << "" << "PASSWORD" << 6 << 30 << sha1;
    }

    void reads()
    {
        QFETCH(QString, text);
        QFETCH(QString, name);
        QFETCH(QString, issuer);
        QFETCH(QString, secret);
        QFETCH(int, digits);
        QFETCH(int, period);
        QFETCH(TotpAlgorithm, algorithm);
        const OtpAuthData data = parseOtpAuthUrl(text);
        QCOMPARE(data.name, name);
        QCOMPARE(data.issuer, issuer);
        QCOMPARE(data.secret, secret);
        QCOMPARE(data.digits, digits);
        QCOMPARE(data.period, period);
        QCOMPARE(data.algorithm, algorithm);
    }

    void errors_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("chinese");
        // The general refusal, shared by the rows whose text is neither a single otpauth link nor
        // a usable bare secret.
        const QString invalidEn = QStringLiteral("Invalid 2FA QR code. Please scan a valid otpauth:// TOTP QR code.");
        const QString invalidZh = QStringLiteral("未识别到有效的两步验证 (TOTP) 二维码，请扫描包含 otpauth:// 的有效两步验证二维码");
        QTest::newRow("empty") << "  \n " << "Scanned QR code content is empty." << "扫描到的二维码内容为空";
        QTest::newRow("seven Base32 symbols") << "ABCDEFG" << invalidEn << invalidZh;
        QTest::newRow("web address") << "https://example.com/?secret=AAAAAAAA" << invalidEn << invalidZh;
        // The scheme settles that this is a link. What follows is then read as the type and
        // refused as unsupported, although without the scheme it would be a valid bare secret.
        QTest::newRow("otpauth never bare") << "otpauth://JBFHX9CSUMMI2IFV" << "Unsupported 2FA type; only TOTP is supported."
                                            << "不支持的两步验证类型，仅支持 TOTP 两步验证";
        QTest::newRow("hotp") << "otpauth://hotp/x?secret=AAAAAAAA&counter=1"
                              << "Counter-based HOTP is not supported; only time-based TOTP is supported."
                              << "暂不支持 HOTP 计数器两步验证，仅支持 TOTP 基于时间的两步验证";
        // The type is compared without regard to case, so capitals must still lead to the HOTP
        // message and not to the one for unsupported types.
        QTest::newRow("HOTP capitals") << "otpauth://HOTP/x?secret=AAAAAAAA"
                                       << "Counter-based HOTP is not supported; only time-based TOTP is supported."
                                       << "暂不支持 HOTP 计数器两步验证，仅支持 TOTP 基于时间的两步验证";
        QTest::newRow("steam") << "otpauth://steam/x?secret=AAAAAAAA" << "Unsupported 2FA type; only TOTP is supported."
                               << "不支持的两步验证类型，仅支持 TOTP 两步验证";
        QTest::newRow("missing secret") << "otpauth://totp/x?issuer=Acme" << "QR code is missing a valid secret parameter."
                                        << "二维码中未包含有效的两步验证密钥 (secret)";
        // Both %20 and + decode to a space in the query, so the parameter is there but blank, and
        // that counts as missing.
        QTest::newRow("blank secret") << "otpauth://totp/x?secret=%20+&issuer=Acme" << "QR code is missing a valid secret parameter."
                                      << "二维码中未包含有效的两步验证密钥 (secret)";
        // The scheme has to be otpauth itself. One that merely starts with it gets the general
        // refusal and not the message about an unsupported type.
        QTest::newRow("migration link") << "otpauth-migration://offline?data=AAAA" << invalidEn << invalidZh;
        // One link and nothing more: the rest would otherwise lend the link its query values.
        QTest::newRow("two links") << "otpauth://totp/a?secret=AAAAAAAA OTPAUTH://totp/b?secret=BBBBBBBB&issuer=B"
                                   << invalidEn << invalidZh;
        // Plain spaces inside a link are tolerated, as reads_data shows, but a line break is not,
        // and neither is the tab in the next row.
        QTest::newRow("a line after the link")
            << "otpauth://totp/a?secret=AAAAAAAA&issuer=A\nB" << invalidEn << invalidZh;
        QTest::newRow("a tab in the link") << "otpauth://totp/a?secret=AAAAAAAA\t&issuer=B" << invalidEn << invalidZh;
    }

    void errors()
    {
        QFETCH(QString, text);
        QFETCH(QString, english);
        QFETCH(QString, chinese);
        // Each text is parsed once per language. The override has to be set before the parse,
        // because the message compared below depends on it.
        for (const auto& [language, expected] : {std::pair{QStringLiteral("en"), english}, std::pair{QStringLiteral("zh"), chinese}}) {
            AppLocaleState::setOverrideLocale(language);
            try {
                parseOtpAuthUrl(text);
                // Reached only when the parser accepts the text. Without this line a missing
                // exception would let the row pass.
                QFAIL("no format error");
            } catch (const FormatException& e) {
                QCOMPARE(e.message(), expected);
            }
        }
    }

    // The default name is filled in during parsing, in the language set at that moment, both for a
    // bare secret and for a link with neither label nor issuer.
    void defaultNameFollowsTheLanguage()
    {
        AppLocaleState::setOverrideLocale(QStringLiteral("zh"));
        QCOMPARE(parseOtpAuthUrl(QStringLiteral("JBFHX9CSUMMI2IFV")).name, QStringLiteral("两步验证凭据"));
        QCOMPARE(parseOtpAuthUrl(QStringLiteral("otpauth://totp/?secret=AAAAAAAA")).name, QStringLiteral("两步验证凭据"));
    }

    void draftRecord()
    {
        const TotpRecord withIssuer = parseOtpAuthUrl(QStringLiteral(
            "otpauth://totp/GitHub:alice?secret=JBFHX9CSUMMI2IFV&issuer=GitHub&digits=8&period=60&algorithm=SHA512")).toDraftRecord();
        // A draft starts with id 0 and sync version 0. The optional fields that the link does not
        // supply, such as folder, notes and dates, must have no value.
        QCOMPARE(withIssuer.id(), 0);
        QCOMPARE(withIssuer.name(), QStringLiteral("alice"));
        QCOMPARE(withIssuer.issuer(), std::optional(QStringLiteral("GitHub")));
        QCOMPARE(withIssuer.secret(), std::optional(QStringLiteral("JBFHX9CSUMMI2IFV")));
        QCOMPARE(withIssuer.digits(), 8);
        QCOMPARE(withIssuer.period(), 60);
        QCOMPARE(withIssuer.algorithm(), TotpAlgorithm::sha512);
        QVERIFY(!withIssuer.isArchived() && !withIssuer.isFavorite());
        QVERIFY(!withIssuer.iconKey() && !withIssuer.password() && !withIssuer.websiteUrl() && !withIssuer.notes());
        QVERIFY(!withIssuer.folder() && !withIssuer.clientVersion() && !withIssuer.createdAt() && !withIssuer.updatedAt());
        QCOMPARE(withIssuer.syncVersion(), 0);

        // The empty issuer of the parsed data must become no value in the record, not an empty
        // string. The "GitHub" prefix of the label does not fill it here either.
        const TotpRecord noIssuer = parseOtpAuthUrl(QStringLiteral("otpauth://totp/GitHub:alice?secret=AAAAAAAA")).toDraftRecord();
        QVERIFY(!noIssuer.issuer());
    }
};

QTEST_GUILESS_MAIN(OtpAuthDataTest)
#include "otp_auth_data_test.moc"
