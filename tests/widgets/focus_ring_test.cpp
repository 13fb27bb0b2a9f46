#include "widgets/app_colors.h"
#include "widgets/choice_chip.h"
#include "widgets/choice_list_row.h"
#include "widgets/focus_ring.h"
#include "widgets/list_tile.h"
#include "widgets/option_tile.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QTest>

#include <functional>

namespace {
using Maker = std::function<QAbstractButton*()>;

bool near(const QColor& a, const QColor& b, int tolerance = 40)
{
    return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue()) < tolerance;
}
} // namespace

// One ring for the keyboard's focus: the controls that draw their own mark wear the view's
// accent ring, clear inside a chosen control's accent outline; a field given the focus as the
// keyboard's shows its ring before any key was pressed.
class FocusRingTest : public QObject
{
    Q_OBJECT

private slots:
    // The ring of the keyboard's focus on each control that draws its own: in the accent,
    // a band clear inside the control's outline, chosen (checked) or not.
    void ownRingIsTheAccentRing_data()
    {
        QTest::addColumn<Maker>("make");
        QTest::addColumn<bool>("checked");
        const Maker chip = [] { return new ChoiceChip(QStringLiteral("Suggestion")); };
        const Maker tile = [] {
            auto* option = new OptionTile;
            option->setTexts(QStringLiteral("Password"), QStringLiteral("Any device"));
            return option;
        };
        const Maker row = [] {
            auto* choice = new ChoiceListRow;
            choice->setTexts(QStringLiteral("Dark"));
            return choice;
        };
        const Maker listTile = [] {
            auto* entry = new ListTile(AppIcon::Lock, AppColorRole::Accent);
            entry->setTexts(QStringLiteral("App lock"), QString());
            return entry;
        };
        QTest::newRow("chip") << chip << false;
        QTest::newRow("chosen chip") << chip << true;
        QTest::newRow("option tile") << tile << false;
        QTest::newRow("chosen option tile") << tile << true;
        QTest::newRow("choice row") << row << false;
        QTest::newRow("list tile") << listTile << false;
    }
    void ownRingIsTheAccentRing()
    {
        QFETCH(Maker, make);
        QFETCH(bool, checked);
        QWidget window;
        window.setPalette(AppColors::lightPalette());
        window.setAutoFillBackground(true);
        auto* row = new QHBoxLayout(&window);
        QAbstractButton* control = make();
        if (checked)
            control->setChecked(true);
        row->addWidget(control);
        window.resize(320, 80);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QVERIFY(FocusRing::marksOwnFocus(control));
        const QPoint band(4, control->height() / 2);
        const QColor accent = AppColors::of(control, AppColorRole::Accent);
        window.setAttribute(Qt::WA_KeyboardFocusChange);
        control->setFocus(Qt::TabFocusReason);
        const QImage focused = control->grab().toImage();
        QVERIFY2(near(focused.pixelColor(band), accent),
                 qPrintable(focused.pixelColor(band).name() + QStringLiteral(" is not the accent ") + accent.name()));
        // A pixel clear between the control's own outline and the ring.
        bool gap = false;
        for (int x = 0; x < band.x(); ++x)
            gap = gap || !near(focused.pixelColor(x, band.y()), accent, 120);
        QVERIFY(gap);
        // No ring without the focus.
        control->clearFocus();
        QVERIFY(!near(control->grab().toImage().pixelColor(band), accent));
    }

    // Given the focus as the keyboard's, a field shows its ring before any key, in that window
    // alone; a plain focus from the program shows none, and the mark goes with the focus.
    void focusForKeysRingsAtOnce()
    {
        QWidget window;
        auto* row = new QHBoxLayout(&window);
        auto* field = new QLineEdit;
        auto* other = new QLineEdit;
        row->addWidget(field);
        row->addWidget(other);
        auto* ring = new FocusRing(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        other->setFocus(Qt::OtherFocusReason);
        QCOMPARE(ring->target(), other);
        QVERIFY(!FocusRing::showsOn(other));

        FocusRing::focusForKeys(field);
        QVERIFY(field->hasFocus());
        QCOMPARE(ring->target(), field);
        QVERIFY(ring->isVisible());
        QVERIFY(FocusRing::showsOn(field));
        QVERIFY(!window.testAttribute(Qt::WA_KeyboardFocusChange));

        other->setFocus(Qt::MouseFocusReason);
        QVERIFY(!FocusRing::showsOn(other));
        field->setFocus(Qt::MouseFocusReason);
        QVERIFY(!FocusRing::showsOn(field));
    }
};

QTEST_MAIN(FocusRingTest)
#include "focus_ring_test.moc"
