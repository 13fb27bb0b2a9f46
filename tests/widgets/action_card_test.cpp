#include "support/focus_walk.h"
#include "widgets/action_card.h"
#include "widgets/app_colors.h"

#include <QTest>
#include <QVBoxLayout>

// The card offering an action, as the quick actions and the empty vault's guide show it.
class ActionCardTest : public QObject
{
    Q_OBJECT

private slots:
    // With the keyboard's focus the card shows a mark one sees at a glance, in both themes, in
    // its plain and its accent-bordered look, also with no focus ring of the window over it.
    void keyboardFocusShowsAClearMark_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("accentBorder");
        QTest::newRow("light") << false << false;
        QTest::newRow("dark") << true << false;
        QTest::newRow("light, accent border") << false << true;
        QTest::newRow("dark, accent border") << true << true;
    }
    void keyboardFocusShowsAClearMark()
    {
        QFETCH(bool, dark);
        QFETCH(bool, accentBorder);
        QWidget window;
        window.setPalette(dark ? AppColors::darkPalette() : AppColors::lightPalette());
        window.setAutoFillBackground(true);
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(20, 20, 20, 20);
        ActionCard::Look look;
        look.accentBorder = accentBorder;
        auto* card = new ActionCard(AppIcon::QrScanner, AppColorRole::ActionSky, look);
        card->setTexts(QStringLiteral("Scan QR Code"), QStringLiteral("Add a record from a QR code"));
        column->addWidget(card);
        window.resize(420, 140);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QVERIFY(FocusWalk::showsFocusMark(card));
    }
};

QTEST_MAIN(ActionCardTest)
#include "action_card_test.moc"
