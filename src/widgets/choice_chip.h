#pragma once

#include <QAbstractButton>

// A rounded choice chip: a checkable label, bold with an accent border and a light accent
// fill while selected; a font set on the chip is drawn as given (large code digits). When to
// use: one-of-several filters in a row (categories).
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
