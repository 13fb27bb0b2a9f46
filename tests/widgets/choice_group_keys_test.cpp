#include "widgets/choice_chip.h"
#include "widgets/choice_group_keys.h"
#include "widgets/option_tile.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <functional>

namespace {
using Maker = std::function<QAbstractButton*()>;

// The names of the controls Tab stops at, from the first control round to it again.
QStringList tabStops(QWidget* first)
{
    QStringList stops;
    QWidget* at = first;
    do {
        if (at->isVisible() && at->isEnabled() && (at->focusPolicy() & Qt::TabFocus))
            stops << at->objectName();
        at = at->nextInFocusChain();
    } while (at != first);
    return stops;
}
} // namespace

// One-of-several choices by keyboard, one way for every kind: the group is one Tab stop at the
// chosen control and the arrows choose, round the ends; a pick of several (no exclusive group)
// keeps a stop per control.
class ChoiceGroupKeysTest : public QObject
{
    Q_OBJECT

private slots:
    void oneStopAndArrowsChoose_data()
    {
        QTest::addColumn<Maker>("make");
        QTest::newRow("choice chips") << Maker([] { return new ChoiceChip(QStringLiteral("Complaint")); });
        QTest::newRow("option tiles") << Maker([] {
            auto* tile = new OptionTile;
            tile->setTexts(QStringLiteral("Password"), QStringLiteral("Any device"));
            return tile;
        });
    }
    void oneStopAndArrowsChoose()
    {
        QFETCH(Maker, make);
        QWidget window;
        auto* row = new QHBoxLayout(&window);
        auto* before = new QLineEdit;
        before->setObjectName(QStringLiteral("before"));
        row->addWidget(before);
        QButtonGroup group;
        QList<QAbstractButton*> choices;
        for (const char* name : {"first", "second", "third"}) {
            QAbstractButton* choice = make();
            choice->setObjectName(QString::fromLatin1(name));
            // Checked before it joins its group, as a screen builds its chips.
            choice->setChecked(choices.isEmpty());
            group.addButton(choice);
            row->addWidget(choice);
            choices << choice;
        }
        auto* after = new QLineEdit;
        after->setObjectName(QStringLiteral("after"));
        row->addWidget(after);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QSignalSpy clicks(&group, &QButtonGroup::buttonClicked);

        QCOMPARE(tabStops(before), (QStringList{QStringLiteral("before"), QStringLiteral("first"), QStringLiteral("after")}));
        choices[0]->setFocus(Qt::TabFocusReason);
        QTest::keyClick(choices[0], Qt::Key_Right);
        QVERIFY(choices[1]->isChecked() && choices[1]->hasFocus());
        QCOMPARE(clicks.size(), 1);
        QCOMPARE(tabStops(before), (QStringList{QStringLiteral("before"), QStringLiteral("second"), QStringLiteral("after")}));
        QTest::keyClick(choices[1], Qt::Key_Down);
        QVERIFY(choices[2]->isChecked() && choices[2]->hasFocus());
        // Round the ends both ways.
        QTest::keyClick(choices[2], Qt::Key_Right);
        QVERIFY(choices[0]->isChecked() && choices[0]->hasFocus());
        QTest::keyClick(choices[0], Qt::Key_Up);
        QVERIFY(choices[2]->isChecked() && choices[2]->hasFocus());
        QTest::keyClick(choices[2], Qt::Key_Left);
        QVERIFY(choices[1]->isChecked() && choices[1]->hasFocus());
        // A choice made by the program moves the stop too.
        choices[0]->setChecked(true);
        QCOMPARE(tabStops(before), (QStringList{QStringLiteral("before"), QStringLiteral("first"), QStringLiteral("after")}));
    }

    void aPickOfSeveralKeepsAStopEach()
    {
        QWidget window;
        auto* row = new QHBoxLayout(&window);
        for (const char* name : {"account", "password", "code"}) {
            auto* chip = new ChoiceChip(QString::fromLatin1(name));
            chip->setObjectName(QString::fromLatin1(name));
            chip->setChecked(true);
            row->addWidget(chip);
        }
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(tabStops(window.findChild<QWidget*>(QStringLiteral("account"))),
                 (QStringList{QStringLiteral("account"), QStringLiteral("password"), QStringLiteral("code")}));
    }

};

QTEST_MAIN(ChoiceGroupKeysTest)
#include "choice_group_keys_test.moc"
