#include "widgets/status_pill.h"

#include <QFloat16>
#include <QTest>

// One state mark before the pill's word: the drawn dot, the spinner while work runs, or the
// mark the text brings itself.
class StatusPillTest : public QObject
{
    Q_OBJECT

private slots:
    void oneMarkBeforeTheText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("dot");
        QTest::newRow("plain word") << QStringLiteral("Synced") << false << true;
        QTest::newRow("busy") << QStringLiteral("Syncing") << true << false;
        QTest::newRow("text with its own dot") << QStringLiteral("● Active · Controlled Release") << false << false;
        QTest::newRow("Chinese with its own dot") << QStringLiteral("● 运行中 · 实时受控放行") << false << false;
        QTest::newRow("dot later in the text") << QStringLiteral("Paused ● Frozen") << false << true;
    }
    void oneMarkBeforeTheText()
    {
        QFETCH(QString, text);
        QFETCH(bool, busy);
        QFETCH(bool, dot);
        StatusPill pill;
        pill.setState(text, AppColorRole::Success, busy);
        QCOMPARE(pill.showsDot(), dot);
        QCOMPARE(pill.text(), text);
        // Back to a plain word: the dot returns.
        pill.setState(QStringLiteral("Off"), AppColorRole::StatusOff);
        QVERIFY(pill.showsDot());
    }
};

QTEST_MAIN(StatusPillTest)
#include "status_pill_test.moc"
