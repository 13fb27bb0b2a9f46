/*
 * Checks the desktop autofill service against a recording host placed behind the method channel. A
 * test seeds stored preferences or canned host answers, awaits a service call, then compares both
 * the result and the calls the host recorded; an empty call list proves that the service decided
 * on its own. The service is one instance shared by the tests, so init gives each run fresh
 * storage and a new host, and cleanup takes the listener and the transport away again. Host
 * notices travel the other way, from the host through the channel to the attached listener.
 */
#include "core/services/bridges/desktop_autofill_service.h"
#include "core/services/bridges/method_channel.h"
#include "core/services/storage/app_storage.h"
#include "support/recording_device_host.h"
#include "support/task_waiter.h"
#include "support/test_app_storage.h"

#include <QCborMap>
#include <QTimer>
#include <QTest>

namespace {
// insert replaces the value of a key already present, so a repeated key keeps its last value.
QCborMap map(std::initializer_list<std::pair<QString, QCborValue>> entries)
{
    QCborMap m;
    for (const auto& [key, value] : entries)
        m.insert(key, value);
    return m;
}
} // namespace

class DesktopAutofillServiceTest : public QObject
{
    Q_OBJECT

    std::shared_ptr<RecordingDeviceHost> host;
    static DesktopAutofillService& service() { return DesktopAutofillService::instance(); }
    // Writes past the service's own setters, so seeding a preference adds nothing to the host's
    // call list, and the checks for an empty list stay meaningful.
    static void store(const char* key, const QString& value)
    {
        AppStorage::instance().setStringSync(QString::fromLatin1(key), value);
    }

private slots:
    // Qt Test runs this before each test function and before each data row, so a value stored by
    // one row can't reach the next.
    void init()
    {
        TestAppStorage::useFreshMemory();
        host = std::make_shared<RecordingDeviceHost>();
        MethodChannel::setTransport(host);
    }
    // A failed check returns early from its test. Detaching here as well keeps the shared service
    // from holding a listener whose captured counter went away with that test's stack.
    void cleanup()
    {
        service().detachHotkeyListener();
        MethodChannel::setTransport(nullptr);
        host.reset();
    }

    // One text is stored under both keys, and the defaults differ: with nothing stored auto-type
    // is off and the hotkey is on. Case is ignored for "TRUE". An unknown text such as "yes" reads
    // as off for both, so the hotkey's default covers only a missing value.
    void preferencesReadAsStored_data()
    {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<bool>("autoType");
        QTest::addColumn<bool>("hotkey");
        QTest::newRow("missing") << std::optional<QString>() << false << true;
        QTest::newRow("1") << std::optional<QString>(QStringLiteral("1")) << true << true;
        QTest::newRow("TRUE") << std::optional<QString>(QStringLiteral("TRUE")) << true << true;
        QTest::newRow("0") << std::optional<QString>(QStringLiteral("0")) << false << false;
        QTest::newRow("yes") << std::optional<QString>(QStringLiteral("yes")) << false << false;
    }
    void preferencesReadAsStored()
    {
        QFETCH(std::optional<QString>, stored);
        QFETCH(bool, autoType);
        QFETCH(bool, hotkey);
        if (stored) {
            store(DesktopAutofillService::autoTypeKey, *stored);
            store(DesktopAutofillService::hotkeyKey, *stored);
        }
        QCOMPARE(TaskWaiter::wait(service().isAutoTypeEnabled()), autoType);
        QCOMPARE(TaskWaiter::wait(service().isGlobalHotkeyEnabled()), hotkey);
        // Reading a preference is answered from storage alone; the host is not asked.
        QVERIFY(host->calls.isEmpty());
    }

    void capabilitiesFromTheHostOrTheFallback()
    {
        // Not served: nothing supported, the default label.
        DesktopAutofillCapabilities caps = TaskWaiter::wait(service().getCapabilities());
        QVERIFY(!caps.globalHotkeySupported && !caps.autoTypeSupported && !caps.sensitiveClipboardSupported);
        QCOMPARE(caps.hotkeyLabel, QStringLiteral("Ctrl+Shift+L"));

        host->answers.insert(QStringLiteral("getDesktopAutofillCapabilities"),
                             ChannelReply::success(map({{QStringLiteral("globalHotkeySupported"), true},
                                                        {QStringLiteral("globalHotkeyRegistered"), false},
                                                        {QStringLiteral("autoTypeSupported"), true},
                                                        {QStringLiteral("sensitiveClipboardSupported"), QStringLiteral("true")},
                                                        {QStringLiteral("hotkeyLabel"), QStringLiteral("Ctrl+Alt+L")}})));
        // The same service now gives a different result, so the earlier fallback was not kept: the
        // host is asked again.
        caps = TaskWaiter::wait(service().getCapabilities());
        QVERIFY(caps.globalHotkeySupported && caps.autoTypeSupported);
        QVERIFY(!caps.globalHotkeyRegistered);
        // Only the boolean true counts.
        QVERIFY(!caps.sensitiveClipboardSupported);
        QCOMPARE(caps.hotkeyLabel, QStringLiteral("Ctrl+Alt+L"));

        // A null label counts as a missing one and gives the default text.
        const DesktopAutofillCapabilities noLabel = DesktopAutofillCapabilities::fromMap(
            map({{QStringLiteral("hotkeyLabel"), QCborValue(QCborValue::Null)}}));
        QCOMPARE(noLabel.hotkeyLabel, QStringLiteral("Ctrl+Shift+L"));
    }

