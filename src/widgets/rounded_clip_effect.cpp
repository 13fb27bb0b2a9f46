#include "widgets/rounded_clip_effect.h"

#include <QImage>
#include <QPainter>

RoundedClipEffect::RoundedClipEffect(double radius, QObject* parent) : QGraphicsEffect(parent), _radius(radius) {}

void RoundedClipEffect::draw(QPainter* painter)
{
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::DeviceCoordinates, &offset, QGraphicsEffect::NoPad);
    if (pixmap.isNull())
        return;
    // Mask the rendered widget with an antialiased rounded rectangle (a clip path would
    // leave jagged corners), then draw the result where the widget would have been.
    const double dpr = pixmap.devicePixelRatio();
    QImage masked(pixmap.size(), QImage::Format_ARGB32_Premultiplied);
    masked.setDevicePixelRatio(dpr);
    masked.fill(Qt::transparent);
    {
        QPainter mask(&masked);
        mask.setRenderHint(QPainter::Antialiasing);
        mask.setPen(Qt::NoPen);
        mask.setBrush(Qt::black);
        mask.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(pixmap.size()) / dpr), _radius, _radius);
        mask.setCompositionMode(QPainter::CompositionMode_SourceIn);
        mask.drawPixmap(0, 0, pixmap);
    }
    painter->save();
    painter->setWorldTransform(QTransform());
    painter->drawImage(offset, masked);
    painter->restore();
}
