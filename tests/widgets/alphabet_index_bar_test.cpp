/*
 * Checks the letter bar in two respects: how it divides its height into slots, and what it does
 * while the mouse is pressed and dragged along it. A fixture places the bar in a window and turns
 * slot numbers into points to press. Letters must be set before such a point is asked for, since
 * the slot height depends on their number. A press or drag changes the bubble for the slot under
 * the pointer and sends a signal when that letter is among those present. Release ends the drag
 * and lets the bubble fade out.
 */
#include "widgets/alphabet_index_bar.h"
#include "widgets/alphabet_index_popup.h"

#include <QSignalSpy>
#include <QSignalSpy>
#include <QTest>

namespace {
// Gives 27 entries, "#" being the last; the slot heights expected below are worked out from that
// count.
QStringList lettersAtoZ()
{
    QStringList letters;
    for (char16_t c = u'A'; c <= u'Z'; ++c)
        letters << QString(QChar(c));
    return letters << QStringLiteral("#");
}

// A window with the bar at its right edge, `height` high, `top` below the window's top.
struct Fixture
{
    QWidget window;
    AlphabetIndexBar* bar;
    Fixture(int height, int top = 40)
    {
        window.resize(300, height + top + 40);
        bar = new AlphabetIndexBar(&window);
        bar->setGeometry(300 - AlphabetIndexBar::barWidth, top, AlphabetIndexBar::barWidth, height);
        window.show();
    }
    // The middle of a slot, in the bar's coordinates.
    QPoint slotPoint(int slot) const
    {
        // Starts from the drawn bar's top, not the widget's, because a bar shorter than its widget
        // is centred. In a 600 high bar slot 0 gives 57 + 0.5 * 18 = 66.
        return QPoint(11, int(bar->barRect().top() + (slot + 0.5) * bar->slotHeight()));
    }
};
} // namespace

class AlphabetIndexBarTest : public QObject
{
    Q_OBJECT

private slots:
    // 28 letters in 280 pixels leave 10 per slot, so only every second one gets a label. Slot 1
    // has none, yet pressing it still picks "A", the entry after the star.
    void shortBarLabelsEverySecondSlotButEverySlotPicks()
    {
        Fixture f(280);
        QStringList letters = QStringList{QStringLiteral("★")} << lettersAtoZ();
        QCOMPARE(letters.size(), 28);
        f.bar->setLetters(letters, QSet<QString>(letters.cbegin(), letters.cend()));
        QCOMPARE(f.bar->slotHeight(), 10.0);
        QCOMPARE(f.bar->labelStride(), 2);
        QVERIFY(f.bar->slotShowsLabel(0) && !f.bar->slotShowsLabel(1) && f.bar->slotShowsLabel(2));
        QSignalSpy picked(f.bar, &AlphabetIndexBar::letterRequested);
        QTest::mousePress(f.bar, Qt::LeftButton, {}, f.slotPoint(1));
        QCOMPARE(picked.size(), 1);
        QCOMPARE(picked.at(0).at(0).toString(), QStringLiteral("A"));
        QTest::mouseRelease(f.bar, Qt::LeftButton, {}, f.slotPoint(1));
    }

    // 600 / 27 would be about 22 per slot, but a slot is held to 18. The bar is then 27 * 18 = 486
    // high and starts at (600 - 486) / 2 = 57.
    void tallBarCapsTheSlotAndCentres()
    {
        Fixture f(600);
        f.bar->setLetters(lettersAtoZ(), {});
        QCOMPARE(f.bar->slotHeight(), 18.0);
        QCOMPARE(f.bar->barRect().height(), 486.0);
        QCOMPARE(f.bar->barRect().top(), 57.0);
        QCOMPARE(f.bar->labelStride(), 1);
    }