    // The setter's result is the host's answer, while the preference is written either way.
    void hotkeyPreferenceIsKeptWhenTheHostRefuses()
    {
        host->answers.insert(QStringLiteral("setGlobalQuickFillHotkeyEnabled"), ChannelReply::success(false));
        QVERIFY(!TaskWaiter::wait(service().setGlobalHotkeyEnabled(true)));
        // On is also the default, so this check alone proves little; the later one for false shows
        // that a refused value was stored.
        QVERIFY(TaskWaiter::wait(service().isGlobalHotkeyEnabled()));
        QVERIFY(!TaskWaiter::wait(service().setGlobalHotkeyEnabled(false)));
        QVERIFY(!TaskWaiter::wait(service().isGlobalHotkeyEnabled()));
        QCOMPARE(host->calls.size(), 2);
        QCOMPARE(ChannelCodec::boolArgument(host->calls.at(1).arguments, QStringLiteral("enabled"), true), false);

        // The start-up sync sends the stored preference whatever the host answers.
        host->calls.clear();
        // With its answers removed the host no longer serves the method. The value sent is still
        // the false stored by the refused call above.
        host->answers.clear();
        TaskWaiter::wait(service().syncNativeHotkeyPreference());
        QCOMPARE(host->methods(), QStringList{QStringLiteral("setGlobalQuickFillHotkeyEnabled")});
        QCOMPARE(ChannelCodec::boolArgument(host->calls.at(0).arguments, QStringLiteral("enabled"), true), false);
    }

    // Two conditions are checked before the host is involved: the stored opt-in, then a username
    // or password that isn't empty. The host is set to answer true from the start, so a false here
    // comes from the service.
    void autoTypeNeedsTheOptInAndSomethingToType()
    {
        host->answers.insert(QStringLiteral("performAutoType"), ChannelReply::success(true));
        QVERIFY(!TaskWaiter::wait(service().performAutoType(QStringLiteral("alice"), QStringLiteral("pw"))));
        QVERIFY(host->calls.isEmpty());

        store(DesktopAutofillService::autoTypeKey, QStringLiteral("1"));
        QVERIFY(!TaskWaiter::wait(service().performAutoType(QString(), QString())));
        QVERIFY(host->calls.isEmpty());
        // A password alone goes to the host; Enter is never asked for.
        QVERIFY(TaskWaiter::wait(service().performAutoType(QString(), QStringLiteral("pw"))));
        QCOMPARE(host->calls.size(), 1);
        // This refers into the recorded list, so it must be read before the next performAutoType
        // call adds to that list.
        const QCborValue& arguments = host->calls.at(0).arguments;
        QCOMPARE(ChannelCodec::stringArgument(arguments, QStringLiteral("username")), QString());
        QCOMPARE(ChannelCodec::stringArgument(arguments, QStringLiteral("password")), QStringLiteral("pw"));
        QCOMPARE(ChannelCodec::boolArgument(arguments, QStringLiteral("pressEnter"), true), false);

        // A host that answers false and a host that doesn't serve the method look the same to the
        // caller.
        host->answers.insert(QStringLiteral("performAutoType"), ChannelReply::success(false));
        QVERIFY(!TaskWaiter::wait(service().performAutoType(QStringLiteral("a"), QStringLiteral("b"))));
        host->answers.remove(QStringLiteral("performAutoType"));
        QVERIFY(!TaskWaiter::wait(service().performAutoType(QStringLiteral("a"), QStringLiteral("b"))));
    }

    void hotkeyNoticesReachTheListenerWhileAttached()
    {
        int presses = 0;
        // Nothing suspends before the increment, so the count has changed by the time notify
        // returns.
        const auto listener = [&presses]() -> QCoro::Task<void> {
            ++presses;
            co_return;
        };
        // The two objects serve only as owner identities; detaching compares the owner given with
        // the one that attached last.
        QObject first;
        QObject second;
        // Before any attach the channel has no handler.
        QCOMPARE(host->notify(QStringLiteral("onGlobalQuickFillHotkey")).kind, ChannelReply::Kind::notImplemented);
        service().attachHotkeyListener(listener, &first);
        QCOMPARE(host->notify(QStringLiteral("onGlobalQuickFillHotkey")).kind, ChannelReply::Kind::success);
        QCOMPARE(presses, 1);
        // Another method is ignored.
        host->notify(QStringLiteral("somethingElse"));
        QCOMPARE(presses, 1);
        // A newer owner's listener survives the older owner's detach.
        service().attachHotkeyListener(listener, &second);
        service().detachHotkeyListener(&first);
        host->notify(QStringLiteral("onGlobalQuickFillHotkey"));
        QCOMPARE(presses, 2);
        // This time the owner is the current one, so the listener goes and the count stays at 2.
        service().detachHotkeyListener(&second);
        host->notify(QStringLiteral("onGlobalQuickFillHotkey"));
        QCOMPARE(presses, 2);
        QVERIFY(!service().hasHotkeyListener());
    }
};

QTEST_GUILESS_MAIN(DesktopAutofillServiceTest)
#include "desktop_autofill_service_test.moc"
