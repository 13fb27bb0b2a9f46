/*
 * Drives the consent panel through its buttons and checks three outcomes: what lands in storage,
 * how often the agree callback ran and how often the app was asked to exit. Each test gets fresh
 * in-memory storage, English texts and zeroed counters from init(), then calls makePanel() and
 * finds widgets by object name. The exit handler is replaced by a counter, so leaving the app can
 * be tested without ending the process. The locale and operating system overrides are
 * process-wide, so a test sets them before makePanel() and cleanup() takes them back.
 */
#include "core/localization/app_locale_state.h"
#include "core/localization/app_localizations.h"
#include "core/services/storage/app_storage.h"
#include "core/services/telemetry/privacy_service.h"
#include "core/utils/platform_utils.h"
#include "features/consent/privacy_agreement_dialog.h"
#include "features/legal/legal_document_view.h"
#include "support/event_loop_drain.h"
#include "support/screen_test_fixture.h"
#include "support/test_app_storage.h"
#include "widgets/centered_scroll_body.h"
#include "widgets/overlay_host.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QTest>

class PrivacyAgreementDialogTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<ScreenTestFixture> screen;
    // A QPointer turns null when the panel is destroyed, so a test can ask whether the panel is
    // still there after other layers have come and gone.
    QPointer<PrivacyAgreementDialog> panel;
    int agreed = 0;
    int exits = 0;

    // An empty optional means nothing was written under the key; the tests that must not store
    // consent check for exactly that.
    std::optional<QString> stored() const
    {
        return AppStorage::instance().getStringSync(QString::fromLatin1(PrivacyService::storageKey));
    }
    OverlayHost* host() const { return screen->host(); }
    QPushButton* button(const QString& name) const { return screen->findByName<QPushButton>(name); }
    // The language comes from the current override, so set that first. On a second call the new
    // fixture is built before the assignment destroys the old one, so both exist for a moment.
    void makePanel(const QSize& size = QSize(960, 680))
    {
        screen = std::make_unique<ScreenTestFixture>(size, AppLocaleState::overrideLocale().value_or(QStringLiteral("en")));
        panel = new PrivacyAgreementDialog([this] { ++agreed; });
        host()->setContent(new CenteredScrollBody(PrivacyAgreementDialog::maxWidth, QMargins(16, 24, 16, 24), panel));
    }

