/*
 * Checks how a record and a list of scopes become a sealed grant that only the holder of the
 * agent's key can open. The tests go from the inside out: first the plain payload at a set clock,
 * then the bundle's layout, rejected agent keys and the derived key, and last a separate Python
 * program that opens the finished bundles. The helpers do their own ECDH through OpenSSL, so the
 * expected values don't come from the service. The service is one shared instance, so a clock or
 * key source set by one test must be undone before the next.
 */
#include "core/localization/app_locale_state.h"
#include "core/services/ai_auth/ai_grant_crypto_service.h"
#include "core/utils/codes/base32_codec.h"
#include "core/utils/crypto_primitives.h"
#include "core/utils/format_exception.h"
#include "support/test_record_builder.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

namespace {

// UTC, because the expected issuedAt texts end in Z; a local time would make them depend on the
// machine's zone.
QDateTime at(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

// The other side's view of a key pair, read straight from OpenSSL.
QByteArray privateScalar(const EphemeralEcKeyPair& pair)
{
    // Starts as null so that OpenSSL allocates the number itself; it then belongs to us and is
    // freed below.
    BIGNUM* bn = nullptr;
    if (EVP_PKEY_get_bn_param(pair.key(), OSSL_PKEY_PARAM_PRIV_KEY, &bn) != 1)
        return {};
    // Fixed at 32 bytes with zeros on the left. A scalar that happens to be small would otherwise
    // come out shorter and no longer have the width of a P-256 key.
    QByteArray out(32, '\0');
    BN_bn2binpad(bn, reinterpret_cast<unsigned char*>(out.data()), 32);
    // Wipes the number before freeing it, as it is a private key.
    BN_clear_free(bn);
    return out;
}

// ECDH written here without the service: the X coordinate as OpenSSL pads it.
QByteArray sharedX(const EphemeralEcKeyPair& ours, const EphemeralEcKeyPair& theirs)
{
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, ours.key(), nullptr);
    // In and out: the buffer's size going in, the number of bytes written coming back. Anything
    // but 32 afterwards counts as a failure.
    size_t length = 32;
    QByteArray out(32, '\0');
    // The steps must run in this order, and the chain stops at the first that fails, so derive is
    // not reached without a context and a peer key.
    const bool ok = ctx && EVP_PKEY_derive_init(ctx) == 1 && EVP_PKEY_derive_set_peer(ctx, theirs.key()) == 1
                    && EVP_PKEY_derive(ctx, reinterpret_cast<unsigned char*>(out.data()), &length) == 1;
    EVP_PKEY_CTX_free(ctx);
    // Empty on failure. Callers either check the size or look for a leading zero byte, which an
    // empty array doesn't have.
    return ok && length == 32 ? out : QByteArray();
}

// Undoes the outer layer only: Base64, then JSON. The ciphertext inside stays sealed.
Json decodeBundle(const QString& bundle)
{
    const QByteArray text = CryptoPrimitives::base64Decode(QStringView(bundle));
    return Json::parse(text.toStdString());
}

// Turns the outcome of an action into text that a test can compare. A FormatException gives its
// bare message, another standard exception gets the prefix "other: ", and a normal return gives
// "no failure". The FormatException handler has to stay first, or the general one could take its
// errors and add the prefix.
QString formatFailure(const std::function<void()>& action)
{
    try {
        action();
    } catch (const FormatException& error) {
        return error.message();
    } catch (const std::exception& error) {
        return QStringLiteral("other: ") + QString::fromUtf8(error.what());
    }
    return QStringLiteral("no failure");
}

Json recordJson(const TotpRecord& record)
{
    // An absent field becomes null and not "", so the agent's check can tell a field that was
    // never set from one that is set but empty.
    auto opt = [](const std::optional<QString>& t) { return t ? Json(t->toStdString()) : Json(nullptr); };
    return Json{{"name", record.name().toStdString()},
                {"issuer", opt(record.issuer())},
                {"secret", opt(record.secret())},
                {"digits", record.digits()},
                {"period", record.period()},
                {"algorithm", totpAlgorithmWireText(record.algorithm()).toStdString()},
                {"password", opt(record.password())},
                {"notes", opt(record.notes())}};
}

} // namespace

