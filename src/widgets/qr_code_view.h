#pragma once

#include "core/utils/qr_code_matrix.h"

#include <QWidget>
#include <optional>

// A QR code drawn square on white, with a 10 px quiet zone and gapless modules, at a fixed
// logical size. The encoded text may hold a secret (an otpauth link): it is never logged
// and never exposed to accessibility, which names the view "qr code".
class QrCodeView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int quietZone = 10;

    explicit QrCodeView(int size, QWidget* parent = nullptr);

    void setText(const QString& text);
    // False when the text could not be encoded (the view then stays blank).
    bool hasCode() const { return _matrix.has_value(); }
    const std::optional<QrCodeMatrix>& matrix() const { return _matrix; }

    static QColor moduleColor() { return QColor(0x0F, 0x17, 0x2A); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int _size;
    std::optional<QrCodeMatrix> _matrix;
};
