/*
 * Checks how TotpRecord reads JSON, tidies its values, writes its two JSON forms, picks display
 * titles and makes changed copies. Many cases are table rows: read parses a small object and
 * describe turns one named field into text, so a single comparison serves them all. fullRecord
 * supplies a filled record for the writing, round-trip and copy tests. The locale is set to
 * English around each test, because the failure messages are compared as text.
 */
#include "core/localization/app_locale_state.h"
#include "core/models/totp_record.h"
#include "core/utils/format_exception.h"

#include <QFloat16>
#include <QTest>

namespace {

// Stands for a missing optional value. It differs from the empty text, so a row can tell "no
// issuer" from "issuer is empty".
const QString none = QStringLiteral("<none>");

QString opt(const std::optional<QString>& text)
{
    return text ? *text : none;
}

QString dateText(const std::optional<QDateTime>& value)
{
    // This format prints milliseconds every time and adds Z for UTC but nothing for local time.
    // The text therefore also shows which kind of time was read.
    return value ? value->toString(Qt::ISODateWithMs) : none;
}

// One field of a record as text, so that a single table can check any field.
QString describe(const TotpRecord& r, const QString& field)
{
    // The names here are those of the record's accessors, not JSON keys. A row whose JSON says
    // icon_key still has to ask for iconKey.
    if (field == QLatin1String("id")) return QString::number(r.id());
    if (field == QLatin1String("name")) return r.name();
    if (field == QLatin1String("issuer")) return opt(r.issuer());
    if (field == QLatin1String("secret")) return opt(r.secret());
    if (field == QLatin1String("digits")) return QString::number(r.digits());
    if (field == QLatin1String("period")) return QString::number(r.period());
    if (field == QLatin1String("algorithm")) return totpAlgorithmWireText(r.algorithm());
    if (field == QLatin1String("iconKey")) return opt(r.iconKey());
    if (field == QLatin1String("isArchived")) return r.isArchived() ? QStringLiteral("true") : QStringLiteral("false");
    if (field == QLatin1String("isFavorite")) return r.isFavorite() ? QStringLiteral("true") : QStringLiteral("false");
    if (field == QLatin1String("password")) return opt(r.password());
    if (field == QLatin1String("clientVersion")) return opt(r.clientVersion());
    if (field == QLatin1String("websiteUrl")) return opt(r.websiteUrl());
    if (field == QLatin1String("notes")) return opt(r.notes());
    if (field == QLatin1String("folder")) return opt(r.folder());
    if (field == QLatin1String("customFields")) {
        // Each entry becomes id=value, joined by commas, so an empty list gives an empty text and
        // not the marker for none.
        QStringList parts;
        for (const VaultCustomField& f : r.customFields())
            parts << f.id() + QLatin1Char('=') + f.value();
        return parts.join(QLatin1Char(','));
    }
    if (field == QLatin1String("passkeys")) {
        QStringList parts;
        for (const PasskeyCredential& p : r.passkeys())
            parts << p.credentialId;
        return parts.join(QLatin1Char(','));
    }
    if (field == QLatin1String("encryptedPayload")) return opt(r.encryptedPayload());
    if (field == QLatin1String("syncVersion")) return QString::number(r.syncVersion());
    if (field == QLatin1String("createdAt")) return dateText(r.createdAt());
    if (field == QLatin1String("updatedAt")) return dateText(r.updatedAt());
    if (field == QLatin1String("vaultUpdatedAt")) return r.vaultUpdatedAt() ? QString::number(*r.vaultUpdatedAt()) : none;
    // A misspelt field name in a table ends the whole run here instead of comparing against a
    // made-up value. qFatal does not return, so no return statement is needed after it.
    qFatal("unknown field");
}

// toStdString yields UTF-8, which the JSON parser expects. Exceptions from parsing or from
// fromJson pass through to the caller.
TotpRecord read(const QString& json)
{
    return TotpRecord::fromJson(Json::parse(json.toStdString()));
}

// Follows the object's own iteration order, so comparing the result with a fixed list checks the
// order of the keys as well as their names.
QStringList keysOf(const Json& object)
{
    QStringList keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys << QString::fromStdString(it.key());
    return keys;
}

TotpRecord fullRecord()
{
    // The values differ from the defaults, so a field that gets lost shows up. Several texts have
    // outer spaces to reveal where trimming happens, and one date is UTC while the other is local,
    // to cover both written forms. Designated initializers must follow the order in which the
    // struct declares its members.
    return TotpRecord(TotpRecordFields{
        .id = 1734567890123456,
        .name = QStringLiteral(" alice@example.com "),
        .issuer = QStringLiteral(" GitHub "),
        .secret = QStringLiteral(" JBSW Y3DP EHPK 3PXP "),
        .digits = 8,
        .period = 60,
        .algorithm = TotpAlgorithm::sha512,
        .iconKey = QStringLiteral("github"),
        .isArchived = true,
        .isFavorite = true,
        .password = QStringLiteral("p@ss word"),
        .clientVersion = QStringLiteral("3.2.1"),
        .websiteUrl = QStringLiteral("https://github.com"),
        .notes = QStringLiteral(" line 1\nline 2 "),
        .folder = QStringLiteral("Work"),
        .customFields = {VaultCustomField(QStringLiteral("field_1"), QStringLiteral("PIN"), QStringLiteral(" 1234 "),
                                          VaultCustomFieldType::hidden)},
        .passkeys = {PasskeyCredential{.credentialId = QStringLiteral("cred"), .rpId = QStringLiteral("github.com")}},
        .unknownEnvelopeFields = Json::object({{"future", 1}}),
        .encryptedPayload = QStringLiteral(" sealed "),
        .syncVersion = 17,
        .createdAt = QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9, 123), Qt::UTC),
        .updatedAt = QDateTime(QDate(2024, 5, 7), QTime(1, 2, 3, 456), Qt::LocalTime),
        .vaultUpdatedAt = 99,
    });
}

} // namespace

class TotpRecordTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init before each test and each table row, and cleanup afterwards. Clearing the
    // override there keeps the English setting from leaking into later code.
    void init() { AppLocaleState::setOverrideLocale(QStringLiteral("en")); }
    void cleanup() { AppLocaleState::setOverrideLocale(std::nullopt); }

    void algorithmTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("SHA256") << "SHA256" << "SHA256";
        QTest::newRow("lower sha512") << "sha512" << "SHA512";
        // Matching ignores case but is otherwise exact. "SHA-256" and " SHA256" are not recognised
        // and fall back to SHA1 without an error.
        QTest::newRow("hyphen") << "SHA-256" << "SHA1";
        QTest::newRow("not trimmed") << " SHA256" << "SHA1";
        QTest::newRow("empty") << "" << "SHA1";
        QTest::newRow("unknown") << "MD5" << "SHA1";
    }

    void algorithmTexts()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // Going from text to enum and back shows the wire form is upper case: "sha512" comes out
        // as "SHA512".
        QCOMPARE(totpAlgorithmWireText(parseTotpAlgorithm(text)), expected);
        QCOMPARE(parseTotpAlgorithm(std::nullopt), TotpAlgorithm::sha1);
    }

    void reads_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");

        QTest::newRow("name trimmed") << R"({"name": "  bob  "})" << "name" << "bob";
        // The name is not optional in the record, so null turns into an empty text instead of
        // none.
        QTest::newRow("name null") << R"({"name": null})" << "name" << "";
        // The rows marked as defaults give the object just a name and each check another field
        // that was left out.
        QTest::newRow("defaults: digits") << R"({"name": "a"})" << "digits" << "6";
        QTest::newRow("defaults: period") << R"({"name": "a"})" << "period" << "30";
        QTest::newRow("defaults: algorithm") << R"({"name": "a"})" << "algorithm" << "SHA1";
        QTest::newRow("defaults: secret") << R"({"name": "a"})" << "secret" << none;
        QTest::newRow("defaults: archived") << R"({"name": "a"})" << "isArchived" << "false";
        QTest::newRow("defaults: sync") << R"({"name": "a"})" << "syncVersion" << "0";
        QTest::newRow("defaults: created") << R"({"name": "a"})" << "createdAt" << none;
        QTest::newRow("defaults: vault version") << R"({"name": "a"})" << "vaultUpdatedAt" << none;

        // The period is held between 10 and 120, so 5 becomes 10 and 600 becomes 120. A fraction
        // is cut, not rounded (45.9 gives 45), and null takes the default of 30.
        QTest::newRow("period below range") << R"({"period": 5})" << "period" << "10";
        QTest::newRow("period above range") << R"({"period": 600})" << "period" << "120";
        QTest::newRow("period fraction truncated") << R"({"period": 45.9})" << "period" << "45";
        QTest::newRow("period null") << R"({"period": null})" << "period" << "30";
        // An unsupported digit count is replaced by 6, not moved to the nearest valid one. A whole
        // number written as 8.0 still counts as 8.
        QTest::newRow("digits 7") << R"({"digits": 7})" << "digits" << "6";
        QTest::newRow("digits 8.0") << R"({"digits": 8.0})" << "digits" << "8";
        QTest::newRow("algorithm lower case") << R"({"algorithm": "sha512"})" << "algorithm" << "SHA512";
        QTest::newRow("algorithm hyphen") << R"({"algorithm": "SHA-256"})" << "algorithm" << "SHA1";

        // The id is read leniently: text is trimmed and parsed, and whatever is not a number
        // becomes 0 without failing the read.
        QTest::newRow("id decimal text") << R"({"id": " 42 "})" << "id" << "42";
        QTest::newRow("id not a number") << R"({"id": "abc"})" << "id" << "0";
        QTest::newRow("id bool") << R"({"id": true})" << "id" << "0";
        // Ids of this size do not fit in 32 bits, so the reader has to keep them as 64-bit values,
        // whether they come as a number or as text.
        QTest::newRow("temporary id") << R"({"id": 1734567890123456})" << "id" << "1734567890123456";
        QTest::newRow("temporary id as text") << R"({"id": "1734567890123457"})" << "id" << "1734567890123457";

        // Some values may arrive under a snake_case or a camelCase key, and the winner depends on
        // the field: snake_case for is_archived and client_version, camelCase for iconKey and
        // syncVersion. A null counts as absent, so the other spelling is tried next.
        QTest::newRow("snake archived wins") << R"({"is_archived": false, "isArchived": true})" << "isArchived" << "false";
        QTest::newRow("null snake falls back") << R"({"is_archived": null, "isArchived": true})" << "isArchived" << "true";
        // The text "true" is not taken as a boolean. The flag stays false and the read does not
        // fail.
        QTest::newRow("archived text true") << R"({"is_archived": "true"})" << "isArchived" << "false";
        QTest::newRow("favorite camel") << R"({"isFavorite": true})" << "isFavorite" << "true";
        QTest::newRow("iconKey before icon_key") << R"({"icon_key": "b", "iconKey": "a"})" << "iconKey" << "a";
        QTest::newRow("syncVersion before sync_version") << R"({"sync_version": 2, "syncVersion": 3})" << "syncVersion" << "3";
        QTest::newRow("client_version before camel") << R"({"clientVersion": "b", "client_version": "a"})" << "clientVersion" << "a";
        QTest::newRow("websiteUrl camel fallback") << R"({"websiteUrl": " x.com "})" << "websiteUrl" << "x.com";

        // Reading trims the ends but keeps inner spaces; the secret that toJson writes has none.
        QTest::newRow("secret keeps inner spaces") << R"({"secret": "  AB CD  "})" << "secret" << "AB CD";
        QTest::newRow("secret blank is none") << R"({"secret": "   "})" << "secret" << none;
        // A blank issuer stays as an empty text, while a blank secret, payload or folder made of
        // symbols is treated as missing.
        QTest::newRow("issuer empty stays empty") << R"({"issuer": "  "})" << "issuer" << "";
        QTest::newRow("password trimmed") << R"({"password": " pw "})" << "password" << "pw";
        QTest::newRow("payload blank is none") << R"({"encrypted_payload": " "})" << "encryptedPayload" << none;
        QTest::newRow("payload camel") << R"({"encryptedPayload": " s "})" << "encryptedPayload" << "s";
        // Outer spaces are removed and the two inner ones become a single underscore, giving
        // "My_Work". In the next row nothing usable is left of "///", so there is no folder.
        QTest::newRow("folder sanitised") << R"({"folder": " My  Work "})" << "folder" << "My_Work";
        QTest::newRow("folder of symbols is none") << R"({"folder": "///"})" << "folder" << none;

        // The number and the text in the list are skipped, leaving one field. Its value keeps its
        // outer spaces, unlike most texts of the record.
        QTest::newRow("custom fields skip non-objects") << R"({"custom_fields": [1, {"id": "f", "value": " v "}, "x"]})"
                                                        << "customFields" << "f= v ";
        QTest::newRow("custom fields camel") << R"({"customFields": [{"id": 7, "value": "v"}]})" << "customFields" << "7=v";
        QTest::newRow("custom fields not a list") << R"({"custom_fields": "oops"})" << "customFields" << "";
        // The list arrives here as JSON text inside a JSON string, hence the doubled escaping. It
        // is unpacked in the same way as a real list.
        QTest::newRow("passkeys as JSON text") << "{\"passkeys\": \"[{\\\"credentialId\\\": \\\"c1\\\"}]\"}" << "passkeys" << "c1";
        QTest::newRow("passkeys not a list") << R"({"passkeys": 5})" << "passkeys" << "";

        QTest::newRow("date UTC") << R"({"created_at": "2024-05-06T07:08:09.123Z"})" << "createdAt" << "2024-05-06T07:08:09.123Z";
        // A time with an offset is converted to UTC: 07:08:09 at +08:00 is 23:08:09 on the day
        // before.
        QTest::newRow("date offset becomes UTC") << R"({"created_at": "2024-05-06T07:08:09+08:00"})" << "createdAt"
                                                << "2024-05-05T23:08:09.000Z";
        // Microseconds are cut to milliseconds, so .123456 becomes .123.
        QTest::newRow("date micros") << R"({"updated_at": "2024-05-06T07:08:09.123456Z"})" << "updatedAt" << "2024-05-06T07:08:09.123Z";
        // Without a zone the time stays local, which is why the expected text has no Z. The
        // fraction .5 means 500 milliseconds.
        QTest::newRow("date local") << R"({"updated_at": "2024-05-06T07:08:09.5"})" << "updatedAt" << "2024-05-06T07:08:09.500";
        // Text that is not a date gives none, whereas a number in the same place makes the whole
        // read fail, as the next table shows.
        QTest::newRow("date garbage") << R"({"created_at": "yesterday"})" << "createdAt" << none;
        QTest::newRow("vault version") << R"({"vaultUpdatedAt": 1700000000000})" << "vaultUpdatedAt" << "1700000000000";
    }

    void reads()
    {
        QFETCH(QString, json);
        QFETCH(QString, field);
        QFETCH(QString, expected);
        QCOMPARE(describe(read(json), field), expected);
    }

    // For these fields a value of the wrong JSON type rejects the whole record. This is stricter
    // than for ids, flags and lists, which fall back to a default or an empty value.
    void wrongKindFailsTheRead_data()
    {
        QTest::addColumn<QString>("json");
        QTest::newRow("digits as text") << R"({"digits": "6"})";
        QTest::newRow("name as number") << R"({"name": 5})";
        QTest::newRow("issuer as list") << R"({"issuer": []})";
        QTest::newRow("period as text") << R"({"period": "30"})";
        QTest::newRow("algorithm as number") << R"({"algorithm": 1})";
        QTest::newRow("secret as bool") << R"({"secret": true})";
        QTest::newRow("folder as number") << R"({"folder": 3})";
        QTest::newRow("sync version as text") << R"({"sync_version": "3"})";
        QTest::newRow("created_at as number") << R"({"created_at": 1700000000})";
        QTest::newRow("vault version as text") << R"({"vaultUpdatedAt": "9"})";
        QTest::newRow("payload as object") << R"({"encrypted_payload": {}})";
        QTest::newRow("not an object") << R"([1, 2])";
    }

    void wrongKindFailsTheRead()
    {
        QFETCH(QString, json);
        try {
            read(json);
            // Reached when the read returns normally, so a silent fallback to a default is
            // reported as a failure.
            QFAIL("the read should fail");
        } catch (const FormatException& e) {
            // Compares just the start of the message, which is in English because init sets the
            // locale.
            QVERIFY(e.message().startsWith(QStringLiteral("Invalid data")));
        }
    }

    void minimalRecordIsValid()
    {
        const TotpRecord r = read(QStringLiteral(R"({"name": "  bob  "})"));
        // A name alone makes a record valid, though without a secret it has no TOTP. Notes alone
        // are enough too, while texts made of spaces count as empty.
        QVERIFY(r.isValid());
        QVERIFY(!r.hasTotp());
        QVERIFY(!TotpRecord().isValid());
        QVERIFY(TotpRecord(TotpRecordFields{.notes = QStringLiteral(" n ")}).isValid());
        QVERIFY(!TotpRecord(TotpRecordFields{.name = QStringLiteral(" "), .secret = QStringLiteral("  ")}).isValid());
    }

    void toJsonKeys()
    {
        const TotpRecord plain(TotpRecordFields{.name = QStringLiteral("a")});
        const Json json = plain.toJson();
        // These 17 keys are written even for a nearly empty record, with null for missing texts
        // and dates. Custom fields, passkeys, payload and sync version are absent when they hold
        // nothing.
        QCOMPARE(keysOf(json), QStringList({"id", "name", "issuer", "secret", "digits", "period", "algorithm", "icon_key",
                                            "is_archived", "is_favorite", "password", "client_version", "website_url",
                                            "notes", "folder", "created_at", "updated_at"}));
        QVERIFY(json["issuer"].is_null());
        QVERIFY(json["created_at"].is_null());
        // The record was built without a client version, so the writer fills in its own default.
        QCOMPARE(json["client_version"].get<std::string>(), std::string("3.3.0"));

        const Json full = fullRecord().toJson();
        // Skipping the 17 fixed keys leaves the four that are added when they have content.
        QCOMPARE(keysOf(full).mid(17), QStringList({"custom_fields", "passkeys", "encrypted_payload", "sync_version"}));
        QCOMPARE(full["secret"].get<std::string>(), std::string("JBFHX9CSUMMI2IFV"));
        QCOMPARE(full["name"].get<std::string>(), std::string("alice@example.com"));
        QCOMPARE(full["created_at"].get<std::string>(), std::string("2024-05-06T07:08:09.123Z"));
        // The local time is written without Z, so that reading it back gives a local time again.
        QCOMPARE(full["updated_at"].get<std::string>(), std::string("2024-05-07T01:02:03.456"));
        QVERIFY(full["id"].is_number_integer());
        // The vault version and the unknown envelope fields belong to the record but are not part
        // of this JSON form.
        QVERIFY(!full.contains("vaultUpdatedAt") && !full.contains("future"));
    }

    void createPayloadKeys()
    {
        const Json plain = TotpRecord(TotpRecordFields{.name = QStringLiteral("a"), .websiteUrl = QStringLiteral(" w ")})
                               .toCreatePayload();
        // Unlike toJson, this form has no id and no dates, and it writes the client version and
        // website under both spellings. These 16 keys are present even when their values are
        // empty.
        QCOMPARE(keysOf(plain), QStringList({"name", "issuer", "secret", "digits", "period", "algorithm", "iconKey",
                                             "is_archived", "is_favorite", "password", "client_version", "clientVersion",
                                             "website_url", "websiteUrl", "notes", "folder"}));
        QCOMPARE(plain["websiteUrl"].get<std::string>(), std::string("w"));
        QCOMPARE(plain["clientVersion"].get<std::string>(), std::string("3.3.0"));

        const Json full = fullRecord().toCreatePayload();
        // The payload also appears under two spellings. The sync version is left out although the
        // record has one.
        QCOMPARE(keysOf(full).mid(16), QStringList({"custom_fields", "passkeys", "encrypted_payload", "encryptedPayload"}));
        QCOMPARE(full["iconKey"].get<std::string>(), std::string("github"));
        QCOMPARE(full["encryptedPayload"].get<std::string>(), std::string("sealed"));
    }

    void roundTripKeepsEveryField()
    {
        const TotpRecord original = fullRecord();
        // Going through dump and parse tests the actual text form, including the escaping of the
        // line break in the notes.
        const TotpRecord back = TotpRecord::fromJson(Json::parse(original.toJson().dump()));
        // The cast gives both sides the same type for QCOMPARE, since the plain literal is a long
        // on some platforms and qint64 is a long long.
        QCOMPARE(back.id(), qint64(1734567890123456));
        QCOMPARE(back.name(), QStringLiteral("alice@example.com"));
        QCOMPARE(*back.issuer(), QStringLiteral("GitHub"));
        QCOMPARE(*back.secret(), QStringLiteral("JBFHX9CSUMMI2IFV"));
        QCOMPARE(*back.notes(), QStringLiteral("line 1\nline 2"));
        // Custom fields are compared as they stand, so the outer spaces in the value " 1234 " must
        // survive the trip.
        QCOMPARE(back.customFields(), original.customFields());
        QCOMPARE(back.passkeys(), original.passkeys());
        QCOMPARE(back.createdAt(), original.createdAt());
        QCOMPARE(back.updatedAt(), original.updatedAt());
        // These two are gone after the trip because toJson does not write them.
        QVERIFY(!back.vaultUpdatedAt());
        QVERIFY(back.unknownEnvelopeFields().empty());
        // The remaining fields go through describe, which compares them as text and needs no
        // type-specific code.
        for (const char* field : {"digits", "period", "algorithm", "iconKey", "isArchived", "isFavorite",
                                     "password", "clientVersion", "websiteUrl", "folder", "syncVersion"})
            QCOMPARE(describe(back, QString::fromUtf8(field)), describe(original, QString::fromUtf8(field)));
        QCOMPARE(*back.encryptedPayload(), QStringLiteral("sealed"));

        // Blank texts come back as none; the name as the empty text.
        const TotpRecord blank(TotpRecordFields{.name = QStringLiteral(" "), .issuer = QStringLiteral(" "),
                                                .password = QStringLiteral("")});
        const TotpRecord blankBack = TotpRecord::fromJson(blank.toJson());
        QCOMPARE(blankBack.name(), QString());
        QVERIFY(!blankBack.issuer() && !blankBack.password());
    }

    void titles_data()
    {
        QTest::addColumn<QString>("issuer");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("plain") << " GitHub " << " alice " << "GitHub" << "alice";
        // With an empty issuer the name moves up to the title, and the subtitle stays empty so
        // that the name is not shown twice.
        QTest::newRow("no issuer") << "" << " alice " << "alice" << "";
        // An issuer that looks like an e-mail address trades places with a plain name. If the name
        // is an address as well, as in the next row, the usual order is kept.
        QTest::newRow("issuer is an e-mail, plain name") << "a@b.com" << "alice" << "alice" << "a@b.com";
        QTest::newRow("issuer is an e-mail, name too") << "a@b.com" << "x@y.com" << "a@b.com" << "x@y.com";
        // A phone number as issuer would give way to a name too, but here the name is empty, so
        // the number remains the title.
        QTest::newRow("issuer is a phone, empty name") << "+86138001380000" << "" << "+86138001380000" << "";
        // Six digits are too short to count as a phone number, so there is no swap.
        QTest::newRow("six digits are not a phone") << "123456" << "bob" << "123456" << "bob";
        // The comparison ignores case: "github" repeats "GitHub", so the subtitle is dropped.
        QTest::newRow("same apart from case") << "GitHub" << "github" << "GitHub" << "";
    }

    void titles()
    {
        QFETCH(QString, issuer);
        QFETCH(QString, name);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        const TotpRecord r(TotpRecordFields{.name = name, .issuer = issuer});
        QCOMPARE(r.displayTitle(), title);
        QCOMPARE(r.displaySubtitle(), subtitle);
    }

    void issuerOrName()
    {
        // A blank issuer counts as missing. The name is then returned untrimmed, while a real
        // issuer is trimmed, as the second check shows.
        QCOMPARE(TotpRecord(TotpRecordFields{.name = QStringLiteral(" n "), .issuer = QStringLiteral(" ")}).issuerOrName(),
                 QStringLiteral(" n "));
        QCOMPARE(TotpRecord(TotpRecordFields{.name = QStringLiteral("n"), .issuer = QStringLiteral(" i ")}).issuerOrName(),
                 QStringLiteral("i"));
    }

    void copyWith()
    {
        const TotpRecord original = fullRecord();
        // A clear flag wins over a new value for the same field, so the password ends up missing
        // despite "other". The sync version of 0 is a real new value and must not be mistaken for
        // "not given".
        const TotpRecord changed = original.copyWith({.name = QStringLiteral("new"),
                                                      .password = QStringLiteral("other"),
                                                      .syncVersion = 0,
                                                      .clearPassword = true,
                                                      .clearFolder = true});
        QCOMPARE(changed.name(), QStringLiteral("new"));
        QVERIFY(!changed.password());
        QVERIFY(!changed.folder());
        QCOMPARE(changed.syncVersion(), qint64(0));
        // Untouched fields keep their values, and the original is unchanged.
        QCOMPARE(changed.issuer(), original.issuer());
        // Values that toJson leaves out are still carried over by copyWith, which works on the
        // record itself.
        QCOMPARE(changed.vaultUpdatedAt(), original.vaultUpdatedAt());
        QCOMPARE(changed.unknownEnvelopeFields(), original.unknownEnvelopeFields());
        QCOMPARE(*original.password(), QStringLiteral("p@ss word"));
        QCOMPARE(*original.folder(), QStringLiteral("Work"));

        // A member left unset means "keep the old value", so removing a value needs a flag of its
        // own.
        const TotpRecord cleared = original.copyWith({.clearIssuer = true, .clearSecret = true, .clearIconKey = true,
                                                      .clearWebsiteUrl = true, .clearNotes = true,
                                                      .clearEncryptedPayload = true});
        QVERIFY(!cleared.issuer() && !cleared.secret() && !cleared.iconKey() && !cleared.websiteUrl() && !cleared.notes()
                && !cleared.encryptedPayload());
        // The password has no flag set in this call, so it must still be there.
        QVERIFY(cleared.hasPassword());
    }
};

QTEST_GUILESS_MAIN(TotpRecordTest)
#include "totp_record_test.moc"
