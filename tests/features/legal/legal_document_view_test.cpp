/*
 * Checks the privacy policy and the user agreement, both as plain document data and as shown in a
 * dialog. The data tests need no window, while the others use open() to build a host and show one
 * of the two dialogs in it. Host, toast and language override outlast a test function, so
 * cleanup() clears them after each one.
 */
#include "core/localization/app_locale_state.h"
#include "core/localization/app_localizations.h"
#include "features/legal/legal_document_view.h"
#include "features/legal/privacy_content_dialog.h"
#include "features/legal/user_agreement_dialog.h"
#include "support/ui_screenshot.h"
#include "widgets/app_toast.h"
#include "widgets/overlay_host.h"
#include "widgets/toast_widget.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

class LegalDocumentViewTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<OverlayHost> host;

    // Replaces any earlier host and returns the view found in the new one, or null when the dialog
    // has put none there, so callers check it first. The language must be set before the call if
    // the first build is to use it.
    LegalDocumentView* open(bool privacy, QSize size)
    {
        host = std::make_unique<OverlayHost>();
        AppLocalizations::installScope(host.get());
        host->resize(size);
        // The qualified name makes sure that QWidget's own show() is the one called.
        host->QWidget::show();
        if (privacy)
            PrivacyContentDialog::show(host.get());
        else
            UserAgreementDialog::show(host.get());
        return host->findChild<LegalDocumentView*>();
    }

private slots:
    // The toast is hidden while the host still exists, then the host goes, then the language
    // override.
    void cleanup()
    {
        AppToast::hide();
        host.reset();
        AppLocaleState::setOverrideLocale(std::nullopt);
    }

    void documentsHaveTheirShape_data()
    {
        QTest::addColumn<bool>("privacy");
        QTest::addColumn<bool>("zh");
        QTest::addColumn<QList<int>>("itemCounts");
        // One count per section, with 0 for a section that is a single paragraph: sections 7 and 8
        // of the policy, and 4, 6 and 7 of the terms. Both languages share a list, so a
        // translation must keep the same structure.
        const QList<int> policy{3, 3, 4, 2, 3, 2, 0, 0, 7};
        const QList<int> terms{3, 3, 4, 0, 2, 0, 0, 6};
        QTest::newRow("policy zh") << true << true << policy;
        QTest::newRow("policy en") << true << false << policy;
        QTest::newRow("terms zh") << false << true << terms;
        QTest::newRow("terms en") << false << false << terms;
    }
    void documentsHaveTheirShape()
    {
        QFETCH(bool, privacy);
        QFETCH(bool, zh);
        QFETCH(QList<int>, itemCounts);
        const LegalDocument doc = privacy ? PrivacyContentDialog::document(zh) : UserAgreementDialog::document(zh);
        // A mismatch returns here, so the loop never indexes past the end of the sections.
        QCOMPARE(doc.sections.size(), itemCounts.size());
        for (int i = 0; i < itemCounts.size(); ++i) {
            const LegalSection& s = doc.sections[i];
            QCOMPARE(s.items.size(), itemCounts[i]);
            // Headings carry their own number, counted from 1: the section at index 8 must start
            // with "9.".
            QVERIFY(s.heading.startsWith(QString::number(i + 1) + QLatin1Char('.')));
            // Sections without items carry one paragraph.
            if (itemCounts[i] == 0)
                QVERIFY(!s.content.isEmpty());
        }
        QCOMPARE(doc.developerLines.size(), 2);
        QVERIFY(doc.versionLine.contains(QStringLiteral("2.0.0")));
        QVERIFY(doc.footerVersionLine.contains(QStringLiteral("2.0.0")));
        QVERIFY(!doc.preamble.isEmpty());
    }

    void officialAddressFollowsTheLanguageAtTheTap()
    {
        AppLocaleState::setOverrideLocale(QStringLiteral("zh"));
        LegalDocumentView* view = open(true, QSize(960, 680));
        QVERIFY(view);
        view->copyOfficialUrl();
        QVERIFY(QGuiApplication::clipboard()->text().endsWith(QStringLiteral("/privacy")));
        QVERIFY(AppToast::current());
        QCOMPARE(AppToast::current()->message(), QStringLiteral("已复制官方隐私政策链接到剪贴板"));
        QCOMPARE(AppToast::current()->icon(), std::optional<AppIcon>(AppIcon::CheckCircle));
        // The language changes while the same view stays open, so the click passes only if the
        // address and the message are chosen at that moment. The two endings tell the languages
        // apart, as "/privacy/en" does not end with "/privacy".
        AppLocaleState::setOverrideLocale(QStringLiteral("en"));
        view->findChild<QPushButton*>(QStringLiteral("legal_official_link"))->click();
        QVERIFY(QGuiApplication::clipboard()->text().endsWith(QStringLiteral("/privacy/en")));
        QCOMPARE(AppToast::current()->message(), QStringLiteral("Privacy Policy link copied to clipboard"));
    }

    void shortWindowScrollsOnlyTheBody()
    {
        AppLocaleState::setOverrideLocale(QStringLiteral("en"));
        LegalDocumentView* view = open(false, QSize(420, 500));
        QVERIFY(view);
        QTRY_VERIFY(view->isVisible());
        QVERIFY(view->height() <= qRound(500 * LegalDocumentView::maxHeightFactor));
        QVERIFY(view->width() <= LegalDocumentView::maxWidth);
        auto* scroll = view->findChild<QScrollArea*>(QStringLiteral("legal_scroll"));
        // A maximum above 0 means that the text really overflows; without that, the checks below
        // would prove nothing about a short window.
        QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
        auto* confirm = view->findChild<QPushButton*>(QStringLiteral("legal_confirm"));
        auto* title = view->findChild<QLabel*>(QStringLiteral("legal_title"));
        QVERIFY(confirm->isVisible() && title->isVisible());
        // Maps the button's bottom edge into the view's coordinates, to show that it is not pushed
        // out below.
        QVERIFY(confirm->mapTo(view, QPoint(0, confirm->height())).y() <= view->height());
        QCOMPARE(confirm->text(), QStringLiteral("I Understand and Agree"));
        saveUiScreenshot(host.get(), QStringLiteral("user_agreement_en_420x500"));
        confirm->click();
        QTRY_VERIFY(!host->hasLayers());
    }

    void sectionWithoutBodyShowsOnlyItsHeading()
    {
        // The section is built without a host or parent, so the unique_ptr owns it. A single label
        // shows that no blank ones are made for the empty parts.
        std::unique_ptr<QWidget> section(LegalDocumentView::buildSection({QStringLiteral("9. Empty"), {}, {}, {}}, Qt::red));
        QCOMPARE(section->findChildren<QLabel*>().size(), 1);
        QCOMPARE(section->findChild<QLabel*>()->text(), QStringLiteral("9. Empty"));
    }
};

QTEST_MAIN(LegalDocumentViewTest)
#include "legal_document_view_test.moc"
