#include "widgets/elided_label.h"
#include "widgets/list_tile.h"

#include <QVBoxLayout>
#include <QtTest>

// The tile's title line as it shows: whole when the row has room, cut with an ellipsis when
// it has not.
class ListTileTest : public QObject
{
    Q_OBJECT

private slots:
    void titleShowsAsRoomAllows_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("whole");
        QTest::newRow("wide") << 600 << true;
        QTest::newRow("narrow") << 240 << false;
    }
    void titleShowsAsRoomAllows()
    {
        QFETCH(int, width);
        QFETCH(bool, whole);
        const QString title = QStringLiteral("Vault Encryption and Master Password");
        QWidget page;
        auto* column = new QVBoxLayout(&page);
        auto* tile = new ListTile(AppIcon::Lock, AppColorRole::Accent);
        tile->setTexts(title, QStringLiteral("Protect local and cloud data"));
        column->addWidget(tile);
        column->addStretch(1);
        page.resize(width, 200);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));

        const QString shown = tile->titleLabel()->text();
        if (whole) {
            QCOMPARE(shown, title);
            // A larger font later (a tile that changes its look while shown) keeps it whole.
            tile->setTitleFont(18, QFont::Bold);
            QTRY_COMPARE(tile->titleLabel()->text(), title);
        } else {
            QVERIFY2(shown.size() > 1 && shown.endsWith(QChar(0x2026)), qPrintable(shown));
            QVERIFY(title.startsWith(shown.chopped(1)));
        }
    }
};

QTEST_MAIN(ListTileTest)
#include "list_tile_test.moc"
