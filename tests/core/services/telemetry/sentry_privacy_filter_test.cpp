/*
 * Runs reports through SentryPrivacyFilter and checks what is left of them: secrets replaced by
 * [REDACTED], harmless fields kept, known noise and quick repeats dropped. A table of plants puts
 * generated values into an event; sentBytes() filters that event and serializes it as an envelope,
 * and the tests search those bytes for the values. The filter remembers recent reports between
 * calls, so init() resets it and gives it a clock that reads _now. Tests about time move _now; the
 * others leave it still, which makes equal reports count as repeats.
 */
#include "core/services/telemetry/sentry_envelope.h"
#include "core/services/telemetry/sentry_privacy_filter.h"

#include <QFloat16>
#include <QTest>

#include <functional>

namespace {

// A value of that length from the alphabet, in groups of four when grouped (a TOTP secret as
// apps show it). Periodic with a period that is no multiple of the group, so no window of it
// appears in the report by chance.
QString planted(qsizetype length, const char* alphabet, bool grouped = false, int offset = 0)
{
    const QString letters = QString::fromLatin1(alphabet);
    QString value;
    value.reserve(length);
    // Each round adds one character, blanks included, so i equals the current length and a blank
    // uses up an index. For length 10, grouped, with base32: indexes 0, 7, 14, 21 give QPJB, then
    // a blank, then 5, 12, 19, 26 give YGC4, then a blank again, so the result ends in a blank.
    for (qsizetype i = 0; value.size() < length; ++i) {
        if (grouped && value.size() % 5 == 4)
            value += u' ';
        else
            value += letters.at((i * 7 + i / 13 + offset) % letters.size());
    }
    return value;
}

// The alphabets hold 30, 29 and 10 characters. The step of 7 in planted() shares no factor with
// these sizes, so the index runs through the whole alphabet; a new alphabet whose length is a
// multiple of 7 would give far less varied values.
const char* const base32 = "QWERTYUPASDFGHJKLZXCVBNM234567";
const char* const alnum = "Qw3rTyU7pAsDfGhJkLzXcVbNm2456";
const char* const digits = "9081726354";

// One way for a value to get into a report. The name labels a failure, alphabet and grouped tell
// planted() what the value looks like, and the function writes it into the event.
struct Plant
{
    const char* name;
    const char* alphabet;
    bool grouped;
    // One test applies the whole list to a single event, so a plant must append, or set a field or
    // key that no other plant sets. Overwriting an earlier plant's field would remove its value
    // before the filter sees it.
    std::function<void(SentryEvent&, const QString&)> plant;
};

// Texts of several plants in one report each keep their own line.
void addMessage(SentryEvent& event, const QString& text)
{
    // The line break matters because a password label is redacted up to the end of its line. On a
    // shared line it would swallow the plants after it, and their own rules would go untested.
    event.message = event.message ? *event.message + u'\n' + text : text;
}

// Creates the request on first use only, so that several plants can fill different parts of the
// same request.
SentryRequest& requestOf(SentryEvent& event)
{
    if (!event.request)
        event.request = SentryRequest{};
    return *event.request;
}

// Every way a secret was found to reach a report, in free text and in structured fields.
const QList<Plant>& plants()
{
    // Built once and returned by reference, so the tests can loop over it without copying the
    // functions.
    static const QList<Plant> list = {
        {"grouped secret parameter", base32, true,
         [](SentryEvent& e, const QString& v) { addMessage(e, QStringLiteral("bad secret=") + v); }},
        {"grouped secret label", base32, true,
         [](SentryEvent& e, const QString& v) { addMessage(e, QStringLiteral("Secret: ") + v); }},
        {"otpauth link", base32, false,
         [](SentryEvent& e, const QString& v) {
             // The issuer after the value makes the filter find the end of the secret at the
             // ampersand.
             addMessage(e, QStringLiteral("scan otpauth://totp/GitHub:ann?secret=") + v + QStringLiteral("&issuer=GitHub"));
         }},
        {"percent-encoded otpauth link", base32, false,
         [](SentryEvent& e, const QString& v) {
             SentryBreadcrumb b;
             // Only the inner link is encoded, so its delimiters appear as %3A, %3F, %3D and %26.
             // A rule that looks for a plain question mark, equals sign or ampersand would miss
             // this secret.
             b.data = Json{{"to", JsonReader::toStd(QStringLiteral("https://h/open?u=otpauth%3A%2F%2Ftotp%2FX%3Fsecret%3D")
                                                     + v + QStringLiteral("%26issuer%3DX"))}};
             e.breadcrumbs.append(b);
         }},
        {"migration link", alnum, false,
         [](SentryEvent& e, const QString& v) {
             // Travels as the text of an exception, so that this field is covered as well as the
             // message.
             e.exceptions.append({QStringLiteral("FormatException"), QStringLiteral("otpauth-migration://offline?data=") + v,
                                  std::nullopt});
         }},
        {"percent-encoded migration link", alnum, false,
         [](SentryEvent& e, const QString& v) {
             addMessage(e, QStringLiteral("open otpauth-migration%3A%2F%2Foffline%3Fdata%3D") + v);
         }},
        {"bearer", alnum, false, [](SentryEvent& e, const QString& v) { addMessage(e, QStringLiteral("Bearer ") + v); }},
        {"percent-encoded bearer", alnum, false,
         [](SentryEvent& e, const QString& v) { requestOf(e).queryString = QStringLiteral("h=Bearer%20") + v; }},
        {"password label", alnum, false,
         [](SentryEvent& e, const QString& v) { addMessage(e, QStringLiteral("login failed, password: ") + v); }},
        {"password with spaces", alnum, true,
         [](SentryEvent& e, const QString& v) { addMessage(e, QStringLiteral("password: ") + v); }},
        {"basic authorization in text", alnum, false,
         [](SentryEvent& e, const QString& v) {
             e.exceptions.append({QStringLiteral("ApiError"), QStringLiteral("sent Authorization: Basic ") + v, std::nullopt});
         }},
        {"e-mail in a message", alnum, false,
         [](SentryEvent& e, const QString& v) { addMessage(e, QStringLiteral("no account for ") + v + QStringLiteral("@example.com")); }},
        {"e-mail in a breadcrumb", alnum, false,
         [](SentryEvent& e, const QString& v) {
             // The same value goes into the text and the data of one breadcrumb, and both have to
             // be cleaned.
             SentryBreadcrumb b;
             b.message = QStringLiteral("sign in as ") + v + QStringLiteral("@mail.example.org");
             b.data = Json{{"who", JsonReader::toStd(v + QStringLiteral("@example.com"))}};
             e.breadcrumbs.append(b);
         }},
        {"e-mail in a tag", alnum, false,
         [](SentryEvent& e, const QString& v) { e.tags[QStringLiteral("account")] = v + QStringLiteral("@example.com"); }},
        {"totpSecret member in text", base32, false,
         [](SentryEvent& e, const QString& v) { addMessage(e, QStringLiteral("{\"totpSecret\":\"") + v + QStringLiteral("\"}")); }},
        {"totpSecret member", base32, false,
         [](SentryEvent& e, const QString& v) { e.extra = Json{{"record", {{"totpSecret", JsonReader::toStd(v)}}}}; }},
        {"hidden custom field in text", alnum, false,
         [](SentryEvent& e, const QString& v) {
             // Neither member name marks a secret here. Only the type does, and it comes after the
             // value, so the value can't be judged until the whole object is known.
             addMessage(e, QStringLiteral("save {\"customFields\":[{\"name\":\"PIN\",\"value\":\"") + v
                 + QStringLiteral("\",\"type\":\"hidden\"}]}"));
         }},
        {"hidden custom field", alnum, false,
         [](SentryEvent& e, const QString& v) {
             // The same record as structured data: an array with one object, which the filter has
             // to walk instead of matching text.
             requestOf(e).data =
                 Json{{"customFields", Json::array({{{"name", "PIN"}, {"value", JsonReader::toStd(v)}, {"type", "hidden"}}})}};
         }},
        {"escaped JSON in a JSON text", alnum, false,
         [](SentryEvent& e, const QString& v) {
             // In the message each inner quote carries a backslash, as when one JSON text is
             // quoted inside another. A rule for plain quoted members does not match this form.
             addMessage(e, QStringLiteral("body \"{\\\"password\\\":\\\"") + v + QStringLiteral("\\\"}\""));
         }},
        {"proxy authorization header", alnum, false,
         [](SentryEvent& e, const QString& v) { requestOf(e).headers[QStringLiteral("Proxy-Authorization")] = v; }},
        {"api key header", alnum, false,
         [](SentryEvent& e, const QString& v) { requestOf(e).headers[QStringLiteral("X-Api-Key")] = v; }},
        {"otp breadcrumb member", digits, false,
         [](SentryEvent& e, const QString& v) {
             SentryBreadcrumb b;
             b.message = QStringLiteral("autofill");
             // The second copy sits one level deeper under another name, so the filter must
             // descend into nested objects.
             b.data = Json{{"otp", JsonReader::toStd(v)}, {"nested", {{"code", JsonReader::toStd(v)}}}};
             e.breadcrumbs.append(b);
         }},
        {"otp number in a JSON text", digits, false,
         [](SentryEvent& e, const QString& v) { addMessage(e, QStringLiteral("{\"otp\": ") + v + QStringLiteral("}")); }},
        {"code in an address", alnum, false,
         [](SentryEvent& e, const QString& v) {
             requestOf(e).url = QStringLiteral("https://h/callback?code=") + v + QStringLiteral("&state=1");
         }},
        {"code in a fragment", alnum, false,
         [](SentryEvent& e, const QString& v) { requestOf(e).fragment = QStringLiteral("access_token=") + v; }},
        {"api_key parameter", alnum, false,
         [](SentryEvent& e, const QString& v) { e.tags[QStringLiteral("url")] = QStringLiteral("/v1?api_key=") + v; }},
        {"user e-mail", alnum, false,
         [](SentryEvent& e, const QString& v) {
             // The value is used as user name and as part of the e-mail address. The id 42 is no
             // secret, and a later test expects it to arrive.
             e.user = SentryUser{QStringLiteral("42"), v + QStringLiteral("@example.com"), v, std::nullopt, Json()};
         }},
    };
    return list;
}

// The bytes that would leave: the filtered event in its envelope.
QByteArray sentBytes(const SentryEvent& event)
{
    // A dropped report gives empty bytes. Callers must check for that first, because a search for
    // a secret in nothing finds nothing and would pass.
    const std::optional<SentryEvent> out = SentryPrivacyFilter::filterEvent(event);
    if (!out)
        return {};
    return SentryEnvelope::forEvent(QStringLiteral("https://k@o.example/1"), out->eventId, out->toJson()).serialize();
}
// Builds a failure with the type and module of the API client. Without an address the event gets
// no request at all, rather than a request with a blank url.
SentryEvent httpFailure(const QString& value, std::optional<int> status, const QString& url = {})
{
    SentryEvent event;
    event.exceptions.append({QStringLiteral("ApiException"), value, QStringLiteral("api_client")});
    event.responseStatusCode = status;
    if (!url.isEmpty()) {
        event.request = SentryRequest{};
        event.request->url = url;
    }
    return event;
}
} // namespace

