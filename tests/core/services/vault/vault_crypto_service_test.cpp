/*
 * Tests how secrets and records are sealed into text envelopes and opened again, and how the keys
 * for this are derived. A v1 envelope is IV, tag and ciphertext in Base64, joined by colons; v2
 * puts "v2:" in front and splits the master key into two subkeys. A fixture made with other tools
 * pins the v1 format, while other cases seal their own data and then damage it or change the key.
 * Error texts follow the locale override, which is set to English before each test and cleared
 * after it.
 */
#include "config/app_config.h"
#include "core/localization/app_locale_state.h"
#include "core/services/vault/vault_crypto_service.h"
#include "core/services/vault/vault_envelope_v2.h"
#include "core/utils/crypto_primitives.h"
#include "core/utils/format_exception.h"

#include <QRegularExpression>
#include <QTest>

namespace {
SecretBytes keyFromHex(const char* hexText)
{
    QByteArray bytes = QByteArray::fromHex(hexText);
    return SecretBytes::takeByteArray(bytes);
}

SecretBytes fixtureKey()
{
    // 64 hex digits give the 32 bytes that AES-256 needs, and they are the K of the openssl
    // commands below.
    return keyFromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
}

// Made with the openssl command line, independently of this code:
//   K=000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f
//   IV=f0e0d0c0b0a090807060504030201000
//   printf 'Quendrel v1 envelope fixture: 密钥 ✓' > pt.bin
//   openssl enc -aes-256-cbc -K $K -iv $IV -in pt.bin -out ct.bin
//   (echo -n $IV | xxd -r -p; cat ct.bin) | openssl dgst -sha256 -mac HMAC -macopt hexkey:$K -binary > tag.bin
//   echo "$(echo -n $IV | xxd -r -p | base64 -w0):$(base64 -w0 tag.bin):$(base64 -w0 ct.bin)"
const QString fixtureEnvelope = QStringLiteral(
    "8ODQwLCgkIBwYFBAMCAQAA==:9eBUiFw+VFLsML9+yoS5CAuvK3PFoj7XgDL+QKdD4vM=:"
    "LaQ0etd3UBYVBIj0X0h5Zb2z2Bey3JkK8srGhjOTHbJOZwNHqjhkAe6N9bDvfnvg");
// These are 40 bytes in UTF-8: 30 up to the Chinese text, 6 for its two characters, a space and 3
// for the tick. Padding brings them to 48, the decoded size of the envelope's third part.
const QByteArray fixturePlaintext = QByteArrayLiteral("Quendrel v1 envelope fixture: 密钥 ✓");

QString b64(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

// A v2 envelope as an earlier writer made it.
QString sealV2(const QByteArray& plaintext, const SecretBytes& masterKey, QByteArray iv = QByteArray(16, '\x42'))
{
    // One subkey encrypts and the other authenticates, so the master key itself is used for
    // neither.
    const auto [encKey, macKey] = VaultEnvelopeV2::deriveSubkeys(masterKey);
    const QByteArray ciphertext = CryptoPrimitives::aesCbcEncrypt(CryptoPrimitives::view(encKey), iv, plaintext);
    // The tag covers the IV and the ciphertext, so it can only be computed after encryption.
    const QByteArray mac = VaultEnvelopeV2::computeMac(macKey, {}, iv, ciphertext);
    return QStringLiteral("v2:") + b64(iv) + QLatin1Char(':') + b64(mac) + QLatin1Char(':') + b64(ciphertext);
}

QString errorOf(const QString& envelope, const SecretBytes& key)
{
    // The three outcomes stay distinct: the plain message of a FormatException, "other: " before
    // that of a different exception, or "opened". A wrong exception type or an unexpected success
    // therefore can't match an expected message.
    try {
        VaultCryptoService::instance().decryptBytes(envelope, key);
    } catch (const FormatException& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QStringLiteral("other: ") + QString::fromUtf8(e.what());
    }
    return QStringLiteral("opened");
}

const QString integrityEn = QStringLiteral("Data integrity check failed: ciphertext tampered or wrong key.");
} // namespace

class VaultCryptoServiceTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { AppLocaleState::setOverrideLocale(QStringLiteral("en")); }
    // Clears the override even when a test has switched to Chinese or has left early on a failed
    // check.
    void cleanup() { AppLocaleState::setOverrideLocale(std::nullopt); }

