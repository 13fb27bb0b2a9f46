/*
 * Checks that PrivacyBlurWrapper covers its content when the app lifecycle says the app is out of
 * sight, that the cover blocks input, and that the page comes back unchanged. init wraps an
 * OverlayHost with a page and feeds the wrapper from a FakeAppLifecycle, so tests move between
 * states by calling setState. The operating system and the locale are global overrides that a test
 * sets and cleanup clears. One test replaces the fake with the Qt adapter and a real window being
 * hidden.
 */
#include "core/localization/app_locale_state.h"
#include "core/localization/app_localizations.h"
#include "core/utils/platform_utils.h"
#include "support/fake_app_lifecycle.h"
#include "widgets/overlay_host.h"
#include "widgets/privacy_blur_wrapper.h"
#include "widgets/window_lifecycle_binder.h"
#include "core/services/platform/qt_app_lifecycle.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QSignalSpy>
#include <QTest>

#include "support/ui_screenshot.h"

using State = AppLifecycle::State;
// Lets State travel inside a QVariant, which the data table's addColumn<State> and QFETCH need.
// The macro has to stand at global scope.
Q_DECLARE_METATYPE(AppLifecycle::State)

class PrivacyBlurWrapperTest : public QObject
{
    Q_OBJECT

private:
    // Declared before window, so it is also destroyed after it: the wrapper inside the window
    // works with a raw pointer to this object.
    std::unique_ptr<FakeAppLifecycle> lifecycle;
    std::unique_ptr<QWidget> window;
    QPointer<PrivacyBlurWrapper> wrapper;
    QPointer<QLineEdit> field;
    QPointer<QPushButton> button;
    int clicks = 0;
    int shortcuts = 0;

    // Looks the cover up by object name on each call. findChild ignores visibility, so this also
    // finds the cover while it is hidden, and tests can ask isVisible() in either state.
    QWidget* cover() const { return window->findChild<QWidget*>(QStringLiteral("privacy_blur_overlay")); }

private slots:
    void init()
    {
        lifecycle = std::make_unique<FakeAppLifecycle>();
        window = std::make_unique<QWidget>();
        AppLocalizations::installScope(window.get());
        window->resize(600, 500);
        auto* page = new QWidget;
        auto* layout = new QVBoxLayout(page);
        auto* code = new QLabel(QStringLiteral("GitHub  482 913"));
        QFont font = code->font();
        font.setPointSize(26);
        font.setBold(true);
        code->setFont(font);
        layout->addWidget(code);
        field = new QLineEdit;
        field->setObjectName(QStringLiteral("page_field"));
        button = new QPushButton(QStringLiteral("Copy code"));
        button->setObjectName(QStringLiteral("page_button"));
        button->setMinimumHeight(120);
        layout->addWidget(field);
        layout->addWidget(button);
        clicks = 0;
        shortcuts = 0;
        connect(button, &QPushButton::clicked, this, [this] { ++clicks; });
        // Attached to the page, so it shows whether the cover also stops shortcuts and not just
        // typed text.
        auto* shortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+K")), page);
        connect(shortcut, &QShortcut::activated, this, [this] { ++shortcuts; });

        auto* host = new OverlayHost;
        host->setContent(page);
        wrapper = new PrivacyBlurWrapper(host, window.get(), lifecycle.get());
        auto* windowLayout = new QVBoxLayout(window.get());
        // Without margins the wrapper fills the window, so there is no uncovered border around it.
        windowLayout->setContentsMargins(0, 0, 0, 0);
        windowLayout->addWidget(wrapper);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
        field->setFocus();
    }

    // The window goes first, while the lifecycle its wrapper points to still exists. Clearing the
    // overrides keeps one test's platform or language from leaking into the next.
    void cleanup()
    {
        window.reset();
        lifecycle.reset();
        PlatformUtils::setOperatingSystemForTesting(std::nullopt);
        AppLocaleState::setOverrideLocale(std::nullopt);
    }

    // Desktop and phone differ in one state: inactive stays readable on a desktop but is covered
    // on a phone. Hidden and paused are covered on both, resumed and detached on neither.
    void obscuredRule_data()
    {
        QTest::addColumn<State>("state");
        QTest::addColumn<bool>("desktop");
        QTest::addColumn<bool>("obscured");
        QTest::newRow("desktop resumed") << State::resumed << true << false;
        QTest::newRow("desktop inactive stays readable") << State::inactive << true << false;
        QTest::newRow("desktop hidden") << State::hidden << true << true;
        QTest::newRow("desktop paused") << State::paused << true << true;
        QTest::newRow("desktop detached") << State::detached << true << false;
        QTest::newRow("phone inactive") << State::inactive << false << true;
        QTest::newRow("phone hidden") << State::hidden << false << true;
        QTest::newRow("phone paused") << State::paused << false << true;
        QTest::newRow("phone resumed") << State::resumed << false << false;
        QTest::newRow("phone detached") << State::detached << false << false;
    }

    void obscuredRule()
    {
        QFETCH(State, state);
        QFETCH(bool, desktop);
        QFETCH(bool, obscured);
        // The rule is a static function of its two arguments, so these rows need no platform
        // override.
        QCOMPARE(PrivacyBlurWrapper::obscuredFor(state, desktop), obscured);
    }

