/*
 * Exercises the wrapping and unwrapping of secrets against a fake device host. A test that needs
 * the host installs it first, then sets its prefix, wrapMode or hostSecret to play another
 * platform or a failure, and cleanup() removes it so that no setting reaches the next test. The
 * calls are coroutines, which QCoro::waitFor runs to their end before the result is checked.
 * Refusals and host failures are expected as empty results.
 */
#include "core/services/vault/device_secret_wrapper.h"
#include "core/utils/crypto_primitives.h"
#include "support/fake_device_host.h"

#include <QRegularExpression>
#include <QTest>

namespace {
SecretBytes secret(const char* text)
{
    QByteArray bytes(text);
    return SecretBytes::takeByteArray(bytes);
}
} // namespace

class DeviceSecretWrapperTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { FakeDeviceHost::uninstall(); }

    void nativePrefixes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("native");
        // The part after the prefix is filler, so "ak1:AAAA" counts as wrapped by its first four
        // characters alone.
        for (const char* prefix : {"ak1:", "ik1:", "dp1:", "ls1:", "hk1:", "mc1:"})
            QTest::newRow(prefix) << QString::fromLatin1(prefix) + QStringLiteral("AAAA") << true;
        // A v1 envelope holds colons too, but its first part is no known prefix. The next two rows
        // fix the match as case-sensitive and tied to the first character.
        QTest::newRow("v1 envelope") << QStringLiteral("AAAA:BBBB:CCCC") << false;
        QTest::newRow("upper case") << QStringLiteral("LS1:AAAA") << false;
        QTest::newRow("leading space") << QStringLiteral(" ls1:AAAA") << false;
    }

    void nativePrefixes()
    {
        QFETCH(QString, text);
        QFETCH(bool, native);
        QCOMPARE(DeviceSecretWrapper::isNativeWrapped(text), native);
    }

    void roundTripWithEitherHostPrefix_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::newRow("linux") << "ls1:";
        QTest::newRow("windows") << "dp1:";
    }

    void roundTripWithEitherHostPrefix()
    {
        QFETCH(QString, prefix);
        auto host = FakeDeviceHost::install();
        host->prefix = prefix;
        auto& wrapper = DeviceSecretWrapper::instance();
        const auto wrapped = QCoro::waitFor(wrapper.wrapSecret(secret("bearer token")));
        QVERIFY(wrapped && wrapped->startsWith(prefix));
        // Outer whitespace must be dropped before the prefix is looked at, since isNativeWrapped
        // refuses a leading space.
        const auto plain = QCoro::waitFor(wrapper.unwrapSecret(QStringLiteral(" ") + *wrapped + QStringLiteral("\n")));
        QVERIFY(plain);
        QCOMPARE(plain->toByteArray(), QByteArray("bearer token"));
    }

    void answersNullWithoutAskingTheHost()
    {
        auto host = FakeDeviceHost::install();
        auto& wrapper = DeviceSecretWrapper::instance();
        QVERIFY(!QCoro::waitFor(wrapper.wrapSecret(SecretBytes())));
        QVERIFY(!QCoro::waitFor(wrapper.unwrapSecret(QStringLiteral("AAAA:BBBB:CCCC"))));
        QVERIFY(!QCoro::waitFor(wrapper.unwrapSecret(QStringLiteral("   "))));
        // Read after the three calls, so a request made by one of them would still be on record
        // here.
        QVERIFY(host->calls.isEmpty());
    }

    void hostFailuresGiveNull()
    {
        auto host = FakeDeviceHost::install();
        auto& wrapper = DeviceSecretWrapper::instance();
        host->wrapMode = FakeDeviceHost::Mode::answersWithoutPrefix;
        QVERIFY(!QCoro::waitFor(wrapper.wrapSecret(secret("k"))));
        host->wrapMode = FakeDeviceHost::Mode::notImplemented;
        QVERIFY(!QCoro::waitFor(wrapper.wrapSecret(secret("k"))));
        QVERIFY(!QCoro::waitFor(wrapper.unwrapSecret(QStringLiteral("ls1:AAAA"))));
        host->wrapMode = FakeDeviceHost::Mode::platformError;
        // Must be registered before the call that logs it; QTest fails the test if the warning
        // does not come.
        QTest::ignoreMessage(QtWarningMsg, "原生设备密钥封装不可用: PLATFORM");
        QVERIFY(!QCoro::waitFor(wrapper.wrapSecret(secret("k"))));
        QTest::ignoreMessage(QtWarningMsg, "原生设备密钥解封失败: PLATFORM");
        QVERIFY(!QCoro::waitFor(wrapper.unwrapSecret(QStringLiteral("ls1:AAAA"))));
        // Another machine's blob.
        host->wrapMode = FakeDeviceHost::Mode::serves;
        const auto wrapped = QCoro::waitFor(wrapper.wrapSecret(secret("k")));
        // The blob keeps a valid prefix, so the refusal has to come from the host's changed
        // secret.
        host->hostSecret = 0x11;
        QVERIFY(!QCoro::waitFor(wrapper.unwrapSecret(*wrapped)));
    }
};

QTEST_GUILESS_MAIN(DeviceSecretWrapperTest)
#include "device_secret_wrapper_test.moc"