private slots:
    void init()
    {
        TestAppStorage::useFreshMemory();
        AppLocaleState::setOverrideLocale(QStringLiteral("en"));
        agreed = 0;
        exits = 0;
        // Without this handler the exit button would act on the test process itself; here a press
        // only raises the counter.
        PlatformUtils::setExitHandlerForTesting([this](int) { ++exits; });
    }
    void cleanup()
    {
        // The widgets go first, while the overrides they were built under still hold.
        screen.reset();
        AppLocaleState::setOverrideLocale(std::nullopt);
        PlatformUtils::setExitHandlerForTesting({});
        PlatformUtils::setOperatingSystemForTesting(std::nullopt);
    }

    void panelShowsItsTextsInBothLanguages_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("agree");
        QTest::addColumn<QString>("title");
        QTest::newRow("en") << QStringLiteral("en") << QStringLiteral("Agree & Continue")
                            << QStringLiteral("Terms of Service & Privacy Notice");
        QTest::newRow("zh") << QStringLiteral("zh") << QStringLiteral("同意并继续") << QStringLiteral("服务协议与隐私保护提示");
    }
    void panelShowsItsTextsInBothLanguages()
    {
        QFETCH(QString, language);
        QFETCH(QString, agree);
        QFETCH(QString, title);
        // Replaces the "en" set by init(); makePanel() reads it when it builds the fixture.
        AppLocaleState::setOverrideLocale(language);
        for (const QSize& size : {QSize(960, 680), QSize(420, 800)}) {
            makePanel(size);
            QPushButton* agreeButton = button(QStringLiteral("btn_agree_privacy"));
            // "&" is doubled so it shows instead of marking a shortcut.
            QCOMPARE(agreeButton->text().replace(QStringLiteral("&&"), QStringLiteral("&")), agree);
            QCOMPARE(agreeButton->accessibleName(), agree);
            QCOMPARE(host()->findChild<QLabel*>(QStringLiteral("privacy_title"))->text(), title);
            // Every text, the painted button labels included, has its glyphs and fits its box.
            const QStringList faults = screen->textFaults();
            QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
            screen->screenshot(QStringLiteral("consent_%1_%2x%3").arg(language).arg(size.width()).arg(size.height()));
        }
    }

    // Both clicks are sent before the event loop runs again, so the second reaches the panel while
    // the first may still be storing.
    void agreeStoresThenReportsOnceWhateverTheTaps()
    {
        makePanel();
        QPushButton* agree = button(QStringLiteral("btn_agree_privacy"));
        agree->click();
        agree->click();
        QTRY_COMPARE(agreed, 1);
        // The count is already 1 here. Draining the loop gives a late second report the chance to
        // arrive, so the next comparison would catch it.
        EventLoopDrain::run();
        QCOMPARE(agreed, 1);
        QCOMPARE(stored(), std::optional<QString>(QStringLiteral("2.0.0")));
    }

    void disagreeWarningOutsideTapStoresNothing()
    {
        makePanel();
        button(QStringLiteral("btn_disagree_privacy"))->click();
        QCOMPARE(host()->layers().size(), 1);
        QVERIFY(host()->findChild<QLabel*>(QStringLiteral("privacy_refuse_text"))->text().contains(QStringLiteral("Exit the app?")));
        // Dismissing with the Barrier reason stands in for a tap outside the warning. The size
        // check above proves that the first layer is the only one.
        host()->layers().first()->requestDismiss(OverlayDismissReason::Barrier);
        QTRY_VERIFY(!host()->hasLayers());
        QVERIFY(!stored());
        QCOMPARE(agreed, 0);
        QCOMPARE(exits, 0);
    }

    void exitLeavesWithoutStoring()
    {
        makePanel();
        button(QStringLiteral("btn_disagree_privacy"))->click();
        button(QStringLiteral("btn_privacy_exit"))->click();
        // Compared without waiting: the exit handler must have run by the time click() returns.
        QCOMPARE(exits, 1);
        QVERIFY(!stored());
        QCOMPARE(agreed, 0);
    }

    // The warning's own agree button must store the same version as the panel's, report once and
    // leave no layer open.
    void agreeFromTheWarningAgrees()
    {
        makePanel();
        button(QStringLiteral("btn_disagree_privacy"))->click();
        button(QStringLiteral("btn_privacy_warning_agree"))->click();
        QTRY_COMPARE(agreed, 1);
        QCOMPARE(stored(), std::optional<QString>(QStringLiteral("2.0.0")));
        QTRY_VERIFY(!host()->hasLayers());
    }

    void iosOffersBackInsteadOfExit()
    {
        // Set before the panel is built, so that the panel and its warning both see iOS; cleanup()
        // removes the override.
        PlatformUtils::setOperatingSystemForTesting(QStringLiteral("ios"));
        makePanel();
        button(QStringLiteral("btn_disagree_privacy"))->click();
        QVERIFY(!button(QStringLiteral("btn_privacy_exit")));
        QCOMPARE(button(QStringLiteral("btn_privacy_back"))->text(), QStringLiteral("Back to Review"));
    }

    // Reading is not agreeing. The policy is closed by its confirm button and the agreement by its
    // close button, so both ways out are covered.
    void legalDocumentFromThePanelStoresNothing()
    {
        makePanel();
        button(QStringLiteral("link_privacy_policy"))->click();
        QTRY_VERIFY(host()->findChild<LegalDocumentView*>(QStringLiteral("privacy_content_dialog")));
        host()->findChild<LegalDocumentView*>(QStringLiteral("privacy_content_dialog"))
            ->findChild<QPushButton*>(QStringLiteral("legal_confirm"))
            ->click();
        // The first document must be gone before the second link is pressed, or the later wait for
        // no layers would cover both.
        QTRY_VERIFY(!host()->hasLayers());
        button(QStringLiteral("link_user_agreement"))->click();
        QTRY_VERIFY(host()->findChild<LegalDocumentView*>(QStringLiteral("user_agreement_dialog")));
        host()->findChild<LegalDocumentView*>(QStringLiteral("user_agreement_dialog"))
            ->findChild<QToolButton*>(QStringLiteral("legal_close"))
            ->click();
        QTRY_VERIFY(!host()->hasLayers());
        QVERIFY(!stored());
        QCOMPARE(agreed, 0);
        QVERIFY(panel);
    }
};

QTEST_MAIN(PrivacyAgreementDialogTest)
#include "privacy_agreement_dialog_test.moc"