class SentryPrivacyFilterTest : public QObject
{
    Q_OBJECT

    QDateTime _now = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);

private slots:
    void init()
    {
        // The filter keeps its record of recent reports in static state. Without the reset, a
        // report like one from an earlier test could be dropped as a repeat.
        SentryPrivacyFilter::resetForTesting();
        // The function reads _now at each call, so a test moves time by assigning to it. Nothing
        // sets _now back between tests, so they must work relative to its current value.
        SentryPrivacyFilter::setClockForTesting([this] { return _now; });
    }
    // The clock holds a pointer to this object, so it is taken out again after each test.
    void cleanup() { SentryPrivacyFilter::setClockForTesting({}); }

    void redact_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << QString() << QString();
        // Only the secret parameter goes. The label before it and the issuer after the ampersand
        // must survive, as they help to understand the report.
        QTest::newRow("otpauth keeps label and issuer")
            << "scan otpauth://totp/GitHub:ann?secret=JBFHX9CSUMMI2IFV&issuer=GitHub done"
            << "scan otpauth://totp/GitHub:ann?secret=[REDACTED]&issuer=GitHub done";
        QTest::newRow("api_key") << "GET /v1?api_key=abc123&page=2" << "GET /v1?api_key=[REDACTED]&page=2";
        // The run of blanks after Bearer becomes a single one in the result.
        QTest::newRow("bearer with spaces") << "Authorization: Bearer    abc.def-ghi_jkl end"
                                            << "Authorization: Bearer [REDACTED] end";
        // Plus, slash and the closing equals signs belong to the token; stopping at one of them
        // would leave its tail in the text.
        QTest::newRow("bearer base64") << "Bearer ab+c/d9==" << "Bearer [REDACTED]";
        // The member is rewritten as a whole, so the blank before the colon disappears too.
        QTest::newRow("notes as string") << "{\"notes\" : \"my pin 1234\",\"id\":5}"
                                         << "{\"notes\":\"[REDACTED]\",\"id\":5}";
        // Under this name only a text is redacted and a number stays. For otp, further down, the
        // number goes as well.
        QTest::newRow("notes as number") << "{\"notes\": 42}" << "{\"notes\": 42}";
        // An escaped quote doesn't end the value. Stopping at the first one would leave cd and ef
        // readable.
        QTest::newRow("escaped quote") << "{\"password\":\"ab\\\"cd\\\"ef\",\"user\":\"x\"}"
                                       << "{\"password\":\"[REDACTED]\",\"user\":\"x\"}";
        // Here the percent escapes are part of the value, which runs on to the plain ampersand.
        QTest::newRow("migration link")
            << "otpauth-migration://offline?data=CjEKCkhlbGxvId%2BtvTX9%2FQ%3D%3D&x=1"
            << "otpauth-migration://offline?data=[REDACTED]&x=1";
        QTest::newRow("plain text") << "nothing to hide here" << "nothing to hide here";
        // The blanks between groups belong to the secret and the comma ends it; stopping at the
        // first blank would leave three of the four groups.
        QTest::newRow("grouped secret") << "secret=JBSW Y3DP EHPK 3PXP, then" << "secret=[REDACTED], then";
        // In an encoded link the value ends at %26, and the rest keeps its encoding.
        QTest::newRow("encoded otpauth") << "otpauth%3A%2F%2Ftotp%2FX%3Fsecret%3DJBSWY3DP%26issuer%3DX"
                                         << "otpauth%3A%2F%2Ftotp%2FX%3Fsecret%3D[REDACTED]%26issuer%3DX";
        // The %20 between Bearer and the token is replaced by a plain blank.
        QTest::newRow("encoded bearer") << "h=Bearer%20abc.def&x=1" << "h=Bearer [REDACTED]&x=1";
        // A password may contain blanks, so everything up to the line break goes and the next line
        // stays.
        QTest::newRow("password label") << "password: correct horse\nnext" << "password: [REDACTED]\nnext";
        QTest::newRow("basic") << "Authorization: Basic dXNlcjpwdw== sent" << "Authorization: Basic [REDACTED] sent";
        // The plus sign and the dots within belong to the address, but the full stop that ends the
        // sentence does not.
        QTest::newRow("e-mail") << "mail ann.lee+x@mail.example.com." << "mail [REDACTED].";
        // The first has nothing before the at sign and the second no dot in its domain, so neither
        // counts as an address.
        QTest::newRow("not an e-mail") << "@home and a@b" << "@home and a@b";
        // The number is replaced by a quoted text, which keeps the JSON valid; count has a
        // harmless name and keeps its number.
        QTest::newRow("code number") << "{\"otp\": 123456, \"count\": 3}" << "{\"otp\":\"[REDACTED]\", \"count\": 3}";
        // In the text, one backslash before a quote ends the value, while three mark a quote
        // inside it. The filter must tell them apart, or the b would stay behind.
        QTest::newRow("escaped member") << "x {\\\"password\\\":\\\"a\\\\\\\"b\\\"}"
                                        << "x {\\\"password\\\":\\\"[REDACTED]\\\"}";
        // The start looks like a label with a colon and a value, but without a secret parameter
        // the link stays whole.
        QTest::newRow("scheme name stays") << "otpauth://totp/A?issuer=B" << "otpauth://totp/A?issuer=B";
    }
    void redact()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(SentryPrivacyFilter::redact(input), expected);
    }

    // Fills one event with secrets next to harmless values, in fields that are treated by name, by
    // content or by removal. It then compares the result field by field.
    void eventLeavesWithSecretsRemoved()
    {
        SentryEvent event;
        event.message = QStringLiteral("save failed for otpauth://totp/x?secret=ABCDEF");
        event.messageTemplate = QStringLiteral("save failed for %s");
        event.messageParams = {QStringLiteral("otpauth://totp/x?secret=ABCDEF")};
        event.exceptions.append({QStringLiteral("StateError"), QStringLiteral("token=t0k3n"), QStringLiteral("generic")});
        event.user = SentryUser{QStringLiteral("42"), QStringLiteral("ann@example.com"), QStringLiteral("ann"),
                                QStringLiteral("10.0.0.1"), Json{{"plan", "pro"}}};
        event.tags = {{QStringLiteral("api_key"), QStringLiteral("k")},
                      {QStringLiteral("authMode"), QStringLiteral("Bearer zzz")},
                      {QStringLiteral("screen"), QStringLiteral("home")}};
        SentryRequest request;
        request.url = QStringLiteral("https://h/api?token=abc");
        request.method = QStringLiteral("POST");
        request.cookies = QStringLiteral("auth_token=abc");
        request.headers = {{QStringLiteral("X-Csrf-Token"), QStringLiteral("c1")},
                           {QStringLiteral("Accept"), QStringLiteral("application/json")},
                           {QStringLiteral("Authorization"), QStringLiteral("Bearer abc")},
                           {QStringLiteral("Cookie"), QStringLiteral("a=b")}};
        request.data = Json{{"token", "body-token"}, {"note", "Bearer body+tok"}};
        event.request = request;
        event.extra = Json{{"lastToken", "xyz"}, {"context", {{"link", "otpauth://totp/a?secret=S3CR3T"}}}};
        SentryBreadcrumb crumb;
        crumb.message = QStringLiteral("tap Bearer abc");
        crumb.data = Json{{"authMode", "password"}, {"count", 3}, {"url", "https://h/?password=pw"}};
        event.breadcrumbs.append(crumb);

        const std::optional<SentryEvent> out = SentryPrivacyFilter::filterEvent(event);
        QVERIFY(out);
        QCOMPARE(*out->message, QStringLiteral("save failed for otpauth://totp/x?secret=[REDACTED]"));
        // The template and its parameters are removed, not redacted; the finished message already
        // says the same in its redacted form.
        QVERIFY(!out->messageTemplate);
        QVERIFY(out->messageParams.isEmpty());
        QCOMPARE(*out->exceptions[0].value, QStringLiteral("token=[REDACTED]"));
        QCOMPARE(out->exceptions[0].type, QStringLiteral("StateError"));

        QCOMPARE(*out->user->id, QStringLiteral("42"));
        // Of the user only the id is kept, so the harmless plan entry goes too.
        QVERIFY(!out->user->email && !out->user->username && !out->user->ipAddress && out->user->data.is_null());

        QCOMPARE(out->tags[QStringLiteral("api_key")], QStringLiteral("[REDACTED]"));
        // The name authMode alone doesn't hide a tag, so just the token inside the text is
        // replaced. In breadcrumb data, checked below, the same name hides the whole value.
        QCOMPARE(out->tags[QStringLiteral("authMode")], QStringLiteral("Bearer [REDACTED]"));
        QCOMPARE(out->tags[QStringLiteral("screen")], QStringLiteral("home"));

        const SentryRequest& r = *out->request;
        QCOMPARE(r.headers[QStringLiteral("X-Csrf-Token")], QStringLiteral("[REDACTED]"));
        QCOMPARE(r.headers[QStringLiteral("Accept")], QStringLiteral("application/json"));
        QCOMPARE(r.headers[QStringLiteral("Authorization")], QStringLiteral("[REDACTED]"));
        QCOMPARE(r.headers[QStringLiteral("Cookie")], QStringLiteral("[REDACTED]"));
        QCOMPARE(*r.url, QStringLiteral("https://h/api?token=[REDACTED]"));
        QCOMPARE(*r.method, QStringLiteral("POST"));
        // The cookies field is removed entirely, whereas the Cookie header keeps its name with a
        // redacted value.
        QVERIFY(!r.cookies);
        QCOMPARE(r.data["token"], "[REDACTED]");
        // The name note is harmless, so this one is found by its Bearer text, while token above
        // goes by its name.
        QCOMPARE(r.data["note"], "Bearer [REDACTED]");

        QCOMPARE(out->extra["lastToken"], "[REDACTED]");
        QCOMPARE(out->extra["context"]["link"], "otpauth://totp/a?secret=[REDACTED]");

        QCOMPARE(out->breadcrumbs.size(), 1);
        QCOMPARE(*out->breadcrumbs[0].message, QStringLiteral("tap Bearer [REDACTED]"));
        QCOMPARE(out->breadcrumbs[0].data["authMode"], "[REDACTED]");
        // Still a number: redaction must not turn harmless values into text.
        QCOMPARE(out->breadcrumbs[0].data["count"], 3);
        QCOMPARE(out->breadcrumbs[0].data["url"], "https://h/?password=[REDACTED]");

        // Searches the serialized event as well, which also catches a secret in a field that no
        // comparison above looks at.
        const std::string payload = out->toJson().dump();
        for (const char* secret : {"ABCDEF", "t0k3n", "ann@example.com", "10.0.0.1", "body-token", "body+tok", "xyz",
                                   "S3CR3T", "c1", "auth_token=abc"})
            QVERIFY2(payload.find(secret) == std::string::npos, secret);
    }

    // Each planted value, short and near the size that once made the pattern engine give up,
    // is gone from what would be sent.
    void everyPlantedSecretIsRemoved()
    {
        // The second length is 4 times 1,048,576, or 4,194,304 characters.
        for (const qsizetype length : {qsizetype(10), qsizetype(4) << 20}) {
            for (const Plant& plant : plants()) {
                // The clock stands still in this loop, so a report with the same signature as an
                // earlier one would be dropped as a repeat and leave nothing to search.
                SentryPrivacyFilter::resetForTesting();
                const QString value = planted(length, plant.alphabet, plant.grouped);
                SentryEvent event;
                plant.plant(event, value);
                const QByteArray sent = sentBytes(event);
                const QByteArray where = QByteArray(plant.name) + " at " + QByteArray::number(length);
                QVERIFY2(!sent.isEmpty(), where.constData());
                // The search below covers only the first 64 characters of the value. This limit
                // shows that the rest of the four million is gone too.
                QVERIFY2(sent.size() < 8192, where.constData());
                // A grouped value is searched group by group, because a filter that removed just
                // the first group would still pass a search for the whole value.
                for (const QString& part : value.left(64).split(u' ', Qt::SkipEmptyParts)) {
                    if (part.size() >= 4)
                        QVERIFY2(!sent.contains(part.toUtf8()), (where + ": " + part.toUtf8()).constData());
                }
            }
        }
    }

    void aReportWithEverySecretLeavesWithNone()
    {
        SentryEvent event;
        QStringList values;
        for (const Plant& plant : plants()) {
            // The offsets 0, 3, 6 and so on give plants with the same alphabet different values,
            // so a value found in the output points to one plant.
            const QString value = planted(12, plant.alphabet, plant.grouped, int(values.size()) * 3);
            values.append(value);
            plant.plant(event, value);
        }
        const QByteArray sent = sentBytes(event);
        QVERIFY(!sent.isEmpty());
        // Reading the bytes back shows that redaction left a well-formed envelope with its single
        // item.
        const SentryEnvelope back = SentryEnvelope::parse(sent);
        QCOMPARE(back.items.size(), 1);
        for (const QString& value : values) {
            for (const QString& part : value.split(u' ', Qt::SkipEmptyParts)) {
                // Twelve grouped characters split into 4, 4 and 2. The last piece is skipped,
                // since two letters can turn up anywhere by chance.
                if (part.size() >= 4)
                    QVERIFY2(!sent.contains(part.toUtf8()), part.toUtf8().constData());
            }
        }
        // What is no secret still arrives.
        QVERIFY(sent.contains("Proxy-Authorization"));
        QVERIFY(sent.contains("\"id\":\"42\""));
    }

    void noiseIsDropped_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("dropped");
        QTest::newRow("503") << "Server returned error (503)" << 503 << "https://h/api/vault" << true;
        // Status 0 stands for no status, so the 504 has to be recognized from the text alone.
        QTest::newRow("text 504") << "bad response with status code of 504" << 0 << "" << true;
        QTest::newRow("500 sent") << "Server returned error (500)" << 500 << "https://h/api/vault" << false;
        // The same error as in the row above; only the stats address makes it noise.
        QTest::newRow("stats 500") << "Server returned error (500)" << 500 << "https://h/api/stats/app-launch" << true;
        QTest::newRow("scanner") << "QR scanner is still initializing" << 0 << "" << true;
    }
    void noiseIsDropped()
    {
        QFETCH(QString, value);
        QFETCH(int, status);
        QFETCH(QString, url);
        QFETCH(bool, dropped);
        const SentryEvent event = httpFailure(value, status ? std::optional(status) : std::nullopt, url);
        QCOMPARE(SentryPrivacyFilter::shouldIgnore(event), dropped);
        // Comes second on purpose: the row that is sent passes only if shouldIgnore() leaves no
        // trace in the record of recent reports, or this call would count as a repeat.
        QCOMPARE(!SentryPrivacyFilter::filterEvent(event), dropped);
    }

    // The counterpart to the gateway rows: similar text, but with another exception type and no
    // module or status, so it must not be taken for noise.
    void aGatewayTextOutsideTheHttpLayerIsSent()
    {
        SentryEvent event;
        event.exceptions.append({QStringLiteral("StateError"), QStringLiteral("status code of 503"), std::nullopt});
        QVERIFY(SentryPrivacyFilter::filterEvent(event));
    }

    void burstsAreCutFor30Seconds()
    {
        SentryEvent event;
        event.exceptions.append({QStringLiteral("StateError"), QStringLiteral("boom"), std::nullopt});
        event.message = QStringLiteral("boom");
        // Sent at 0 and 31 seconds, dropped at 10 and 40. The drop at 10 doesn't extend the pause,
        // or 31 would fall within it, and the report sent at 31 starts a new pause, which is why
        // 40 is dropped.
        const QDateTime start = _now;
        QVERIFY(SentryPrivacyFilter::filterEvent(event));
        _now = start.addSecs(10);
        QVERIFY(!SentryPrivacyFilter::filterEvent(event));
        _now = start.addSecs(31);
        QVERIFY(SentryPrivacyFilter::filterEvent(event));
        _now = start.addSecs(40);
        QVERIFY(!SentryPrivacyFilter::filterEvent(event));
    }

    // An event with neither message nor exception has nothing to compare, so two in a row at the
    // same instant both pass.
    void anEmptySignatureIsNeverABurst()
    {
        const SentryEvent event;
        QVERIFY(SentryPrivacyFilter::filterEvent(event));
        QVERIFY(SentryPrivacyFilter::filterEvent(event));
    }

    // All 70 reports come at the same instant and must pass, so the number in the text has to
    // count as part of the signature. Five seconds later the first one must still be remembered,
    // although 69 others followed: entries may leave the record by age, not because it has grown.
    void theSignatureMapIsPrunedOfOldEntriesOnly()
    {
        for (int i = 0; i < 70; ++i) {
            SentryEvent event;
            event.message = QStringLiteral("error ") + QString::number(i);
            QVERIFY(SentryPrivacyFilter::filterEvent(event));
        }
        SentryEvent first;
        first.message = QStringLiteral("error 0");
        _now = _now.addSecs(5);
        QVERIFY(!SentryPrivacyFilter::filterEvent(first));
    }

    void aNullBreadcrumbStaysNull() { QVERIFY(!SentryPrivacyFilter::filterBreadcrumb(std::nullopt)); }
};

QTEST_GUILESS_MAIN(SentryPrivacyFilterTest)
#include "sentry_privacy_filter_test.moc"
