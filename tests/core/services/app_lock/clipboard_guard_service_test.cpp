/*
 * Checks that a sensitive copy disappears from the clipboard 30 seconds later, and only if it is
 * still there. FakeClipboard stands in for the native host, the system clipboard and the timers,
 * and tests move time by hand with advance, so none of them really waits. A copy tries the host,
 * falls back to the system clipboard, and then reads the stored setting to decide whether to arm a
 * clear. The copy helper runs that coroutine to its end, so any clear is already armed when it
 * returns.
 */
#include "core/services/app_lock/clipboard_guard_service.h"
#include "core/services/storage/app_storage.h"
#include "support/fake_clipboard.h"
#include "support/task_waiter.h"
#include "support/test_app_storage.h"

#include <QCoro/QCoroSignal>
#include <QTimer>
#include <QTest>

using namespace std::chrono_literals;
using Host = FakeClipboard::Host;

// A plain signal to hold a coroutine on. QTimer::timeout is a private signal: QCoro resumes
// through a queued connection, which passes no object for the private argument, and binding
// that to a reference is undefined behaviour.
class Gate : public QObject
{
    Q_OBJECT
signals:
    // Fired by a zero timer in the overtaking test, once the coroutine waiting on it is suspended.
    void opened();
};

class ClipboardGuardServiceTest : public QObject
{
    Q_OBJECT

    std::shared_ptr<FakeClipboard> clip;

    // Goes through clip on each call, so it may be used only between init and cleanup.
    ClipboardGuardService& guard() { return clip->service(); }
    bool copy(const QString& text) { return TaskWaiter::wait(guard().copySensitive(text)); }
    // Without a value the key is removed, which is not the same as storing an empty string: a
    // missing setting counts as on, an empty one as off.
    static void storeSetting(const std::optional<QString>& value)
    {
        const QString key = QString::fromLatin1(ClipboardGuardService::settingKey);
        if (value)
            AppStorage::instance().setStringSync(key, *value);
        else
            AppStorage::instance().removeSync(key);
    }

private slots:
    void init()
    {
        // Fresh storage holds no setting, so clearing is on by default and tests need not switch
        // it on.
        TestAppStorage::useFreshMemory();
        clip = FakeClipboard::install();
    }
    void cleanup()
    {
        FakeClipboard::uninstall();
        clip.reset();
    }

    // Only a host that accepts ends the attempt. Not being served, answering false and failing all
    // lead to the system clipboard.
    void writesThroughTheHostElseTheSystemClipboard_data()
    {
        QTest::addColumn<Host>("host");
        QTest::addColumn<bool>("byHost");
        QTest::newRow("host takes it") << Host::accepts << true;
        QTest::newRow("host not served") << Host::notServed << false;
        QTest::newRow("host answers false") << Host::refuses << false;
        QTest::newRow("host fails") << Host::fails << false;
    }
    void writesThroughTheHostElseTheSystemClipboard()
    {
        QFETCH(Host, host);
        QFETCH(bool, byHost);
        clip->host = host;
        QVERIFY(copy(QStringLiteral("123456")));
        QCOMPARE(clip->text, QStringLiteral("123456"));
        // Exactly one of the two paths may write; a text sent through both would show up as a
        // second write here.
        QCOMPARE(clip->hostWrites.size(), byHost ? 1 : 0);
        QCOMPARE(clip->systemWrites.size(), byHost ? 0 : 1);
        QVERIFY(guard().hasPendingClear());

        // The clear goes through the system clipboard, 30 s after the copy.
        clip->timers.advance(29999ms);
        QCOMPARE(clip->text, QStringLiteral("123456"));
        clip->timers.advance(1ms);
        QCOMPARE(clip->text, QString());
        QVERIFY(!guard().hasPendingClear());
    }

