#pragma once

#include "widgets/app_colors.h"
#include "widgets/app_icons.h"

#include <QPushButton>
#include <optional>

// The app's push button, painted in one of a fixed set of variants from AppColors, so it
// follows the theme without a style sheet. Its label is never clipped: when the button is
// narrower than the label needs, the label is drawn in a smaller font. When to use: every
// push button of a screen; a new look is a new variant here, never a style of the screen.
//
//   auto* agree = new AppButton(AppButton::Variant::Primary);
//   agree->setObjectName("btn_agree_privacy");
//   agree->setLabel(texts.agreeAndContinue());   // "&" shown as written
//   agree->setFont(AppFonts::ui(15, QFont::Bold));
class AppButton : public QPushButton
{
    Q_OBJECT
public:
    enum class Variant {
        Primary,  // filled with the accent: the main action of a screen or dialog
        Outlined, // thin outline: the other choice beside a primary button
        Text,     // plain text in the text colour: Cancel, Back
        Danger,   // filled with the error colour: deleting, leaving
        Link,     // accent text without a frame: links and inline actions
        Success,  // filled with the success green: an action that just succeeded (a copy)
        Warning,  // filled with the warning amber: going on despite a risk (a plaintext export)
        Info,     // filled with the info blue: the answer of a question that keeps things as they
                  // are beside one that throws work away ("Keep Editing")
        Dashed,   // accent label in a dashed accent outline over a faint accent fill: a button
                  // that adds an item to the list above it (a new field, a new entry)
    };
    Q_ENUM(Variant)
    enum class IconPosition { Leading, Trailing };

    explicit AppButton(Variant variant = Variant::Primary, QWidget* parent = nullptr);
    AppButton(Variant variant, const QString& label, QWidget* parent = nullptr);

    Variant variant() const { return _variant; }
    void setVariant(Variant variant);

    // Sets the label as written ("&" is shown, not taken as a shortcut mark) and the
    // accessible name.
    void setLabel(const QString& label);
    // The label as it is drawn.
    QString label() const;

    // An icon drawn in the label's colour, before or after the label.
    void setAppIcon(std::optional<AppIcon> icon, IconPosition position = IconPosition::Leading);
    std::optional<AppIcon> appIcon() const { return _icon; }
    void setIconPixels(int size);
    // Keeps the icon's place but leaves it unpainted, for a widget laid over it (a busy
    // spinner turning where the icon was).
    void setIconCovered(bool covered);
    // Where the icon is drawn at the current size and label; empty without an icon.
    QRectF iconRect() const;
    // Whether the variant fills the button (its label is drawn in the on-accent colour).
    static bool isFilled(Variant variant);

    // The frame of the Outlined variant in a colour of its own (a red outline for stopping a
    // service); none keeps the neutral outline.
    void setOutlineColor(std::optional<AppColorRole> role);

    void setCornerRadius(double radius);
    // Space between the frame and the label (the variants start with their own).
    void setPadding(int horizontal, int vertical);

    // The font the label is drawn in at the button's current width: the button's font, or a
    // smaller one when that does not fit.
    QFont fittedFont() const;
    // The colour of the label and icon in the current state.
    QColor foreground() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // A label that shows "&" as written.
    static QString escapeMnemonic(QString label);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyVariantDefaults();
    int iconSpace() const;
    QRect labelArea() const;
    // The label's and the icon's boxes as painted.
    struct Placement
    {
        QRect text;
        QRectF icon;
    };
    Placement placement(const QFontMetrics& metrics) const;

    Variant _variant;
    std::optional<AppIcon> _icon;
    std::optional<AppColorRole> _outlineColor;
    IconPosition _iconPosition = IconPosition::Leading;
    bool _iconCovered = false;
    int _iconPixels = 16;
    double _radius = 12;
    int _paddingH = 12;
    int _paddingV = 10;
};