    void opensTheIndependentlyMadeFixture()
    {
        // Sealing and opening with the same code could agree on a wrong format, so this test opens
        // bytes made elsewhere. The whitespace around them must be ignored.
        const SecretBytes plain = VaultCryptoService::instance().decryptBytes(
            QStringLiteral("  \n") + fixtureEnvelope + QStringLiteral(" \r\n"), fixtureKey());
        QCOMPARE(plain.toByteArray(), fixturePlaintext);
    }

    void sealsAndOpens()
    {
        auto& crypto = VaultCryptoService::instance();
        const SecretBytes key = CryptoPrimitives::randomSecret(32);
        const QString a = crypto.encryptBytes(QByteArrayView("same"), key);
        const QString b = crypto.encryptBytes(QByteArrayView("same"), key);
        QVERIFY(a != b); // fresh IV every time
        QCOMPARE(crypto.decryptBytes(a, key).toByteArray(), QByteArray("same"));
        QCOMPARE(crypto.decryptBytes(b, key).toByteArray(), QByteArray("same"));

        // Padding adds a full block to an empty text, so its ciphertext is 16 bytes and not 0.
        // Opening relies on this, because an empty third part is refused as malformed.
        const QString empty = crypto.encryptBytes(QByteArrayView(), key);
        const QStringList parts = empty.split(QLatin1Char(':'));
        // Checked first because the lines below index the three parts.
        QCOMPARE(parts.size(), 3);
        QCOMPARE(QByteArray::fromBase64(parts[0].toLatin1()).size(), 16);
        QCOMPARE(QByteArray::fromBase64(parts[1].toLatin1()).size(), 32);
        QCOMPARE(QByteArray::fromBase64(parts[2].toLatin1()).size(), 16);
        QVERIFY(crypto.decryptBytes(empty, key).isEmpty());
    }

    void everyFlippedByteAndWrongKeyFailIntegrity()
    {
        const QStringList parts = fixtureEnvelope.split(QLatin1Char(':'));
        // Runs over 16 bytes of IV, 32 of tag and 48 of ciphertext, each with two masks, which
        // makes 192 damaged envelopes.
        for (int part = 0; part < 3; ++part) {
            const QByteArray original = QByteArray::fromBase64(parts[part].toLatin1());
            for (int i = 0; i < original.size(); ++i) {
                // The masks flip the lowest and the highest bit of the byte.
                for (const char mask : {'\x01', '\x80'}) {
                    QByteArray flipped = original;
                    flipped[i] = static_cast<char>(flipped[i] ^ mask);
                    QStringList tampered = parts;
                    // Damaging the decoded bytes and encoding them again keeps the Base64 and the
                    // lengths valid, so the refusal has to come from the integrity check. It also
                    // shows that the tag covers the IV.
                    tampered[part] = b64(flipped);
                    QCOMPARE(errorOf(tampered.join(QLatin1Char(':')), fixtureKey()), integrityEn);
                }
            }
        }
        SecretBytes wrong = fixtureKey();
        // Changes a single bit, 0x1f to 0x1e. A wrong key and a damaged envelope give the same
        // message, as the check can't tell them apart.
        wrong.data()[31] ^= 1;
        QCOMPARE(errorOf(fixtureEnvelope, wrong), integrityEn);
        AppLocaleState::setOverrideLocale(QStringLiteral("zh"));
        QCOMPARE(errorOf(fixtureEnvelope, wrong), QStringLiteral("数据完整性校验失败，密文已被篡改或密钥错误"));
    }

