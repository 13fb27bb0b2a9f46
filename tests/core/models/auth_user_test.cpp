/*
 * Checks how AuthUser is built from JSON and written back, with strict kinds for id and username
 * and a vault flag read under two spellings. The rows of encryptedFlag_data feed encryptedFlag,
 * while readsAndWrites takes one user through fromJson, copyWith, toJson and fromJson again. The
 * language override is static state, so it is set before each test and removed after it.
 */
#include "core/localization/app_locale_state.h"
#include "core/models/auth_user.h"
#include "core/utils/format_exception.h"

#include <QTest>

class AuthUserTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { AppLocaleState::setOverrideLocale(QStringLiteral("en")); }
    void cleanup() { AppLocaleState::setOverrideLocale(std::nullopt); }

    void encryptedFlag_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("encrypted");
        // One true is enough: false under the camel-case key does not hide true under the
        // snake-case key.
        QTest::newRow("camel false, snake true") << R"({"isVaultEncrypted": false, "is_vault_encrypted": true})" << true;
        QTest::newRow("camel true") << R"({"isVaultEncrypted": true})" << true;
        // Only a JSON boolean counts. The text "true" reads as false, and unlike a wrong kind for
        // id it does not throw.
        QTest::newRow("text true") << R"({"is_vault_encrypted": "true"})" << false;
        QTest::newRow("absent") << R"({})" << false;
    }

    void encryptedFlag()
    {
        QFETCH(QString, json);
        QFETCH(bool, encrypted);
        QCOMPARE(AuthUser::fromJson(Json::parse(json.toStdString())).isVaultEncrypted, encrypted);
    }

    void readsAndWrites()
    {
        // The spaces around the email must be trimmed. A missing username reads as an empty
        // string, while a null phone and a missing avatar both read as no value.
        const AuthUser user = AuthUser::fromJson(Json::parse(R"({"id": 12, "email": " a@b.c ", "phone": null})"));
        QCOMPARE(user.id, qint64(12));
        QCOMPARE(user.username, QString());
        QCOMPARE(*user.email, QStringLiteral("a@b.c"));
        QVERIFY(!user.phone && !user.avatar);
        const Json json = user.copyWith(true).toJson();
        // The exact text is compared, so key order counts, as do the nulls for absent values and
        // the flag under both names.
        QCOMPARE(json.dump(), std::string(R"({"id":12,"username":"","email":"a@b.c","phone":null,"avatar":null,)"
                                          R"("isVaultEncrypted":true,"is_vault_encrypted":true})"));
        QVERIFY(AuthUser::fromJson(json).isVaultEncrypted);
    }

    void wrongKindFails()
    {
        QVERIFY_THROWS_EXCEPTION(FormatException, AuthUser::fromJson(Json::parse(R"({"id": "12"})")));
        QVERIFY_THROWS_EXCEPTION(FormatException, AuthUser::fromJson(Json::parse(R"({"username": 5})")));
        QVERIFY_THROWS_EXCEPTION(FormatException, AuthUser::fromJson(Json::parse(R"("user")")));
    }
};

QTEST_GUILESS_MAIN(AuthUserTest)
#include "auth_user_test.moc"