    // The failed copy must leave the earlier timer alone: 10 s before it and 20 s after it make
    // the 30 s of the first copy. The clipboard is made writable again first because the clear
    // itself has to write.
    void aWriteThatDidNotLandIsReportedAndKeepsTheEarlierClear()
    {
        QVERIFY(copy(QStringLiteral("111111")));
        clip->timers.advance(10s);
        clip->systemWritable = false;
        QVERIFY(!copy(QStringLiteral("222222")));
        QCOMPARE(clip->text, QStringLiteral("111111"));
        // The first copy is still wiped on time.
        clip->systemWritable = true;
        clip->timers.advance(20s);
        QCOMPARE(clip->text, QString());
    }

    void theLastOfTwoCopiesDecidesWhenTheClearRuns()
    {
        QVERIFY(copy(QStringLiteral("111111")));
        clip->timers.advance(20s);
        QVERIFY(copy(QStringLiteral("222222")));
        // The second copy replaces the first one's timer. Two timers would wipe the new text after
        // only 10 s.
        QCOMPARE(clip->timers.pendingCount(), 1);
        clip->timers.advance(29999ms); // 49.999 s after the first copy
        QCOMPARE(clip->text, QStringLiteral("222222"));
        clip->timers.advance(1ms);
        QCOMPARE(clip->text, QString());
    }

    void anEmptyCopyClearsAtOnceAndCancelsThePendingClear()
    {
        clip->host = Host::accepts;
        QVERIFY(copy(QStringLiteral("111111")));
        QVERIFY(copy(QString()));
        QCOMPARE(clip->text, QString());
        // The empty text never goes to the host.
        QCOMPARE(clip->hostWrites, QStringList{QStringLiteral("111111")});
        QVERIFY(!guard().hasPendingClear());
        // Set directly, past the service, as if typed elsewhere. The 60 s then run beyond the
        // moment when the cancelled clear was due.
        clip->text = QStringLiteral("typed later");
        clip->timers.advance(60s);
        QCOMPARE(clip->text, QStringLiteral("typed later"));
    }

    // The first copy has written its text and hangs in the setting read while a second copy runs
    // to its end. When the first resumes it must notice the newer copy and arm nothing, or there
    // would be a second clear or a wrongly timed one.
    void aCopyWhoseSettingReadIsOvertakenArmsNothing()
    {
        Gate gate;
        int reads = 0;
        auto deps = clip->dependencies();
        deps.readSetting = [&reads, &gate]() -> QCoro::Task<std::optional<QString>> {
            // Only the first read waits on the gate; the second copy's read passes straight
            // through.
            if (++reads == 1)
                co_await qCoro(&gate, &Gate::opened);
            co_return QStringLiteral("1");
        };
        clip->useDependencies(deps);

        QCoro::Task<bool> first = guard().copySensitive(QStringLiteral("111111"));
        // Makes sure the first copy has reached its read before the second starts.
        QTRY_COMPARE(reads, 1);
        clip->timers.advance(5s);
        QVERIFY(copy(QStringLiteral("222222")));
        // The signal is fired from the event loop, which runs inside the wait below.
        QTimer::singleShot(0, &gate, &Gate::opened);
        // The overtaken copy still reports true, because its text did land at the time.
        QVERIFY(TaskWaiter::wait(std::move(first)));
        // Only the second copy's clear exists: 30 s after it.
        QCOMPARE(clip->timers.pendingCount(), 1);
        clip->timers.advance(29999ms);
        QCOMPARE(clip->text, QStringLiteral("222222"));
        clip->timers.advance(1ms);
        QCOMPARE(clip->text, QString());
    }

