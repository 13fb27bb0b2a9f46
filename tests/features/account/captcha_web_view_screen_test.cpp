/*
 * Runs the captcha page inside a real navigator, with a fake browser standing where the embedded
 * one would be. Each test builds a Run, which pushes the page through a coroutine and stores what
 * it returns, then drives the page by emitting the fake's signals or clicking widgets found by
 * object name. The page is pushed asynchronously, so a test first waits for the factory call or
 * the failure text before it touches the page. Toasts are reached through static calls and outlive
 * a Run, so they are hidden after each test.
 */
#include "features/account/captcha_web_view_screen.h"
#include "support/screen_test_fixture.h"
#include "widgets/app_navigator.h"
#include "widgets/app_toast.h"
#include "widgets/toast_widget.h"

#include <QAbstractButton>
#include <QLabel>
#include <QStackedWidget>
#include <QTest>
#include <stdexcept>

namespace {
// A browser that shows an empty view and reports what the test tells it to.
class FakeCaptchaBrowser : public CaptchaBrowser
{
public:
    // The widget is made on first request and the same one is returned while it lives. The
    // QPointer turns null if a parent deletes the widget, so a later call makes a new one instead
    // of returning a dangling pointer.
    QWidget* view() override
    {
        if (!_view)
            _view = new QWidget;
        return _view;
    }
    // Loading records the address and emits nothing, so the page stays in its loading state until
    // a test emits a signal itself.
    void load(const QUrl& url) override { loadedUrl = url; }
    QUrl loadedUrl;

private:
    QPointer<QWidget> _view;
};
} // namespace

// The captcha page behind its browser factory: a result, a slow page, no browser at all,
// leaving, and the system browser.
class CaptchaWebViewScreenTest : public QObject
{
    Q_OBJECT

    struct Run
    {
        // Declaration order matters: the task member is initialised by start(), which begins
        // running at once and uses screen, navigator and result. They must already be constructed,
        // so task stays last.
        ScreenTestFixture screen;
        AppNavigator* navigator = new AppNavigator;
        // The outer optional tells whether the page has finished, the inner one whether it gave a
        // value. Leaving without an answer therefore ends as a set outer and an empty inner
        // optional.
        std::optional<std::optional<QVariant>> result;
        QCoro::Task<void> task;

        Run(CaptchaBrowserFactory factory, CaptchaWebViewScreen::UrlOpener opener = {},
            QString language = QStringLiteral("en"), QSize size = QSize(960, 680))
            : screen(size, language), task(start(std::move(factory), std::move(opener)))
        {
        }
        // The factory and the opener are taken by value because the coroutine frame must own them
        // across its suspension.
        QCoro::Task<void> start(CaptchaBrowserFactory factory, CaptchaWebViewScreen::UrlOpener opener)
        {
            screen.host()->setContent(navigator);
            navigator->setRoot(new QWidget);
            auto present = CaptchaWebViewScreen::present(navigator->root(),
                                                         QUrl(QStringLiteral("https://example.com/captcha?lang=en")),
                                                         std::move(factory), std::move(opener));
            // Suspends here until the page closes, so a set result is the tests' signal that the
            // page has finished.
            result = co_await std::move(present);
        }
        CaptchaWebViewScreen* page() const { return qobject_cast<CaptchaWebViewScreen*>(navigator->top()); }
        // Tells the page's states apart by the object name of the stacked widget's current child:
        // loading, browser holder or failure panel.
        QString shownBody() const
        {
            auto* body = page()->findChild<QStackedWidget*>();
            return body->currentWidget()->objectName();
        }
        void click(const char* name) const
        {
            auto* button = screen.findByName<QAbstractButton>(QString::fromLatin1(name));
            // A failed check returns from this helper only; the calling test records the failure
            // and runs on.
            QVERIFY2(button, name);
            button->click();
        }
    };

private slots:
    void cleanup() { AppToast::hide(); }

    void browserResultClosesThePageWithIt()
    {
        QPointer<FakeCaptchaBrowser> browser;
        // Ownership of the browser goes to the page through the unique_ptr, so the test keeps a
        // QPointer, which also reads as null until the factory has run.
        Run run([&browser] {
            auto made = std::make_unique<FakeCaptchaBrowser>();
            browser = made.get();
            return std::unique_ptr<CaptchaBrowser>(std::move(made));
        });
        QTRY_VERIFY(browser);
        QCOMPARE(browser->loadedUrl, QUrl(QStringLiteral("https://example.com/captcha?lang=en")));
        QCOMPARE(run.shownBody(), QStringLiteral("captcha_loading"));
        emit browser->loaded();
        QCOMPARE(run.shownBody(), QStringLiteral("captcha_browser_holder"));
        emit browser->resultReady(QStringLiteral("  verify-param  "));
        QTRY_VERIFY(run.result.has_value());
        // The blanks around the browser's answer are dropped: "  verify-param  " must arrive as
        // "verify-param".
        QCOMPARE(run.result->value_or(QVariant()).toString(), QStringLiteral("verify-param"));
        // Depth 1 means that the root alone is left, so the page was really popped and did not
        // merely deliver its result.
        QTRY_COMPARE(run.navigator->depth(), 1);
    }

