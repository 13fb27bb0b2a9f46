/*
 * Checks how an EncryptedVaultRow passes through JSON: the general reader fromJson, the writer
 * toJson, and the quick reader fromWrittenJson, which takes only the writer's compact layout. The
 * general reader is checked field by field through a joined string, the quick reader against the
 * general one on the same text, and the writer by a round trip. The two readers refuse
 * differently: fromJson throws FormatException on a wrong kind, while fromWrittenJson returns an
 * empty optional.
 */
#include "core/localization/app_locale_state.h"
#include "core/models/encrypted_vault_row.h"
#include "core/utils/format_exception.h"

#include <QTest>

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
        // The mode is matched with regard to case, and an unknown word falls back to device
        // instead of failing.
        QTest::newRow("mode in capitals") << R"({"encryption_mode": "MASTER"})" << "0|0|0|device|||false|-";
        QTest::newRow("master") << R"({"encryptionMode": "master"})" << "0|0|0|master|||false|-";
        // The wire word for a removal is "delete", as the next row shows, so "remove" is unknown
        // and leaves no pending operation.
        QTest::newRow("unknown op") << R"({"pending_op": "remove", "dirty": true})" << "0|0|0|device|||true|-";
        QTest::newRow("delete op camel") << R"({"pendingOp": "delete"})" << "0|0|0|device|||false|delete";
        // Text is not taken as a boolean: dirty stays false and nothing is thrown.
        QTest::newRow("dirty as text") << R"({"dirty": "true"})" << "0|0|0|device|||false|-";
        // An id may arrive as digits in a string, while sync_version as a string throws in
        // wrongKindFails. A fractional version is cut and not rounded, so 3.9 gives 3.
        QTest::newRow("id as text, versions") << R"({"id": "1734567890123456", "sync_version": 4, "baseSyncVersion": 3.9})"
                                              << "1734567890123456|4|3|device|||false|-";
        // With both spellings present the snake-case key wins: " p " is trimmed to "p" and "q" is
        // ignored.
        QTest::newRow("payload trimmed, snake first") << R"({"encrypted_payload": " p ", "encryptedPayload": "q"})"
                                                      << "0|0|0|device|p||false|-";
    }

    void reads()
    {
        QFETCH(QString, json);
        QFETCH(QString, expected);
        const EncryptedVaultRow row = EncryptedVaultRow::fromJson(Json::parse(json.toStdString()));
        // Joining the fields lets one comparison show the whole row when it fails. The fixed
        // QString() adds an empty field between payload and dirty, so an empty payload in device
        // mode gives "device|||false" with three bars.
        const QString actual = QStringList({QString::number(row.id), QString::number(row.syncVersion),
                                            QString::number(row.baseSyncVersion), row.encryptionMode.wireValue(),
                                            row.encryptedPayload, QString(), row.dirty ? "true" : "false",
                                            row.pendingOp ? row.pendingOp->wireValue() : "-"})
                                   .join(QLatin1Char('|'));
        QCOMPARE(actual, expected);
    }

    void wrongKindFails_data()
    {
        // These rows have a known key with a value of the wrong JSON kind and must throw, unlike
        // an unknown mode or operation word, which falls back quietly.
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

    // The quick reader takes exactly what toJson().dump() writes, and reads it as fromJson
    // does; every other text is left to fromJson.
    void writtenFormReadsAsTheGeneralReaderDoes_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("written");
        // Makes the text with the real writer, so these rows follow a change in toJson. The base
        // version is one below the version: 3 gives 3 and 2, while 0 gives 0 and -1, which also
        // takes a negative number through the quick reader.
        const auto written = [](qint64 id, qint64 version, std::optional<QDateTime> created, std::optional<QDateTime> updated,
                                VaultRowEncryptionMode mode, const QString& payload, bool dirty, std::optional<VaultPendingOp> op) {
            EncryptedVaultRow row;
            row.id = id;
            row.syncVersion = version;
            row.baseSyncVersion = version - 1;
            row.createdAt = created;
            row.updatedAt = updated;
            row.encryptionMode = mode;
            row.encryptedPayload = payload;
            row.dirty = dirty;
            row.pendingOp = op;
            return QByteArray::fromStdString(row.toJson().dump());
        };
        // Both times have milliseconds, 123 and 999, so a quick reader that dropped them would
        // differ from the general one. Two different values also reveal swapped date fields.
        const QDateTime a = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
        const QDateTime b = QDateTime::fromMSecsSinceEpoch(1734567890999, Qt::UTC);
        const auto device = VaultRowEncryptionMode::device;
        const auto master = VaultRowEncryptionMode::master;
        QTest::newRow("device row, two dates") << written(5, 3, a, b, device, "iv:tag:ct", false, {}) << true;
        QTest::newRow("same dates") << written(5, 3, a, a, device, "iv:tag:ct", false, {}) << true;
        QTest::newRow("no dates, master, pending delete") << written(-7, 0, {}, {}, master, "v2:x", true, VaultPendingOp::remove) << true;
        // This id has 18 digits, the most that the rows show the quick reader taking. The 19-digit
        // id further down is left to fromJson although 1000000000000000000 still fits in a qint64.
        QTest::newRow("18 digits, spaces in the payload") << written(999999999999999999, 1, a, {}, device, " p q ", true, VaultPendingOp::create) << true;
        QTest::newRow("empty payload") << written(1, 1, {}, b, device, "", false, {}) << true;
        // The writer's layout typed out by hand, without pending_op because toJson leaves that key
        // out when there is no operation. The rows below alter copies of it: replace changes the
        // array it is called on, hence QByteArray(plain).
        const QByteArray plain = R"({"id":1,"sync_version":2,"base_sync_version":1,"created_at":null,"updated_at":null,)"
                                 R"("encryption_mode":"device","encrypted_payload":"p","dirty":false})";
        QTest::newRow("hand-written") << plain << true;
        // The layout is right, so the quick reader takes it, but it must fall back on the words as
        // fromJson does: "Master" gives device and "remove" gives no operation.
        QTest::newRow("unknown mode and op texts") << QByteArray(plain).replace("\"device\"", "\"Master\"").replace("false}", "true,\"pending_op\":\"remove\"}") << true;
        QTest::newRow("a space") << QByteArray(plain).replace("\"id\":1", "\"id\": 1") << false;
        // An escaped slash is legal JSON, but its bytes are not the text they stand for, so the
        // quick reader has to leave such a string to fromJson.
        QTest::newRow("escape in a text") << QByteArray(plain).replace("\"p\"", R"("a\/b")") << false;
        QTest::newRow("non-ASCII text") << QByteArray(plain).replace("\"p\"", "\"\xc3\xa9\"") << false;
        QTest::newRow("19 digits") << QByteArray(plain).replace("\"id\":1", "\"id\":1000000000000000000") << false;
        QTest::newRow("leading zero") << QByteArray(plain).replace("\"id\":1", "\"id\":01") << false;
        QTest::newRow("fraction") << QByteArray(plain).replace("\"id\":1", "\"id\":1.0") << false;
        QTest::newRow("trailing space") << plain + " " << false;
        QTest::newRow("extra key") << QByteArray(plain).replace("false}", "false,\"x\":1}") << false;
        QTest::newRow("null mode") << QByteArray(plain).replace("\"device\"", "null") << false;
        // The order of the keys is part of the layout. The same pairs in another order are valid
        // JSON for fromJson but are not taken here.
        QTest::newRow("keys in another order") << QByteArray(plain).replace("\"sync_version\":2,\"base_sync_version\":1", "\"base_sync_version\":1,\"sync_version\":2") << false;
        QTest::newRow("cut short") << plain.left(plain.size() - 1) << false;
    }

    void writtenFormReadsAsTheGeneralReaderDoes()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, written);
        const std::optional<EncryptedVaultRow> quick = EncryptedVaultRow::fromWrittenJson(text.toStdString());
        QCOMPARE(quick.has_value(), written);
        // For the refused rows the test ends here. The text is not parsed after that, which
        // matters for the row cut short, since it is not valid JSON.
        if (!quick)
            return;
        const EncryptedVaultRow general = EncryptedVaultRow::fromJson(Json::parse(text.toStdString()));
        // Comparing the written forms covers the fields that toJson writes in one step. The dates
        // are then compared again as values, apart from how they are formatted.
        QCOMPARE(QByteArray::fromStdString(quick->toJson().dump()), QByteArray::fromStdString(general.toJson().dump()));
        QCOMPARE(quick->createdAt, general.createdAt);
        QCOMPARE(quick->updatedAt, general.updatedAt);
    }

    void writesAndReadsBack()
    {
        EncryptedVaultRow row = EncryptedVaultRow::fromJson(Json::parse(
            R"({"id": "42", "sync_version": 7, "created_at": "2024-01-02T03:04:05.006Z", "encryption_mode": "master",
                "encrypted_payload": "env"})"));
        Json json = row.toJson();
        // Eight keys without a pending operation, nine with one further down. A missing updated_at
        // is still written, as null, whereas pending_op is left out.
        QCOMPARE(json.size(), size_t(8));
        // The id came in as the text "42" and has to go out as a number.
        QVERIFY(json["id"].is_number_integer());
        QCOMPARE(json["id"].get<qint64>(), qint64(42));
        QCOMPARE(json["created_at"].get<std::string>(), std::string("2024-01-02T03:04:05.006Z"));
        QVERIFY(json["updated_at"].is_null());

        // copyWith sets the dirty flag and the operation. The mode, creation time and version
        // checked below show that the other values are carried over and survive a second read.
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
