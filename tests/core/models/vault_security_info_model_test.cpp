/*
 * Checks how the key settings of a vault are read from a server answer. Keys are accepted in camel
 * case and in snake case. A bad iteration count is replaced by the minimum, while a salt of the
 * wrong kind makes the whole read fail.
 */
#include "core/localization/app_locale_state.h"
#include "core/models/vault_security_info_model.h"
#include "core/utils/format_exception.h"

#include <QTest>

class VaultSecurityInfoModelTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { AppLocaleState::setOverrideLocale(QStringLiteral("en")); }
    void cleanup() { AppLocaleState::setOverrideLocale(std::nullopt); }

    void iterations_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<qint64>("iterations");
        // Whatever is missing, too low or not a number gives 60000, so 1000 is raised to it. A
        // higher count is kept, and a fraction is cut: 100000.7 gives 100000.
        QTest::newRow("missing") << R"({})" << qint64(60000);
        QTest::newRow("below minimum") << R"({"vaultKdfIterations": 1000})" << qint64(60000);
        QTest::newRow("above minimum") << R"({"vaultKdfIterations": 210000})" << qint64(210000);
        QTest::newRow("snake, fraction") << R"({"vault_kdf_iterations": 100000.7})" << qint64(100000);
        QTest::newRow("text") << R"({"vaultKdfIterations": "210000"})" << qint64(60000);
        QTest::newRow("negative") << R"({"vaultKdfIterations": -5})" << qint64(60000);
    }

    void iterations()
    {
        QFETCH(QString, json);
        QFETCH(qint64, iterations);
        QCOMPARE(VaultSecurityInfoModel::fromJson(Json::parse(json.toStdString())).vaultKdfIterations, iterations);
    }

    void textsAndKinds()
    {
        // A null under "vaultSalt" counts as absent, so the value under "vault_salt" is taken.
        const VaultSecurityInfoModel info = VaultSecurityInfoModel::fromJson(
            Json::parse(R"({"vaultSalt": null, "vault_salt": "c2FsdA==", "recoverySalt": "cg==", "recovery_encrypted_key": "k"})"));
        QCOMPARE(*info.vaultSalt, QStringLiteral("c2FsdA=="));
        QCOMPARE(*info.recoverySalt, QStringLiteral("cg=="));
        QCOMPARE(*info.recoveryEncryptedKey, QStringLiteral("k"));
        QVERIFY_THROWS_EXCEPTION(FormatException, VaultSecurityInfoModel::fromJson(Json::parse(R"({"vaultSalt": 5})")));
    }
};

QTEST_GUILESS_MAIN(VaultSecurityInfoModelTest)
#include "vault_security_info_model_test.moc"
