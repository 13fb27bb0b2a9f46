/*
 * Holds key derivation, HMAC, AES-CBC and Base64 decoding to fixed answers, so a change of library
 * calls underneath cannot alter results unnoticed. The tables write binary values as hex, and
 * results that come back as SecretBytes are turned into byte arrays before comparison. Bad padding
 * and bad Base64 must surface as FormatException. The app locale is state shared by the tests, so
 * it is pinned around each one.
 */
#include "core/localization/app_locale_state.h"
#include "core/utils/crypto_primitives.h"
#include "core/utils/format_exception.h"

#include <QTest>

namespace {
// QByteArray::fromHex skips characters that are not hex digits. A mistyped vector is therefore not
// rejected here but shows up as a mismatch in the test that uses it.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

QByteArray toArray(const SecretBytes& bytes)
{
    return bytes.toByteArray();
}
} // namespace

// Known answers from the RFCs and NIST, cross-checked with an independent implementation.
class CryptoPrimitivesTest : public QObject
{
    Q_OBJECT

private slots:
    // base64IsStrict compares the English error message, so the result must not depend on the
    // language of the machine running the test.
    void init() { AppLocaleState::setOverrideLocale(QStringLiteral("en")); }
    void cleanup() { AppLocaleState::setOverrideLocale(std::nullopt); }