    // "1" and "true" in any case mean on, and so does a missing value. Any other text means off,
    // so "yes" does not clear.
    void theStoredSettingDecides_data()
    {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<bool>("clears");
        QTest::newRow("missing") << std::optional<QString>() << true;
        QTest::newRow("1") << std::optional<QString>(QStringLiteral("1")) << true;
        QTest::newRow("TRUE") << std::optional<QString>(QStringLiteral("TRUE")) << true;
        QTest::newRow("true") << std::optional<QString>(QStringLiteral("true")) << true;
        QTest::newRow("0") << std::optional<QString>(QStringLiteral("0")) << false;
        QTest::newRow("yes") << std::optional<QString>(QStringLiteral("yes")) << false;
        QTest::newRow("empty") << std::optional<QString>(QString()) << false;
    }
    void theStoredSettingDecides()
    {
        QFETCH(std::optional<QString>, stored);
        QFETCH(bool, clears);
        storeSetting(stored);
        QCOMPARE(TaskWaiter::wait(guard().isAutoClearEnabled()), clears);
        QVERIFY(copy(QStringLiteral("123456")));
        QCOMPARE(guard().hasPendingClear(), clears);
        clip->timers.advance(30s);
        QCOMPARE(clip->text, clears ? QString() : QStringLiteral("123456"));
    }

    void aSettingThatCannotBeReadCountsAsOn()
    {
        auto deps = clip->dependencies();
        deps.readSetting = []() -> QCoro::Task<std::optional<QString>> {
            // The co_return below is not reached, but it makes the lambda a coroutine. The
            // exception is therefore kept in the task and surfaces where the service awaits it,
            // not at the call.
            throw std::runtime_error("store unreadable");
            co_return std::nullopt;
        };
        clip->useDependencies(deps);
        QVERIFY(copy(QStringLiteral("123456")));
        clip->timers.advance(30s);
        QCOMPARE(clip->text, QString());
    }

    // Switching off stores "0" and cancels the running clear. Switching on again does not bring it
    // back, so the old text outlives the 60 s.
    void switchingOffCancelsAndSwitchingOnArmsNothingOld()
    {
        QVERIFY(copy(QStringLiteral("123456")));
        TaskWaiter::wait(guard().setAutoClearEnabled(false));
        QCOMPARE(AppStorage::instance().getStringSync(QString::fromLatin1(ClipboardGuardService::settingKey)),
                 QStringLiteral("0"));
        QVERIFY(!guard().hasPendingClear());
        TaskWaiter::wait(guard().setAutoClearEnabled(true));
        QVERIFY(!guard().hasPendingClear());
        clip->timers.advance(60s);
        QCOMPARE(clip->text, QStringLiteral("123456"));
        // A copy made while off stays too.
        TaskWaiter::wait(guard().setAutoClearEnabled(false));
        QVERIFY(copy(QStringLiteral("654321")));
        QVERIFY(!guard().hasPendingClear());
    }

    // The clear compares the clipboard with the text it was armed for. The plain copy does not
    // cancel the timer, which still runs out at 5 + 25 = 30 s but finds other text and leaves it.
    void theClearLeavesWhatWasCopiedSince()
    {
        QVERIFY(copy(QStringLiteral("123456")));
        clip->timers.advance(5s);
        // A plain copy of this app, then (second run) another program's text.
        QVERIFY(guard().copyPlain(QStringLiteral("alice@example.com")));
        clip->timers.advance(25s);
        QCOMPARE(clip->text, QStringLiteral("alice@example.com"));

        QVERIFY(copy(QStringLiteral("777777")));
        clip->text = QStringLiteral("from another program");
        clip->timers.advance(30s);
        QCOMPARE(clip->text, QStringLiteral("from another program"));
    }

    // A plain copy also reports whether its text landed, and a failed one leaves the earlier text
    // in place.
    void aPlainCopyIsCheckedToo()
    {
        QVERIFY(guard().copyPlain(QStringLiteral("bob")));
        clip->systemWritable = false;
        QVERIFY(!guard().copyPlain(QStringLiteral("carol")));
        QCOMPARE(clip->text, QStringLiteral("bob"));
    }
};

QTEST_GUILESS_MAIN(ClipboardGuardServiceTest)
#include "clipboard_guard_service_test.moc"
