#include "core/services/app_lock/app_lock_state.h"
// One quick fill from the keyboard on a real X server (the private Xvfb named in
// QD_TEST_X11_DISPLAY; without it every test skips), through the library's services and the
// host's real channel and X11 services in one process: xdotool presses Ctrl+Alt+L over a
// target program, the palette opens with its search focused, typed letters narrow it, Ctrl+T
// types user name, Tab and password into the target. Records and clipboards are the fake's;
// the typing bridge is the real one.
#include "core/services/bridges/desktop_autofill_service.h"
#include "core/services/storage/app_storage.h"
#include "features/quickfill/desktop_quick_fill_dialog.h"
#include "support/auto_type_target.h"
#include "support/fake_quick_fill_operations.h"
#include "support/task_waiter.h"
#include "support/test_app_storage.h"
#include "support/test_record_builder.h"
#include "support/x11_app_run.h"
#include "support/x11_host_wiring.h"
#include "widgets/overlay_host.h"

#include <QApplication>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTest>

namespace {
constexpr int waitMs = AutoTypeTarget::waitMs;

bool xdotool(const QStringList& arguments)
{
    return AutoTypeTarget::xdotool(arguments);
}

// The palette's records and clipboards from the fake; the typing bridge for real.
class RealTypingOperations : public FakeQuickFillOperations
{
public:
    QCoro::Task<bool> isAutoTypeEnabled() override
    {
        auto read = DesktopAutofillService::instance().isAutoTypeEnabled();
        co_return co_await std::move(read);
    }
    QCoro::Task<DesktopAutofillCapabilities> getCapabilities() override
    {
        auto read = DesktopAutofillService::instance().getCapabilities();
        co_return co_await std::move(read);
    }
    QCoro::Task<bool> performAutoType(QString username, QString password) override
    {
        typed.append({username, password});
        auto type = DesktopAutofillService::instance().performAutoType(std::move(username), std::move(password));
        co_return co_await std::move(type);
    }
};

} // namespace

class QuickFillWalkX11Test : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariable("QD_TEST_X11_DISPLAY").isEmpty())
            QSKIP("QD_TEST_X11_DISPLAY names no X server");
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("xdotool is not installed (scripts/setup.sh installs it)");
    }

    void hotkeyPaletteSearchAndTyping()
    {
        TestAppStorage::useFreshMemory();
        AppStorage::instance().setStringSync(QString::fromLatin1(DesktopAutofillService::autoTypeKey),
                                             QStringLiteral("1"));
        OverlayHost window;
        window.resize(700, 560);
        window.QWidget::show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        X11HostWiring host;
        host.setWindow(&window);
        QVERIFY(host.quickFill().setHotkeyEnabled(true));

        RealTypingOperations operations;
        const QString username = QString::fromUtf8("zoë.$(whoami)@example.com");
        const QString password = QString::fromUtf8("p'a\"s s;|`密码`");
        operations.records = {TestRecordBuilder(1, QStringLiteral("carol")).issuer(QStringLiteral("Forum")).password(QStringLiteral("x")),
                              TestRecordBuilder(2, username).issuer(QStringLiteral("GitLab")).password(QStringLiteral("  ") + password)};
        DesktopAutofillService::instance().attachHotkeyListener([&window, &operations]() -> QCoro::Task<void> {
            auto show = DesktopQuickFillDialog::show(&window, &operations, AppLockState::instance(),
                                                     DesktopQuickFillDialog::Origin::hotkey);
            co_await std::move(show);
        });

        AutoTypeTarget target;
        QVERIFY(target.start());
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+alt+l")}));
        QTRY_VERIFY_WITH_TIMEOUT(DesktopQuickFillDialog::isShowing(), waitMs);
        auto* palette = window.findChild<DesktopQuickFillDialog*>();
        QVERIFY(palette);
        auto* search = palette->findChild<QLineEdit*>(QStringLiteral("desktop_quick_fill_search"));
        QTRY_VERIFY_WITH_TIMEOUT(search->hasFocus() && window.isActiveWindow(), waitMs);
        QTRY_VERIFY_WITH_TIMEOUT(palette->autoTypeAvailable(), waitMs);

        QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("gitl")}));
        QTRY_COMPARE_WITH_TIMEOUT(search->text(), QStringLiteral("gitl"), waitMs);
        QCOMPARE(palette->visibleRecords().size(), 1);
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+t")}));
        QTRY_VERIFY_WITH_TIMEOUT(!DesktopQuickFillDialog::isShowing(), waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(target.text, username + QLatin1Char('\t') + password, waitMs);

        // A second request without a new press types nothing.
        QVERIFY(!TaskWaiter::wait(DesktopAutofillService::instance().performAutoType(QStringLiteral("again"), QString())));

        DesktopAutofillService::instance().detachHotkeyListener();
    }
};

int main(int argc, char** argv)
{
    X11AppRun::useTestDisplay();
    QApplication app(argc, argv);
    QuickFillWalkX11Test test;
    return QTest::qExec(&test, argc, argv);
}

#include "quick_fill_walk_x11_test.moc"
