/*
 * Checks the functions that turn vault records into the entries a native autofill provider
 * receives, and that turn what a provider reports back into changed records. The outgoing half
 * picks a username, collects addresses and app packages, and builds one map per usable record. The
 * incoming half takes a saved password or an app binding with the current records, and returns a
 * position in that list with the updated record, where -1 stands for a new one. The functions are
 * static and get the time as an argument, so the tests need no channel, storage or clock.
 */
#include "core/services/bridges/native_autofill_payload_builder.h"
#include "support/test_record_builder.h"

#include <QCborArray>
#include <QTest>

namespace {
// A fixed time handed to the builder, so created and updated times can be compared exactly.
const QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);

// A value that isn't an array gives an empty list, so a missing key fails the comparison rather
// than crashing.
QStringList texts(const QCborValue& value)
{
    QStringList out;
    for (const QCborValue& item : value.toArray())
        out << item.toString();
    return out;
}

// Lists the keys in the map's own order, so comparing the result pins both the set of keys and the
// order they were written in.
QStringList keys(const QCborMap& map)
{
    QStringList out;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        out << it.key().toString();
    return out;
}
} // namespace

class NativeAutofillPayloadBuilderTest : public QObject
{
    Q_OBJECT

private slots:
    // The issuer replaces the name only when it looks like a login, that is a mail address or a
    // phone number, and the name is neither empty nor a mail address itself. A phone number is an
    // optional leading plus and at least seven ASCII digits: "1234567" passes, while "123456",
    // dashes or a plus in the middle don't. Results are trimmed.
    void resolveUsername_data()
    {
        QTest::addColumn<QString>("issuer");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no issuer") << "" << " alice " << "alice";
        QTest::newRow("blank issuer") << "   " << "alice" << "alice";
        QTest::newRow("plain issuer keeps the name") << "GitHub" << "alice" << "alice";
        QTest::newRow("mail issuer over a plain name") << " bob@example.com " << "Work" << "bob@example.com";
        QTest::newRow("mail issuer, mail name") << "bob@example.com" << "carol@example.com" << "carol@example.com";
        // An empty name stays empty even though the issuer is a mail address.
        QTest::newRow("mail issuer, empty name") << "bob@example.com" << "" << "";
        QTest::newRow("phone issuer") << "+8613800138000" << "Bank" << "+8613800138000";
        QTest::newRow("seven digits") << "1234567" << "Bank" << "1234567";
        QTest::newRow("six digits is no phone") << "123456" << "Bank" << "Bank";
        QTest::newRow("dashes are no phone") << "138-0013-8000" << "Bank" << "Bank";
        QTest::newRow("plus only at the start") << "1380013+8000" << "Bank" << "Bank";
        QTest::newRow("non-ASCII digits are no phone") << QString::fromUtf8("١٢٣٤٥٦٧٨") << "Bank" << "Bank";
    }
    void resolveUsername()
    {
        QFETCH(QString, issuer);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        TestRecordBuilder builder(1, name);
        // The issuer is left unset for an empty text, so the first row covers a record without an
        // issuer, and the row of blanks covers one with a blank issuer.
        if (!issuer.isEmpty())
            builder.issuer(issuer);
        QCOMPARE(NativeAutofillPayloadBuilder::resolveUsername(builder), expected);
    }