class AiGrantCryptoServiceTest : public QObject
{
    Q_OBJECT

    AiGrantCryptoService& _service = AiGrantCryptoService::instance();

private slots:
    // Error messages follow the app language, and the expected texts in these tests are English
    // unless a test switches over itself.
    void init() { AppLocaleState::setOverrideLocale(QStringLiteral("en")); }
    void cleanup()
    {
        // Empty functions take the test's clock and key source out again. Left in place, a fixed
        // key source would make later seals reuse one key pair.
        _service.setClockForTesting({});
        _service.setKeyPairSourceForTesting({});
        AppLocaleState::setOverrideLocale(std::nullopt);
    }

    // The payload for a record and scopes at a fixed instant, as written.
    void payloadFollowsTheScopes_data()
    {
        QTest::addColumn<int>("recordKind");
        QTest::addColumn<QStringList>("scopes");
        QTest::addColumn<qint64>("now");
        QTest::addColumn<QByteArray>("expected");
        const qint64 t = 1111111109000; // RFC 6238's vector instant
        // The scope " password " is trimmed before it is matched. totp_code is granted too, but
        // the record has no secret, so both TOTP keys are left out entirely.
        QTest::newRow("password padded, no TOTP secret")
            << 0 << QStringList{QStringLiteral(" password "), QStringLiteral("totp_code")} << t
            << QByteArray(R"({"issuer":"GitHub","issuedAt":"2005-03-18T01:58:29.000Z","password":"hunter2"})");
        // An issuer of spaces counts as none, and the record's name takes its place with its own
        // spaces kept, while account is the trimmed name. The extra 123 ms show up in issuedAt.
        QTest::newRow("blank issuer, account alone")
            << 1 << QStringList{QStringLiteral("account")} << t + 123
            << QByteArray(R"({"issuer":"  bob@example.com ","issuedAt":"2005-03-18T01:58:29.123Z","account":"bob@example.com"})");
        // Scopes are matched by case, so "Password" grants nothing, just like the unknown
        // "ssh_key". Neither causes an error; issuer and issuedAt are written regardless.
        QTest::newRow("unknown scope") << 0 << QStringList{QStringLiteral("ssh_key"), QStringLiteral("Password")} << t
                                       << QByteArray(R"({"issuer":"GitHub","issuedAt":"2005-03-18T01:58:29.000Z"})");
        // The scopes come in a different order from the keys in the result, which shows that the
        // order is the payload's own. Password and notes are absent in the record but were
        // granted, so they appear as "". Second 1111111109 is 29 seconds into its 30-second
        // period, which leaves 1 second.
        QTest::newRow("every scope, fixed order")
            << 2 << QStringList{QStringLiteral("totp_code"), QStringLiteral("notes"), QStringLiteral("password"), QStringLiteral("account")}
            << t
            << QByteArray(R"({"issuer":"工商银行","issuedAt":"2005-03-18T01:58:29.000Z","account":"张三","password":"","notes":"","totp_code":"07081804","totp_valid_for_seconds":1})");
        // Second 1111111110 divides evenly by 30, so a new period has just begun: the code is a
        // new one and the time left is 30, not 0.
        QTest::newRow("period boundary gives the whole period")
            << 2 << QStringList{QStringLiteral("totp_code")} << qint64(1111111110000)
            << QByteArray(R"({"issuer":"工商银行","issuedAt":"2005-03-18T01:58:30.000Z","totp_code":"14050471","totp_valid_for_seconds":30})");
        // A secret that isn't Base32 doesn't fail the grant. The code is six dashes, and the
        // remaining seconds are still counted from the clock.
        QTest::newRow("secret that gives no code") << 3 << QStringList{QStringLiteral("totp_code")} << t
                                                   << QByteArray(R"({"issuer":"Broken","issuedAt":"2005-03-18T01:58:29.000Z","totp_code":"------","totp_valid_for_seconds":1})");
    }
    void payloadFollowsTheScopes()
    {
        QFETCH(int, recordKind);
        QFETCH(QStringList, scopes);
        QFETCH(qint64, now);
        QFETCH(QByteArray, expected);
        // Indexed by recordKind, so the order of these records must match the numbers in the data
        // rows.
        const TotpRecord records[] = {
            TestRecordBuilder(1, QStringLiteral("octocat")).issuer(QStringLiteral(" GitHub ")).password(QStringLiteral("hunter2")).build(),
            TestRecordBuilder(2, QStringLiteral("  bob@example.com ")).issuer(QStringLiteral("   ")).secret(QStringLiteral("JBFHX9CSUMMI2IFV")).build(),
            // RFC 6238's SHA-1 key; notes and password absent.
            TestRecordBuilder(3, QStringLiteral(" 张三 ")).issuer(QStringLiteral("工商银行")).secret(QStringLiteral("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ")).digits(8).build(),
            TestRecordBuilder(4, QStringLiteral("x")).issuer(QStringLiteral("Broken")).secret(QStringLiteral("not base32!")).build(),
        };
        _service.setClockForTesting([now] { return at(now); });
        const Json payload = _service.buildGrantPayload(records[recordKind], scopes);
        // Compared as text, so key order and spacing count as well as the values.
        QCOMPARE(QByteArray::fromStdString(payload.dump()), expected);
    }