    void malformedEnvelopes_data()
    {
        QTest::addColumn<QString>("envelope");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("expected");
        // These three parts have valid lengths, so most rows below spoil one thing and the message
        // shows which check caught it. Used together they pass the format and length checks and
        // fail only at the tag.
        const QString iv = b64(QByteArray(16, 'i'));
        const QString tag = b64(QByteArray(32, 't'));
        const QString ct = b64(QByteArray(32, 'c'));
        const QString fmt = QStringLiteral("Invalid ciphertext format: missing HMAC signature or IV.");
        const QString len = QStringLiteral("Malformed ciphertext parameters.");
        QTest::newRow("four parts") << fixtureEnvelope + QStringLiteral(":AAAA") << "en" << fmt;
        QTest::newRow("two parts") << iv + QLatin1Char(':') + ct << "en" << fmt;
        QTest::newRow("empty") << QString() << "en" << fmt;
        QTest::newRow("random text") << QStringLiteral("hello world") << "en" << fmt;
        QTest::newRow("four parts zh") << fixtureEnvelope + QStringLiteral(":AAAA") << "zh"
                                       << QStringLiteral("密文格式无效，缺少认证签名或初始向量");
        // The tag is forged as well, so getting the length message shows that lengths are checked
        // before the tag.
        QTest::newRow("12-byte IV, before any tag") << b64(QByteArray(12, 'i')) + ':' + tag + ':' + ct << "en" << len;
        QTest::newRow("31-byte tag") << iv + ':' + b64(QByteArray(31, 't')) + ':' + ct << "en" << len;
        // The trailing colon still makes three parts, the last one empty, so this passes the part
        // count and fails on length.
        QTest::newRow("empty ciphertext") << iv + ':' + tag + ':' << "en" << len;
        QTest::newRow("lengths zh") << iv + ':' + tag + ':' << "zh" << QStringLiteral("密文参数长度校验失败");
        // 32 bytes encode to 44 characters; cutting the last one leaves 43, which is no multiple
        // of four.
        QTest::newRow("truncated Base64") << iv + ':' + tag + ':' + ct.left(ct.size() - 1) << "en" << QStringLiteral("Invalid Base64 data.");
        QTest::newRow("not Base64") << iv + ':' + tag + QStringLiteral(":***") << "en" << QStringLiteral("Invalid Base64 data.");
        QTest::newRow("forged tag") << iv + ':' + tag + ':' + ct << "en" << integrityEn;
        // With its prefix this text has exactly three parts, like a v1 envelope. The prefix must
        // be recognised before the parts are counted, or "v2" would be taken for an IV.
        QTest::newRow("v2 three parts") << QStringLiteral("v2:") + iv + ':' + tag << "en" << QStringLiteral("Invalid v2 ciphertext format.");
        QTest::newRow("v2 three parts zh") << QStringLiteral("v2:") + iv + ':' + tag << "zh" << QStringLiteral("v2 密文格式无效");
        // CBC ciphertext comes in blocks of 16 bytes, so 17 can't be right.
        QTest::newRow("v2 17-byte ciphertext") << QStringLiteral("v2:") + iv + ':' + tag + ':' + b64(QByteArray(17, 'c')) << "en"
                                              << QStringLiteral("Malformed v2 ciphertext parameters.");
        QTest::newRow("v2 12-byte IV") << QStringLiteral("v2:") + b64(QByteArray(12, 'i')) + ':' + tag + ':' + ct << "en"
                                      << QStringLiteral("Malformed v2 ciphertext parameters.");
        QTest::newRow("v2 forged mac") << QStringLiteral("v2:") + iv + ':' + tag + ':' + ct << "en" << integrityEn;
    }

    void malformedEnvelopes()
    {
        QFETCH(QString, envelope);
        QFETCH(QString, language);
        QFETCH(QString, expected);
        // Replaces the English set by init(), as the expected text belongs to the row's language.
        AppLocaleState::setOverrideLocale(language);
        QCOMPARE(errorOf(envelope, fixtureKey()), expected);
    }

    void readsV2Envelopes()
    {
        const SecretBytes master = CryptoPrimitives::randomSecret(32);
        const QString envelope = sealV2("legacy record", master);
        // The leading space has to go before the "v2:" prefix is looked for, or the envelope would
        // be read as v1 with four parts.
        QCOMPARE(VaultCryptoService::instance().decryptBytes(QStringLiteral(" ") + envelope, master).toByteArray(),
                 QByteArray("legacy record"));
        QCOMPARE(errorOf(envelope, CryptoPrimitives::randomSecret(32)), integrityEn);
        // A master key of another length fails after the length checks, in English only.
        AppLocaleState::setOverrideLocale(QStringLiteral("zh"));
        QCOMPARE(errorOf(envelope, CryptoPrimitives::randomSecret(31)), QStringLiteral("Invalid master key length: expected 32 bytes."));
    }

