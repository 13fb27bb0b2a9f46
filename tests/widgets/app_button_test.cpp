/*
 * Paints real AppButton widgets offscreen and judges them mostly by the result: grabbed images are
 * read pixel by pixel, and drawn text is caught through PaintedTextProbe. Where the theme matters,
 * the button sits in a plain parent widget and the palette is set on that parent, so colours have
 * to reach the button by inheritance. Expected colours are asked from AppColors, so the tests hold
 * the painting against the colour roles instead of fixed numbers. A slot ending in _data fills the
 * rows which the slot of the same name then fetches, one run per row.
 */
#include "widgets/app_button.h"
#include "widgets/app_colors.h"
#include "widgets/painted_text_probe.h"

#include <QHBoxLayout>
#include <QTest>

namespace {
// The texts a widget reported while it was painted once.
QList<PaintedTextProbe::Text> paintedTexts(QWidget* widget)
{
    QList<PaintedTextProbe::Text> texts;
    PaintedTextProbe::setListener([&texts](const PaintedTextProbe::Text& text) { texts << text; });
    // grab() paints at once, even a widget that was never shown, so the list is complete when it
    // returns.
    widget->grab();
    // The listener refers to the local list, so it must be gone before the function returns; a
    // later paint would otherwise append to a list that no longer exists.
    PaintedTextProbe::setListener({});
    return texts;
}

// Paints the widget anew on each call, so the colour reflects the state at that moment. The point
// counts image pixels, which equal widget coordinates at a device pixel ratio of 1.
QColor fillAt(QWidget* widget, QPoint point)
{
    return widget->grab().toImage().pixelColor(point);
}

// Allows a difference of up to 5 in each channel to absorb rounding while painting: a red of 200
// matches 205 but not 206. Alpha is not compared.
bool near(const QColor& a, const QColor& b)
{
    return qAbs(a.red() - b.red()) < 6 && qAbs(a.green() - b.green()) < 6 && qAbs(a.blue() - b.blue()) < 6;
}
} // namespace

class AppButtonTest : public QObject
{
    Q_OBJECT

private slots:
    void labelShowsAmpersandAsWrittenAndNamesTheButton()
    {
        AppButton button(AppButton::Variant::Primary);
        button.setLabel(QStringLiteral("Reset & Unlock"));
        QCOMPARE(button.label(), QStringLiteral("Reset & Unlock"));
        // Assistive technology reads this name, so it has to carry the label unchanged too.
        QCOMPARE(button.accessibleName(), QStringLiteral("Reset & Unlock"));
        // No Alt shortcut was made from the "&".
        QVERIFY(button.shortcut().isEmpty());
        // No layout sizes this button, so it gets its hint by hand before it is painted.
        button.resize(button.sizeHint());
        const auto texts = paintedTexts(&button);
        QCOMPARE(texts.size(), 1);
        QCOMPARE(texts[0].text, QStringLiteral("Reset & Unlock"));
    }

