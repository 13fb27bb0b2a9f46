#include "widgets/app_fonts.h"
#include "widgets/choice_chip.h"
#include "widgets/painted_text_probe.h"

#include <QFloat16>
#include <QTest>

// The chip draws its label in the chip font, or in a font its owner set (the consent sheet's
// large code digits), and is sized for what it draws.
class ChoiceChipTest : public QObject
{
    Q_OBJECT

    static QFont paintedFont(ChoiceChip& chip)
    {
        QFont painted;
        PaintedTextProbe::setListener([&](const PaintedTextProbe::Text& text) {
            if (text.widget == &chip)
                painted = text.font;
        });
        chip.grab();
        PaintedTextProbe::setListener({});
        return painted;
    }

private slots:
    void theLabelFont()
    {
        ChoiceChip plain(QStringLiteral("Account"));
        QCOMPARE(paintedFont(plain).pointSizeF(), AppFonts::ui(13).pointSizeF());
        const int plainHeight = plain.sizeHint().height();

        ChoiceChip code(QStringLiteral("57"));
        code.setFont(AppFonts::mono(20, QFont::Bold));
        const QFont painted = paintedFont(code);
        QCOMPARE(painted.pointSizeF(), AppFonts::ui(20).pointSizeF());
        QCOMPARE(painted.weight(), QFont::Bold);
        QVERIFY(code.sizeHint().height() > plainHeight);
        QVERIFY(code.sizeHint().width() >= QFontMetrics(painted).horizontalAdvance(QStringLiteral("57")) + 20);
        code.setChecked(true);
        QCOMPARE(paintedFont(code).pointSizeF(), AppFonts::ui(20).pointSizeF());
    }
};

QTEST_MAIN(ChoiceChipTest)
#include "choice_chip_test.moc"
