/*
 * Checks how passkey entries are read from JSON, written back, compared and copied. The list tests
 * give parseList both plain text and ready-made JSON values. The field tests feed fromJson small
 * objects from a table and compare a single field as text. The remaining tests cover toJson,
 * equality, hashing and copyWith; the slots share no state, so their order does not matter.
 */
#include "core/models/passkey_credential.h"

#include <QTest>

class PasskeyCredentialTest : public QObject
{
    Q_OBJECT

private slots:
    void parseListOfText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::newRow("empty list text") << "[]" << 0;
        QTest::newRow("spaces") << "   " << 0;
        QTest::newRow("not JSON") << "[{oops" << 0;
        QTest::newRow("JSON object") << R"({"credentialId": "c"})" << 0;
        // Spaces around the list are accepted. The second object has no credential id and is
        // dropped, so two entries give a count of 1.
        QTest::newRow("JSON text of a list") << R"( [{"credentialId": "c"}, {"rpId": "x"}] )" << 1;
    }

    void parseListOfText()
    {
        QFETCH(QString, text);
        QFETCH(int, count);
        QCOMPARE(PasskeyCredential::parseList(text).size(), count);
        // This makes a JSON string value that holds the text, not a parsed list. The pointer
        // overload must unpack it and reach the same count as the text overload.
        const Json asJson = text.toStdString();
        QCOMPARE(PasskeyCredential::parseList(&asJson).size(), count);
    }

    void parseListOfValues()
    {
        QVERIFY(PasskeyCredential::parseList(static_cast<const Json*>(nullptr)).isEmpty());
        const Json number = 5;
        QVERIFY(PasskeyCredential::parseList(&number).isEmpty());
        // Two of the five entries survive, in their old order. An object without an id, a text and
        // a number are skipped without spoiling the rest, and the numeric id 123 becomes the text
        // "123".
        const Json list = Json::parse(R"([{"rpId": "no id"}, {"credential_id": 123, "rp_id": "a.com"}, "x", 7,
                                          {"credentialId": "second"}])");
        const QList<PasskeyCredential> passkeys = PasskeyCredential::parseList(&list);
        QCOMPARE(passkeys.size(), 2);
        QCOMPARE(passkeys[0].credentialId, QStringLiteral("123"));
        QCOMPARE(passkeys[0].rpId, QStringLiteral("a.com"));
        QCOMPARE(passkeys[1].credentialId, QStringLiteral("second"));
    }

    void reads_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");
        QTest::newRow("rpName defaults to rpId") << R"({"rpId": " a.com "})" << "rpName" << "a.com";
        QTest::newRow("rpName given") << R"({"rpId": "a.com", "rp_name": "A"})" << "rpName" << "A";
        QTest::newRow("display name defaults") << R"({"userName": "bob"})" << "userDisplayName" << "bob";
        QTest::newRow("camel before snake") << R"({"userHandle": "c", "user_handle": "s"})" << "userHandle" << "c";
        QTest::newRow("null camel falls back") << R"({"userHandle": null, "user_handle": "s"})" << "userHandle" << "s";
        // A number written as text is not converted: "-257" gives the default -7, while the real
        // number in the next row is kept.
        QTest::newRow("algorithm as text") << R"({"keyAlgorithm": "-257"})" << "keyAlgorithm" << "-7";
        QTest::newRow("algorithm number") << R"({"keyAlgorithm": -257})" << "keyAlgorithm" << "-257";
        QTest::newRow("sign count truncated") << R"({"sign_count": 4.7})" << "signCount" << "4";
        QTest::newRow("sign count text") << R"({"signCount": "4"})" << "signCount" << "0";
        // Only a JSON boolean counts here, so the text "false" leaves the default of true.
        QTest::newRow("discoverable text") << R"({"discoverable": "false"})" << "discoverable" << "true";
        QTest::newRow("discoverable false") << R"({"discoverable": false})" << "discoverable" << "false";
        QTest::newRow("last used spaces") << R"({"lastUsedAt": "   "})" << "lastUsedAt" << "<none>";
        QTest::newRow("last used snake") << R"({"last_used_at": " t "})" << "lastUsedAt" << "t";
        QTest::newRow("number to text") << R"({"createdAt": 1700000000})" << "createdAt" << "1700000000";
    }

    void reads()
    {
        QFETCH(QString, json);
        QFETCH(QString, field);
        QFETCH(QString, expected);
        const PasskeyCredential p = PasskeyCredential::fromJson(Json::parse(json.toStdString()));
        // Every value becomes text so that one expected column can serve all types. A name missing
        // from this hash would yield an empty text, so a new field in the table needs an entry
        // here too.
        const QHash<QString, QString> values = {
            {QStringLiteral("rpName"), p.rpName},
            {QStringLiteral("userDisplayName"), p.userDisplayName},
            {QStringLiteral("userHandle"), p.userHandle},
            {QStringLiteral("keyAlgorithm"), QString::number(p.keyAlgorithm)},
            {QStringLiteral("signCount"), QString::number(p.signCount)},
            {QStringLiteral("discoverable"), p.discoverable ? QStringLiteral("true") : QStringLiteral("false")},
            {QStringLiteral("lastUsedAt"), p.lastUsedAt.value_or(QStringLiteral("<none>"))},
            {QStringLiteral("createdAt"), p.createdAt},
        };
        QCOMPARE(values.value(field), expected);
    }

    void writesEveryFieldInOrder()
    {
        const PasskeyCredential p = PasskeyCredential::fromJson(Json::parse(R"({"credentialId": "c", "lastUsedAt": " "})"));
        const Json json = p.toJson();
        QStringList keys;
        for (auto it = json.begin(); it != json.end(); ++it)
            keys << QString::fromStdString(it.key());
        // The order is compared as well as the names. This relies on Json keeping insertion order;
        // a sorted object would start with createdAt.
        QCOMPARE(keys, QStringList({"credentialId", "rpId", "rpName", "userHandle", "userName", "userDisplayName",
                                    "keyAlgorithm", "privateKey", "signCount", "discoverable", "createdAt", "lastUsedAt"}));
        QVERIFY(json["lastUsedAt"].is_null());
        QCOMPARE(json["keyAlgorithm"].get<int>(), -7);
        QCOMPARE(PasskeyCredential::fromJson(json), p);
    }

    void equalityAndCopy()
    {
        const PasskeyCredential a{.credentialId = QStringLiteral("c"), .privateKey = QStringLiteral("k")};
        const PasskeyCredential used = a.copyWith(QStringLiteral("2024-01-01"));
        QVERIFY(!(used == a));
        QCOMPARE(used.privateKey, a.privateKey);
        // Passing std::nullopt clears the value instead of keeping it, so the copy equals the
        // original again. Equal credentials must also hash alike, or QHash and QSet lookups would
        // miss them.
        QCOMPARE(used.copyWith(std::nullopt), a);
        QCOMPARE(qHash(used.copyWith(std::nullopt)), qHash(a));
    }
};

QTEST_GUILESS_MAIN(PasskeyCredentialTest)
#include "passkey_credential_test.moc"
