/*
 * Checks the texts of a passkey row, when the card hides itself, and that a passkey is removed
 * only after a question has been answered. The row texts come from static functions and are
 * compared against a data table without a window. The other tests put a card into a
 * ScreenTestFixture host and let the event loop run before they look at it. They share the two
 * passkeys in the test class, and the removal test finds its buttons by names that end in a
 * credential id.
 */
#include "features/records/passkey_section_card.h"
#include "support/screen_test_fixture.h"
#include "widgets/elided_label.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QTest>

namespace {
// Takes the fields in the order id, site, user name, display name, creation time. The algorithm is
// the same for each passkey, so the number of algorithm labels on a card equals its number of
// rows.
PasskeyCredential passkey(const QString& id, const QString& rp, const QString& user, const QString& display,
                          const QString& created)
{
    PasskeyCredential p;
    p.credentialId = id;
    p.rpId = rp;
    p.userName = user;
    p.userDisplayName = display;
    p.createdAt = created;
    p.keyAlgorithm = -257; // shown as ES256 all the same
    return p;
}
// A control of the open question (a closed one may linger until deleted).
QPushButton* inTopLayer(ScreenTestFixture& screen, const QString& name)
{
    // With no layer open the result is null, so QTRY_VERIFY can poll this helper while the
    // question is still opening.
    OverlayLayer* layer = screen.host()->topLayer();
    return layer ? layer->findChild<QPushButton*>(name) : nullptr;
}
} // namespace

// The first passkey has a user name and a creation time, the second has nothing but its id and
// site, so the widget tests cover a full row and a bare one.
class PasskeySectionCardTest : public QObject
{
    Q_OBJECT

    QList<PasskeyCredential> two = {
        passkey(QStringLiteral("c1"), QStringLiteral("github.com"), QStringLiteral("octo"), QString(),
                QStringLiteral("2025-03-04T10:11:12Z")),
        passkey(QStringLiteral("c2"), QStringLiteral("example.org"), QString(), QString(), QString()),
    };

private slots:
    // The first three columns are input, the last two the expected texts; rowTexts() runs once for
    // each row.
    void rowTexts_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("created");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        // The user name wins over the display name, and the time is cut to its date:
        // 2025-03-04T10:11:12.123Z becomes 2025-03-04.
        QTest::newRow("user name first") << "octo" << "Octo Cat" << "2025-03-04T10:11:12.123Z" << "octo"
                                         << "site.io · 2025-03-04";
        // Without a creation time the separator goes too, leaving the bare site as subtitle.
        QTest::newRow("display name next") << "" << "Octo Cat" << "" << "Octo Cat" << "site.io";
        // A creation time shorter than a full date is shown as it is.
        QTest::newRow("site last") << "" << "" << "2025" << "site.io" << "site.io · 2025";
    }
    void rowTexts()
    {
        QFETCH(QString, user);
        QFETCH(QString, display);
        QFETCH(QString, created);
        const PasskeyCredential p = passkey(QStringLiteral("x"), QStringLiteral("site.io"), user, display, created);
        QTEST(PasskeySectionCard::titleOf(p), "title");
        QTEST(PasskeySectionCard::subtitleOf(p), "subtitle");
    }

    void emptyListShowsNothing()
    {
        ScreenTestFixture screen(QSize(440, 760));
        // The card sits inside a page because isVisible() is also false under a hidden parent; the
        // page stays shown, so the result tells of the card alone.
        auto* page = new QWidget;
        auto* column = new QVBoxLayout(page);
        auto* card = new PasskeySectionCard({}, [](const PasskeyCredential&) {});
        column->addWidget(card);
        screen.host()->setContent(page);
        QCoreApplication::processEvents();
        QVERIFY(!card->isVisible());
        QCOMPARE(card->sizeHint(), QSize(0, 0));
        card->setPasskeys(two);
        QCoreApplication::processEvents();
        QVERIFY(card->isVisible());
        card->setPasskeys({});
        // No events are processed after the list is emptied, so the card has to hide within
        // setPasskeys() itself.
        QVERIFY(!card->isVisible());
    }

    void readOnlyHasNoRemoveButtons()
    {
        ScreenTestFixture screen(QSize(440, 760), QStringLiteral("zh"));
        // Leaving out the removal callback is what makes the card read-only.
        screen.host()->setContent(new PasskeySectionCard(two));
        QCoreApplication::processEvents();
        QVERIFY(screen.findByName(QStringLiteral("passkey_section_card")));
        QVERIFY(screen.host()->findChildren<QToolButton*>().isEmpty());
        QStringList shown;
        for (auto* label : screen.host()->findChildren<QLabel*>())
            shown << label->text();
        QVERIFY2(shown.contains(QStringLiteral("通行密钥 (Passkey) (2)")), qPrintable(shown.join('|')));
        QCOMPARE(shown.count(QStringLiteral("ES256")), 2);
        QVERIFY2(screen.textFaults().isEmpty(), qPrintable(screen.textFaults().join('\n')));
    }

    // Only Delete removes; Cancel, Escape and a click beside the dialog leave the passkey.
    void removalAsksFirst()
    {
        for (const QString& language : {QStringLiteral("en"), QStringLiteral("zh")}) {
            ScreenTestFixture screen(QSize(440, 760), language);
            QList<QString> removed;
            screen.host()->setContent(
                new PasskeySectionCard(two, [&removed](const PasskeyCredential& p) { removed << p.credentialId; }));
            QCoreApplication::processEvents();
            auto* remove = screen.findByName<QToolButton>(QStringLiteral("remove_passkey_c2"));
            QVERIFY(remove);
            QVERIFY(screen.findByName<QToolButton>(QStringLiteral("remove_passkey_c1")));

            remove->click();
            // The question may open after click() has returned, so the test polls for its button.
            QTRY_VERIFY(inTopLayer(screen, QStringLiteral("remove_passkey_cancel")));
            QVERIFY2(screen.textFaults().isEmpty(), qPrintable(screen.textFaults().join('\n')));
            screen.screenshot(QStringLiteral("passkey_remove_") + language);
            inTopLayer(screen, QStringLiteral("remove_passkey_cancel"))->click();
            // The layer must be gone before the next click, or the next wait for a layer would be
            // met by the old one.
            QTRY_VERIFY(!screen.host()->hasLayers());

            remove->click();
            QTRY_VERIFY(screen.host()->hasLayers());
            QTest::keyClick(screen.host()->topLayer(), Qt::Key_Escape);
            QTRY_VERIFY(!screen.host()->hasLayers());

            remove->click();
            QTRY_VERIFY(screen.host()->hasLayers());
            QTest::mouseClick(screen.host()->topLayer(), Qt::LeftButton, {}, QPoint(2, 2));
            QTRY_VERIFY(!screen.host()->hasLayers());
            // A removal queued by one of the three refusals would run in these turns of the event
            // loop, so the check below would catch it.
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents();
            QVERIFY(removed.isEmpty());

            remove->click();
            QTRY_VERIFY(inTopLayer(screen, QStringLiteral("remove_passkey_confirm")));
            inTopLayer(screen, QStringLiteral("remove_passkey_confirm"))->click();
            // Comparing the whole list also shows that the callback ran once, and for the clicked
            // row only.
            QTRY_COMPARE(removed, QList<QString>{QStringLiteral("c2")});
        }
    }
};

QTEST_MAIN(PasskeySectionCardTest)
#include "passkey_section_card_test.moc"
