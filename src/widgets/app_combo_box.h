#pragma once

#include <QComboBox>

// A drop-down in the look of the form fields: filled, rounded, as high as a one-line field,
// the border accent-coloured and 1.5 wide while it has the focus, the current item's icon and
// text, and an accent arrow at the end. It takes the focus by Tab and by click; the arrow keys
// change the item, Space or Alt+Down opens the list. When to use: every choice among a few
// fixed items in a form (an algorithm, a field type).
//
//   auto* algorithm = new AppComboBox;
//   algorithm->addItem(QStringLiteral("SHA-1"), int(TotpAlgorithm::sha1));
class AppComboBox : public QComboBox
{
    Q_OBJECT
public:
    static constexpr int fieldHeight = 44;

    explicit AppComboBox(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void refreshLook();
};
