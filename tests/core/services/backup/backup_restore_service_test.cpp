/*
 * Exercises writing, recognising, decrypting and parsing backup files, together with the file
 * writing, file reading and CSV export around them. Fixed fixture files pin the stored formats,
 * while the round trips push generated records through the real service, with fake file dialogs
 * and a fake device host in place of the desktop. Data-driven tests come in pairs: a _data slot
 * fills the table and the slot of the same name runs once per row. The locale override and the
 * fake device host are global state, so init() and cleanup() reset them around each run.
 * Asynchronous service calls go through waitForTask(), which hands back their result.
 */
#include "config/app_config.h"
#include "core/localization/app_locale_state.h"
#include "core/services/backup/backup_restore_service.h"
#include "core/services/backup/rescue_backup_service.h"
#include "core/utils/app_exception.h"
#include "core/services/vault/vault_crypto_service.h"
#include "core/utils/crypto_primitives.h"
#include "core/utils/import/picked_file_reader.h"
#include "core/utils/format_exception.h"
#include "core/utils/import/import_format_detector.h"
#include "core/utils/private_file_writer.h"
#include "core/utils/wrong_kind_exception.h"
#include "support/fake_device_host.h"
#include "support/fake_file_dialogs.h"
#include "support/import_test_support.h"
#include "support/task_waiter.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QWindow>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// The trailing space belongs to the password. The "wrong password" row of
// tamperingGivesOneMessage_data() differs by that space alone, so a reader that trimmed passwords
// would fail there.
const QString goldenPassword = QStringLiteral("Tr0ub4dor & 密码 ");
// Serves two ways: as the identifier the fake host reports, and passed directly as the password of
// device-bound and rescue files.
const QString goldenDeviceId = QStringLiteral("fake-machine-0001");