    void pbkdf2Sha256KnownAnswers_data()
    {
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QByteArray>("salt");
        QTest::addColumn<int>("iterations");
        QTest::addColumn<QByteArray>("expected");
        // RFC 7914 section 11.
        QTest::newRow("rfc7914 passwd") << QByteArray("passwd") << QByteArray("salt") << 1
            << hex("55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
        QTest::newRow("rfc7914 Password/NaCl") << QByteArray("Password") << QByteArray("NaCl") << 80000
            << hex("4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d");
        // RFC 6070's inputs with HMAC-SHA256.
        QTest::newRow("c=1") << QByteArray("password") << QByteArray("salt") << 1
            << hex("120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b");
        QTest::newRow("c=2") << QByteArray("password") << QByteArray("salt") << 2
            << hex("ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43");
        QTest::newRow("c=4096") << QByteArray("password") << QByteArray("salt") << 4096
            << hex("c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a");
        // Forty bytes are more than one 32-byte SHA-256 output, so the derivation has to compute a
        // second block and use only its first 8 bytes.
        QTest::newRow("long, 40 bytes") << QByteArray("passwordPASSWORDpassword") << QByteArray("saltSALTsaltSALTsaltSALTsaltSALTsalt") << 4096
            << hex("348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1c635518c7dac47e9");
        // The explicit lengths 9 and 5 keep the bytes after the NUL. Without them the constructor
        // would stop early and the row would test "pass" and "sa". The 16-byte answer also covers
        // an output shorter than one hash.
        QTest::newRow("embedded NULs") << QByteArray("pass\0word", 9) << QByteArray("sa\0lt", 5) << 4096
            << hex("89b69d0516f829893c696226650a8687");
    }

    void pbkdf2Sha256KnownAnswers()
    {
        QFETCH(QByteArray, password);
        QFETCH(QByteArray, salt);
        QFETCH(int, iterations);
        QFETCH(QByteArray, expected);
        // The requested length comes from the expected value, so each row also chooses its own
        // output size, from 16 to 64 bytes.
        QCOMPARE(toArray(CryptoPrimitives::pbkdf2Sha256(password, salt, iterations, static_cast<int>(expected.size()))), expected);
    }

    void hmacSha256Rfc4231_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("case 1") << QByteArray(20, '\x0b') << QByteArray("Hi There")
            << hex("b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
        QTest::newRow("case 2") << QByteArray("Jefe") << QByteArray("what do ya want for nothing?")
            << hex("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
        QTest::newRow("case 3") << QByteArray(20, '\xaa') << QByteArray(50, '\xdd')
            << hex("773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe");
        QTest::newRow("case 4") << hex("0102030405060708090a0b0c0d0e0f10111213141516171819") << QByteArray(50, '\xcd')
            << hex("82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b");
        // Only the first 16 bytes of the MAC are listed for this case, which is why the test
        // shortens its results before comparing.
        QTest::newRow("case 5 truncated") << QByteArray(20, '\x0c') << QByteArray("Test With Truncation")
            << hex("a3b6167473100ee06e0c796c2955552b");
        QTest::newRow("case 6") << QByteArray(131, '\xaa') << QByteArray("Test Using Larger Than Block-Size Key - Hash Key First")
            << hex("60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
        QTest::newRow("case 7") << QByteArray(131, '\xaa')
            << QByteArray("This is a test using a larger than block-size key and a larger than block-size data. The key needs to be hashed before being used by the HMAC algorithm.")
            << hex("9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2");
    }

    void hmacSha256Rfc4231()
    {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, expected);
        // left() cuts the 32-byte MAC to the length of the row's answer: 16 bytes for case 5,
        // nothing cut for the others. The split form below must give the same MAC, including when
        // one of the two parts is empty.
        QCOMPARE(CryptoPrimitives::hmacSha256(key, data).left(expected.size()), expected);
        // In two parts, split anywhere (the vault MACs iv and ciphertext without joining them).
        for (const qsizetype cut : {qsizetype(0), qsizetype(1), data.size() / 2, data.size()})
            QCOMPARE(CryptoPrimitives::hmacSha256(key, data.first(cut), data.sliced(cut)).left(expected.size()), expected);
    }

    void aes256CbcNistF25AndF26()
    {
        // SP 800-38A F.2.5 (encrypt) and F.2.6 (decrypt). The product always pads (PKCS#7), so
        // the four NIST blocks are followed by one padding block, made with:
        //   printf '' | openssl enc -aes-256-cbc -K 603deb10...0914dff4 -iv b2eb05e2c39be9fcda6c19078c6a9d1b | xxd -p
        const QByteArray key = hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
        const QByteArray iv = hex("000102030405060708090a0b0c0d0e0f");
        // These 64 bytes are an exact multiple of the 16-byte AES block, so PKCS#7 adds a whole
        // block of sixteen 0x10 bytes instead of filling up the last one.
        const QByteArray plaintext = hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                                         "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
        const QByteArray nistCiphertext = hex("f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
                                              "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b");
        // CBC chains each block to the ciphertext before it. That is why the command above passes
        // the last 16 bytes of nistCiphertext as its iv to get this block alone.
        const QByteArray paddingBlock = hex("3f461796d6b0d6b2e0c2a72b4d80e644");
        QCOMPARE(CryptoPrimitives::aesCbcEncrypt(key, iv, plaintext), nistCiphertext + paddingBlock);
        QCOMPARE(toArray(CryptoPrimitives::aesCbcDecrypt(key, iv, nistCiphertext + paddingBlock)), plaintext);
        // Without its padding block the NIST ciphertext is not valid PKCS#7.
        QVERIFY_THROWS_EXCEPTION(FormatException, CryptoPrimitives::aesCbcDecrypt(key, iv, nistCiphertext));
    }

    void base64IsStrict_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("decoded"); // null when invalid
        QTest::newRow("padded") << QStringLiteral("YWJj") << QByteArray("abc");
        QTest::newRow("padding") << QStringLiteral("YQ==") << QByteArray("a");
        QTest::newRow("one padding") << QStringLiteral("YWI=") << QByteArray("ab");
        // Covers the two symbols in which the standard and URL alphabets differ. + is 62 and / is
        // 63, so "+/+/" is 111110 111111 111110 111111, which regroups to fb ff bf.
        QTest::newRow("plus and slash") << QStringLiteral("+/+/AAAA") << QByteArray::fromHex("fbffbf000000");
        // QByteArray("") is empty but not null, so this row expects a successful decode to zero
        // bytes. QByteArray() in the rows below is null and expects a failure.
        QTest::newRow("empty") << QString() << QByteArray("");
        QTest::newRow("unpadded") << QStringLiteral("YQ") << QByteArray();
        QTest::newRow("url alphabet") << QStringLiteral("-_-_") << QByteArray();
        QTest::newRow("inner space") << QStringLiteral("YW Jj") << QByteArray();
        QTest::newRow("truncated") << QStringLiteral("YWJjZ") << QByteArray();
        QTest::newRow("padding inside") << QStringLiteral("YQ==YWJj") << QByteArray();
        // One symbol carries only 6 bits, too few for a byte, so there is no valid form with three
        // paddings.
        QTest::newRow("three paddings") << QStringLiteral("Y===") << QByteArray();
        // This letter fits in one Latin-1 byte and reaches both overloads unchanged. The character
        // in the next row has no Latin-1 form, so only the QStringView overload sees it as it is.
        QTest::newRow("Latin-1 letter") << QString::fromUtf8("YWJ\xc3\xa9") << QByteArray();
        QTest::newRow("wide character") << QString::fromUtf8("YWJ\xe4\xb8\xad") << QByteArray();
        // Unused bits set: left to the general decoder, which takes it.
        QTest::newRow("unused bits") << QStringLiteral("YR==") << QByteArray("a");
    }

    void base64IsStrict()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, decoded);
        // Runs one decoder and accepts either the expected bytes or the expected failure. A failed
        // QCOMPARE returns from the lambda only, so the second overload is still tried after the
        // first one fails.
        const auto check = [&](const std::function<QByteArray()>& decode) {
            try {
                QCOMPARE(decode(), decoded);
                // QByteArray compares null and empty as equal, so the line above would let an
                // invalid row pass if the decoder returned nothing instead of throwing. This check
                // closes that gap.
                QVERIFY(!decoded.isNull());
            } catch (const FormatException& e) {
                QVERIFY(decoded.isNull());
                QCOMPARE(e.message(), QStringLiteral("Invalid Base64 data."));
            }
        };
        const QByteArray latin1 = text.toLatin1();
        check([&] { return CryptoPrimitives::base64Decode(QByteArrayView(latin1)); });
        check([&] { return CryptoPrimitives::base64Decode(QStringView(text)); });
    }
};

QTEST_GUILESS_MAIN(CryptoPrimitivesTest)
#include "crypto_primitives_test.moc"