    // The bundle as an agent receives it, and fresh keys and IVs for every seal.
    void bundleLayoutAndFreshness()
    {
        const EphemeralEcKeyPair agent = EphemeralEcKeyPair::generate();
        const TotpRecord record = TestRecordBuilder(1, QStringLiteral("a")).password(QStringLiteral("p")).build();
        // Both seals use the same record, scope and agent key, so differences between them can
        // only come from what is made fresh for each seal. The second also wraps the key in spaces
        // and a newline, which must be accepted.
        const QString first = _service.sealGrantBundle(agent.senderPubKey(), record, {QStringLiteral("password")});
        const QString second = _service.sealGrantBundle(QStringLiteral("  ") + agent.senderPubKey() + QStringLiteral("\n"), record,
                                                        {QStringLiteral("password")});
        const QByteArray text = CryptoPrimitives::base64Decode(QStringView(first));
        QVERIFY(CryptoPrimitives::base64Encode(text) == first); // standard alphabet, padded
        const Json bundle = Json::parse(text.toStdString());
        // Writing the parsed JSON again gives the same bytes only if the bundle had no extra
        // spaces and the parser keeps the keys in their written order.
        QCOMPARE(QByteArray::fromStdString(bundle.dump()), text); // compact, keys as written
        QStringList keys;
        for (const auto& item : bundle.items())
            keys.append(QString::fromStdString(item.key()));
        QCOMPARE(keys, (QStringList{QStringLiteral("v"), QStringLiteral("alg"), QStringLiteral("senderPubKey"), QStringLiteral("ciphertext")}));
        QVERIFY(bundle["v"].is_number_integer());
        QCOMPARE(bundle["alg"].get<std::string>(), std::string("ECDH-P256+AES256-CBC-HMAC"));
        const QByteArray sender = CryptoPrimitives::base64Decode(QString::fromStdString(bundle["senderPubKey"].get<std::string>()));
        // An uncompressed P-256 point: the prefix 0x04, then 32 bytes each for X and Y, so 1 + 32
        // + 32 = 65.
        QCOMPARE(sender.size(), 65);
        QCOMPARE(sender[0], '\x04');
        const QStringList parts = QString::fromStdString(bundle["ciphertext"].get<std::string>()).split(QLatin1Char(':'));
        QCOMPARE(parts.size(), 3);
        // The first part is the IV, one AES block of 16 bytes. The second has 32 bytes, the length
        // of a SHA-256 HMAC.
        QCOMPARE(CryptoPrimitives::base64Decode(QStringView(parts[0])).size(), 16);
        QCOMPARE(CryptoPrimitives::base64Decode(QStringView(parts[1])).size(), 32);

        const Json other = decodeBundle(second);
        QVERIFY(other["senderPubKey"] != bundle["senderPubKey"]);
        QVERIFY(QString::fromStdString(other["ciphertext"].get<std::string>()).split(QLatin1Char(':'))[0] != parts[0]);
    }

