#include "widgets/app_colors.h"
#include "widgets/placeholder_fit.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

// A hint too long for a narrow field even at the floor shows on two lines: in the colour of the
// field's one-line hint (not its text colour), clear of the focus ring on the field's edge (the
// field grows for it), and gone with the field's own height once something is typed.
class PlaceholderFitTest : public QObject
{
    Q_OBJECT

private slots:
    void twoLinesInTheHintColourClearOfTheRing()
    {
        QWidget window;
        window.setPalette(AppColors::lightPalette());
        auto* column = new QVBoxLayout(&window);
        auto* edit = new QLineEdit;
        edit->setObjectName(QStringLiteral("search"));
        edit->setFrame(false);
        edit->setMinimumHeight(36);
        edit->setPlaceholderText(QStringLiteral("Search site, username or label (Enter to copy password)"));
        column->addWidget(edit);
        column->addStretch(1);
        PlaceholderFit::install(edit, 11);
        window.resize(220, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* twoLines = edit->findChild<QLabel*>(QStringLiteral("search_hint"));
        QVERIFY(twoLines);
        QTRY_VERIFY(twoLines->isVisible());
        QCOMPARE(twoLines->palette().color(twoLines->foregroundRole()),
                 AppColors::lightPalette().color(QPalette::PlaceholderText));

        // The ring lies three pixels in from the field's edge; the two lines keep a gap to it.
        QTRY_VERIFY(edit->height() > 36);
        const QRect clear = edit->rect().adjusted(5, 5, -5, -5);
        QVERIFY2(clear.contains(twoLines->geometry()),
                 qPrintable(QStringLiteral("hint %1,%2 %3x%4 in a field %5 high")
                                .arg(twoLines->x())
                                .arg(twoLines->y())
                                .arg(twoLines->width())
                                .arg(twoLines->height())
                                .arg(edit->height())));
        QVERIFY(twoLines->height() >= 2 * twoLines->fontMetrics().lineSpacing());

        edit->setText(QStringLiteral("git"));
        QVERIFY(!twoLines->isVisible());
        QCOMPARE(edit->minimumHeight(), 36);
    }
};

QTEST_MAIN(PlaceholderFitTest)
#include "placeholder_fit_test.moc"
