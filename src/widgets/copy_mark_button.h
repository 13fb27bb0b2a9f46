#pragma once

#include <QAbstractButton>

// The copy button at the right end of a record row: a copy icon over "Copy", or a green
// check over "Copied" while its mark is on. Painted, full row height, 86 wide. When to use:
// every row of a record view that copies its value.
class CopyMarkButton : public QAbstractButton
{
    Q_OBJECT
public:
    static constexpr int buttonWidth = 86;

    explicit CopyMarkButton(QWidget* parent = nullptr);

    void setTexts(const QString& copy, const QString& copied);
    void setCopied(bool copied);
    bool isCopied() const { return _copied; }
    // The label drawn now.
    QString shownText() const { return _copied ? _copiedText : _copyText; }

    // The row's corner radius: the hover and press fill follows the row's rounded right end.
    void setTrailingRadius(double radius);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _copyText;
    QString _copiedText;
    bool _copied = false;
    double _trailingRadius = 0;
};