    // At its size hint the label is drawn in the button's own font; squeezed, in a smaller one
    // that still fits the box it was given, never clipped.
    void labelShrinksInsteadOfBeingClipped_data()
    {
        // The variant travels as an int and is cast back in the test, so the enum needs no
        // handling of its own as column data.
        QTest::addColumn<int>("variant");
        QTest::addColumn<bool>("withIcon");
        QTest::newRow("primary") << int(AppButton::Variant::Primary) << false;
        QTest::newRow("outlined") << int(AppButton::Variant::Outlined) << false;
        QTest::newRow("link with icon") << int(AppButton::Variant::Link) << true;
    }
    void labelShrinksInsteadOfBeingClipped()
    {
        QFETCH(int, variant);
        QFETCH(bool, withIcon);
        AppButton button{AppButton::Variant(variant)};
        button.setFont(QFont(button.font().family(), 15));
        button.setLabel(QStringLiteral("Agree & Continue to the next page"));
        if (withIcon)
            button.setAppIcon(AppIcon::OpenInNew, AppButton::IconPosition::Trailing);

        button.resize(button.sizeHint());
        auto texts = paintedTexts(&button);
        QCOMPARE(texts.size(), 1);
        // With the full hint available there is no reason to shrink, so the painted size must
        // equal the button's own.
        QCOMPARE(texts[0].font.pointSizeF(), button.font().pointSizeF());
        QVERIFY(QFontMetrics(texts[0].font).horizontalAdvance(texts[0].text) <= texts[0].box.width());

        // Only the width is squeezed: a hint of 300 px would leave 200 px, while the height stays
        // enough for the full font.
        button.resize(button.sizeHint().width() * 2 / 3, button.sizeHint().height());
        texts = paintedTexts(&button);
        QCOMPARE(texts.size(), 1);
        QVERIFY(texts[0].font.pointSizeF() < button.font().pointSizeF());
        QVERIFY2(QFontMetrics(texts[0].font).horizontalAdvance(texts[0].text) <= texts[0].box.width(),
                 qPrintable(QString::number(texts[0].box.width())));
        // A layout does not go below the minimum hint, so this must be the smaller one or the
        // label would never get to shrink.
        QVERIFY(button.minimumSizeHint().width() < button.sizeHint().width());
    }

    // Each filled variant paints its role's colour, and follows a theme change without
    // anything set on the button.
    void filledVariantsFollowTheTheme_data()
    {
        QTest::addColumn<int>("variant");
        QTest::addColumn<int>("role");
        QTest::newRow("primary") << int(AppButton::Variant::Primary) << int(AppColorRole::Accent);
        QTest::newRow("danger") << int(AppButton::Variant::Danger) << int(AppColorRole::Error);
    }
    void filledVariantsFollowTheTheme()
    {
        QFETCH(int, variant);
        QFETCH(int, role);
        QWidget frame;
        // Set on the parent only; the button inherits it, and so does the dark palette later on.
        frame.setPalette(AppColors::lightPalette());
        auto* button = new AppButton(AppButton::Variant(variant), QStringLiteral("OK"), &frame);
        button->resize(120, 44);
        // Half of the 44 px height and 6 px in from the left: past the outline, away from the
        // rounded corners and from the short label.
        const QPoint inside(6, 22);
        QVERIFY(near(fillAt(button, inside), AppColors::color(AppColorRole(role), false)));
        button->setEnabled(false);
        // near() fails as soon as one channel is 6 or more apart, so a disabled fill has to differ
        // visibly from the role's colour.
        QVERIFY(!near(fillAt(button, inside), AppColors::color(AppColorRole(role), false)));
        // Enabled again first, because the dark check below expects the full role colour and not
        // the disabled one.
        button->setEnabled(true);
        frame.setPalette(AppColors::darkPalette());
        QVERIFY(near(fillAt(button, inside), AppColors::color(AppColorRole(role), true)));
    }

