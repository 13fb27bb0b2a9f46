#include "features/ai_auth/ai_consent_sheet.h"
#include "features/ai_auth/ai_pending_banner.h"
#include "support/event_loop_drain.h"
#include "support/fake_ai_session_operations.h"
#include "support/fake_app_lifecycle.h"
#include "support/fake_local_auth.h"
#include "support/screen_test_fixture.h"
#include "support/test_device_services.h"
#include "support/test_record_builder.h"
#include "widgets/app_button.h"
#include "widgets/overlay_layer.h"
#include "widgets/tap_area.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QTest>

namespace {

AiAuthRequestInfo request(const QString& id, const QString& domain, std::optional<QString> agent = QStringLiteral("Cursor"))
{
    AiAuthRequestInfo r;
    r.id = id;
    r.agentName = std::move(agent);
    r.targetDomain = domain;
    r.requestedScopes = {QStringLiteral("account")};
    r.reason = QStringLiteral("Reason of ") + id;
    return r;
}

} // namespace

// The home's banner over a fake session and listener.
class AiPendingBannerTest : public QObject
{
    Q_OBJECT

    struct Shown
    {
        std::unique_ptr<ScreenTestFixture> screen;
        FakeAiSessionOperations* session;
        AiPendingBanner* banner;
        FakeAiAuthOperations* ai() const { return session->ai; }
    };

    Shown show(const char* language = "en", QSize size = QSize(960, 680), bool signedIn = true)
    {
        Shown shown;
        shown.screen = std::make_unique<ScreenTestFixture>(size, QString::fromLatin1(language));
        auto* page = new QWidget;
        auto* layout = new QVBoxLayout(page);
        shown.session = new FakeAiSessionOperations;
        shown.session->signedIn = signedIn;
        shown.session->records = {TestRecordBuilder(8, "alice").issuer("GitHub").password("pw")};
        shown.banner = new AiPendingBanner(shown.session, TestDeviceServices{}.services());
        layout->addWidget(shown.banner);
        layout->addStretch(1);
        shown.screen->host()->setContent(page);
        return shown;
    }

private slots:
    void init() { FakeLocalAuth::uninstall(); }

    // Hidden without requests or without a user; the single title with agent and domain, the
    // count title for more, the first request's reason in both.
    void whatItShows()
    {
        Shown s = show();
        QVERIFY(!s.banner->isVisible());
        QCOMPARE(s.ai()->retains, 1);

        s.ai()->publish({request("r1", "github.com", std::nullopt)});
        QVERIFY(s.banner->isVisible());
        QCOMPARE(s.screen->findByName<QLabel>("ai_pending_banner_title")->text(),
                 QStringLiteral("AI Agent requests github.com credentials"));
        s.ai()->publish({request("r2", "gitlab.com"), request("r1", "github.com")});
        QCOMPARE(s.screen->findByName<QLabel>("ai_pending_banner_title")->text(),
                 QStringLiteral("2 AI credential requests awaiting your approval"));
        QCOMPARE(s.screen->findByName<QLabel>("ai_pending_banner_reason")->text(), QStringLiteral("Reason of r2"));
        s.screen->checkLooks(QStringLiteral("ai_banner_several_en_960"), 3);

        // Signing out: gone at once, and the listener reference goes back.
        s.session->signedIn = false;
        s.session->notify();
        QVERIFY(!s.banner->isVisible());
        QCOMPARE(s.ai()->releases, 1);
        QVERIFY(!s.banner->isRetained());
        s.session->signedIn = true;
        s.session->notify();
        QCOMPARE(s.ai()->retains, 2);
    }