    void dragReportsPresentLettersOncePerPress()
    {
        // The height is exactly 27 slots of 18, so the bar fills the widget and a move of 3 pixels
        // from a slot's middle stays in that slot.
        Fixture f(27 * 18);
        f.bar->setLetters(lettersAtoZ(), {QStringLiteral("A"), QStringLiteral("C")});
        QSignalSpy picked(f.bar, &AlphabetIndexBar::letterRequested);
        QStringList bubbles;
        QTest::mousePress(f.bar, Qt::LeftButton, {}, f.slotPoint(0));
        // If no bubble is shown an empty string is recorded, so the comparison below fails with a
        // readable list.
        bubbles << f.bar->bubbleLetter().value_or(QString());
        // Back and forth inside slot A, then on over B (no records) to C.
        QTest::mouseMove(f.bar, f.slotPoint(0) + QPoint(0, 3));
        QTest::mouseMove(f.bar, f.slotPoint(0) - QPoint(0, 3));
        for (int slot : {1, 2}) {
            // The event names the left button as held, which makes it a drag, and is delivered
            // straight to the bar.
            QMouseEvent move(QEvent::MouseMove, f.slotPoint(slot), f.bar->mapToGlobal(f.slotPoint(slot)),
                             Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(f.bar, &move);
            bubbles << f.bar->bubbleLetter().value_or(QString());
        }
        QCOMPARE(bubbles, (QStringList{"A", "B", "C"}));
        // The bubble showed B as well, but B is not among the present letters and sends no signal.
        // The small moves inside A did not report it again.
        QCOMPARE(picked.size(), 2);
        QCOMPARE(picked.at(0).at(0).toString(), QStringLiteral("A"));
        QCOMPARE(picked.at(1).at(0).toString(), QStringLiteral("C"));

        // Past the bottom keeps the last letter, past the top the first.
        QMouseEvent below(QEvent::MouseMove, QPointF(11, 9999), f.bar->mapToGlobal(QPointF(11, 9999)), Qt::NoButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(f.bar, &below);
        QCOMPARE(f.bar->bubbleLetter(), std::optional<QString>(QStringLiteral("#")));
        QMouseEvent above(QEvent::MouseMove, QPointF(11, -50), f.bar->mapToGlobal(QPointF(11, -50)), Qt::NoButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(f.bar, &above);
        QCOMPARE(f.bar->bubbleLetter(), std::optional<QString>(QStringLiteral("A")));
        // Back on A after C: reported again ("#" has no records).
        QCOMPARE(picked.size(), 3);
        QCOMPARE(picked.at(2).at(0).toString(), QStringLiteral("A"));
        QTest::mouseRelease(f.bar, Qt::LeftButton, {}, f.slotPoint(0));
        QVERIFY(!f.bar->isDragging());
    }

    void bubbleStaysInsideTheWindowAndFadesOnRelease()
    {
        // With the bar at the very top of the window, a bubble centred on slot A would stick out
        // above it.
        Fixture f(27 * 18, 0);
        f.bar->setLetters(lettersAtoZ(), {QStringLiteral("A")});
        QTest::mousePress(f.bar, Qt::LeftButton, {}, f.slotPoint(0));
        auto* popup = qobject_cast<AlphabetIndexPopup*>(f.bar->popup());
        QVERIFY(popup);
        QCOMPARE(popup->objectName(), QStringLiteral("alphabet_index_popup"));
        QVERIFY(popup->isVisible());
        // Slot A's middle is 9 below the window top: the bubble would start above it.
        QCOMPARE(popup->boxRect().top(), 8);
        // The bubble ends 24 pixels left of the bar; the further 1 is there because QRect::right()
        // is the last column inside.
        QCOMPARE(popup->boxRect().right(), f.bar->x() - 24 - 1);

        QTest::mouseRelease(f.bar, Qt::LeftButton, {}, f.slotPoint(0));
        // A progress below 1 shows that the fade has begun, so the next press falls in the middle
        // of it.
        QTRY_VERIFY_WITH_TIMEOUT(popup->progress() < 1.0, 500);
        // Pressed again during the fade: back without being hidden.
        QTest::mousePress(f.bar, Qt::LeftButton, {}, f.slotPoint(3));
        QVERIFY(popup->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(popup->progress(), 1.0, 500);
        QVERIFY(popup->isVisible());
        QTest::mouseRelease(f.bar, Qt::LeftButton, {}, f.slotPoint(3));
        // Without another press the fade runs to its end, and only then is the popup hidden.
        QTRY_VERIFY_WITH_TIMEOUT(!popup->isVisible(), 1000);
    }
};

QTEST_MAIN(AlphabetIndexBarTest)
#include "alphabet_index_bar_test.moc"