    void slowPageOffersRetryAndTheSystemBrowser()
    {
        QList<QUrl> opened;
        int made = 0;
        Run run(
            [&made] {
                ++made;
                return std::unique_ptr<CaptchaBrowser>(new FakeCaptchaBrowser);
            },
            [&opened](const QUrl& url) {
                opened.append(url);
                // Returning false stands for a system that refused to open the address, which the
                // page must report in a toast.
                return false;
            });
        QTRY_COMPARE(made, 1);
        // The fake never reports loaded, so the shortened delay has to run out and mark the page
        // slow.
        run.page()->setSlowDelay(50);
        QTRY_VERIFY(run.page()->isSlow());
        QCOMPARE(run.shownBody(), QStringLiteral("captcha_failure_panel"));
        QCOMPARE(run.screen.findByName<QLabel>(QStringLiteral("captcha_panel_title"))->text(),
                 QStringLiteral("Captcha is loading slowly"));
        run.click("btn_captcha_open_browser");
        QCOMPARE(opened.size(), 1);
        QCOMPARE(AppToast::current()->message(), QStringLiteral("Cannot open system browser"));
        run.click("btn_captcha_retry");
        // Retry asks the factory for a fresh browser, taking the count from 1 to 2, and does so
        // within the click, as nothing waits here.
        QCOMPARE(made, 2);
        QVERIFY(!run.page()->isSlow());
        QCOMPARE(run.shownBody(), QStringLiteral("captcha_loading"));
        // Leaving gives no result.
        run.click("captcha_back_button");
        QTRY_VERIFY(run.result.has_value());
        QVERIFY(!run.result->has_value());
    }

    void withoutBrowserThePanelSaysSo()
    {
        // An empty factory means no embedded browser. The opener throws instead of returning
        // false, and the exception's text must end up in the toast.
        Run run({}, [](const QUrl&) -> bool { throw std::runtime_error("no handler"); });
        QTRY_VERIFY(run.page()->failureText().has_value());
        QCOMPARE(run.shownBody(), QStringLiteral("captcha_failure_panel"));
        QCOMPARE(run.screen.findByName<QLabel>(QStringLiteral("captcha_panel_title"))->text(),
                 QStringLiteral("Embedded captcha not supported in this environment"));
        run.click("captcha_reload");
        // Reloading cannot help without a factory, so the page has to come back to the same
        // failure panel.
        QTRY_VERIFY(run.page()->failureText().has_value());
        QCOMPARE(run.shownBody(), QStringLiteral("captcha_failure_panel"));
        run.click("btn_captcha_open_browser");
        QCOMPARE(AppToast::current()->message(), QStringLiteral("Failed to open browser: no handler"));
        QTest::keyClick(run.page(), Qt::Key_Escape);
        QTRY_VERIFY(run.result.has_value());
        QVERIFY(!run.result->has_value());
    }

    void looks_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QSize>("size");
        // Two languages times two sizes give four rows, with names such as "en_960x680".
        for (const QString& language : {QStringLiteral("en"), QStringLiteral("zh")}) {
            for (const QSize size : {QSize(960, 680), QSize(440, 760)})
                QTest::newRow(qPrintable(language + QStringLiteral("_%1x%2").arg(size.width()).arg(size.height())))
                    << language << size;
        }
    }
    void looks()
    {
        QFETCH(QString, language);
        QFETCH(QSize, size);
        Run run({}, {}, language, size);
        QTRY_VERIFY(run.page()->failureText().has_value());
        run.screen.checkLooks(QStringLiteral("captcha_panel_") + language
                                  + QStringLiteral("_%1x%2").arg(size.width()).arg(size.height()),
                              4);
        // Closing the page lets the suspended coroutine finish before Run is destroyed.
        run.click("captcha_back_button");
        QTRY_VERIFY(run.result.has_value());
    }
};

// The class is declared in a .cpp file, so its generated moc code has to be included after it.
QTEST_MAIN(CaptchaWebViewScreenTest)
#include "captcha_web_view_screen_test.moc"
