#pragma once

#include <QAbstractButton>

class QLabel;

// One of two or three exclusive choices: a radio mark, a bold title and a small note in a
// rounded tile that is tinted while chosen. The danger look turns the chosen tile and its
// title red. The tiles of a group are one Tab stop, at the chosen tile; the arrows move the
// choice and the focus, as in a radio group (ChoiceGroupKeys). When to use: a strategy or kind chosen before a
// dialog's main action (merge or overwrite, device-bound or password backup). Group the tiles
// in a QButtonGroup.
class OptionTile : public QAbstractButton
{
    Q_OBJECT
public:
    explicit OptionTile(bool danger = false, QWidget* parent = nullptr);

    void setTexts(const QString& title, const QString& note);
    QLabel* titleLabel() const { return _title; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refreshColors();

    bool _danger;
    QLabel* _title;
    QLabel* _note;
};
