#pragma once

#include <QGraphicsEffect>

// Clips a widget (and everything inside it) to a rounded rectangle with smooth corners.
class RoundedClipEffect : public QGraphicsEffect
{
    Q_OBJECT
public:
    explicit RoundedClipEffect(double radius, QObject* parent = nullptr);
    double radius() const { return _radius; }

protected:
    void draw(QPainter* painter) override;

private:
    double _radius;
};
