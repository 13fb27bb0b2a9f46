#pragma once

#include <QList>
#include <QSslCertificate>
#include <QSslKey>

// A throw-away certificate authority made at run time with OpenSSL: a CA certificate and a
// server certificate for 127.0.0.1 and localhost signed by it. Tests hand the CA to the
// client under test, so certificate checks stay on.
class TestTlsAuthority
{
public:
    TestTlsAuthority();

    const QSslCertificate& caCertificate() const { return _ca; }
    QList<QSslCertificate> caCertificates() const { return {_ca}; }
    const QSslCertificate& serverCertificate() const { return _serverCertificate; }
    const QSslKey& serverKey() const { return _serverKey; }

    // A second, unrelated authority: a client trusting only it must reject our server.
    static QSslCertificate makeUnrelatedCa();

private:
    QSslCertificate _ca;
    QSslCertificate _serverCertificate;
    QSslKey _serverKey;
};
