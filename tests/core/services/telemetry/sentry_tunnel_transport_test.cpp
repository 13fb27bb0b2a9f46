/*
 * Sends envelopes over HTTPS to a local fake server and checks both what arrives and which id the
 * sender gets back. The first tests drive SentryTunnelTransport directly; the later ones go
 * through SentryClient, which builds the event, filters it and posts it to the same path. A
 * delivered report answers with its event id, and a failed one with 32 zeros instead of an
 * exception. Client and filter keep static state, so each test resets the filter and stops the
 * client.
 */
#include "core/services/telemetry/sentry_client.h"
#include "core/services/telemetry/sentry_envelope.h"
#include "core/services/telemetry/sentry_privacy_filter.h"
#include "core/services/telemetry/sentry_tunnel_transport.h"
#include "support/fake_server.h"
#include "support/task_waiter.h"

#include <QTcpServer>
#include <QTemporaryDir>
#include <QFloat16>
#include <QTest>
#include <stdexcept>

namespace {
const QString zeros = QStringLiteral("00000000000000000000000000000000");

// The tunnel of the maker's web host: answers with the status set by the test.
void addTunnel(FakeServer& server, int status)
{
    // The status is captured by value, because the handler runs long after addTunnel() has
    // returned.
    server.addRoute("POST", QStringLiteral("/api/tunnel"),
                    [status](FakeRequest&, FakeResponse& response) { response.json(Json::object(), status); });
}

// The é takes two bytes in UTF-8, so this payload has 19 characters but 20 bytes. A length counted
// in characters would show up as wrong.
SentryEnvelope sampleEnvelope(const QString& eventId, const QByteArray& payload = "{\"message\":\"héllo\"}")
{
    SentryEnvelope envelope;
    envelope.eventId = eventId;
    envelope.dsn = QStringLiteral("https://public@reports.example/1");
    envelope.items.append({QStringLiteral("event"), payload});
    return envelope;
}
} // namespace

class SentryTunnelTransportTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeServer> _tunnel;

    QUrl tunnelUrl() const { return QUrl(_tunnel->baseUrl() + QStringLiteral("/api/tunnel")); }

