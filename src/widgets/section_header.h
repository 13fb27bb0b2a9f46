#pragma once

#include <QWidget>

class QLabel;

// The title above a card of a grouped list: a short vertical bar in the accent colour and the
// title in small bold letters. When to use: above each TileGroup of a settings-like page.
class SectionHeader : public QWidget
{
    Q_OBJECT
public:
    explicit SectionHeader(QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const;
    QLabel* label() const { return _label; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* _label;
};