    void v2SubkeysAreHkdfExpandFirstBlocks()
    {
        const SecretBytes master = keyFromHex("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
        const auto [enc, mac] = VaultEnvelopeV2::deriveSubkeys(master);
        QCOMPARE(enc.size(), std::size_t(32));
        QVERIFY(!enc.equals(mac));
        // The first block of HKDF-Expand is the HMAC of the label followed by the byte 0x01, keyed
        // here with the master key. SHA-256 gives 32 bytes, so one block fills a subkey.
        QCOMPARE(enc.toByteArray(), CryptoPrimitives::hmacSha256(master.toByteArray(), AppConfig::vaultV2EncryptionLabel() + '\x01'));
        // The labels go into the derivation, so an altered one would give other subkeys and leave
        // existing v2 envelopes unreadable. The lengths catch an accidental edit.
        QCOMPARE(AppConfig::vaultV2EncryptionLabel().size(), 20);
        QCOMPARE(AppConfig::vaultV2MacLabel().size(), 20);
        QCOMPARE(AppConfig::vaultV2DomainTag().size(), 16);
    }

    void recordEnvelopeKeepsUnknownKeysThroughAReseal()
    {
        auto& crypto = VaultCryptoService::instance();
        TotpRecordFields fields;
        fields.id = 9;
        fields.name = QStringLiteral("  alice ");
        fields.secret = QStringLiteral(" JBSWY3DPEHPK3PXP ");
        // Besides the truly unknown "future", this holds keys that the writer knows. Those must be
        // dropped, or the old name could stand beside or replace the real one.
        fields.unknownEnvelopeFields = Json::parse(R"({"future": {"x": 1}, "name": "old", "customFields": [1], "passkeys": []})");
        const TotpRecord record(fields);
        const SecretBytes bytes = crypto.serializeRecordEnvelope(record);
        const Json envelope = Json::parse(bytes.toByteArray().toStdString());
        // Comparing the dumped text checks the order of the keys as well: the unknown one comes
        // first, then the known ones. The name and the secret are written without their outer
        // spaces.
        QCOMPARE(QByteArray::fromStdString(envelope.dump()),
                 QByteArray(R"({"future":{"x":1},"name":"alice","issuer":null,"secret":"JBSWY3DPEHPK3PXP","digits":6,"period":30,)"
                            R"("algorithm":"SHA1","icon_key":null,"is_archived":false,"is_favorite":false,"password":null,)"
                            R"("website_url":null,"notes":null,"folder":null})"));

        const SecretBytes key = CryptoPrimitives::randomSecret(32);
        // The shell has just an id and the payload, so the name checked below must come out of the
        // envelope.
        TotpRecordFields shell;
        shell.id = 9;
        shell.encryptedPayload = crypto.encryptRecord(record, key);
        const auto [ok, opened] = crypto.decryptRecordWithStatus(TotpRecord(shell), key);
        QVERIFY(ok);
        QCOMPARE(QByteArray::fromStdString(opened.unknownEnvelopeFields().dump()), QByteArray(R"({"future":{"x":1}})"));
        QCOMPARE(opened.name(), QStringLiteral("alice"));
        QVERIFY(opened.encryptedPayload()); // the caller clears it when it wants to
        // Seals from the opened record and not from the first one, so "future" has to have
        // survived the reading too.
        const Json resealed = Json::parse(crypto.serializeRecordEnvelope(opened).toByteArray().toStdString());
        QCOMPARE(QByteArray::fromStdString(resealed["future"].dump()), QByteArray(R"({"x":1})"));
    }

    void openingRecordEnvelopes_data()
    {
        QTest::addColumn<QByteArray>("envelope");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("digits");
        QTest::addColumn<int>("algorithm");
        QTest::addColumn<bool>("favorite");
        // The record starts with 8 digits and SHA-256 (1). An absent "digits" keeps the 8, but an
        // absent "algorithm" resets to SHA-1 (0).
        QTest::newRow("no digits keeps the record's, no algorithm is SHA-1") << QByteArray(R"({"name": "n"})") << true << "n" << 8 << 0 << false;
        // 7.9 is cut to 7 and not rounded to 8, and "sha512" in lower case is still recognised
        // (2).
        QTest::newRow("digits truncated, algorithm any case") << QByteArray(R"({"name": "n", "digits": 7.9, "algorithm": "sha512", "isFavorite": true})")
                                                           << true << "n" << 7 << 2 << true;
        // The envelope opens without a name, so the name becomes empty and does not stay "orig".
        QTest::newRow("is_favorite wins") << QByteArray(R"({"is_favorite": false, "isFavorite": true})") << true << "" << 8 << 0 << false;
        // When opening fails, the record comes back with its starting name, digits and algorithm.
        QTest::newRow("name of the wrong type") << QByteArray(R"({"name": 5})") << false << "orig" << 8 << 1 << false;
        QTest::newRow("not an object") << QByteArray("[1]") << false << "orig" << 8 << 1 << false;
        QTest::newRow("malformed UTF-8") << QByteArray("{\"name\": \"\xff\xfe\"}") << false << "orig" << 8 << 1 << false;
    }

    void openingRecordEnvelopes()
    {
        QFETCH(QByteArray, envelope);
        QFETCH(bool, ok);
        QFETCH(QString, name);
        QFETCH(int, digits);
        QFETCH(int, algorithm);
        QFETCH(bool, favorite);
        const SecretBytes key = CryptoPrimitives::randomSecret(32);
        TotpRecordFields fields;
        fields.name = QStringLiteral("orig");
        // 8 and SHA-256 differ from the defaults of 6 and SHA-1, so a value that was kept can be
        // told from one that was reset.
        fields.digits = 8;
        fields.algorithm = TotpAlgorithm::sha256;
        // Sealing the raw bytes bypasses the record writer, so broken JSON arrives under a valid
        // tag and the failure comes from reading it.
        fields.encryptedPayload = VaultCryptoService::instance().encryptBytes(QByteArrayView(envelope), key);
        const auto [opened, record] = VaultCryptoService::instance().decryptRecordWithStatus(TotpRecord(fields), key);
        QCOMPARE(opened, ok);
        QCOMPARE(record.name(), name);
        QCOMPARE(record.digits(), digits);
        QCOMPARE(static_cast<int>(record.algorithm()), algorithm);
        QCOMPARE(record.isFavorite(), favorite);
    }

    void keyDerivation()
    {
        auto& crypto = VaultCryptoService::instance();
        const QByteArray salt = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
        const SecretBytes key = QCoro::waitFor(crypto.deriveMasterKeyAsync(QStringLiteral("pässword"), salt, 60000));
        // The password goes in as UTF-8, where "ä" is two bytes; another encoding would derive
        // another key.
        QCOMPARE(key.toByteArray(), CryptoPrimitives::pbkdf2Sha256(QStringLiteral("pässword").toUtf8(), salt, 60000, 32).toByteArray());

        // Auth hashes: SHA-256 over key, label, salt, in lower-case hex.
        const QString auth = crypto.deriveAuthHash(key, salt);
        QCOMPARE(auth, QString::fromLatin1(CryptoPrimitives::sha256(key.toByteArray() + AppConfig::vaultAuthHashLabel() + salt).toHex()));
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(auth).hasMatch());
        // The same key and salt must give a different hash for recovery, which is what its
        // separate label is for.
        QVERIFY(crypto.deriveRecoveryAuthHash(key, salt) != auth);
        QCOMPARE(AppConfig::vaultAuthHashLabel().size(), 21);
        QCOMPARE(AppConfig::recoveryAuthHashLabel().size(), 24);

        const QString recovery = crypto.generateRecoveryKey();
        QVERIFY(QRegularExpression(QStringLiteral("^[23456789ABCDEFGHJKLMNPQRSTUVWXYZ]{4}(-[23456789ABCDEFGHJKLMNPQRSTUVWXYZ]{4}){5}$"))
                    .match(recovery).hasMatch());
        QVERIFY(crypto.generateRecoveryKey() != recovery);
        // Imitates a key typed by hand, in lower case with spaces for dashes and a line end. It
        // must normalise to the same 24 characters.
        const QString typed = recovery.toLower().replace(QLatin1Char('-'), QLatin1Char(' ')) + QStringLiteral("\n");
        QCOMPARE(VaultCryptoService::normalizeRecoveryKey(typed), QString(recovery).remove(QLatin1Char('-')));
        // The typed form goes in unnormalised, so the derivation has to normalise it itself to
        // reach the same key.
        QCOMPARE(QCoro::waitFor(crypto.deriveRecoveryKeyAsync(typed, salt, 60000)).toByteArray(),
                 VaultCryptoService::deriveMasterKey(QString(recovery).remove(QLatin1Char('-')), salt, 60000).toByteArray());

        QCOMPARE(crypto.generateSalt().size(), 16);
        // A count below the range becomes 60000, and 2000000 is still accepted. One above that
        // also falls to 60000, not to the upper limit.
        QCOMPARE(VaultCryptoService::clampIterations(1000), 60000);
        QCOMPARE(VaultCryptoService::clampIterations(2000000), 2000000);
        QCOMPARE(VaultCryptoService::clampIterations(2000001), 60000);
    }
};

QTEST_GUILESS_MAIN(VaultCryptoServiceTest)
#include "vault_crypto_service_test.moc"
