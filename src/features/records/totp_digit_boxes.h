#pragma once

#include <QVariantAnimation>
#include <QWidget>

// The fullscreen code: one box per sign in two groups with a short bar between them, green
// while copied. Painted; the boxes shrink for long codes and the whole row scales down (never
// up) to fit its width.
class TotpDigitBoxes : public QWidget
{
    Q_OBJECT
public:
    explicit TotpDigitBoxes(QWidget* parent = nullptr);

    void setCode(const QString& code, bool copied);
    const QString& code() const { return _code; }
    bool isCopied() const { return _copied; }
    // Signs before the divider.
    qsizetype firstHalfLength() const;
    // Box width, height and glyph size for a code of `length` signs.
    struct BoxSize
    {
        int width;
        int height;
        double glyph;
    };
    static BoxSize boxSizeFor(qsizetype length);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSize naturalSize() const;

    QString _code;
    bool _copied = false;
    // 0 = the normal colours, 1 = the copied green; eases between them over 200 ms.
    double _greenness = 0;
    QVariantAnimation* _fade;
};