// Reads a fixture below the source tree named by QD_TEST_SOURCE_DIR. A file that cannot be opened
// ends the whole run through qFatal, because an empty result would surface later as a misleading
// decryption failure.
QByteArray goldenBytes(const QString& name)
{
    QFile file(qEnvironmentVariable("QD_TEST_SOURCE_DIR") + QStringLiteral("/tests/fixtures/backup/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return file.readAll();
}

// For fixtures that are text. Tests that need the exact bytes on disk, for instance to put a
// byte-order mark before them, call goldenBytes() instead.
QString golden(const QString& name)
{
    return QString::fromUtf8(goldenBytes(name));
}

// The permission bits, to tell 0600 from anything wider.
int modeOf(const QString& path)
{
    // The mask 07777 drops the file type but keeps the setuid, setgid and sticky bits, so a
    // comparison with 0600 fails on those too. A failed stat gives -1, which no mode can equal.
    struct stat info{};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// A file that cannot be opened reads as an empty string, so comparing with a non-empty text also
// proves that the file exists.
QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// QVERIFY returns from this helper alone: the test is marked as failed, but the caller runs on.
// The file is closed when the function ends, so the bytes are in place before the service opens
// the path.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The message of a failure, or "" when the call succeeded.
template <typename F>
QString failureOf(F&& call)
{
    // Other exception types pass through and end the test as an unexpected exception. The value
    // returned by the call is dropped, so a caller that needs it assigns it inside the lambda.
    try {
        call();
    } catch (const AppException& e) {
        return e.message();
    }
    return {};
}

// The two wordings of the one message for a v3 file that does not open. They are UTF-8 C strings
// and must go through QString::fromUtf8 before being compared.
const char* tamperedEn = "Decryption failed: incorrect password or tampered backup file";
const char* tamperedZh = "解密失败，密码不正确或备份文件已被篡改";

// Every kind of field the backup carries, varied over the list.
QList<TotpRecord> everyFieldKind(int count)
{
    // Each optional field depends on the index with its own modulus, so presence and absence
    // combine differently from record to record. The results are the same on each call, and
    // roundTripThroughBothKinds() relies on particular indexes, so changing a modulus here means
    // checking its entries 0, 1, 3 and 5 again.
    QList<TotpRecord> records;
    const TotpAlgorithm algorithms[] = {TotpAlgorithm::sha1, TotpAlgorithm::sha256, TotpAlgorithm::sha512};
    const VaultCustomFieldType types[] = {VaultCustomFieldType::text, VaultCustomFieldType::hidden, VaultCustomFieldType::url};
    for (int i = 0; i < count; ++i) {
        TotpRecordFields f;
        // Mixes large and small ids: index 5 gets 1700000000000005, index 1 gets 2. The large one
        // is looked up later in its written form, as text.
        f.id = i % 5 == 0 ? 1700000000000000 + i : i + 1;
        f.name = QStringLiteral("user%1@例子.com, \"q\"").arg(i);
        // Index 0 has no issuer at all, which is how the round trip sees a null "issuer" beside an
        // empty "serviceProvider".
        if (i % 4 != 0)
            f.issuer = QStringLiteral("Issuer %1 🔐").arg(i);
        // Indexes 5, 11, 17 and so on have no secret. Index 5 has no password either, and still
        // has to come back from a backup.
        if (i % 6 != 5)
            f.secret = QStringLiteral("JBFHX9CSUMMI2IFV");
        f.digits = i % 2 ? 8 : 6;
        f.period = i % 3 ? 30 : 60;
        f.algorithm = algorithms[i % 3];
        if (i % 3 == 1)
            f.iconKey = QStringLiteral("github");
        f.isArchived = i % 7 == 0;
        f.isFavorite = i % 5 == 1;
        if (i % 2 == 0)
            f.password = QStringLiteral("p@ss %1\tword").arg(i);
        if (i % 3 == 2)
            f.websiteUrl = QStringLiteral("https://example.com/%1").arg(i);
        // Mixes LF, CRLF, a comma and quotes in one value, so any rewriting of line ends during
        // the round trip shows.
        if (i % 4 == 1)
            f.notes = QStringLiteral("first line\nsecond, line\r\nthird \"line\"");
        if (i % 5 == 2)
            f.folder = QStringLiteral("文件夹_%1").arg(i % 3);
        if (i % 3 == 0) {
            // The type index is (i % 9) / 3, and i is a multiple of 3 here: 0 gives text, 3 gives
            // hidden, 6 gives url, and 9 starts again with text. The spaces around the value must
            // survive.
            f.customFields.append(VaultCustomField(QStringLiteral("cf%1").arg(i), QStringLiteral("Field"),
                                                   QStringLiteral(" spaced value "), types[i % 9 / 3]));
        }
        // The first hit is index 3, which is also a multiple of 3. That record therefore carries
        // custom fields and a passkey together, as the key list in the round trip expects.
        if (i % 7 == 3) {
            PasskeyCredential p;
            p.credentialId = QStringLiteral("cred%1").arg(i);
            p.rpId = QStringLiteral("example.com");
            p.rpName = QStringLiteral("Example");
            p.userHandle = QStringLiteral("dXNlcg");
            p.userName = QStringLiteral("bob");
            p.userDisplayName = QStringLiteral("Bob");
            p.privateKey = QStringLiteral("cHJpdmF0ZQ");
            p.signCount = i;
            p.createdAt = QStringLiteral("2024-01-01T00:00:00.000Z");
            f.passkeys.append(p);
        }
        // Indexes 0, 8, 16 and so on stay without times, for which the export fills in its own
        // time. The odd milliseconds in the others would expose rounding to whole seconds.
        if (i % 8 != 0) {
            f.createdAt = QDateTime::fromMSecsSinceEpoch(1600000000123 + i, Qt::UTC);
            f.updatedAt = QDateTime::fromMSecsSinceEpoch(1700000000456 + i, Qt::UTC);
        }
        records.append(TotpRecord(std::move(f)));
    }
    return records;
}

// Keys come out in the object's own iteration order, so comparing the list checks the order of the
// keys as well as their presence.
QStringList keysOf(const Json& object)
{
    QStringList keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.append(QString::fromStdString(it.key()));
    return keys;
}

// Builds the three-field legacy form around a plaintext of the caller's choice: salt, IV and
// AES-CBC ciphertext, each in Base64 and joined by colons. There is no MAC field, so a reader can
// judge the result only after decrypting. Salt and IV are random, so two calls with equal
// arguments give different texts.
QString legacyText(const QByteArray& plaintext, const QString& password)
{
    const QByteArray salt = CryptoPrimitives::randomBytes(16);
    const QByteArray iv = CryptoPrimitives::randomBytes(16);
    const SecretBytes key = BackupRestoreService::_deriveKey(password, salt);
    return QString::fromLatin1(salt.toBase64() + ':' + iv.toBase64() + ':'
                               + CryptoPrimitives::aesCbcEncrypt(CryptoPrimitives::view(key), iv, plaintext).toBase64());
}

} // namespace

// Qt Test finds the private slots by reflection and runs them in the order of declaration, with
// init() before and cleanup() after each run, data rows included.
class BackupRestoreServiceTest : public QObject
{
    Q_OBJECT

private slots:
    // Many expectations are English texts, and several tests switch to Chinese half-way. Setting
    // the language again for each run keeps one row from leaking into the next.
    void init() { AppLocaleState::setOverrideLocale(QStringLiteral("en")); }
    void cleanup()
    {
        // Done here rather than in the tests, since a failing QVERIFY or QCOMPARE returns early
        // and would skip any clean-up at their end.
        FakeDeviceHost::uninstall();
        AppLocaleState::setOverrideLocale(std::nullopt);
    }

    void goldenFilesOpen_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("plaintext");
        // The first and third columns are fixture names, the second is the password itself. For
        // device-bound and rescue files it is the device identifier, so the same decryptData()
        // call opens the password and the device forms.
        QTest::newRow("v3 password") << "v3_password.txt" << goldenPassword << "payload_full.json";
        QTest::newRow("v3 device-bound") << "v3_device.txt" << goldenDeviceId << "payload_device.json";
        // Holds the lower bound of the salt length together with the "7-byte salt" row of
        // tamperingGivesOneMessage_data(): 8 bytes open, 7 do not.
        QTest::newRow("v3 with an 8-byte salt") << "v3_salt8.txt" << goldenPassword << "payload_full.json";
        QTest::newRow("legacy three fields") << "legacy_password.txt" << goldenPassword << "payload_legacy.json";
        QTest::newRow("rescue r3") << "rescue_r3.txt" << goldenDeviceId << "rescue_records.json";
        QTest::newRow("rescue two fields") << "rescue_two_field.txt" << goldenDeviceId << "rescue_records.json";
    }

    void goldenFilesOpen()
    {
        // Padding is added to the content but not to the password, whose own trailing space
        // counts.
        QFETCH(QString, file);
        QFETCH(QString, password);
        QFETCH(QString, plaintext);
        // Surrounding white space and line breaks do not matter.
        QCOMPARE(BackupRestoreService::decryptData(QStringLiteral("\r\n  ") + golden(file) + QStringLiteral(" \n"), password),
                 golden(plaintext));
    }

    // A legacy plaintext need not be JSON: plain words are returned unchanged. The tab shows that
    // this control character is accepted, whereas otherFormsAndTheirMessages_data() expects NUL
    // and DEL to be refused.
    void legacyWordsComeBackAsTheyAre()
    {
        QCOMPARE(BackupRestoreService::decryptData(golden(QStringLiteral("legacy_words.txt")), goldenPassword),
                 QStringLiteral("plain words\tand a tab"));
    }

    // Pins the current entry form on three records: an ordinary login, an archived one with
    // non-default code settings, and one that has a passkey but no code.
    void goldenPayloadFields()
    {
        const BackupPayload payload = BackupRestoreService::parsePayloadJson(golden(QStringLiteral("payload_full.json")));
        QCOMPARE(payload.records.size(), 3);
        const TotpRecord& a = payload.records[0];
        QCOMPARE(a.id(), 101);
        QCOMPARE(a.name(), QStringLiteral("alice@example.com"));
        QCOMPARE(a.issuer(), QStringLiteral("GitHub"));
        QCOMPARE(a.secret(), QStringLiteral("JBFHX9CSUMMI2IFV"));
        QCOMPARE(a.folder(), QStringLiteral("Work"));
        QCOMPARE(a.notes(), QStringLiteral("line one\nline two, \"quoted\""));
        QCOMPARE(a.websiteUrl(), QStringLiteral("https://github.com"));
        QCOMPARE(a.iconKey(), QStringLiteral("github"));
        QVERIFY(a.isFavorite() && !a.isArchived());
        // Times in milliseconds survive the restore.
        QCOMPARE(a.createdAt()->toMSecsSinceEpoch(), 1700000000123);
        QCOMPARE(a.updatedAt()->toMSecsSinceEpoch(), 1700000999456);
        const TotpRecord& b = payload.records[1];
        QCOMPARE(b.name(), QStringLiteral("张三"));
        // SHA-512, 8 digits and 60 seconds differ from the values a reader would fall back to, so
        // a field that was silently skipped shows up here.
        QCOMPARE(b.algorithm(), TotpAlgorithm::sha512);
        QCOMPARE(b.digits(), 8);
        QCOMPARE(b.period(), 60);
        QCOMPARE(b.password(), QStringLiteral("pässwörd 🔑"));
        QVERIFY(b.isArchived());
        QCOMPARE(b.customFields().size(), 1);
        QCOMPARE(b.customFields()[0].type(), VaultCustomFieldType::hidden);
        // The leading zeros prove that the value stays text and is not read as the number 42.
        QCOMPARE(b.customFields()[0].value(), QStringLiteral("0042"));
        const TotpRecord& c = payload.records[2];
        // A record without a secret is still valid when it carries a passkey, so it must not be
        // dropped while parsing.
        QVERIFY(!c.hasTotp());
        QCOMPARE(c.passkeys().size(), 1);
        QCOMPARE(c.passkeys()[0].signCount, 3);
        QCOMPARE(c.passkeys()[0].lastUsedAt, QStringLiteral("2024-02-01T00:00:00.000Z"));
    }

    // Reads entries in the older form. Out-of-range numbers are corrected rather than refused: 7
    // digits become 6, and a period of 5 seconds becomes 10.
    void olderEntryMapping()
    {
        const BackupPayload payload = BackupRestoreService::parsePayloadJson(golden(QStringLiteral("payload_legacy.json")));
        QCOMPARE(payload.records.size(), 2); // the entry without name and secret is skipped
        const TotpRecord& a = payload.records[0];
        QCOMPARE(a.id(), 0);
        QCOMPARE(a.name(), QStringLiteral("old@example.com"));
        QCOMPARE(a.issuer(), QStringLiteral("Legacy Co"));
        QCOMPARE(a.secret(), QStringLiteral("JBFHX9CSUMMI2IFV"));
        QCOMPARE(a.digits(), 6);  // 7 is no choice
        QCOMPARE(a.period(), 10); // 5 is raised
        QCOMPARE(a.algorithm(), TotpAlgorithm::sha256);
        QVERIFY(a.isFavorite());
        const TotpRecord& b = payload.records[1];
        QCOMPARE(b.digits(), 8);
        QCOMPARE(b.period(), 120);
        QCOMPARE(b.iconKey(), QStringLiteral("bank"));
        QCOMPARE(b.password(), QStringLiteral("kept"));
        // The issuer is optional, and this asks for no value at all, which is not the same as an
        // empty text.
        QVERIFY(!b.issuer());
    }

    // parseEncryptedBackup() gets its key from the identifier the host reports, not from an
    // argument. Changing host->deviceId between calls is therefore how the test plays this device
    // and another one.
    void rescueEnvelopes()
    {
        auto host = FakeDeviceHost::install();
        host->deviceId = goldenDeviceId;
        const RescueBackupService& rescue = RescueBackupService::instance();
        // A failed read arrives as an empty optional, not as an exception, so it has to be checked
        // before the list is used.
        auto records = waitForTask(rescue.parseEncryptedBackup(golden(QStringLiteral("rescue_r3.txt"))));
        QVERIFY(records);
        QCOMPARE(records->size(), 1);
        QCOMPARE(records->at(0).name(), QStringLiteral("rescued"));
        QCOMPARE(records->at(0).issuer(), QStringLiteral("Mirror"));

        // A rows copy gives shells that carry only the sealed payload.
        auto shells = waitForTask(rescue.parseEncryptedBackup(golden(QStringLiteral("rescue_rows_r3.txt"))));
        QVERIFY(shells);
        QCOMPARE(shells->size(), 1);
        QCOMPARE(shells->at(0).id(), 42);
        QCOMPARE(shells->at(0).encryptedPayload(), QStringLiteral("sealed-payload"));
        QCOMPARE(shells->at(0).syncVersion(), 5);
        QVERIFY(shells->at(0).name().isEmpty());

        // Another device's key opens nothing.
        host->deviceId = QStringLiteral("another-machine");
        // Each ignoreMessage call must come before the code that logs, and it is an assertion too:
        // Qt Test fails the test when the announced warning does not appear. The read is expected
        // to log both a failed decryption and a failed check of the copy.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^解密防卸载持久化备份失败")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^防卸载镜像解密校验失败")));
        QVERIFY(!waitForTask(rescue.parseEncryptedBackup(golden(QStringLiteral("rescue_r3.txt")))));

        // What encryptPayload writes, decryptPayload reads; the list cases of the copy.
        const SecretBytes key = rescue.deriveKey(goldenDeviceId);
        // The host has to report the golden identifier again, or the envelopes sealed below with
        // its key would not open.
        host->deviceId = goldenDeviceId;
        const QString empty = rescue.encryptPayload(QStringLiteral("{\"version\":2,\"records\":[]}"), key);
        QVERIFY(empty.startsWith(QLatin1String("r3:")));
        // An empty "records" list is a successful read of nothing, while a missing list is a
        // failed read. Callers can tell the two apart because the first has a value and the second
        // has none.
        auto none = waitForTask(rescue.parseEncryptedBackup(empty));
        QVERIFY(none && none->isEmpty());
        QVERIFY(!waitForTask(rescue.parseEncryptedBackup(rescue.encryptPayload(QStringLiteral("{\"version\":2}"), key))));
    }

    void rescueEnvelopeIsStrictUtf8()
    {
        const RescueBackupService& rescue = RescueBackupService::instance();
        const SecretBytes key = rescue.deriveKey(goldenDeviceId);
        // encryptPayload() takes a QString, which cannot carry a lone 0xFF byte, so the envelope
        // is put together by hand from encryptBytes() and the r3 prefix. The encryption is in
        // order, and the UTF-8 check alone has a reason to refuse it.
        const QString envelope = QStringLiteral("r3:") + VaultCryptoService::instance().encryptBytes(QByteArrayView("{\"a\":\"\xff\"}"), key);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^解密防卸载持久化备份失败")));
        QVERIFY(!rescue.decryptPayload(envelope, key));
        // The counter-check: well-formed multi-byte text passes the same path, so the refusal
        // above is due to the broken byte.
        QCOMPARE(rescue.decryptPayload(rescue.encryptPayload(QStringLiteral("中文 ok"), key), key), QStringLiteral("中文 ok"));
    }

    void tamperingGivesOneMessage_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("password");
        const QString good = golden(QStringLiteral("v3_password.txt"));
        // A v3 file splits into five fields. Index 0 is the "v3" mark, so the loop and withPart()
        // count the changeable fields from 1 to 4, matching partNames.
        const QStringList parts = good.split(QLatin1Char(':'));
        const char* partNames[] = {"", "salt", "IV", "MAC", "ciphertext"};
        for (int part = 1; part <= 4; ++part) {
            // 0 stands for the first byte and -1 for the last. Together with the four fields this
            // gives eight rows.
            for (int at : {0, -1}) {
                QByteArray bytes = QByteArray::fromBase64(parts[part].toLatin1());
                // The bit is flipped in the decoded bytes, not in the Base64 text. The field stays
                // well-formed and keeps its length, so the row tests the check of the content and
                // not that of the form.
                bytes[at < 0 ? bytes.size() - 1 : 0] = char(bytes[at < 0 ? bytes.size() - 1 : 0] ^ 0x01);
                QStringList changed = parts;
                changed[part] = QString::fromLatin1(bytes.toBase64());
                QTest::addRow("%s byte %s changed", partNames[part], at < 0 ? "last" : "first")
                    << changed.join(QLatin1Char(':')) << goldenPassword;
            }
        }
        // Replaces one field and leaves the others as they are, so a row with a wrong length has
        // exactly one thing wrong with it.
        const auto withPart = [&](int part, const QByteArray& bytes) {
            QStringList changed = parts;
            changed[part] = QString::fromLatin1(bytes.toBase64());
            return changed.join(QLatin1Char(':'));
        };
        QTest::newRow("wrong password") << good << QStringLiteral("Tr0ub4dor & 密码");
        // With the v3 mark an empty password is a failure. Text without it is given back unchanged
        // instead, see emptyPasswordGivesTheTextBack().
        QTest::newRow("empty password") << good << QString();
        // Nine characters are not a multiple of four, so the cut also breaks the Base64 grouping
        // of the last field.
        QTest::newRow("cut short") << good.left(good.size() - 9) << goldenPassword;
        // Leaves four fields that still begin with the v3 mark. The mark decides which message is
        // given, unlike for the unmarked "a:b:c:d", which is reported as a missing signature.
        QTest::newRow("last field cut whole") << good.left(good.lastIndexOf(QLatin1Char(':'))) << goldenPassword;
        QTest::newRow("7-byte salt") << withPart(1, QByteArray(7, 'a')) << goldenPassword;
        // AES-CBC needs an IV of one block, 16 bytes. The rows sit one byte below and one above
        // it.
        QTest::newRow("15-byte IV") << withPart(2, QByteArray(15, 'a')) << goldenPassword;
        QTest::newRow("17-byte IV") << withPart(2, QByteArray(17, 'a')) << goldenPassword;
        QTest::newRow("31-byte MAC") << withPart(3, QByteArray(31, 'a')) << goldenPassword;
        QTest::newRow("empty ciphertext") << withPart(4, QByteArray()) << goldenPassword;
        QTest::newRow("bad Base64") << good + QStringLiteral("!") << goldenPassword;
        QTest::newRow("six fields") << good + QStringLiteral(":AAAA") << goldenPassword;
        // The MAC holds, but the payload opens like JSON and is none: a damaged file all the same.
        const auto sealed = [](const char* plaintext) {
            return BackupRestoreService::encryptAuthenticatedData(QString::fromUtf8(plaintext), goldenPassword);
        };
        QTest::newRow("payload opens a brace, not JSON") << sealed(" {\"entries\":[} ") << goldenPassword;
        QTest::newRow("payload opens a bracket, not JSON") << sealed("[1,") << goldenPassword;
        // 1e400 is correct JSON grammar but lies beyond the largest double, about 1.8e308, so the
        // parser refuses it while reading the number.
        QTest::newRow("payload with a number out of range")
            << sealed(R"({"version":"2.0","entries":[{"name":"a","secret":"S","period":1e400}]})") << goldenPassword;
    }

    void tamperingGivesOneMessage()
    {
        QFETCH(QString, content);
        QFETCH(QString, password);
        // All rows share one expected text, whichever field was damaged. The call is repeated
        // after the switch of language because the message is worded when the failure is raised.
        QCOMPARE(failureOf([&] { BackupRestoreService::decryptData(content, password); }), QString::fromUtf8(tamperedEn));
        AppLocaleState::setOverrideLocale(QStringLiteral("zh"));
        QCOMPARE(failureOf([&] { BackupRestoreService::decryptData(content, password); }), QString::fromUtf8(tamperedZh));
    }

    void otherFormsAndTheirMessages_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("chinese");
        QTest::addColumn<bool>("logs"); // the rescue reader logs its failure
        // The wording follows the form of the text. Three fields without a mark get the "corrupted
        // file" pair, r3 envelopes and two-field texts get the device pair, and texts of no known
        // form get the "missing signature" pair.
        const QString corruptedEn = QStringLiteral("Decryption failed: incorrect password or corrupted file");
        const QString corruptedZh = QStringLiteral("解密失败，密码不正确或备份文件已损坏");
        const QString deviceEn = QStringLiteral("Decryption failed: device key mismatch or file corrupted");
        const QString deviceZh = QStringLiteral("解密失败，设备密钥不匹配或镜像已损坏");
        const QString missingEn = QStringLiteral("Invalid backup format: missing encryption signature");
        const QString missingZh = QStringLiteral("备份文件格式无效，未找到正确的加密标识");
        QTest::newRow("legacy, wrong password") << golden(QStringLiteral("legacy_password.txt")) << QStringLiteral("nope")
                                                << corruptedEn << corruptedZh << false;
        // The explicit length of 7 keeps the bytes after the NUL, which a plain C string would cut
        // off. The decryption itself succeeds, and the NUL in the result is what marks it as
        // wrong.
        QTest::newRow("legacy with NUL") << legacyText(QByteArray("abc\0def", 7), goldenPassword) << goldenPassword
                                         << corruptedEn << corruptedZh << false;
        QTest::newRow("legacy with DEL") << legacyText("abc\x7f", goldenPassword) << goldenPassword << corruptedEn << corruptedZh << false;
        // Plain words are accepted from a legacy file, but a text that opens with a brace has to
        // parse as JSON.
        QTest::newRow("legacy braces, not JSON") << legacyText("{ not json }", goldenPassword) << goldenPassword
                                                 << corruptedEn << corruptedZh << false;
        // decryptData() goes by the number of fields here and reports a legacy failure, while
        // hasEncryptedForm() also looks at the characters and does not count this text as
        // encrypted.
        QTest::newRow("three parts, not Base64") << QStringLiteral("a:b:c") << goldenPassword << corruptedEn << corruptedZh << false;
        QTest::newRow("r3, another device") << golden(QStringLiteral("rescue_r3.txt")) << QStringLiteral("other") << deviceEn
                                            << deviceZh << true;
        // The r3 mark alone selects the device message, even though the identifier passed in is
        // the right one and the fields hold nothing usable.
        QTest::newRow("r3 garbage") << QStringLiteral("r3:x:y:z:w") << goldenDeviceId << deviceEn << deviceZh << true;
        QTest::newRow("two parts, another device") << golden(QStringLiteral("rescue_two_field.txt")) << QStringLiteral("other")
                                                   << deviceEn << deviceZh << true;
        QTest::newRow("four parts") << QStringLiteral("a:b:c:d") << goldenPassword << missingEn << missingZh << false;
        QTest::newRow("no colon") << QStringLiteral("just words") << goldenPassword << missingEn << missingZh << false;
    }

    void otherFormsAndTheirMessages()
    {
        QFETCH(QString, content);
        QFETCH(QString, password);
        QFETCH(QString, english);
        QFETCH(QString, chinese);
        QFETCH(bool, logs);
        // One ignoreMessage call swallows one warning. Two are announced because decryptData()
        // runs twice below, once per language.
        if (logs) {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^解密防卸载持久化备份失败")));
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^解密防卸载持久化备份失败")));
        }
        QCOMPARE(failureOf([&] { BackupRestoreService::decryptData(content, password); }), english);
        AppLocaleState::setOverrideLocale(QStringLiteral("zh"));
        QCOMPARE(failureOf([&] { BackupRestoreService::decryptData(content, password); }), chinese);
    }

    // The forms a password may open, told apart from texts that no password opens.
    void encryptedFormsAreToldByTheirShape()
    {
        // One example each of the v3, legacy, r3 and two-field forms. White space around the whole
        // text is tolerated, in contrast to the line breaks inside a field further down.
        for (const char* name : {"v3_password.txt", "legacy_password.txt", "rescue_r3.txt", "rescue_two_field.txt"}) {
            const QString text = golden(QString::fromLatin1(name));
            QVERIFY2(BackupRestoreService::hasEncryptedForm(text), name);
            QVERIFY2(BackupRestoreService::hasEncryptedForm(QStringLiteral("\n ") + text + QStringLiteral("\r\n")),
                     name);
        }
        // Near misses: the right number of fields with contents that are not Base64, four good
        // Base64 fields without a mark, line breaks within or directly after a field, an otpauth
        // link with colons in it, and a plain JSON export. Asking for a password would be
        // pointless for each of them.
        for (const QString& text :
             {QStringLiteral("a:b:c"), QStringLiteral("note: nothing here"), QStringLiteral("AAAA:BBBB:CCCC:DDDD"),
              QStringLiteral("AAAA:BB\nBB"), QStringLiteral("AAA\n:BBBB"), QStringLiteral("just words"), QString(),
              QStringLiteral("otpauth://totp/a:b?secret=JBFHX9CSUMMI2IFV"),
              import_test::readFixture(QStringLiteral("aegis_plain.json"))})
            QVERIFY2(!BackupRestoreService::hasEncryptedForm(text), qPrintable(text.left(40)));
    }

    // Without a password, text that has no v3 mark passes through untouched, spaces and line
    // breaks included. Even "a:b:c" comes back, although with a password it is treated as a legacy
    // file.
    void emptyPasswordGivesTheTextBack()
    {
        const QString text = QStringLiteral("  {\"entries\":[]}\n");
        QCOMPARE(BackupRestoreService::decryptData(text, QString()), text);
        QCOMPARE(BackupRestoreService::decryptData(QStringLiteral("a:b:c"), QString()), QStringLiteral("a:b:c"));
    }

    void payloadReading_data()
    {
        QTest::addColumn<QString>("json");
        // The failure column holds the beginning of the message and not the whole, because the
        // JSON error goes on with details from the parser.
        QTest::addColumn<int>("records");   // -1: fails
        QTest::addColumn<QString>("failure");
        const QString payloadMessage = QStringLiteral("Backup payload format is invalid");
        QTest::newRow("root array") << "[]" << -1 << payloadMessage;
        QTest::newRow("root text") << "\"x\"" << -1 << payloadMessage;
        QTest::newRow("not JSON") << "{" << -1 << "Invalid JSON format: ";
        // "records" stands in when "entries" is absent. When both are absent the payload is valid
        // and empty, but an "entries" of the wrong kind is an error, as the two rows after this
        // one show.
        QTest::newRow("records when entries is missing")
            << R"({"records":[{"name":"a","secret":"JBSWY3DPEHPK3PXP"}]})" << 1 << "";
        QTest::newRow("no list at all") << R"({"version":"2.0"})" << 0 << "";
        QTest::newRow("entries not a list") << R"({"entries":{}})" << -1 << "Invalid data: \"entries\"";
        QTest::newRow("exportedAt as text") << R"({"exportedAt":"now","entries":[]})" << -1 << "Invalid data: \"exportedAt\"";
        QTest::newRow("savedAt as text") << R"({"savedAt":"now","entries":[]})" << -1 << "Invalid data: \"savedAt\"";
        // Five elements, of which four are no objects. They are skipped without an error, leaving
        // one record.
        QTest::newRow("non-objects skipped") << R"({"entries":[1,"x",null,[],{"name":"n","secret":"S"}]})" << 1 << "";
        // A name with a password is enough for a record. The two rows below show the limits: an
        // issuer alone, or a secret without a name, gives no record and no error.
        QTest::newRow("name and password only") << R"({"entries":[{"name":"n","password":"p"}]})" << 1 << "";
        QTest::newRow("neither name nor secret") << R"({"entries":[{"issuer":"x"}]})" << 0 << "";
        QTest::newRow("secret without name") << R"({"entries":[{"secret":"S"}]})" << 0 << "";
    }

    void payloadReading()
    {
        QFETCH(QString, json);
        QFETCH(int, records);
        QFETCH(QString, failure);
        // A negative count selects the failure branch. The parse is repeated in the second
        // argument so that a mismatch prints the message that really came.
        if (records < 0) {
            QVERIFY2(failureOf([&] { BackupRestoreService::parsePayloadJson(json); }).startsWith(failure),
                     qPrintable(failureOf([&] { BackupRestoreService::parsePayloadJson(json); })));
        } else {
            QCOMPARE(BackupRestoreService::parsePayloadJson(json).records.size(), records);
        }
    }

    // In an entry read by the older mapping, a value of the wrong kind fails the whole read
    // with the type error, whatever the entries beside it hold.
    void wrongKindFailsTheWholeRead_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("failure");
        // These entries say "username" instead of "name", which leads them to the older mapping.
        // The number 8 would be accepted there, the text "8" is not.
        QTest::newRow("digits as text") << R"({"username":"bad","secret":"S","digits":"8"})"
                                        << "Invalid data: \"digits\" has the wrong type";
        QTest::newRow("period as text") << R"({"username":"bad","secret":"S","period":"30"})"
                                        << "Invalid data: \"period\" has the wrong type";
        QTest::newRow("password as number") << R"({"name":"bad","secret":"S","password":5})"
                                            << "Invalid data: \"password\" has the wrong type";
    }

    void wrongKindFailsTheWholeRead()
    {
        QFETCH(QString, entry);
        QFETCH(QString, failure);
        // The bad entry sits between two good ones, so the test shows that a record already read
        // does not save the payload and that the error is not put off in favour of the next one.
        const QString json = QStringLiteral(R"({"entries":[{"name":"a","secret":"JBSWY3DPEHPK3PXP"},)") + entry
            + QStringLiteral(R"(,{"username":"b","secret":"GEZDGNBVGY3TQOJQ","digits":8}]})");
        // Catches the exact type instead of using failureOf(), which would return the message but
        // hide whether it came as a WrongKindException.
        try {
            BackupRestoreService::parsePayloadJson(json);
            QFAIL("the payload was read");
        } catch (const WrongKindException& error) {
            QCOMPARE(error.message(), failure);
        }
        // For Chinese it is enough that the message contains CJK characters; the exact wording is
        // not pinned here.
        AppLocaleState::setOverrideLocale(QStringLiteral("zh"));
        QVERIFY(import_test::hasCjk(failureOf([&] { BackupRestoreService::parsePayloadJson(json); })));
    }

    // A payload that does not parse behind a MAC that holds is a damaged file: the same words
    // as a wrong password, and a device-bound one is not taken as this device's.
    void unreadablePayloadIsATamperedFile()
    {
        const QString payload = QStringLiteral(R"({"version":"2.0","entries":[{"name":"a","secret":"S","period":1e400}]})");
        const QString file = BackupRestoreService::encryptAuthenticatedData(payload, goldenPassword);
        QCOMPARE(failureOf([&] { BackupRestoreService::decryptData(file, goldenPassword); }), QString::fromUtf8(tamperedEn));
        auto host = FakeDeviceHost::install();
        host->deviceId = goldenDeviceId;
        QTemporaryDir dir;
        FakeFileDialogs dialogs;
        BackupRestoreService service(dialogs, RescueBackupService::instance());
        dialogs.pickAnswer = dir.filePath(QStringLiteral("mine.txt"));
        // Sealed with this very device's identifier, so the key fits and the MAC holds. The
        // unreadable payload is the one reason left for not taking the file as device-bound.
        writeBytes(*dialogs.pickAnswer, BackupRestoreService::encryptAuthenticatedData(payload, goldenDeviceId).toUtf8());
        std::optional<InspectedBackup> inspected;
        // An empty failure text means that the inspection did not throw. A damaged device-bound
        // file looks like one that still needs a password, instead of stopping the user with an
        // error.
        QCOMPARE(failureOf([&] { inspected = waitForTask(service.pickAndInspectBackup()); }), QString());
        QVERIFY(inspected && !inspected->isDeviceBound && inspected->payload.records.isEmpty());
    }

    void fullEntryFallsBackToOlderMapping()
    {
        // "digits" as text fails the record reader; the older mapping then reads the rest.
        const BackupPayload payload = BackupRestoreService::parsePayloadJson(
            QStringLiteral(R"({"entries":[{"name":"n","secret":"AB CD","period":45,"digits":8,"issuer":7}]})"));
        // The read is forgiving in two ways: the space inside "AB CD" is removed, and the number 7
        // given as issuer becomes the text "7". A number given as password would fail the read
        // instead, see wrongKindFailsTheWholeRead_data().
        QCOMPARE(payload.records.size(), 1);
        QCOMPARE(payload.records[0].secret(), QStringLiteral("ABCD"));
        QCOMPARE(payload.records[0].issuer(), QStringLiteral("7"));
    }

    void roundTripThroughBothKinds()
    {
        auto host = FakeDeviceHost::install();
        QTemporaryDir dir;
        FakeFileDialogs dialogs;
        // The service takes its clock as an argument. With a fixed one the export time, the
        // suggested file names and the times filled into records can be compared exactly.
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(1765800000000, Qt::UTC);
        BackupRestoreService service(dialogs, RescueBackupService::instance(), [now] { return now; });
        const QList<TotpRecord> records = everyFieldKind(1000);

        // The password export comes first and the device-bound one second. The lists of suggested
        // names and dialog titles are compared in that order after the loop.
        for (const bool deviceBound : {false, true}) {
            const QString path = dir.filePath(deviceBound ? QStringLiteral("device.txt") : QStringLiteral("password.txt"));
            dialogs.saveAnswer = path;
            auto exported = waitForTask(service.exportBackup(deviceBound ? std::nullopt : std::optional(goldenPassword),
                                                             records, std::nullopt, deviceBound));
            QCOMPARE(exported, path);
            // A backup must be readable by its owner alone, whatever the umask of the process
            // would allow.
            QCOMPARE(modeOf(path), 0600);
            const QString fileText = readText(path);
            QVERIFY(fileText.startsWith(QLatin1String("v3:")));
            QVERIFY(!fileText.contains(QLatin1Char('\n')));

            dialogs.pickAnswer = path;
            auto inspected = waitForTask(service.pickAndInspectBackup());
            QVERIFY(inspected);
            QCOMPARE(inspected->isDeviceBound, deviceBound);
            // Inspection opens a device-bound file by itself and delivers its records. For a
            // password file it returns the raw content with no records, and the test decrypts and
            // parses that in separate steps.
            const QString plain = deviceBound ? QString() : BackupRestoreService::decryptData(inspected->content, goldenPassword);
            const QList<TotpRecord> back = deviceBound ? inspected->payload.records
                                                       : BackupRestoreService::parsePayloadJson(plain).records;
            QCOMPARE(back.size(), records.size());
            for (int i = 0; i < records.size(); ++i) {
                // Records without times get the export time.
                TotpRecord expected = records[i];
                // Indexes 0, 8, 16 and so on were exported without times and come back with the
                // clock's time in both fields, so the expected record is adjusted before
                // comparing.
                if (!expected.createdAt())
                    expected = expected.copyWith({.createdAt = now, .updatedAt = now});
                // Comparing the JSON texts covers all serialised fields at once, so a new field is
                // checked here as soon as toJson() writes it and everyFieldKind() sets it.
                const std::string got = back[i].toJson().dump(), want = expected.toJson().dump();
                // Prints the index and both texts, since the QCOMPARE below would not say which of
                // the 1000 records differs.
                if (got != want)
                    qWarning("%d\n%s\n%s", i, got.c_str(), want.c_str());
                QCOMPARE(QString::fromStdString(got), QString::fromStdString(want));
            }
            if (!deviceBound) {
                const QByteArray utf8 = plain.toUtf8();
                const Json payload = Json::parse(utf8.constData());
                // Pins the layout that other readers of the file depend on, including the order of
                // the keys.
                QCOMPARE(keysOf(payload), QStringList({"version", "exportedAt", "isDeviceBound", "entries", "settings"}));
                QCOMPARE(payload["exportedAt"].get<qint64>(), now.toMSecsSinceEpoch());
                QCOMPARE(payload["isDeviceBound"].get<bool>(), false);
                QCOMPARE(QString::fromStdString(payload["settings"].dump()), QStringLiteral(R"({"theme":"system"})"));
                // Several values are written under two names, such as "name" and "username",
                // "issuer" and "serviceProvider", or "isArchived" and "is_archived". Dropping one
                // of a pair would break a reader that knows that name.
                const QStringList base = {"id", "name", "username", "issuer", "serviceProvider", "secret", "password",
                                          "website_url", "notes", "folder", "algorithm", "digits", "period", "icon",
                                          "icon_key", "isManualIcon", "isArchived", "is_archived", "isFavorite",
                                          "is_favorite"};
                // Entry 1 has neither custom fields nor passkeys, so those keys are left out
                // rather than written as empty lists. Entry 3 has both, and they stand before the
                // times.
                QCOMPARE(keysOf(payload["entries"][1]), base + QStringList({"createdAt", "updatedAt"}));
                QCOMPARE(keysOf(payload["entries"][3]),
                         base + QStringList({"custom_fields", "passkeys", "createdAt", "updatedAt"}));
                // The id is written as a string. For index 5 that is 1700000000000000 + 5.
                QCOMPARE(QString::fromStdString(payload["entries"][5]["id"].get<std::string>()), QStringLiteral("1700000000000005"));
                QCOMPARE(payload["entries"][1]["serviceProvider"].get<std::string>(), "Issuer 1 🔐");
                // For a record without an issuer the two names differ: "serviceProvider" is an
                // empty text while "issuer" is null.
                QCOMPARE(payload["entries"][0]["serviceProvider"].get<std::string>(), "");
                QVERIFY(payload["entries"][0]["issuer"].is_null());
                // Record 1 has an icon key and is marked as a manual icon, while record 0 has none
                // and gets an empty "icon" text.
                QCOMPARE(payload["entries"][1]["isManualIcon"].get<bool>(), true);
                QCOMPARE(payload["entries"][0]["icon"].get<std::string>(), "");
            }
        }
        QCOMPARE(dialogs.suggestedNames,
                 QStringList({BackupRestoreService::backupFileName(now, false), BackupRestoreService::backupFileName(now, true)}));
        QCOMPARE(dialogs.saveTitles, QStringList({"Save Encrypted Backup", "Save Device-Bound Backup"}));

        // Another installation: the device-bound file is not its own, the password file
        // opens only with its password.
        host->deviceId = QStringLiteral("second-installation");
        dialogs.pickAnswer = dir.filePath(QStringLiteral("device.txt"));
        auto elsewhere = waitForTask(service.pickAndInspectBackup());
        QVERIFY(elsewhere && !elsewhere->isDeviceBound && elsewhere->payload.records.isEmpty());
        QCOMPARE(elsewhere->fileName, QStringLiteral("device.txt"));
        QCOMPARE(failureOf([&] { BackupRestoreService::decryptData(elsewhere->content, QStringLiteral("second-installation")); }),
                 QString::fromUtf8(tamperedEn));
        QCOMPARE(failureOf([&] { BackupRestoreService::decryptData(readText(dir.filePath(QStringLiteral("password.txt"))),
                                                                   QStringLiteral("wrong")); }),
                 QString::fromUtf8(tamperedEn));
    }

    // Covers the two cases in which the given password is not the one used. The device-bound flag
    // wins over a typed password, and an empty password falls back to the device identifier.
    void deviceBoundExportIgnoresAPasswordAndEmptyPasswordUsesTheDevice()
    {
        auto host = FakeDeviceHost::install();
        QTemporaryDir dir;
        FakeFileDialogs dialogs;
        BackupRestoreService service(dialogs, RescueBackupService::instance());
        const QList<TotpRecord> records = everyFieldKind(2);
        dialogs.saveAnswer = dir.filePath(QStringLiteral("a.txt"));
        QVERIFY(waitForTask(service.exportBackup(QStringLiteral("typed-password"), records, std::nullopt, true)));
        // Opens with the identifier and not with "typed-password", which proves that the password
        // was ignored.
        QCOMPARE(BackupRestoreService::parsePayloadJson(BackupRestoreService::decryptData(readText(*dialogs.saveAnswer), host->deviceId))
                     .records.size(),
                 2);
        dialogs.saveAnswer = dir.filePath(QStringLiteral("b.txt"));
        QVERIFY(waitForTask(service.exportBackup(QString(), records, std::nullopt, false)));
        const QString plain = BackupRestoreService::decryptData(readText(*dialogs.saveAnswer), host->deviceId);
        // The file is sealed with the device identifier, yet its payload records the kind that was
        // asked for. The text is compared without spaces because the payload is written compactly.
        QVERIFY(plain.contains(QLatin1String("\"isDeviceBound\":false")));
    }

    void noDeviceBoundFileWithoutAnIdentifier_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("hostId");
        QTest::addColumn<bool>("deviceBound");
        QTest::newRow("host serves no identifier") << int(FakeDeviceHost::Mode::notImplemented) << "" << true;
        // A host that answers with the shared fallback text is treated as having no identifier.
        // Such a value is not particular to one device, so nothing may be sealed with it.
        QTest::newRow("host answers its own fallback") << int(FakeDeviceHost::Mode::serves)
                                                       << QString::fromLatin1(AppConfig::deviceIdFallbackNoDataFolder) << true;
        // With no password given this would fall back to the device identifier, so it is refused
        // like the device-bound rows although the flag is false.
        QTest::newRow("password backup without a password") << int(FakeDeviceHost::Mode::notImplemented) << "" << false;
    }

    void noDeviceBoundFileWithoutAnIdentifier()
    {
        QFETCH(int, mode);
        QFETCH(QString, hostId);
        QFETCH(bool, deviceBound);
        auto host = FakeDeviceHost::install();
        host->idMode = static_cast<FakeDeviceHost::Mode>(mode);
        host->deviceId = hostId;
        QTemporaryDir dir;
        FakeFileDialogs dialogs;
        dialogs.saveAnswer = dir.filePath(QStringLiteral("out.txt"));
        BackupRestoreService service(dialogs, RescueBackupService::instance());
        for (const QString& language : {QStringLiteral("en"), QStringLiteral("zh")}) {
            AppLocaleState::setOverrideLocale(language);
            const QString message = failureOf([&] {
                waitForTask(service.exportBackup(std::nullopt, everyFieldKind(1), std::nullopt, deviceBound));
            });
            QVERIFY(message.contains(language == QLatin1String("en") ? QStringLiteral("device-bound") : QStringLiteral("本机专属备份")));
        }
        // Neither a file nor a dialog title was recorded, so the refusal comes before the user is
        // asked where to save.
        QVERIFY(!QFile::exists(*dialogs.saveAnswer));
        QVERIFY(dialogs.saveTitles.isEmpty());
        // With a password of its own the backup needs no identifier.
        QVERIFY(waitForTask(service.exportBackup(QStringLiteral("secret6"), everyFieldKind(1), std::nullopt, false)));
    }

    // Dialogs without a prepared answer behave as cancelled ones. Backup export, CSV export and
    // picking must all end with an empty result and without an exception.
    void cancelledSaveWritesNothing()
    {
        FakeFileDialogs dialogs;
        BackupRestoreService service(dialogs, RescueBackupService::instance());
        auto host = FakeDeviceHost::install();
        QVERIFY(!waitForTask(service.exportBackup(std::nullopt, everyFieldKind(1), std::nullopt, true)));
        QVERIFY(!waitForTask(service.exportCsv(everyFieldKind(1), std::nullopt)));
        QVERIFY(!waitForTask(service.pickAndInspectBackup()));
    }

    // Replacing a file has to be all or nothing: after a failed write the earlier backup must
    // still be complete, since it may be the user's last copy.
    void failedWriteKeepsTheEarlierFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("backup.txt"));
        writeBytes(path, "earlier backup");
        // Starts with read permission for others, so that the check for 0600 after the good write
        // proves a real change of mode.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
        // A file size limit makes the write fail half-way, also for root.
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        // By default SIGXFSZ terminates the process. Once it is ignored, the write beyond the
        // limit returns an error that the writer can report.
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = old;
        // Lowers the soft limit alone. The hard limit stays, so the process may raise the soft one
        // again afterwards. The write of 65536 bytes is far above the 4096 allowed.
        small.rlim_cur = 4096;
        setrlimit(RLIMIT_FSIZE, &small);
        const QString message = failureOf([&] { PrivateFileWriter::write(path, QByteArray(64 * 1024, 'x')); });
        // Limit and handler apply to the whole process, so they are restored before the first
        // check: a failing check returns at once and would leave later writes crippled.
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, previousHandler);
        QVERIFY(message.startsWith(QLatin1String("Could not write the file")));
        QCOMPARE(readText(path), QStringLiteral("earlier backup"));
        // No visible file may remain beside the backup, such as a half-written temporary one.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList({"backup.txt"}));

        // A good write replaces it and narrows its mode to the owner.
        PrivateFileWriter::write(path, "new");
        QCOMPARE(readText(path), QStringLiteral("new"));
        QCOMPARE(modeOf(path), 0600);
        // Neither "sub" nor "sub/folder" exists yet, so the writer has to create the missing
        // parent folders.
        PrivateFileWriter::write(dir.filePath(QStringLiteral("sub/folder/file.txt")), "x");
        QCOMPARE(readText(dir.filePath(QStringLiteral("sub/folder/file.txt"))), QStringLiteral("x"));
    }

    void pickedFilesAreReadStrictly_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("failure");
        // A file of three bytes, but nothing is left once the mark is removed, so it gets the same
        // message as a file of no bytes.
        QTest::newRow("byte-order mark only") << QByteArray("\xEF\xBB\xBF") << "Selected backup file is empty (0 KB)";
        QTest::newRow("empty") << QByteArray() << "Selected backup file is empty (0 KB)";
        // 0xE9 is an accented e in Latin-1. In UTF-8 it announces a sequence of three bytes, and
        // the comma after it cannot continue one. Strict reading refuses the file instead of
        // importing a damaged name.
        QTest::newRow("Latin-1 bytes") << QByteArray("name,secret\nJos\xE9,ABC\n") << "The selected file is not UTF-8 text and cannot be read.";
        // 0xE4 also announces three bytes, and the file ends after two.
        QTest::newRow("cut multi-byte") << QByteArray("\xE4\xB8") << "The selected file is not UTF-8 text and cannot be read.";
    }

    void pickedFilesAreReadStrictly()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, failure);
        auto host = FakeDeviceHost::install();
        QTemporaryDir dir;
        FakeFileDialogs dialogs;
        dialogs.pickAnswer = dir.filePath(QStringLiteral("picked.txt"));
        writeBytes(*dialogs.pickAnswer, bytes);
        BackupRestoreService service(dialogs, RescueBackupService::instance());
        QCOMPARE(failureOf([&] { waitForTask(service.pickAndInspectBackup()); }), failure);
    }

    // The file's own byte order mark goes, once; a U+FEFF after it is part of the text.
    void pickedFileLosesOneByteOrderMark()
    {
        // The literal is split before the letter because "a" is a hexadecimal digit and would
        // otherwise become part of the escape.
        QCOMPARE(PickedFileReader::decode("\xEF\xBB\xBF" "a"), QStringLiteral("a"));
        QCOMPARE(PickedFileReader::decode("\xEF\xBB\xBF\xEF\xBB\xBF" "a"), QStringLiteral(u"\uFEFFa"));
        QCOMPARE(PickedFileReader::decode("a\xEF\xBB\xBF"), QStringLiteral(u"a\uFEFF"));
    }

    // A large file is decoded a slice at a time (so that a cancelled reading stops between
    // slices): characters, a U+FEFF and broken sequences across the slices' edges read as
    // in one pass.
    void aLargeFileDecodesAsOnePass_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("valid");
        // 4 MiB, or 4194304 bytes. The rows place their critical bytes around this offset, so the
        // value has to match the slice size of the decoder, or they no longer meet an edge.
        const qsizetype slice = qsizetype(4) << 20;
        QByteArray mixed;
        // One round adds 1 + 2 + 3 + 4 = 10 bytes. The edge at 4194304 then falls 4 bytes into a
        // round, inside the euro sign, and the one at 8388608 falls 8 bytes in, inside the face.
        while (mixed.size() < 3 * slice)
            mixed += "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"; // a, e acute, euro, a face: 1 to 4 bytes
        QTest::newRow("characters of 1 to 4 bytes") << mixed << true;
        // A decoder that started afresh with each slice would take this U+FEFF for a byte-order
        // mark and drop it. It stands in the middle of the text and must stay.
        QTest::newRow("U+FEFF where a slice starts") << QByteArray(slice, 'a') + "\xEF\xBB\xBF" "b" << true;
        // 0xE2 is the last byte of the first slice and 0x82 the first of the second. The third
        // byte of the sequence never comes, so the unfinished state has to be carried over the
        // edge to be noticed.
        QTest::newRow("a sequence cut short at an edge") << QByteArray(slice - 1, 'a') + "\xE2\x82" "b" << false;
        QTest::newRow("a stray continuation byte at an edge") << QByteArray(slice, 'a') + "\x82" "b" << false;
        // A complete four-byte character lies across the edge, two bytes on either side, followed
        // by one continuation byte too many.
        QTest::newRow("five continuation bytes across an edge") << QByteArray(slice - 2, 'a') + "\xF0\x9F\x98\x80\x80" "b" << false;
    }

    void aLargeFileDecodesAsOnePass()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, valid);
        // The decoder that works in one pass is the yardstick, and its own verdict is checked
        // against the row first. Then decode() must give the same text or the message for files
        // that are not UTF-8.
        const std::optional<QString> whole = PickedFileReader::decodeUtf8Strict(bytes);
        QCOMPARE(whole.has_value(), valid);
        if (valid)
            QVERIFY(PickedFileReader::decode(bytes) == *whole);
        else
            QCOMPARE(failureOf([&] { PickedFileReader::decode(bytes); }),
                     QStringLiteral("The selected file is not UTF-8 text and cannot be read."));
    }

    void oversizeFileIsRefusedUnread()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("huge.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // One byte over the limit must be refused, and the exact limit, set below by shrinking the
        // same file, must still be read.
        QVERIFY(file.resize(PickedFileReader::maxBytes + 1)); // sparse: no disk used
        file.close();
        QCOMPARE(failureOf([&] { PickedFileReader::read(path); }), QStringLiteral("The file is larger than 64 MiB and cannot be imported."));
        QVERIFY(file.resize(PickedFileReader::maxBytes));
        QCOMPARE(PickedFileReader::read(path).text.size(), PickedFileReader::maxBytes); // NULs are valid UTF-8
    }

    void inspectionCases()
    {
        auto host = FakeDeviceHost::install();
        host->deviceId = goldenDeviceId;
        QTemporaryDir dir;
        FakeFileDialogs dialogs;
        BackupRestoreService service(dialogs, RescueBackupService::instance());
        // Writes the bytes, lets the fake dialog pick that file and returns what the inspection
        // made of it. An exception would end the test, so each case also shows that inspection
        // does not throw.
        const auto inspect = [&](const QString& name, const QByteArray& bytes) {
            dialogs.pickAnswer = dir.filePath(name);
            writeBytes(*dialogs.pickAnswer, bytes);
            return waitForTask(service.pickAndInspectBackup());
        };
        // This device's golden file, with a byte-order mark that is dropped.
        auto mine = inspect(QStringLiteral("mine.txt"), "\xEF\xBB\xBF" + goldenBytes(QStringLiteral("v3_device.txt")));
        QVERIFY(mine && mine->isDeviceBound);
        QCOMPARE(mine->payload.records.size(), 3);
        // The content is returned without the mark, ready to be passed to decryptData() later.
        QCOMPARE(mine->content, golden(QStringLiteral("v3_device.txt")));
        // A password backup: not this device's, nothing reported.
        auto theirs = inspect(QStringLiteral("theirs.txt"), goldenBytes(QStringLiteral("v3_password.txt")));
        QVERIFY(theirs && !theirs->isDeviceBound && theirs->payload.records.isEmpty());
        // This device's rescue copy reads as a device-bound backup.
        auto rescue = inspect(QStringLiteral("rescue.enc"), goldenBytes(QStringLiteral("rescue_r3.txt")));
        QVERIFY(rescue && rescue->isDeviceBound);
        QCOMPARE(rescue->payload.records.size(), 1);
        // A device-bound file whose entries are empty, or yield no record, is not taken as this
        // device's: the user is asked for a password.
        for (const char* entries : {"[]", R"([{"issuer":"x"}])",
                                    R"([{"name":"a","secret":"JBSWY3DPEHPK3PXP","digits":"8"}])"}) {
            // Sealed with the identifier the host reports, so the key fits and the poor contents
            // are what decides.
            const QString sealed = BackupRestoreService::encryptAuthenticatedData(
                QStringLiteral(R"({"version":"2.0","entries":)") + QString::fromUtf8(entries) + QLatin1Char('}'),
                goldenDeviceId);
            auto none = inspect(QStringLiteral("empty.txt"), sealed.toUtf8());
            QVERIFY2(none && !none->isDeviceBound, entries);
            QVERIFY(none->payload.records.isEmpty());
        }
    }

    void csvCells_data()
    {
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QString>("written");
        QTest::newRow("plain") << "GitHub" << "GitHub";
        // A cell is put in quotes when it contains a comma, a quote, a line feed or a carriage
        // return, and quotes inside it are doubled. Other cells are written as they are, including
        // those with outer spaces or a leading equals sign.
        QTest::newRow("comma") << "a,b" << "\"a,b\"";
        QTest::newRow("quote") << "say \"hi\"" << "\"say \"\"hi\"\"\"";
        QTest::newRow("line feed") << "a\nb" << "\"a\nb\"";
        QTest::newRow("carriage return") << "a\rb" << "\"a\rb\"";
        QTest::newRow("formula mark kept") << "=SUM(A1)" << "=SUM(A1)";
        QTest::newRow("spaces kept") << "  padded  " << "  padded  ";
        QTest::newRow("empty") << "" << "";
    }

    void csvCells()
    {
        QFETCH(QString, cell);
        QFETCH(QString, written);
        QCOMPARE(BackupRestoreService::_escapeCsv(cell), written);
    }

    // Reads the exported file back twice: with Python's csv module as an independent judge of the
    // format, and with the program's own import, which normalises some values.
    void csvExportReadsBackWithPythonAndTheDetector()
    {
        const QStringList texts = {QStringLiteral("comma, inside"), QStringLiteral("quote \"here\""), QStringLiteral("lf\nline"),
                                   QStringLiteral("cr\rline"), QStringLiteral("crlf\r\nline"), QStringLiteral("=1+2"),
                                   QStringLiteral("  spaced  "), QStringLiteral("中文名字"), QStringLiteral("emoji 🔑🚀")};
        QList<TotpRecord> records;
        const TotpAlgorithm algorithms[] = {TotpAlgorithm::sha1, TotpAlgorithm::sha256, TotpAlgorithm::sha512};
        for (int i = 0; i < texts.size(); ++i) {
            TotpRecordFields f;
            f.name = texts[i];
            // Issuer, notes and website take the texts shifted by 1, 2 and 3 places. Over the nine
            // records each awkward text thus appears once in each of the four text columns.
            f.issuer = texts[(i + 1) % texts.size()];
            // The last letter runs from A to I, so each record has its own secret, still in the
            // Base32 alphabet, and swapped rows would be noticed.
            f.secret = QStringLiteral("JBSWY3DPEHPK3PX") + QChar(u'A' + i);
            f.digits = i % 2 ? 8 : 6;
            // Runs from 30 to 150 in steps of 15. The last two values, 135 and 150, lie above the
            // 120 that the import allows.
            f.period = 30 + 15 * i;
            f.algorithm = algorithms[i % 3];
            f.notes = texts[(i + 2) % texts.size()];
            f.websiteUrl = texts[(i + 3) % texts.size()];
            // The CSV has no password column. This marker text is searched for in the bytes below
            // to prove that the password does not slip into another one.
            f.password = QStringLiteral("never written");
            records.append(TotpRecord(std::move(f)));
        }
        QTemporaryDir dir;
        FakeFileDialogs dialogs;
        dialogs.saveAnswer = dir.filePath(QStringLiteral("export.csv"));
        const QDateTime now(QDate(2025, 1, 2), QTime(3, 4, 5));
        BackupRestoreService service(dialogs, RescueBackupService::instance(), [now] { return now; });
        QCOMPARE(waitForTask(service.exportCsv(records, std::nullopt)), dialogs.saveAnswer);
        // The suggested name stops at the minutes, so the 5 seconds of the fixed clock do not
        // appear.
        QCOMPARE(dialogs.suggestedNames, QStringList({"quendrel_totp_20250102_0304.csv"}));
        QCOMPARE(modeOf(*dialogs.saveAnswer), 0600);

        QFile file(*dialogs.saveAnswer);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // No byte-order mark, because it would become part of the first column name for readers
        // that do not remove it.
        QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));
        QVERIFY(bytes.startsWith("name,issuer,secret,digits,period,algorithm,notes,websiteUrl\n"));
        QVERIFY(bytes.endsWith('\n'));
        QVERIFY(!bytes.contains("never written"));

        QProcess python;
        // newline='' hands the line ends inside quoted cells to the csv module unchanged.
        // json.dumps escapes non-ASCII characters by default, so the output does not depend on the
        // console encoding.
        python.start(QStringLiteral("python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import csv,json,sys\n"
                                     "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                                     "    print(json.dumps(list(csv.reader(f))))\n"),
                      *dialogs.saveAnswer});
        // Also false when python3 cannot be started, so the test needs it on the path.
        QVERIFY(python.waitForFinished(60000));
        QCOMPARE(python.exitCode(), 0);
        const QJsonArray rows = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
        // One row more than there are records, for the header. Record i is therefore found in row
        // i + 1 below.
        QCOMPARE(rows.size(), records.size() + 1);
        for (int i = 0; i < records.size(); ++i) {
            const TotpRecord& r = records[i];
            // The file holds the values exactly as given: the period of 150 is written as 150, and
            // outer spaces stay.
            const QStringList expected = {r.name(), *r.issuer(), *r.secret(), QString::number(r.digits()),
                                          QString::number(r.period()), totpAlgorithmWireText(r.algorithm()), *r.notes(),
                                          *r.websiteUrl()};
            QStringList actual;
            for (const auto& cell : rows[i + 1].toArray())
                actual.append(cell.toString());
            QCOMPARE(actual, expected);
        }

        const DetectedImportResult detected = ImportFormatDetector::detectAndParse(QString::fromUtf8(bytes), QStringLiteral("export.csv"));
        QCOMPARE(detected.records.size(), records.size());
        for (int i = 0; i < records.size(); ++i) {
            const TotpRecord& r = records[i];
            const TotpRecord& d = detected.records[i];
            QCOMPARE(d.secret(), r.secret());
            QCOMPARE(d.digits(), r.digits());
            // The import limits the period to 10 to 120, so 135 and 150 both arrive as 120. It
            // also trims names and issuers, which changes the text "  spaced  ".
            QCOMPARE(d.period(), std::clamp(r.period(), 10, 120));
            QCOMPARE(d.algorithm(), r.algorithm());
            QCOMPARE(d.name(), r.name().trimmed());
            QCOMPARE(d.issuer().value_or(QString()), r.issuer()->trimmed());
        }
        QCOMPARE(BackupRestoreService::buildCsv({}), QStringLiteral("name,issuer,secret,digits,period,algorithm,notes,websiteUrl\n"));
    }

    // Backup names go down to the second, CSV names to the minute, so two CSV exports within one
    // minute suggest the same name.
    void fileNames()
    {
        const QDateTime at(QDate(2025, 3, 4), QTime(5, 6, 7));
        QCOMPARE(BackupRestoreService::backupFileName(at, false), QStringLiteral("totp_20250304050607.txt"));
        QCOMPARE(BackupRestoreService::backupFileName(at, true), QStringLiteral("totp_device_secure_20250304050607.txt"));
        QCOMPARE(BackupRestoreService::csvFileName(QDateTime(QDate(2025, 12, 31), QTime(23, 59))),
                 QStringLiteral("quendrel_totp_20251231_2359.csv"));
    }

    // The whole text is compared, which pins key order, compact writing and an empty "entries"
    // list instead of a missing one. The time is written in milliseconds: 5 after the epoch gives
    // 5.
    void emptyExportPayload()
    {
        const std::string json = BackupRestoreService::buildPayloadJson({}, QDateTime::fromMSecsSinceEpoch(5, Qt::UTC), true);
        QCOMPARE(QString::fromStdString(json),
                 QStringLiteral(R"({"version":"2.0","exportedAt":5,"isDeviceBound":true,"entries":[],"settings":{"theme":"system"}})"));
    }

    void shareAnchor()
    {
        QCOMPARE(BackupRestoreService::getSafeSharePositionOrigin(QRectF(1, 2, 3, 4)), QRectF(1, 2, 3, 4));
        QWindow window;
        window.resize(400, 300);
        window.show();
        // A rectangle without width counts as missing. The fallback is a square of 100 by 100 in
        // the middle of the 400 by 300 window: (400 - 100) / 2 = 150 and (300 - 100) / 2 = 100.
        QCOMPARE(BackupRestoreService::getSafeSharePositionOrigin(QRectF(1, 2, 0, 4)), QRectF(150, 100, 100, 100));
        QCOMPARE(BackupRestoreService::getSafeSharePositionOrigin(std::nullopt), QRectF(150, 100, 100, 100));
    }
};

// Creates the application object before the tests run, which the window in shareAnchor() and the
// waiting for tasks need. The class is declared in a .cpp file, so its generated meta-object code
// has to be included after it.
QTEST_MAIN(BackupRestoreServiceTest)
#include "backup_restore_service_test.moc"
