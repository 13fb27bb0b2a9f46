#pragma once

#include <QAbstractButton>

// An on/off switch: a rounded track, in the accent colour while on, with a round thumb. A
// click, Space or Enter does not flip it: it asks for the other value (valueRequested) and the
// owner sets the value once the change took effect, so a refused change never shows as made.
// When to use: a setting that applies at once (the app lock, the clipboard clear); on a list
// tile, give it to ListTile::addSwitch, which makes the row and its switch one Tab stop.
class ToggleSwitch : public QAbstractButton
{
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget* parent = nullptr);

    // Room around the track for the focus ring.
    QSize sizeHint() const override { return {52, 30}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void valueRequested(bool value);

protected:
    void nextCheckState() override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};