    // The add button's outline is dashed, in the accent, along every straight edge; the
    // outlined variant's is one solid line.
    void dashedVariantDrawsDashesInTheAccent_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void dashedVariantDrawsDashesInTheAccent()
    {
        QFETCH(bool, dark);
        QWidget frame;
        frame.setPalette(dark ? AppColors::darkPalette() : AppColors::lightPalette());
        auto* button = new AppButton(AppButton::Variant::Dashed, QStringLiteral("Add"), &frame);
        // The radius stays below the 12 px which the scans skip at either end, so they meet only
        // the straight part of an edge.
        button->setCornerRadius(8);
        button->resize(160, 52);
        QCOMPARE(button->foreground(), AppColors::color(AppColorRole::Accent, dark));
        // Runs of outline pixels along a straight stretch of each edge, away from the corners.
        const auto dashesAlong = [](const QImage& image, bool horizontal, int line) {
            // The reference is the fill a quarter of the way in, (40, 13) on a 160 by 52 image. A
            // pixel counts as dash when its channel differences from it add up to more than 60, so
            // faint smoothed pixels fall into the gaps.
            const QColor inside = image.pixelColor(image.width() / 4, image.height() / 4);
            const int length = horizontal ? image.width() : image.height();
            int runs = 0;
            bool inDash = false;
            for (int i = 12; i < length - 12; ++i) {
                const QColor pixel = horizontal ? image.pixelColor(i, line) : image.pixelColor(line, i);
                const bool dash = qAbs(pixel.red() - inside.red()) + qAbs(pixel.green() - inside.green())
                                      + qAbs(pixel.blue() - inside.blue())
                                  > 60;
                // Adds one only where a dash begins: gap, dash, dash, gap, dash gives 2. A solid
                // line never returns to a gap and gives 1, which the outlined check at the end
                // relies on.
                runs += dash && !inDash;
                inDash = dash;
            }
            return runs;
        };
        const QImage image = button->grab().toImage();
        // 9 px per dash and gap: about one run per 9 px of a 136 px or 28 px stretch.
        QVERIFY2(dashesAlong(image, true, 0) >= 12, "top edge");
        QVERIFY2(dashesAlong(image, true, image.height() - 1) >= 12, "bottom edge");
        // The side stretch is 52 - 24 = 28 px, room for about 3 runs, as the top's 136 px have
        // room for about 15. The limits of 2 and 12 leave slack for where the pattern starts.
        QVERIFY2(dashesAlong(image, false, 0) >= 2, "left edge");
        // The dashes are the accent, not the text colour.
        const QColor accent = AppColors::color(AppColorRole::Accent, dark);
        int accentish = 0;
        for (int x = 12; x < image.width() - 12; ++x) {
            const QColor pixel = image.pixelColor(x, 0);
            // Counts pixels whose red exceeds blue by more than 40. The second condition is the
            // same for the whole row: were the accent not redder than blue, the count would stay 0
            // and the test would fail.
            accentish += pixel.red() > pixel.blue() + 40 && accent.red() > accent.blue();
        }
        QVERIFY(accentish >= 40);
        // The same button changes its variant, so this also shows that the dashes do not linger
        // after the switch.
        button->setVariant(AppButton::Variant::Outlined);
        QCOMPARE(dashesAlong(button->grab().toImage(), true, 0), 1);
    }

    // An outlined button given a colour of its own draws its frame in that colour, in both
    // themes; without one the frame stays neutral.
    void outlinedFrameTakesItsOwnColour_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void outlinedFrameTakesItsOwnColour()
    {
        QFETCH(bool, dark);
        QWidget frame;
        frame.setPalette(dark ? AppColors::darkPalette() : AppColors::lightPalette());
        auto* button = new AppButton(AppButton::Variant::Outlined, QStringLiteral("Turn Off"), &frame);
        button->resize(140, 44);
        const QColor red = AppColors::color(AppColorRole::Error, dark);
        const QPoint topEdge(70, 0);
        // Checked before the colour is set; otherwise a frame that is red anyway would pass the
        // next check.
        QVERIFY(!near(fillAt(button, topEdge), red));
        button->setOutlineColor(AppColorRole::Error);
        QVERIFY(near(fillAt(button, topEdge), red));
        QVERIFY(near(fillAt(button, QPoint(0, 22)), red));
        // An empty optional takes the colour away again, and the frame must go back to neutral.
        button->setOutlineColor(std::nullopt);
        QVERIFY(!near(fillAt(button, topEdge), red));
    }

