/*
 * Checks how a custom field and its type are read from loose input and written back. Type texts
 * are matched without regard to case or outer spaces, several words lead to the same type, and an
 * unknown word falls to text. A whole field is then read from JSON, dumped and read again, and the
 * two must compare equal, with the type counted in.
 */
#include "core/models/vault_custom_field.h"

#include <QTest>

class VaultCustomFieldTest : public QObject
{
    Q_OBJECT

private slots:
    void typeTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("wire");
        QTest::newRow("hidden") << "hidden" << "hidden";
        QTest::newRow("Password") << " Password " << "hidden";
        QTest::newRow("SECURE") << "SECURE" << "hidden";
        QTest::newRow("URI") << "URI" << "url";
        QTest::newRow("Link") << "\tLink" << "url";
        QTest::newRow("url") << "url" << "url";
        QTest::newRow("other word") << "email" << "text";
        QTest::newRow("empty") << "" << "text";
    }

    void typeTexts()
    {
        QFETCH(QString, text);
        QFETCH(QString, wire);
        QCOMPARE(VaultCustomFieldType::fromString(text).wireValue(), wire);
    }

    void valueKeepsSpacesNameLosesThem()
    {
        // Only the name is trimmed: the id and the value come back with their outer spaces,
        // because a trimmed value would be a different value.
        const VaultCustomField field = VaultCustomField::fromJson(
            Json::parse(R"({"id": " f1 ", "name": "  PIN ", "value": "  12 34  ", "type": " Secure "})"));
        QCOMPARE(field.id(), QStringLiteral(" f1 "));
        QCOMPARE(field.name(), QStringLiteral("PIN"));
        QCOMPARE(field.value(), QStringLiteral("  12 34  "));
        QCOMPARE(field.type(), VaultCustomFieldType::hidden);
        const Json json = field.toJson();
        // Comparing the dump fixes the key order too, and " Secure " is written back as "hidden".
        QCOMPARE(json.dump(), std::string(R"({"id":" f1 ","name":"PIN","value":"  12 34  ","type":"hidden"})"));
        QCOMPARE(VaultCustomField::fromJson(json), field);

        const VaultCustomField missing = VaultCustomField::fromJson(Json::object());
        QCOMPARE(missing.id(), QString());
        QCOMPARE(missing.type(), VaultCustomFieldType::text);
    }

    void typeTakesPartInEquality()
    {
        const VaultCustomField a(QStringLiteral("i"), QStringLiteral("n"), QStringLiteral("v"), VaultCustomFieldType::text);
        const VaultCustomField b(QStringLiteral("i"), QStringLiteral("n"), QStringLiteral("v"), VaultCustomFieldType::url);
        QVERIFY(!(a == b));
        // Fields that compare equal must hash equal, or a QSet or QHash would miss them.
        QCOMPARE(qHash(a), qHash(VaultCustomField(a.id(), a.name(), a.value(), a.type())));
    }
};

QTEST_GUILESS_MAIN(VaultCustomFieldTest)
#include "vault_custom_field_test.moc"
