/*
 * Encodes a text into a module matrix once per setText() and renders that matrix afresh on each
 * paint.
 */
#include "widgets/qr_code_view.h"

#include <QPainter>
#include <cmath>

QrCodeView::QrCodeView(int size, QWidget* parent) : QWidget(parent), _size(size)
{
    setFixedSize(size, size);
    setAccessibleName(QStringLiteral("qr code"));
}

void QrCodeView::setText(const QString& text)
{
    _matrix = QrCodeMatrix::encode(text);
    update();
}

void QrCodeView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Drawn in device pixels, so module edges fall on whole pixels at any scale.
    const double ratio = devicePixelRatioF();
    // A size of 200 at ratio 1.5 gives 300 device pixels, 15 of them quiet zone; setting the ratio
    // on the image brings it back to 200 logical units.
    const int pixels = int(std::lround(_size * ratio));
    if (!_matrix) {
        painter.fillRect(rect(), Qt::white);
        return;
    }
    QImage image = _matrix->render(pixels, int(std::lround(quietZone * ratio)), moduleColor(), Qt::white);
    image.setDevicePixelRatio(ratio);
    painter.drawImage(QPointF(0, 0), image);
}
