/*
 * Exercises the dialog card alone, with its buttons, and as a layer in an overlay host, then the
 * inline message used inside cards. Header tests set the title, subtitle and close button step by
 * step and watch what becomes visible. Layout tests need a shown window, because button and card
 * geometry is read back in pixels. The locale override is shared by the whole process, so it is
 * cleared after each test.
 */
#include "core/localization/app_locale_state.h"
#include "core/localization/app_localizations.h"
#include "widgets/adaptive_modal_sheet.h"
#include "widgets/app_button.h"
#include "widgets/app_colors.h"
#include "widgets/dialog_card.h"
#include "widgets/inline_message.h"
#include "widgets/overlay_host.h"

#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <QSignalSpy>
#include <QTest>

class DialogCardTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs after a failed check too, so a forced language can't leak into the next test.
    void cleanup() { AppLocaleState::setOverrideLocale(std::nullopt); }

    void headerShowsOnlyWhatWasGivenAndCloseReports()
    {
        AppLocaleState::setOverrideLocale(QStringLiteral("en"));
        QWidget scope;
        AppLocalizations::installScope(&scope);
        auto* card = new DialogCard(&scope);
        auto* header = card->findChild<QWidget*>(QStringLiteral("dialog_card_header"));
        // The scope is never shown, so isVisible() would be false throughout; isHidden() tells
        // whether the widget itself was hidden.
        QVERIFY(header->isHidden());
        card->setTitle(QStringLiteral("Unlock Vault"));
        QVERIFY(!header->isHidden());
        QVERIFY(card->subtitleLabel()->isHidden());
        QVERIFY(card->closeButton()->isHidden());
        card->setSubtitle(QStringLiteral("Enter your master password"));
        card->setClosable(true);
        QVERIFY(!card->subtitleLabel()->isHidden());
        // Sent straight to the card, so its handler has finished before the tooltip is read.
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(card, &change);
        QCOMPARE(card->closeButton()->toolTip(), QStringLiteral("Close"));
        QSignalSpy closed(card, &DialogCard::closeClicked);
        card->closeButton()->click();
        QCOMPARE(closed.size(), 1);
    }

    // Buttons sit at the right end of the row, or share it when asked to.
    void buttonRowAlignsRightOrFills()
    {
        for (bool fill : {false, true}) {
            DialogCard card;
            card.setButtonsFill(fill);
            card.body()->addWidget(new QLabel(QStringLiteral("Body")));
            auto* cancel = new AppButton(AppButton::Variant::Text, QStringLiteral("Cancel"));
            auto* ok = new AppButton(AppButton::Variant::Primary, QStringLiteral("OK"));
            card.addButton(cancel);
            card.addButton(ok);
            card.resize(420, 200);
            card.show();
            QVERIFY(QTest::qWaitForWindowExposed(&card));
            QVERIFY(cancel->x() < ok->x());
            // right() is x + width - 1, so 397 in a card 420 wide leaves 22 pixels to the right of
            // the button.
            QCOMPARE(ok->geometry().right(), 420 - 1 - 22);
            // An odd width can't be halved evenly, hence the one pixel of tolerance. Without
            // filling, the left button must start beyond 140, which shows that the spare room lies
            // to the left of the pair.
            if (fill)
                QVERIFY(qAbs(cancel->width() - ok->width()) <= 1);
            else
                QVERIFY(cancel->x() > 420 / 3);
        }
    }

    // Centred in the window, at most the given width and share of the height; content that
    // expands vertically takes all of that height.
    void centeredPlacementKeepsToTheDialogRectangle()
    {
        OverlayHost host;
        host.resize(960, 680);
        // The qualified name calls the plain QWidget show, whatever the host declares under that
        // name.
        host.QWidget::show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        const auto placement = AdaptiveModalSheet::centeredPlacement(420, 0.86);
        auto* card = new DialogCard;
        card->body()->addWidget(new QLineEdit);
        card->setTitle(QStringLiteral("Short"));
        OverlayLayerOptions options;
        options.placement = placement;
        host.push(card, options);
        QCOMPARE(card->width(), 420);
        QCOMPARE(card->geometry().center().x(), host.rect().center().x());
        QCOMPARE(card->geometry().center().y(), host.rect().center().y());
        // Far below the cap of 584, so a short card takes its content's height and not the full
        // share.
        QVERIFY(card->height() < 300);

        auto* tall = new DialogCard;
        tall->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        host.push(tall, options);
        // 680 * 0.86 is 584.8, and the cast drops the fraction to give 584.
        QCOMPARE(tall->height(), int(680 * 0.86));
    }

    // The inline message inside cards: server and user text is shown as written, never as markup; no text hides the message.
    void showsPlainTextOrHides()
    {
        QWidget parent;
        auto* message = new InlineMessage(InlineMessage::Kind::Error, &parent);
        parent.show();
        message->showText(QStringLiteral("<b>Wrong</b> password"));
        QVERIFY(message->isVisible());
        QCOMPARE(message->textLabel()->textFormat(), Qt::PlainText);
        QCOMPARE(message->text(), QStringLiteral("<b>Wrong</b> password"));
        QVERIFY(message->textLabel()->wordWrap());
        QCOMPARE(message->textLabel()->palette().color(QPalette::WindowText), AppColors::error());
        // The text stays on show while the kind changes, so the colour has to follow without
        // another showText().
        message->setKind(InlineMessage::Kind::Success);
        QCOMPARE(message->textLabel()->palette().color(QPalette::WindowText), AppColors::success());
        message->showText(std::nullopt);
        QVERIFY(!message->isVisible());
        // An empty string hides the message just as nullopt does.
        message->showText(QString());
        QVERIFY(!message->isVisible());
    }
};

QTEST_MAIN(DialogCardTest)
#include "dialog_card_test.moc"