    void coverFollowsTheLifecycleOnDesktop()
    {
        // Set before the first state change, because the inactive step below has the opposite
        // result on a phone.
        PlatformUtils::setOperatingSystemForTesting(QStringLiteral("windows"));
        QSignalSpy changes(wrapper, &PrivacyBlurWrapper::obscuredChanged);
        QVERIFY(!cover()->isVisible());
        lifecycle->setState(State::inactive);
        QVERIFY(!wrapper->isObscured());
        lifecycle->setState(State::hidden);
        QVERIFY(wrapper->isObscured());
        QVERIFY(cover()->isVisible());
        QCOMPARE(cover()->geometry(), wrapper->rect());
        // Repeated notifications of the same state change nothing.
        lifecycle->setState(State::hidden);
        lifecycle->setState(State::paused);
        // Of inactive, hidden, hidden and paused, just the first hidden flips the cover, so one
        // signal is expected; resumed then makes it two.
        QCOMPARE(changes.size(), 1);
        lifecycle->setState(State::resumed);
        QVERIFY(!cover()->isVisible());
        QCOMPARE(changes.size(), 2);
    }

    void phoneCoversWhenInactive()
    {
        PlatformUtils::setOperatingSystemForTesting(QStringLiteral("android"));
        lifecycle->setState(State::inactive);
        QVERIFY(cover()->isVisible());
        // Detached uncovers the page even on a phone, without passing through resumed.
        lifecycle->setState(State::detached);
        QVERIFY(!cover()->isVisible());
    }

    void coverSwallowsInputAndKeepsThePage()
    {
        QTest::keyClicks(field, QStringLiteral("typed"));
        // Fixes the language before the cover appears, so the expected text doesn't depend on the
        // machine. The platform needs no override here, since hidden is covered on both kinds.
        AppLocaleState::setOverrideLocale(QStringLiteral("en"));
        lifecycle->setState(State::hidden);
        QCOMPARE(window->findChild<QLabel*>(QStringLiteral("privacy_blur_text"))->text(),
                 QStringLiteral("Privacy Protected"));
        QVERIFY(cover()->isVisible());

        const QPoint onButton = button->mapTo(window.get(), button->rect().center());
        // Goes through the window handle, so the click lands on whatever is on top at that point.
        // Clicking the button widget directly would bypass the cover.
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, onButton);
        QTest::mouseDClick(window->windowHandle(), Qt::LeftButton, {}, onButton);
        QCOMPARE(clicks, 0);
        // Aimed straight at the field, not at the focus widget: the text must stay as it was even
        // when a key event is addressed to the page.
        QTest::keyClicks(field, QStringLiteral("more"));
        QTest::keyClick(field, Qt::Key_K, Qt::ControlModifier);
        QCOMPARE(field->text(), QStringLiteral("typed"));
        QCOMPARE(shortcuts, 0);
        saveUiScreenshot(window.get(), QStringLiteral("privacy_blur_light"));

        lifecycle->setState(State::resumed);
        QCOMPARE(field->text(), QStringLiteral("typed"));
        // Compared at once, without polling, so the focus must be back by the time setState
        // returns. The click and shortcut below then show that input works again.
        QVERIFY(field->hasFocus());
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, onButton);
        QCOMPARE(clicks, 1);
        QTest::keyClick(field, Qt::Key_K, Qt::ControlModifier);
        QCOMPARE(shortcuts, 1);
    }

    void realWindowHideCoversThePage()
    {
        // The Qt adapter, bound to this window, drives a second wrapper: hiding the window
        // (as minimising does) covers it.
        QtAppLifecycle qtLifecycle;
        auto* second = new PrivacyBlurWrapper(new QLabel(QStringLiteral("secret")), nullptr, &qtLifecycle);
        // Declared after qtLifecycle, so it is destroyed first and takes the second wrapper with
        // it while the lifecycle still exists.
        QWidget other;
        auto* layout = new QVBoxLayout(&other);
        layout->addWidget(second);
        other.resize(300, 200);
        // Bound before the first show, so the lifecycle hears of the window's showing as well as
        // its hiding.
        new WindowLifecycleBinder(&qtLifecycle, &other);
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        QVERIFY(!second->isObscured());
        other.hide();
        QTRY_VERIFY(second->isObscured());
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        QTRY_VERIFY(!second->isObscured());
    }

    void textFollowsTheLanguageAndTheme()
    {
        AppLocaleState::setOverrideLocale(QStringLiteral("en"));
        QEvent change(QEvent::LanguageChange);
        // sendEvent delivers synchronously, so the text can be compared on the next line, and the
        // event on the stack can be sent a second time.
        QApplication::sendEvent(wrapper, &change);
        auto* text = window->findChild<QLabel*>(QStringLiteral("privacy_blur_text"));
        QCOMPARE(text->text(), QStringLiteral("Privacy Protected"));

        AppLocaleState::setOverrideLocale(QStringLiteral("zh"));
        QApplication::sendEvent(wrapper, &change);
        QCOMPARE(text->text(), QStringLiteral("隐私保护中"));

        QPalette dark = window->palette();
        dark.setColor(QPalette::Window, QColor(0x1B, 0x1D, 0x22));
        dark.setColor(QPalette::Button, QColor(0x2A, 0x2D, 0x33));
        dark.setColor(QPalette::ButtonText, Qt::white);
        dark.setColor(QPalette::WindowText, Qt::white);
        // Child widgets inherit the palette from the window, so the wrapper sees the dark colours
        // without being told directly.
        window->setPalette(dark);
        lifecycle->setState(State::hidden);
        // The text is white at 85% opacity: 0.85 * 255 is 216.75, which int() cuts to an alpha of
        // 216.
        QCOMPARE(text->palette().color(QPalette::WindowText), QColor(255, 255, 255, int(0.85 * 255)));
        saveUiScreenshot(window.get(), QStringLiteral("privacy_blur_dark_zh"));
    }
};

QTEST_MAIN(PrivacyBlurWrapperTest)
#include "privacy_blur_wrapper_test.moc"
