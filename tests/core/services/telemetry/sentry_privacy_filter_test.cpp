#include "core/services/telemetry/sentry_privacy_filter.h"

#include <QtTest>

namespace {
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
        SentryPrivacyFilter::resetForTesting();
        SentryPrivacyFilter::setClockForTesting([this] { return _now; });
    }
    void cleanup() { SentryPrivacyFilter::setClockForTesting({}); }

    void redact_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("otpauth keeps label and issuer")
            << "scan otpauth://totp/GitHub:ann?secret=JBSWY3DPEHPK3PXP&issuer=GitHub done"
            << "scan otpauth://totp/GitHub:ann?secret=[REDACTED]&issuer=GitHub done";
        QTest::newRow("api_key") << "GET /v1?api_key=abc123&page=2" << "GET /v1?api_key=[REDACTED]&page=2";
        QTest::newRow("bearer with spaces") << "Authorization: Bearer    abc.def-ghi_jkl end"
                                            << "Authorization: Bearer [REDACTED] end";
        QTest::newRow("bearer base64") << "Bearer ab+c/d9==" << "Bearer [REDACTED]";
        QTest::newRow("notes as string") << "{\"notes\" : \"my pin 1234\",\"id\":5}"
                                         << "{\"notes\":\"[REDACTED]\",\"id\":5}";
        QTest::newRow("notes as number") << "{\"notes\": 42}" << "{\"notes\": 42}";
        QTest::newRow("escaped quote") << "{\"password\":\"ab\\\"cd\\\"ef\",\"user\":\"x\"}"
                                       << "{\"password\":\"[REDACTED]\",\"user\":\"x\"}";
        QTest::newRow("migration link")
            << "otpauth-migration://offline?data=CjEKCkhlbGxvId%2BtvTX9%2FQ%3D%3D&x=1"
            << "otpauth-migration://offline?data=[REDACTED]&x=1";
        QTest::newRow("plain text") << "nothing to hide here" << "nothing to hide here";
    }
    void redact()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(SentryPrivacyFilter::redact(input), expected);
    }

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
        QVERIFY(!out->messageTemplate);
        QVERIFY(out->messageParams.isEmpty());
        QCOMPARE(*out->exceptions[0].value, QStringLiteral("token=[REDACTED]"));
        QCOMPARE(out->exceptions[0].type, QStringLiteral("StateError"));

        QCOMPARE(*out->user->id, QStringLiteral("42"));
        QVERIFY(!out->user->email && !out->user->username && !out->user->ipAddress && out->user->data.is_null());

        QCOMPARE(out->tags[QStringLiteral("api_key")], QStringLiteral("[REDACTED]"));
        QCOMPARE(out->tags[QStringLiteral("authMode")], QStringLiteral("Bearer [REDACTED]"));
        QCOMPARE(out->tags[QStringLiteral("screen")], QStringLiteral("home"));

        const SentryRequest& r = *out->request;
        QCOMPARE(r.headers[QStringLiteral("X-Csrf-Token")], QStringLiteral("[REDACTED]"));
        QCOMPARE(r.headers[QStringLiteral("Accept")], QStringLiteral("application/json"));
        QCOMPARE(r.headers[QStringLiteral("Authorization")], QStringLiteral("[REDACTED]"));
        QCOMPARE(r.headers[QStringLiteral("Cookie")], QStringLiteral("[REDACTED]"));
        QCOMPARE(*r.url, QStringLiteral("https://h/api?token=[REDACTED]"));
        QCOMPARE(*r.method, QStringLiteral("POST"));
        QVERIFY(!r.cookies);
        QCOMPARE(r.data["token"], "[REDACTED]");
        QCOMPARE(r.data["note"], "Bearer [REDACTED]");

        QCOMPARE(out->extra["lastToken"], "[REDACTED]");
        QCOMPARE(out->extra["context"]["link"], "otpauth://totp/a?secret=[REDACTED]");

        QCOMPARE(out->breadcrumbs.size(), 1);
        QCOMPARE(*out->breadcrumbs[0].message, QStringLiteral("tap Bearer [REDACTED]"));
        QCOMPARE(out->breadcrumbs[0].data["authMode"], "[REDACTED]");
        QCOMPARE(out->breadcrumbs[0].data["count"], 3);
        QCOMPARE(out->breadcrumbs[0].data["url"], "https://h/?password=[REDACTED]");

        const std::string payload = out->toJson().dump();
        for (const char* secret : {"ABCDEF", "t0k3n", "ann@example.com", "10.0.0.1", "body-token", "body+tok", "xyz",
                                   "S3CR3T", "c1", "auth_token=abc"})
            QVERIFY2(payload.find(secret) == std::string::npos, secret);
    }

    void noiseIsDropped_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("dropped");
        QTest::newRow("503") << "Server returned error (503)" << 503 << "https://h/api/vault" << true;
        QTest::newRow("text 504") << "bad response with status code of 504" << 0 << "" << true;
        QTest::newRow("500 sent") << "Server returned error (500)" << 500 << "https://h/api/vault" << false;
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
        QCOMPARE(!SentryPrivacyFilter::filterEvent(event), dropped);
    }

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
        const QDateTime start = _now;
        QVERIFY(SentryPrivacyFilter::filterEvent(event));
        _now = start.addSecs(10);
        QVERIFY(!SentryPrivacyFilter::filterEvent(event));
        _now = start.addSecs(31);
        QVERIFY(SentryPrivacyFilter::filterEvent(event));
        _now = start.addSecs(40);
        QVERIFY(!SentryPrivacyFilter::filterEvent(event));
    }

    void anEmptySignatureIsNeverABurst()
    {
        const SentryEvent event;
        QVERIFY(SentryPrivacyFilter::filterEvent(event));
        QVERIFY(SentryPrivacyFilter::filterEvent(event));
    }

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