    void addressesAndAppBindings()
    {
        // The website and field "a" differ only in case and outer spaces. Fields "b" and "c" name
        // the same package once case and path are dropped, and "d" names none. The last field
        // holds an address but has the text type.
        const TotpRecord record = TestRecordBuilder(1, QStringLiteral("ann"))
                                      .website(QStringLiteral(" https://Example.com/Login "))
                                      .urlField(QStringLiteral("a"), QStringLiteral("https://example.com/login"))
                                      .urlField(QStringLiteral("b"), QStringLiteral("ANDROIDAPP://Com.Example.App/extra"))
                                      .urlField(QStringLiteral("c"), QStringLiteral("androidapp://com.example.app"))
                                      .urlField(QStringLiteral("d"), QStringLiteral("androidapp://"))
                                      .urlField(QStringLiteral("e"), QStringLiteral("https://portal.example.org"))
                                      .customField(QStringLiteral("text, not a url"), QStringLiteral("https://text.example"));
        // Of the two spellings the first one wins, trimmed but with its case kept. App bindings
        // and the text field are left out, so two addresses remain.
        QCOMPARE(NativeAutofillPayloadBuilder::extractUrls(record),
                 (QStringList{QStringLiteral("https://Example.com/Login"), QStringLiteral("https://portal.example.org")}));
        QCOMPARE(NativeAutofillPayloadBuilder::extractAndroidPackages(record), QStringList{QStringLiteral("com.example.app")});

        // The id is built from the package with dots and dashes turned into underscores, so
        // com.example-app.x gives app_com_example_app_x. The value keeps the package as it was,
        // because extractAndroidPackages reads the package from there.
        const QList<VaultCustomField> fields =
            NativeAutofillPayloadBuilder::_appendAndroidBindingField({}, QStringLiteral("com.example-app.x"));
        QCOMPARE(fields.size(), 1);
        QCOMPARE(fields[0].id(), QStringLiteral("app_com_example_app_x"));
        QCOMPARE(fields[0].name(), QStringLiteral("Android App"));
        QCOMPARE(fields[0].value(), QStringLiteral("androidapp://com.example-app.x"));
        QCOMPARE(fields[0].type(), VaultCustomFieldType(VaultCustomFieldType::url));

        QCOMPARE(NativeAutofillPayloadBuilder::_extractHost(QStringLiteral(" WWW.Example.com/x ")),
                 std::optional<QString>(QStringLiteral("example.com")));
        QCOMPARE(NativeAutofillPayloadBuilder::_extractHost(QStringLiteral("  ")), std::nullopt);
        // A scheme with nothing behind it has no host, just like a blank text.
        QCOMPARE(NativeAutofillPayloadBuilder::_extractHost(QStringLiteral("https://")), std::nullopt);
    }

    // A record gives an entry when it isn't archived and has a password or a secret that isn't
    // blank.
    void passwordEntriesOfActiveRecordsWithSomethingToFill()
    {
        // The first record has only a password and the second only a secret, and each is enough.
        // The third is archived, and the fourth has nothing but spaces, so two entries come out.
        const QList<TotpRecord> records{
            TestRecordBuilder(1, QStringLiteral("ann@example.com")).password(QStringLiteral(" pw ")).favorite(),
            TestRecordBuilder(2, QStringLiteral("bob")).secret(QStringLiteral("JBSW Y3DP\tEHPK")).issuer(QStringLiteral("GitHub"))
                .website(QStringLiteral("https://github.com")),
            TestRecordBuilder(3, QStringLiteral("archived")).password(QStringLiteral("pw")).archived(),
            TestRecordBuilder(4, QStringLiteral("blank")).password(QStringLiteral("  ")).secret(QStringLiteral(" ")),
        };
        const QList<QCborMap> entries = NativeAutofillPayloadBuilder::buildPasswordPayloads(records);
        QCOMPARE(entries.size(), 2);
        // The keys for the one-time code are there even for this record without a secret, so each
        // entry has the same shape.
        QCOMPARE(keys(entries[0]),
                 (QStringList{"recordId", "title", "username", "password", "urls", "androidPackages", "issuer",
                              "totpSecret", "totpDigits", "totpPeriod", "totpAlgorithm", "isFavorite"}));
        QCOMPARE(entries[0].value(QStringLiteral("recordId")).toInteger(), 1);
        // Without an issuer the title is the record's name; the second entry shows the issuer
        // taking its place.
        QCOMPARE(entries[0].value(QStringLiteral("title")).toString(), QStringLiteral("ann@example.com"));
        QCOMPARE(entries[0].value(QStringLiteral("password")).toString(), QStringLiteral("pw"));
        QCOMPARE(entries[0].value(QStringLiteral("totpSecret")).toString(), QString());
        QVERIFY(entries[0].value(QStringLiteral("isFavorite")).isTrue());
        QCOMPARE(entries[1].value(QStringLiteral("title")).toString(), QStringLiteral("GitHub"));
        QCOMPARE(entries[1].value(QStringLiteral("username")).toString(), QStringLiteral("bob"));
        QCOMPARE(entries[1].value(QStringLiteral("password")).toString(), QString());
        // Inner white space goes too, the tab as well as the space: "JBSW Y3DP\tEHPK" becomes
        // "JBSWY3DPEHPK".
        QCOMPARE(entries[1].value(QStringLiteral("totpSecret")).toString(), QStringLiteral("JBSWY3DPEHPK"));
        QCOMPARE(texts(entries[1].value(QStringLiteral("urls"))), QStringList{QStringLiteral("https://github.com")});
        // Nothing was set for digits or algorithm on this record, so these are the defaults.
        QCOMPARE(entries[1].value(QStringLiteral("totpDigits")).toInteger(), 6);
        QCOMPARE(entries[1].value(QStringLiteral("totpAlgorithm")).toString(), QStringLiteral("SHA1"));
    }