    // The keyboard's focus ring keeps clear of the label: no pixel of the letters changes when
    // it shows, also for a link whose page asks for little padding.
    void focusRingKeepsClearOfTheLabel_data()
    {
        QTest::addColumn<int>("variant");
        QTest::addColumn<int>("padding");
        QTest::newRow("link, narrow padding") << int(AppButton::Variant::Link) << 2;
        // A padding of -1 means setPadding() is not called and the variant keeps its own.
        QTest::newRow("link") << int(AppButton::Variant::Link) << -1;
        QTest::newRow("text") << int(AppButton::Variant::Text) << -1;
    }
    void focusRingKeepsClearOfTheLabel()
    {
        QFETCH(int, variant);
        QFETCH(int, padding);
        QWidget frame;
        frame.setPalette(AppColors::lightPalette());
        frame.setAutoFillBackground(true);
        auto* button = new AppButton(AppButton::Variant(variant), QStringLiteral("Continue (Offline Mode)"), &frame);
        if (padding >= 0)
            button->setPadding(padding, 4);
        button->resize(button->sizeHint());
        frame.resize(button->width() + 20, button->height() + 20);
        button->move(10, 10);
        frame.show();
        frame.activateWindow();
        // Only a widget in the active window receives focus, so hasFocus() below depends on this
        // wait.
        QVERIFY(QTest::qWaitForWindowActive(&frame));
        const QImage plain = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Qt sets this attribute on a window when focus moves by key press. Here focus is given by
        // a call, so it is set by hand to let the ring show.
        frame.setAttribute(Qt::WA_KeyboardFocusChange);
        button->setFocus(Qt::TabFocusReason);
        QVERIFY(button->hasFocus());
        const QImage focused = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRgb background = plain.pixel(0, 0);
        int ringPixels = 0;
        int crossed = 0;
        for (int y = 0; y < plain.height(); ++y) {
            for (int x = 0; x < plain.width(); ++x) {
                if (plain.pixel(x, y) == focused.pixel(x, y))
                    continue;
                ++ringPixels;
                // A changed pixel belongs to the ring. If it was not background before, a letter
                // was there and the ring has crossed it.
                crossed += plain.pixel(x, y) != background;
            }
        }
        // Without this a button that draws no ring at all would pass, since nothing would be
        // crossed either.
        QVERIFY(ringPixels > 0);
        QCOMPARE(crossed, 0);
    }

    void outlinedAndTextLabelsUseTheTextColourOfTheTheme()
    {
        QWidget frame;
        auto* button = new AppButton(AppButton::Variant::Outlined, QStringLiteral("No"), &frame);
        // The button exists before either palette is set, so its foreground has to be looked up
        // again after each change.
        frame.setPalette(AppColors::darkPalette());
        QCOMPARE(button->foreground(), AppColors::darkPalette().color(QPalette::WindowText));
        frame.setPalette(AppColors::lightPalette());
        QCOMPARE(button->foreground(), AppColors::lightPalette().color(QPalette::WindowText));
        button->setVariant(AppButton::Variant::Link);
        QCOMPARE(button->foreground(), AppColors::accent());
    }

    // The colours the variants read: roles take their value from the palette's brightness.
    void colourRolesFollowThePalettesBrightness()
    {
        const QPalette light = AppColors::lightPalette();
        const QPalette dark = AppColors::darkPalette();
        QVERIFY(!AppColors::isDark(light));
        QVERIFY(AppColors::isDark(dark));
        // Asking with a palette must give the same colour as asking with the dark flag directly.
        QCOMPARE(AppColors::color(AppColorRole::Card, light), AppColors::color(AppColorRole::Card, false));
        QCOMPARE(AppColors::color(AppColorRole::Card, dark), AppColors::color(AppColorRole::Card, true));
        QVERIFY(AppColors::color(AppColorRole::Card, true) != AppColors::color(AppColorRole::Card, false));
        QVERIFY(AppColors::color(AppColorRole::MutedText, true).lightness()
                > AppColors::color(AppColorRole::MutedText, false).lightness());
        // Every theme's palette selects in the brand accent; "follow the system" keeps the rest.
        QPalette system;
        // The unusual window colour is a marker: in the last check it can only come from the
        // system palette passed in.
        system.setColor(QPalette::Window, QColor(40, 40, 40));
        for (const QPalette& pal :
             {AppColors::themePalette(true, system), AppColors::themePalette(false, system),
              AppColors::themePalette(std::nullopt, system)})
            QCOMPARE(pal.color(QPalette::Highlight), AppColors::accent());
        QCOMPARE(AppColors::themePalette(std::nullopt, system).color(QPalette::Window), QColor(40, 40, 40));
    }
};

// Supplies main() with the QApplication that widgets need. The .moc below is included because the
// Q_OBJECT class lives in a source file.
QTEST_MAIN(AppButtonTest)
#include "app_button_test.moc"
