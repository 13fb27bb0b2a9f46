#pragma once

#include <QAbstractButton>

// A rounded choice chip: a checkable label, bold with an accent border and a light accent
// fill while selected; a font set on the chip is drawn as given (large code digits). Chips of
// one choice go into an exclusive QButtonGroup: the group is then one Tab stop, at the chosen
// chip, and the arrows choose (ChoiceGroupKeys), as option tiles do; chips outside one (picks
// of several) are each a stop. When to use: one-of-several filters or modes in a row
// (categories, the sign-in's way), a pick of several (scopes).
class ChoiceChip : public QAbstractButton
{
    Q_OBJECT
public:
    explicit ChoiceChip(const QString& label = {}, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QFont labelFont() const;
};