    // Which record a saved password goes into: index -1 is a new record.
    void aSavedPasswordFindsItsRecord_data()
    {
        QTest::addColumn<QString>("package");
        QTest::addColumn<QString>("site");
        QTest::addColumn<QString>("username");
        QTest::addColumn<int>("index");
        QTest::newRow("www. site matches the bare host") << "" << "https://www.shop.example" << "" << 1;
        QTest::newRow("a subdomain matches") << "" << "login.shop.example" << "" << 1;
        // Without a site the package alone decides, through the androidapp field of the record at
        // index 1.
        QTest::newRow("no user: the first bound to the app") << "com.shop.app" << "" << "" << 1;
        // Both index 1 and index 3 are on this host. The username chooses between them, so the
        // later record wins over the first match.
        QTest::newRow("same user ignoring case") << "" << "shop.example" << "CAROL" << 3;
        // The host matches two records, but a username neither of them has makes a new record
        // instead of overwriting another account's password.
        QTest::newRow("a user no record has") << "" << "shop.example" << "dave" << -1;
        QTest::newRow("archived only") << "" << "old.example" << "" << -1;
        QTest::newRow("another host") << "" << "example.org" << "" << -1;
    }
    void aSavedPasswordFindsItsRecord()
    {
        QFETCH(QString, package);
        QFETCH(QString, site);
        QFETCH(QString, username);
        QFETCH(int, index);
        // The expected index is the position in this list, not the record id: index 1 has id 11.
        // The website of the last record has no scheme and still has to match.
        const QList<TotpRecord> records{
            TestRecordBuilder(10, QStringLiteral("ann")).website(QStringLiteral("https://other.example")),
            TestRecordBuilder(11, QStringLiteral("bob")).website(QStringLiteral("https://shop.example/account"))
                .urlField(QStringLiteral("app"), QStringLiteral("androidapp://com.shop.app")),
            TestRecordBuilder(12, QStringLiteral("old")).website(QStringLiteral("https://old.example")).archived(),
            TestRecordBuilder(13, QStringLiteral("carol")).website(QStringLiteral("shop.example")),
        };
        // An empty text in a row stands for a value the provider didn't send. The title is left
        // out throughout, as it plays no part in these rows.
        const auto [at, record] = NativeAutofillPayloadBuilder::buildRecordForPasswordSaved(
            package.isEmpty() ? std::nullopt : std::optional(package), now, QStringLiteral("new pw"), std::nullopt,
            username, site.isEmpty() ? std::nullopt : std::optional(site), records);
        QCOMPARE(at, qsizetype(index));
        QCOMPARE(record.password(), std::optional<QString>(QStringLiteral("new pw")));
        QCOMPARE(record.updatedAt(), std::optional(now));
        // For a match the identity and the addresses stay as they were. In the row with a package
        // the app is bound already, so the custom fields must not grow by a second binding.
        if (index >= 0) {
            QCOMPARE(record.id(), records[index].id());
            QCOMPARE(record.name(), records[index].name());
            QCOMPARE(record.websiteUrl(), records[index].websiteUrl());
            QCOMPARE(record.customFields(), records[index].customFields());
        } else {
            // An id of 0 marks a record that isn't stored yet.
            QCOMPARE(record.id(), 0);
        }
    }

