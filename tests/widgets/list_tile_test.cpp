#include "widgets/elided_lines_label.h"
#include "widgets/app_icon_view.h"
#include "widgets/list_tile.h"
#include "widgets/toggle_switch.h"

#include <QHBoxLayout>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

// The tile's title as it shows: whole on one line when the row has room, on two lines when it
// has not, and cut with an ellipsis only when two lines are not enough. A tile with a switch is
// one Tab stop.
class ListTileTest : public QObject
{
    Q_OBJECT

private slots:
    void titleShowsAsRoomAllows_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("whole");
        QTest::newRow("wide") << 600 << 1 << true;
        QTest::newRow("narrow") << 320 << 2 << true;
        QTest::newRow("very narrow") << 200 << 2 << false;
    }
    void titleShowsAsRoomAllows()
    {
        QFETCH(int, width);
        QFETCH(int, lines);
        QFETCH(bool, whole);
        const QString title = QStringLiteral("Vault Encryption and Master Password");
        QWidget page;
        auto* column = new QVBoxLayout(&page);
        auto* tile = new ListTile(AppIcon::Lock, AppColorRole::Accent);
        tile->setTexts(QStringLiteral("Vault"), QStringLiteral("Protect local and cloud data"));
        column->addWidget(tile);
        column->addStretch(1);
        page.resize(width, 200);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // The title set once the row is shown, as a page's texts are.
        tile->setTitle(title);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();

        const QString shown = tile->titleLabel()->text();
        QCOMPARE(int(shown.count(QLatin1Char('\n'))) + 1, lines);
        // Every line shows whole in the label's box.
        QVERIFY(tile->titleLabel()->height() >= lines * tile->titleLabel()->fontMetrics().lineSpacing());
        QString joined = shown;
        joined.replace(QLatin1Char('\n'), QLatin1Char(' '));
        if (whole) {
            QCOMPARE(joined, title);
            if (lines == 1) {
                // A longer title later (a state that changes its words while shown) takes the
                // room the row has.
                tile->setTitle(QStringLiteral("Vault Encryption, Master Password"));
                QTRY_COMPARE(tile->titleLabel()->text(), QStringLiteral("Vault Encryption, Master Password"));
                tile->setTitle(title);
                // A larger font later (a tile that changes its look while shown) keeps it whole.
                tile->setTitleFont(18, QFont::Bold);
                QTRY_COMPARE(tile->titleLabel()->text(), title);
            }
        } else {
            QVERIFY2(joined.size() > 1 && joined.endsWith(QChar(0x2026)), qPrintable(joined));
            QVERIFY(title.startsWith(joined.chopped(1)));
        }
    }

    // A switch on a list tile is no stop of its own: the row is the one stop, and its Space
    // asks for the change as a click does.
    void aTileAndItsSwitchAreOneStop()
    {
        QWidget window;
        auto* row = new QHBoxLayout(&window);
        auto* tile = new ListTile(AppIcon::Clipboard, AppColorRole::Success);
        tile->setObjectName(QStringLiteral("tile"));
        tile->setTexts(QStringLiteral("Clear the clipboard"), QString());
        auto* toggle = new ToggleSwitch;
        toggle->setObjectName(QStringLiteral("switch"));
        tile->addSwitch(toggle);
        row->addWidget(tile);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QVERIFY(tile->focusPolicy() & Qt::TabFocus);
        QVERIFY(!(toggle->focusPolicy() & Qt::TabFocus));
        QVERIFY(!tile->chevron()->isVisible());
        QSignalSpy clicks(tile, &QAbstractButton::clicked);
        tile->setFocus(Qt::TabFocusReason);
        QTest::keyClick(tile, Qt::Key_Space);
        QCOMPARE(clicks.size(), 1);
        // A click on the switch still asks for the change, and leaves the focus where it was.
        QSignalSpy requests(toggle, &ToggleSwitch::valueRequested);
        QTest::mouseClick(toggle, Qt::LeftButton);
        QCOMPARE(requests.size(), 1);
        QVERIFY(tile->hasFocus());
    }
};

QTEST_MAIN(ListTileTest)
#include "list_tile_test.moc"