    // Keys that are not a P-256 point fail before anything is sealed.
    void badAgentKeysFail_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("message"); // "" for the Base64 decoder's own message
        // Right length and prefix, but X and Y made of 0x01 bytes don't satisfy the curve
        // equation, so only a real check of the point can reject it.
        QByteArray offCurve(65, '\x01');
        offCurve[0] = '\x04';
        // A real point with just its first byte changed, so the coordinates can't be the reason it
        // is refused.
        QByteArray badPrefix = CryptoPrimitives::base64Decode(EphemeralEcKeyPair::generate().senderPubKey());
        badPrefix[0] = '\x05';
        // x = 1: x^3 - 3x + b is no square modulo p, so no point has this x.
        QByteArray compressedOff(33, '\0');
        // 0x02 marks a compressed point with an even Y: one prefix byte and 32 bytes of X, 33 in
        // all.
        compressedOff[0] = '\x02';
        compressedOff[32] = '\x01';
        const QString invalid = QStringLiteral("Invalid AI ephemeral public key format.");
        QTest::newRow("off the curve") << CryptoPrimitives::base64Encode(offCurve) << invalid;
        QTest::newRow("bad prefix") << CryptoPrimitives::base64Encode(badPrefix) << invalid;
        QTest::newRow("compressed, no such point") << CryptoPrimitives::base64Encode(compressedOff) << invalid;
        QTest::newRow("short") << CryptoPrimitives::base64Encode(badPrefix.left(64)) << invalid;
        QTest::newRow("empty") << QString() << invalid;
        // The asterisk is outside the Base64 alphabet, so decoding fails before there are bytes to
        // test as a point.
        QTest::newRow("bad Base64") << QStringLiteral("BA*==") << QString();
    }
    void badAgentKeysFail()
    {
        QFETCH(QString, key);
        QFETCH(QString, message);
        const TotpRecord record = TestRecordBuilder(1, QStringLiteral("a")).build();
        const QString failure = formatFailure([&] { _service.sealGrantBundle(key, record, {QStringLiteral("account")}); });
        // For the decoder's message only the kind of error is checked: it must be a
        // FormatException, whatever its text.
        if (message.isEmpty())
            QVERIFY2(failure != QStringLiteral("no failure") && !failure.startsWith(QStringLiteral("other")), qPrintable(failure));
        else
            QCOMPARE(failure, message);
    }
    void keyErrorFollowsTheLanguage()
    {
        AppLocaleState::setOverrideLocale(QStringLiteral("zh"));
        QByteArray offCurve(65, '\x01');
        offCurve[0] = '\x04';
        QCOMPARE(formatFailure([&] { _service.sealGrantBundle(CryptoPrimitives::base64Encode(offCurve), TotpRecord(), {}); }),
                 QStringLiteral("无效的 AI 临时公钥格式"));
    }

    // A shared X coordinate that starts with a zero byte still hashes as 32 bytes.
    void leadingZeroSharedSecretKeepsItsBytes()
    {
        const EphemeralEcKeyPair agent = EphemeralEcKeyPair::generate();
        QByteArray scalar;
        QByteArray z;
        // About one X in 256 starts with a zero byte, so a hit usually comes within a few hundred
        // tries. All 5000 missing has a chance of a few in a billion.
        for (int i = 0; i < 5000 && scalar.isEmpty(); ++i) {
            const EphemeralEcKeyPair candidate = EphemeralEcKeyPair::generate();
            const QByteArray x = sharedX(candidate, agent);
            QCOMPARE(x.size(), 32);
            if (x[0] == '\0') {
                scalar = privateScalar(candidate);
                z = x;
            }
        }
        QVERIFY(!scalar.isEmpty());
        // Rebuilt from the scalar alone, as the candidate itself is gone once the loop ends. The
        // same scalar gives the same pair, and so the same shared X with this agent.
        const EphemeralEcKeyPair fixed = EphemeralEcKeyPair::fromPrivateScalar(scalar);
        const QByteArray agentPoint = CryptoPrimitives::base64Decode(agent.senderPubKey());
        const SecretBytes key = AiGrantCryptoService::deriveGrantKey(fixed, agentPoint);
        // The key is SHA-256 over the X coordinate followed by the label. If the leading zero were
        // dropped, 45 bytes would be hashed instead of 46 and the two sides would get different
        // keys.
        QCOMPARE(CryptoPrimitives::view(key).toByteArray(), CryptoPrimitives::sha256(z + QByteArray("qd_ai_grant_v1")));
        QCOMPARE(z.size() + 14, 46);
    }

    // An agent written only from docs/ai-grant.md opens 200 grants sealed here, plus one
    // whose shared secret starts with a zero byte, and checks every field.
    void independentAgentOpensEveryGrant()
    {
        const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        QVERIFY2(!python.isEmpty(), "python3 is needed (scripts/setup.sh installs it)");
        const QString script = qEnvironmentVariable("QD_TEST_SOURCE_DIR") + QStringLiteral("/tests/core/services/ai_auth/grant_agent.py");
        QVERIFY(QFile::exists(script));
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const int count = 200;

        auto run = [&](const QStringList& arguments) {
            QProcess process;
            process.start(python, QStringList{script} + arguments);
            process.waitForFinished(120000);
            const QByteArray output = process.readAllStandardOutput() + process.readAllStandardError();
            // The script's own output is shown only when it reports a failure, since the test
            // would otherwise say no more than that a run failed.
            if (process.exitCode() != 0 || process.exitStatus() != QProcess::NormalExit)
                qWarning().noquote() << output;
            return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
        };
        const QString keysPath = dir.filePath(QStringLiteral("keys.json"));
        QVERIFY(run({QStringLiteral("keygen"), QString::number(count), keysPath}));
        QFile keysFile(keysPath);
        QVERIFY(keysFile.open(QIODevice::ReadOnly));
        const Json keys = Json::parse(keysFile.readAll().toStdString());
        QCOMPARE(int(keys.size()), count);

        // Printed so that a failing run's records, scopes and times can be drawn again from the
        // same seed. The sealing keys and IVs are still fresh. Adding, removing or moving a draw
        // below changes what a given seed produces.
        const quint32 seed = QRandomGenerator::global()->generate();
        qInfo() << "seed" << seed;
        QRandomGenerator random(seed);
        auto pick = [&](const QStringList& from) { return from[int(random.bounded(int(from.size())))]; };
        const QStringList names{QStringLiteral("alice@example.com"), QStringLiteral("  张三 "), QStringLiteral("用户 \"引号\" \\ 反斜杠"),
                                QStringLiteral("émile 🙂"), QStringLiteral("ops\tteam\n2")};
        // The null string stands for "leave the field unset"; the loop below tests for it with
        // isNull.
        const QStringList texts{QString(), QStringLiteral("hunter2"), QStringLiteral("密码：天王盖地虎"), QStringLiteral(" spaced "),
                                QStringLiteral("{\"json\":[1,2]}"), QStringLiteral("line1\nline2\u2028")};
        // Two scopes carry a stray space and one is unknown, so trimming and skipping are
        // exercised in the random cases too.
        const QStringList scopePool{QStringLiteral("account"), QStringLiteral(" password"), QStringLiteral("notes "),
                                    QStringLiteral("totp_code"), QStringLiteral("ssh_key")};
        const QList<int> periods{10, 15, 30, 45, 60, 120};
        const TotpAlgorithm algorithms[] = {TotpAlgorithm::sha1, TotpAlgorithm::sha256, TotpAlgorithm::sha512};

        Json cases = Json::array();
        auto seal = [&](const QString& caseName, const QString& agentKey, const QString& agentPrivateHex, const TotpRecord& record,
                        const QStringList& scopes, qint64 now) {
            // Set before sealing, because issuedAt and the TOTP code are both taken from this
            // clock. The same instant goes into the case as now_ms, so the agent can work out the
            // values for itself.
            _service.setClockForTesting([now] { return at(now); });
            const QString bundle = _service.sealGrantBundle(agentKey, record, scopes);
            Json scopeList = Json::array();
            for (const QString& scope : scopes)
                scopeList.push_back(scope.toStdString());
            cases.push_back(Json{{"name", caseName.toStdString()},
                                 {"private", agentPrivateHex.toStdString()},
                                 {"bundle", bundle.toStdString()},
                                 {"scopes", scopeList},
                                 {"now_ms", now},
                                 {"record", recordJson(record)}});
        };

        for (int i = 0; i < count; ++i) {
            TotpRecordFields f;
            f.id = i + 1;
            f.name = pick(names);
            const QString issuer = pick(QStringList{QString(), QStringLiteral("   "), QStringLiteral("GitHub"), QStringLiteral(" 工商银行 ")});
            if (!issuer.isNull())
                f.issuer = issuer;
            if (random.bounded(4) != 0) { // a quarter without a TOTP secret
                // 10 to 30 bytes, as bounded(21) gives 0 to 20. Lengths that aren't a multiple of
                // 5 don't fill the last Base32 group.
                QByteArray secretBytes(10 + int(random.bounded(21)), '\0');
                for (char& byte : secretBytes)
                    byte = char(random.bounded(256));
                QString secret = Base32Codec::encode(secretBytes);
                // Lower case for cases 1, 6, 11 and so on, where there is a secret; it must give
                // the same codes as upper case.
                if (i % 5 == 1)
                    secret = secret.toLower();
                f.secret = secret;
            }
            f.digits = random.bounded(2) ? 8 : 6;
            f.period = periods[int(random.bounded(int(periods.size())))];
            f.algorithm = algorithms[i % 3];
            const QString password = pick(texts);
            if (!password.isNull())
                f.password = password;
            const QString notes = pick(texts);
            if (!notes.isNull())
                f.notes = notes;
            QStringList scopes;
            for (const QString& scope : scopePool) {
                // A coin toss for each scope, so a case may grant none of them or all five.
                if (random.bounded(2))
                    scopes.append(scope);
            }
            // The cast comes before the multiplication because up to 400 million seconds times
            // 1000 doesn't fit in 32 bits. The last draw adds 0 to 999 ms.
            qint64 now = 1600000000000 + qint64(random.bounded(400000000)) * 1000 + random.bounded(1000);
            // Whole-number division drops the part of the period already gone. With a period of
            // 30, 1600000012345 / 30000 is 53333333, which gives 1599999990000, the exact start of
            // that period.
            if (i % 10 == 0)
                now = (now / (f.period * 1000)) * f.period * 1000; // a period boundary
            const Json& key = keys[std::size_t(i)];
            seal(QStringLiteral("case %1").arg(i), QString::fromStdString(key["public"].get<std::string>()),
                 QString::fromStdString(key["private"].get<std::string>()), TotpRecord(std::move(f)), scopes, now);
        }

        // The fixed-key seam: our key chosen so that the shared X starts with a zero byte.
        const EphemeralEcKeyPair agent = EphemeralEcKeyPair::generate();
        QByteArray scalar;
        for (int i = 0; i < 5000 && scalar.isEmpty(); ++i) {
            const EphemeralEcKeyPair candidate = EphemeralEcKeyPair::generate();
            // A failed derivation gives an empty array, which doesn't start with a zero byte, so
            // such a candidate is simply passed over.
            if (sharedX(candidate, agent).startsWith('\0'))
                scalar = privateScalar(candidate);
        }
        QVERIFY(!scalar.isEmpty());
        // Holds its own copy of the scalar and builds the pair anew on each call. It is taken out
        // right after the one seal that needs it.
        _service.setKeyPairSourceForTesting([scalar] { return EphemeralEcKeyPair::fromPrivateScalar(scalar); });
        // This agent's pair was made here and not by the script's keygen, so its private scalar is
        // handed over as hex.
        seal(QStringLiteral("leading zero"), agent.senderPubKey(), QString::fromLatin1(privateScalar(agent).toHex()),
             TestRecordBuilder(9, QStringLiteral("zero")).secret(QStringLiteral("JBFHX9CSUMMI2IFV")).password(QString()).build(),
             {QStringLiteral("password"), QStringLiteral("totp_code")}, 1700000000000);
        _service.setKeyPairSourceForTesting({});

        QFile casesFile(dir.filePath(QStringLiteral("cases.json")));
        QVERIFY(casesFile.open(QIODevice::WriteOnly));
        casesFile.write(QByteArray::fromStdString(cases.dump()));
        // Closed before the script starts, so that buffered data is on disk when the other process
        // reads the file.
        casesFile.close();
        QVERIFY(run({QStringLiteral("open"), casesFile.fileName()}));
    }
};

QTEST_GUILESS_MAIN(AiGrantCryptoServiceTest)
#include "ai_grant_crypto_service_test.moc"