    void aSavedPasswordMakesOrCompletesARecord()
    {
        // From an app without a site or a title: the package is the issuer and the binding.
        const auto [at, made] = NativeAutofillPayloadBuilder::buildRecordForPasswordSaved(
            QStringLiteral(" Com.Bank.App "), now, QStringLiteral("pw"), std::nullopt, QStringLiteral(" eve "),
            std::nullopt, {});
        // With no records there is nothing to match, so the position says new record.
        QCOMPARE(at, -1);
        QCOMPARE(made.name(), QStringLiteral("eve"));
        QCOMPARE(made.issuer(), std::optional<QString>(QStringLiteral("com.bank.app")));
        // Without a site the binding address also serves as the website, in the trimmed lower-case
        // form of the package.
        QCOMPARE(made.websiteUrl(), std::optional<QString>(QStringLiteral("androidapp://com.bank.app")));
        QCOMPARE(made.customFields().size(), 1);
        QCOMPARE(made.customFields()[0].id(), QStringLiteral("app_com_bank_app"));
        QVERIFY(!made.isArchived() && made.passkeys().isEmpty());
        QCOMPARE(made.createdAt(), std::optional(now));

        // From a site: the title, else the host, names it; no binding field.
        const auto [_, titled] = NativeAutofillPayloadBuilder::buildRecordForPasswordSaved(
            QStringLiteral("com.bank.app"), now, QStringLiteral("pw"), QStringLiteral(" Bank "), QStringLiteral("eve"),
            QStringLiteral("https://www.bank.example"), {});
        QCOMPARE(titled.issuer(), std::optional<QString>(QStringLiteral("Bank")));
        QCOMPARE(titled.websiteUrl(), std::optional<QString>(QStringLiteral("https://www.bank.example")));
        // A package was sent here too, but for a new record with a site it isn't turned into a
        // binding.
        QVERIFY(titled.customFields().isEmpty());
        const auto [__, hosted] = NativeAutofillPayloadBuilder::buildRecordForPasswordSaved(
            std::nullopt, now, QStringLiteral("pw"), std::nullopt, QStringLiteral("eve"),
            QStringLiteral("https://www.bank.example"), {});
        QCOMPARE(hosted.issuer(), std::optional<QString>(QStringLiteral("bank.example")));

        // A matched record without a name or a website gets both; the app is bound to it.
        const QList<TotpRecord> records{
            TestRecordBuilder(7, QStringLiteral("")).urlField(QStringLiteral("site"), QStringLiteral("https://bank.example"))};
        // The record has no website of its own, so the match comes through its url field:
        // "bank.example" is the host of both.
        const auto [found, completed] = NativeAutofillPayloadBuilder::buildRecordForPasswordSaved(
            QStringLiteral("com.bank.app"), now, QStringLiteral("pw"), std::nullopt, QString(),
            QStringLiteral("bank.example"), records);
        QCOMPARE(found, 0);
        QCOMPARE(completed.websiteUrl(), std::optional<QString>(QStringLiteral("bank.example")));
        QCOMPARE(NativeAutofillPayloadBuilder::extractAndroidPackages(completed), QStringList{QStringLiteral("com.bank.app")});
    }

    // The result is empty when there is nothing to change, so a caller can skip the save.
    void anAppIsBoundOnceToAnActiveRecord()
    {
        const QList<TotpRecord> records{
            TestRecordBuilder(1, QStringLiteral("ann")).urlField(QStringLiteral("app"), QStringLiteral("androidapp://com.a")),
            TestRecordBuilder(2, QStringLiteral("old")).archived(),
        };
        // The record is looked up by id and reported by position: id 1 sits at index 0. The
        // package is trimmed and lower-cased, and its binding is added behind the existing one.
        const auto bound = NativeAutofillPayloadBuilder::buildRecordForAppBinding(QStringLiteral(" COM.B "), now, 1, records);
        QVERIFY(bound);
        QCOMPARE(bound->first, 0);
        QCOMPARE(NativeAutofillPayloadBuilder::extractAndroidPackages(bound->second),
                 (QStringList{QStringLiteral("com.a"), QStringLiteral("com.b")}));
        QCOMPARE(bound->second.updatedAt(), std::optional(now));
        // In turn: a package already bound, an archived record, an id nobody has and a blank
        // package. The list still holds the unbound record, because the binding above went into
        // the returned copy, so the com.b cases fail on their ids.
        QVERIFY(!NativeAutofillPayloadBuilder::buildRecordForAppBinding(QStringLiteral("com.a"), now, 1, records));
        QVERIFY(!NativeAutofillPayloadBuilder::buildRecordForAppBinding(QStringLiteral("com.b"), now, 2, records));
        QVERIFY(!NativeAutofillPayloadBuilder::buildRecordForAppBinding(QStringLiteral("com.b"), now, 9, records));
        QVERIFY(!NativeAutofillPayloadBuilder::buildRecordForAppBinding(QStringLiteral("  "), now, 1, records));
    }
};

QTEST_GUILESS_MAIN(NativeAutofillPayloadBuilderTest)
#include "native_autofill_payload_builder_test.moc"
