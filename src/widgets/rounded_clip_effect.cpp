#include "widgets/rounded_clip_effect.h"

#include <QPainter>
#include <QPainterPath>

RoundedClipEffect::RoundedClipEffect(double radius, QObject* parent) : QGraphicsEffect(parent), _radius(radius) {}

void RoundedClipEffect::draw(QPainter* painter)
{
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::DeviceCoordinates, &offset, QGraphicsEffect::NoPad);
    if (pixmap.isNull())
        return;
    painter->save();
    painter->setWorldTransform(QTransform());
    painter->setRenderHint(QPainter::Antialiasing);
    const double dpr = pixmap.devicePixelRatio();
    const QRectF target(offset, QSizeF(pixmap.size()) / dpr);
    QBrush brush(pixmap);
    brush.setTransform(QTransform::fromTranslate(target.x(), target.y()).scale(1.0 / dpr, 1.0 / dpr));
    painter->setPen(Qt::NoPen);
    painter->setBrush(brush);
    painter->drawRoundedRect(target, _radius, _radius);
    painter->restore();
}
