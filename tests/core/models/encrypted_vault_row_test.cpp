#include "core/localization/app_locale_state.h"
#include "core/models/encrypted_vault_row.h"
#include "core/utils/format_exception.h"

#include <QtTest>

class EncryptedVaultRowTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { AppLocaleState::setOverrideLocale(QStringLiteral("en")); }
    void cleanup() { AppLocaleState::setOverrideLocale(std::nullopt); }

    void reads_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("expected");
        // expected: id|sync|base|mode|payload|dirty|op
        QTest::newRow("empty object") << R"({})" << "0|0|0|device|||false|-";
        QTest::newRow("mode in capitals") << R"({"encryption_mode": "MASTER"})" << "0|0|0|device|||false|-";
        QTest::newRow("master") << R"({"encryptionMode": "master"})" << "0|0|0|master|||false|-";
        QTest::newRow("unknown op") << R"({"pending_op": "remove", "dirty": true})" << "0|0|0|device|||true|-";
        QTest::newRow("delete op camel") << R"({"pendingOp": "delete"})" << "0|0|0|device|||false|delete";
        QTest::newRow("dirty as text") << R"({"dirty": "true"})" << "0|0|0|device|||false|-";
        QTest::newRow("id as text, versions") << R"({"id": "1734567890123456", "sync_version": 4, "baseSyncVersion": 3.9})"
                                              << "1734567890123456|4|3|device|||false|-";
        QTest::newRow("payload trimmed, snake first") << R"({"encrypted_payload": " p ", "encryptedPayload": "q"})"
                                                      << "0|0|0|device|p||false|-";
    }

    void reads()
    {
        QFETCH(QString, json);
        QFETCH(QString, expected);
        const EncryptedVaultRow row = EncryptedVaultRow::fromJson(Json::parse(json.toStdString()));
        const QString actual = QStringList({QString::number(row.id), QString::number(row.syncVersion),
                                            QString::number(row.baseSyncVersion), row.encryptionMode.wireValue(),
                                            row.encryptedPayload, QString(), row.dirty ? "true" : "false",
                                            row.pendingOp ? row.pendingOp->wireValue() : "-"})
                                   .join(QLatin1Char('|'));
        QCOMPARE(actual, expected);
    }

    void wrongKindFails_data()
    {
        QTest::addColumn<QString>("json");
        QTest::newRow("sync version text") << R"({"sync_version": "4"})";
        QTest::newRow("payload number") << R"({"encrypted_payload": 4})";
        QTest::newRow("mode bool") << R"({"encryption_mode": true})";
        QTest::newRow("date number") << R"({"created_at": 4})";
        QTest::newRow("op number") << R"({"pending_op": 1})";
    }

    void wrongKindFails()
    {
        QFETCH(QString, json);
        QVERIFY_THROWS_EXCEPTION(FormatException, EncryptedVaultRow::fromJson(Json::parse(json.toStdString())));
    }

    void writesAndReadsBack()
    {
        EncryptedVaultRow row = EncryptedVaultRow::fromJson(Json::parse(
            R"({"id": "42", "sync_version": 7, "created_at": "2024-01-02T03:04:05.006Z", "encryption_mode": "master",
                "encrypted_payload": "env"})"));
        Json json = row.toJson();
        QCOMPARE(json.size(), size_t(8));
        QVERIFY(json["id"].is_number_integer());
        QCOMPARE(json["id"].get<qint64>(), qint64(42));
        QCOMPARE(json["created_at"].get<std::string>(), std::string("2024-01-02T03:04:05.006Z"));
        QVERIFY(json["updated_at"].is_null());

        const EncryptedVaultRow marked = row.copyWith(true, VaultPendingOp(VaultPendingOp::remove));
        json = marked.toJson();
        QCOMPARE(json.size(), size_t(9));
        QCOMPARE(json["pending_op"].get<std::string>(), std::string("delete"));
        const EncryptedVaultRow back = EncryptedVaultRow::fromJson(json);
        QCOMPARE(back.encryptionMode, VaultRowEncryptionMode::master);
        QCOMPARE(back.createdAt, row.createdAt);
        QCOMPARE(back.syncVersion, qint64(7));
        QVERIFY(back.dirty);
    }
};

QTEST_GUILESS_MAIN(EncryptedVaultRowTest)
#include "encrypted_vault_row_test.moc"
