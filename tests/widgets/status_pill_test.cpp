#include "widgets/app_colors.h"
#include "widgets/status_pill.h"

#include <QFloat16>
#include <QTest>

// One state mark before the pill's word: the drawn dot, the spinner while work runs, or the
// mark the text brings itself.
class StatusPillTest : public QObject
{
    Q_OBJECT

private slots:
    // A framed pill fills with its colour more strongly in the dark theme than in the light
    // one and rings itself in a stronger shade of it; the plain pill keeps its faint tint.
    void framedPillTintsByTheme_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<double>("fill");
        QTest::newRow("light") << false << 0.10;
        QTest::newRow("dark") << true << 0.18;
    }
    void framedPillTintsByTheme()
    {
        QFETCH(bool, dark);
        QFETCH(double, fill);
        QWidget frame;
        frame.setPalette(dark ? AppColors::darkPalette() : AppColors::lightPalette());
        auto* pill = new StatusPill(&frame);
        pill->setState(QStringLiteral("Approved"), AppColorRole::Success);
        pill->setFramed(true);
        pill->resize(pill->sizeHint());
        // Drawn over a transparent image: a pixel's alpha is the share of the colour painted.
        const auto paint = [pill] {
            QImage image(pill->size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            pill->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
            return image;
        };
        QImage image = paint();
        const QColor green = AppColors::color(AppColorRole::Success, dark);
        // Inside the round left end, clear of the border, the dot and the text.
        const QColor inside = image.pixelColor(3, pill->height() / 2);
        QVERIFY2(qAbs(inside.alphaF() - fill) < 0.02, qPrintable(QString::number(inside.alphaF())));
        QVERIFY(qAbs(inside.red() - green.red()) < 8 && qAbs(inside.green() - green.green()) < 8);
        // The top edge carries the border over the fill: a quarter of the colour at least.
        const QColor edge = image.pixelColor(pill->width() / 2, 0);
        QVERIFY2(edge.alphaF() > 0.25 && edge.alphaF() < 0.4, qPrintable(QString::number(edge.alphaF())));
        pill->setFramed(false);
        image = paint();
        QVERIFY(qAbs(image.pixelColor(3, pill->height() / 2).alphaF() - 0.12) < 0.02);
        QVERIFY(image.pixelColor(pill->width() / 2, 0).alphaF() < 0.1);
    }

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
