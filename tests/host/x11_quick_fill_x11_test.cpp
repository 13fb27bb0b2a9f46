// The global hotkey and typing on a real X server (the private Xvfb named in
// QD_TEST_X11_DISPLAY; without it every test skips): xdotool presses the keys as a user
// would, a separate target program receives the typing and prints its text, and a raw xcb
// connection plays "another program" that wants Ctrl+Alt+L. No window manager runs there, so
// the foreground window is the input focus.
#include "support/x11_app_run.h"
#include "support/auto_type_target.h"
#include "support/x11_other_client.h"
#include "support/x11_test_display.h"
#include "x11_quick_fill.h"

#include <QApplication>
#include <QStandardPaths>
#include <QWidget>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {
constexpr int waitMs = AutoTypeTarget::waitMs;

bool pressHotkey()
{
    return AutoTypeTarget::pressHotkey();
}

} // namespace

class X11QuickFillX11Test : public QObject
{
    Q_OBJECT

    std::unique_ptr<QWidget> own;
    std::unique_ptr<X11QuickFill> quickFill;
    int presses = 0;
    int minimised = 0;

    Display* display() const
    {
        return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->display();
    }

private slots:
    void initTestCase()
    {
        if (const std::optional<QByteArray> why = x11TestSkipReason(QStringLiteral("xdotool")))
            QSKIP(why->constData());
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    }
    void init()
    {
        own = std::make_unique<QWidget>();
        own->resize(200, 100);
        own->show();
        QVERIFY(QTest::qWaitForWindowExposed(own.get()));
        presses = 0;
        minimised = 0;
        X11QuickFill::Hooks hooks;
        hooks.ownWindow = [this] { return static_cast<unsigned long>(own->winId()); };
        hooks.raiseOwnWindow = [this] {
            own->raise();
            own->activateWindow();
        };
        hooks.minimiseOwnWindow = [this] { ++minimised; };
        hooks.pressed = [this] { ++presses; };
        quickFill = std::make_unique<X11QuickFill>(hooks);
        QVERIFY(quickFill->isSupported());
    }
    void cleanup()
    {
        quickFill.reset();
        own.reset();
    }

    void theGrabIsOursOrNobodysAndTheOtherClientMayTakeIt()
    {
        QVERIFY(quickFill->setHotkeyEnabled(true));
        QVERIFY(quickFill->isHotkeyRegistered());
        QVERIFY(quickFill->setHotkeyEnabled(true));
        {
            X11OtherClient other;
            QVERIFY(!other.grabHotkey());
        }
        QVERIFY(quickFill->setHotkeyEnabled(false));
        QVERIFY(!quickFill->isHotkeyRegistered());
        QVERIFY(quickFill->setHotkeyEnabled(false));
        {
            X11OtherClient other;
            QVERIFY(other.grabHotkey());
            // Held elsewhere: not registered, and none of our variants stays behind.
            QVERIFY(!quickFill->setHotkeyEnabled(true));
            QVERIFY(!quickFill->isHotkeyRegistered());
        }
        // The other client is gone with its grab.
        QTRY_VERIFY_WITH_TIMEOUT(quickFill->setHotkeyEnabled(true), waitMs);
        QVERIFY(pressHotkey());
        QTRY_COMPARE_WITH_TIMEOUT(presses, 1, waitMs);
    }

    void aPressTakesTheTargetAndTypingGoesThereOnce()
    {
        AutoTypeTarget target;
        QVERIFY(target.start(false));
        QVERIFY(quickFill->setHotkeyEnabled(true));
        QVERIFY(target.focus());
        QVERIFY(pressHotkey());
        QTRY_COMPARE_WITH_TIMEOUT(presses, 1, waitMs);
        QVERIFY(quickFill->target().has_value());

        // Shell-special and non-ASCII characters, some not on the keymap at all.
        const QString username = QStringLiteral("Zoë $(id) `x` \"q\"");
        const QString password = QString::fromUtf8("p@ss 密码;|&>*~ Ω");
        // Our window took the focus at the press; the request gives it back to the target.
        QVERIFY(quickFill->performAutoType(username, password, false));
        QCOMPARE(minimised, 1);
        QTRY_COMPARE_WITH_TIMEOUT(target.text, username + QLatin1Char('\t') + password, waitMs);
        // The press's target is used up.
        QVERIFY(!quickFill->target());
        QVERIFY(!quickFill->performAutoType(username, password, false));

        // A user name alone is typed without a Tab.
        QVERIFY(target.focus());
        QVERIFY(pressHotkey());
        QTRY_COMPARE_WITH_TIMEOUT(presses, 2, waitMs);
        const QString before = target.text;
        QVERIFY(quickFill->performAutoType(QStringLiteral("abc"), QString(), false));
        QTRY_COMPARE_WITH_TIMEOUT(target.text, before + QStringLiteral("abc"), waitMs);
        target.stop();
    }

    void noTypingIntoAWindowThatLostTheFocusOrWasDestroyed()
    {
        AutoTypeTarget target;
        QVERIFY(target.start(false));
        QVERIFY(quickFill->setHotkeyEnabled(true));

        // The focus moves away right after the request: nothing is typed.
        QVERIFY(target.focus());
        QVERIFY(pressHotkey());
        QTRY_COMPARE_WITH_TIMEOUT(presses, 1, waitMs);
        QVERIFY(quickFill->performAutoType(QStringLiteral("user"), QStringLiteral("pass"), false));
        XSetInputFocus(display(), own->winId(), RevertToParent, CurrentTime);
        XFlush(display());
        const int changes = target.changes;
        QTest::qWait(800);
        QCOMPARE(target.changes, changes);

        // A press while our own window is in front leaves no target.
        XSetInputFocus(display(), own->winId(), RevertToParent, CurrentTime);
        XSync(display(), False);
        QVERIFY(pressHotkey());
        QTRY_COMPARE_WITH_TIMEOUT(presses, 2, waitMs);
        QVERIFY(!quickFill->target());

        // A target that is destroyed is forgotten.
        QVERIFY(target.focus());
        QVERIFY(pressHotkey());
        QTRY_COMPARE_WITH_TIMEOUT(presses, 3, waitMs);
        QVERIFY(quickFill->target());
        target.stop();
        QTRY_VERIFY_WITH_TIMEOUT(!quickFill->target(), waitMs);
        QVERIFY(!quickFill->performAutoType(QStringLiteral("user"), QStringLiteral("pass"), false));
    }
};

int main(int argc, char** argv)
{
    X11AppRun::useTestDisplay();
    QApplication app(argc, argv);
    X11QuickFillX11Test test;
    return QTest::qExec(&test, argc, argv);
}

#include "x11_quick_fill_x11_test.moc"