    // A tap opens the consent sheet for the first request; a second tap while it is open
    // does nothing; after it closes the list is fetched once so the decided request leaves.
    void secondTapWhileBusyIsIgnored()
    {
        Shown s = show();
        s.ai()->publish({request("r1", "github.com"), request("r2", "gitlab.com")});
        auto* card = s.screen->findByName<TapArea>("ai_pending_banner_card");
        card->click();
        QVERIFY(s.banner->isBusy());
        QCOMPARE(s.screen->host()->findChildren<AiConsentSheet*>().size(), 1);
        card->click();
        QCOMPARE(s.screen->host()->findChildren<AiConsentSheet*>().size(), 1);
        QCOMPARE(s.ai()->checks, 0);

        s.ai()->listenerList = {request("r2", "gitlab.com")};
        s.screen->findByName<AppButton>("ai_reject_btn")->click();
        QTRY_VERIFY(!s.banner->isBusy());
        QCOMPARE(s.ai()->decisions.size(), 1);
        QCOMPARE(s.ai()->decisions[0].requestId, QStringLiteral("r1"));
        QCOMPARE(s.ai()->checks, 1);

        // Closed without a decision: the refresh still runs, the banner is usable again.
        card->click();
        QTRY_VERIFY(s.screen->host()->findChildren<AiConsentSheet*>().size() == 1);
        OverlayLayer::pop(s.screen->host()->findChildren<AiConsentSheet*>().first());
        QTRY_VERIFY(!s.banner->isBusy());
        QCOMPARE(s.ai()->checks, 2);
    }

    // A tapped notice opens its request, fetching once when it is not listed; an id found
    // nowhere opens nothing.
    void notificationTap()
    {
        Shown s = show();
        s.ai()->listenerList = {request("r9", "github.com")};
        s.banner->handleNotificationTap(QStringLiteral("gone"));
        QTRY_COMPARE(s.ai()->checks, 1);
        EventLoopDrain::run();
        QVERIFY(s.screen->host()->findChildren<AiConsentSheet*>().isEmpty());
        s.banner->handleNotificationTap(QStringLiteral("r9"));
        QTRY_COMPARE(s.screen->host()->findChildren<AiConsentSheet*>().size(), 1);
    }

    // Back in the foreground the list is fetched; a banner gone while the fetch ran (the home
    // rebuilt, or left for the sign-in) is not touched when it ends.
    void resumeOutlivedByNoBanner()
    {
        FakeAppLifecycle lifecycle(AppLifecycle::State::paused);
        ScreenTestFixture screen(QSize(960, 680), QStringLiteral("en"));
        auto* session = new FakeAiSessionOperations;
        TestDeviceServices devices;
        devices.lifecycle = &lifecycle;
        QPointer<AiPendingBanner> banner = new AiPendingBanner(session, devices.services());
        screen.host()->setContent(banner);
        auto gate = std::make_unique<QObject>();
        session->ai->checkGate = gate.get();
        lifecycle.setState(AppLifecycle::State::resumed);
        QCOMPARE(session->ai->checks, 1);
        screen.host()->setContent(new QWidget);
        QTRY_VERIFY(!banner);
        gate.reset();
        EventLoopDrain::run();
    }

    void looks_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QSize>("size");
        for (const char* language : {"en", "zh"}) {
            QTest::addRow("%s wide", language) << QString::fromLatin1(language) << QSize(960, 680);
            QTest::addRow("%s narrow", language) << QString::fromLatin1(language) << QSize(440, 760);
        }
    }
    void looks()
    {
        QFETCH(QString, language);
        QFETCH(QSize, size);
        const QByteArray lang = language.toLatin1();
        Shown s = show(lang.constData(), size);
        const QString suffix = language + QLatin1Char('_') + QString::number(size.width());
        AiAuthRequestInfo one = request("r1", "github.com");
        one.reason = QStringLiteral("Deploy the v2.4 release to production and verify the login works");
        s.ai()->publish({one});
        s.screen->checkLooks(QStringLiteral("ai_banner_one_") + suffix, 3);
        s.ai()->publish({one, request("r2", "gitlab.com"), request("r3", "example.org")});
        s.screen->checkLooks(QStringLiteral("ai_banner_several_") + suffix, 3);
    }
};

QTEST_MAIN(AiPendingBannerTest)
#include "ai_pending_banner_test.moc"