private slots:
    void init()
    {
        // Without this, a report like one from an earlier test could be dropped as a repeat and
        // never reach the server.
        SentryPrivacyFilter::resetForTesting();
        _tunnel = std::make_unique<FakeServer>();
        QVERIFY(_tunnel->start());
    }
    void cleanup()
    {
        // The client goes first, so that it isn't left running against a server that no longer
        // exists.
        SentryClient::stop();
        _tunnel.reset();
    }

    void answersTheEventIdOnlyWhenTheTunnelTookIt_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("delivered");
        QTest::newRow("202") << 202 << true;
        QTest::newRow("413") << 413 << false;
        QTest::newRow("500") << 500 << false;
    }
    void answersTheEventIdOnlyWhenTheTunnelTookIt()
    {
        QFETCH(int, status);
        QFETCH(bool, delivered);
        addTunnel(*_tunnel, status);
        SentryTunnelTransport transport(tunnelUrl(), _tunnel->caCertificates());
        const QString id = QStringLiteral("0123456789abcdef0123456789abcdef");
        // One millisecond of slack, so that rounding in sent_at can't make it look earlier than
        // the call.
        const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
        QCOMPARE(waitForTask(transport.send(sampleEnvelope(id))), delivered ? id : zeros);

        const std::optional<FakeRequest> request = _tunnel->lastRequest("POST", QStringLiteral("/api/tunnel"));
        QVERIFY(request);
        QCOMPARE(request->header("Content-Type").value_or(""), QByteArray("application/x-sentry-envelope"));
        // The tunnel gets no credentials of the user, neither as a header nor as a cookie.
        QVERIFY(!request->header("Authorization"));
        QVERIFY(!request->header("Cookie"));
        // An envelope is split by line breaks: its header, then the item's header, then the
        // payload.
        const QList<QByteArray> lines = request->body.split('\n');
        const Json header = Json::parse(lines[0].toStdString());
        const std::string sentAt = header["sent_at"].get<std::string>();
        QVERIFY(QByteArray::fromStdString(sentAt).endsWith('Z'));
        QVERIFY(QDateTime::fromString(QString::fromStdString(sentAt), Qt::ISODateWithMs) >= before);
        const Json item = Json::parse(lines[1].toStdString());
        QCOMPARE(item["length"].get<int>(), QByteArray("{\"message\":\"héllo\"}").size());
        QCOMPARE(SentryEnvelope::parse(request->body).items[0].payload, QByteArray("{\"message\":\"héllo\"}"));
    }

    void aClosedPortGivesZeros()
    {
        // Listening without a port lets the system pick a free one. Once it is closed again, a
        // connection to that port is refused.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        SentryTunnelTransport transport(QUrl(QStringLiteral("https://127.0.0.1:%1/api/tunnel").arg(port)),
                                        _tunnel->caCertificates());
        QCOMPARE(waitForTask(transport.send(sampleEnvelope(QStringLiteral("ab").repeated(16)))), zeros);
    }

    void anUntrustedCertificateGivesZeros()
    {
        addTunnel(*_tunnel, 200);
        // No CA certificates are passed here, so the server's own certificate isn't trusted. The
        // connection ends before a request is sent, which is why the server has none on record
        // although its route would answer 200.
        SentryTunnelTransport transport(tunnelUrl());
        QCOMPARE(waitForTask(transport.send(sampleEnvelope(QStringLiteral("cd").repeated(16)))), zeros);
        QVERIFY(_tunnel->requestsTo("POST", QStringLiteral("/api/tunnel")).isEmpty());
    }

    void aThrownExceptionArrivesRedacted()
    {
        addTunnel(*_tunnel, 200);
        // The client gets the base address only and adds the tunnel path itself.
        QVERIFY(SentryClient::start(QStringLiteral("https://public@reports.example/1"), _tunnel->baseUrl(),
                                    _tunnel->caCertificates()));
        const std::exception_ptr error = std::make_exception_ptr(std::runtime_error(
            "import of otpauth://totp/Bank:ann?secret=JBFHX9CSUMMI2IFV failed, Authorization: Bearer ab+c/d=="));
        const QString id = waitForTask(SentryClient::captureException(error));
        QVERIFY(id != zeros);
        QCOMPARE(SentryClient::lastEventId(), id);

        const std::optional<FakeRequest> request = _tunnel->lastRequest("POST", QStringLiteral("/api/tunnel"));
        QVERIFY(request);
        QVERIFY(!request->body.contains("JBFHX9CSUMMI2IFV"));
        QVERIFY(!request->body.contains("ab+c/d"));
        const SentryEnvelope envelope = SentryEnvelope::parse(request->body);
        QCOMPARE(envelope.eventId, id);
        const Json event = Json::parse(envelope.items[0].payload.toStdString());
        // The type has to arrive as a readable C++ name, not in the mangled form that typeid may
        // give.
        QCOMPARE(event["exception"]["values"][0]["type"], "std::runtime_error");
        QCOMPARE(event["exception"]["values"][0]["value"],
                 "import of otpauth://totp/Bank:ann?secret=[REDACTED] failed, Authorization: Bearer [REDACTED]");
    }

    void aFailedDeliveryKeepsTheLastId()
    {
        addTunnel(*_tunnel, 500);
        QVERIFY(SentryClient::start(QStringLiteral("https://public@reports.example/1"), _tunnel->baseUrl(),
                                    _tunnel->caCertificates()));
        QCOMPARE(waitForTask(SentryClient::captureMessage(QStringLiteral("scan failed"))), zeros);
        // An earlier test may have delivered a report, so this also needs the last id to start
        // over when the client is stopped and started again.
        QCOMPARE(SentryClient::lastEventId(), zeros);
    }

    void anUncaughtExceptionIsSentAtTheNextStart()
    {
        addTunnel(*_tunnel, 200);
        QTemporaryDir dir;
        const QString pending = dir.filePath(QStringLiteral("pending"));
        QVERIFY(SentryClient::start(QStringLiteral("https://k@r.example/1"), _tunnel->baseUrl(),
                                    _tunnel->caCertificates(), pending));
        // Writes the report to the file and sends nothing; stopping and starting the client then
        // plays the next launch.
        QVERIFY(SentryClient::writePendingReport(std::make_exception_ptr(std::logic_error("token=abc"))));
        QVERIFY(QFile::exists(pending));
        // Neither the group nor other users may read the waiting report.
        QCOMPARE(QFile(pending).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
        SentryClient::stop();

        QVERIFY(SentryClient::start(QStringLiteral("https://k@r.example/1"), _tunnel->baseUrl(),
                                    _tunnel->caCertificates(), pending));
        // The waiting report goes out after start() has returned, so the test polls for up to 20
        // seconds.
        QTRY_COMPARE_WITH_TIMEOUT(_tunnel->requestsTo("POST", QStringLiteral("/api/tunnel")).size(), 1, 20000);
        // The file must be gone, or a further start would send the same report again.
        QVERIFY(!QFile::exists(pending));
        const QByteArray body = _tunnel->requestsTo("POST", QStringLiteral("/api/tunnel")).first().body;
        QVERIFY(body.contains("token=[REDACTED]"));
        QVERIFY(body.contains("\"uncaught\""));
    }

    void noDsnOrNoHttpsTunnelStartsNothing()
    {
        addTunnel(*_tunnel, 200);
        QVERIFY(!SentryClient::start(QString(), _tunnel->baseUrl(), _tunnel->caCertificates()));
        QVERIFY(!SentryClient::start(QStringLiteral("https://k@r.example/1"),
                                     QStringLiteral("http://127.0.0.1:%1").arg(_tunnel->port())));
        QVERIFY(!SentryClient::current());
        // With both starts refused there is no client. Capturing still has to answer, with zeros,
        // and the server must not have seen even a connection.
        QCOMPARE(waitForTask(SentryClient::captureMessage(QStringLiteral("x"))), zeros);
        QCOMPARE(_tunnel->acceptedConnections(), 0);
    }
};

QTEST_GUILESS_MAIN(SentryTunnelTransportTest)
#include "sentry_tunnel_transport_test.moc"
