#pragma once

#include <QWidget>

// The bubble of the letter index: a 56 by 56 rounded box with the picked letter, its sharp
// corner pointing at the slot. It scales about that corner and fades with its progress; it
// never takes the pointer.
class AlphabetIndexPopup : public QWidget
{
    Q_OBJECT
public:
    // Room around the box for its shadow.
    static constexpr int shadowMargin = 16;

    explicit AlphabetIndexPopup(QWidget* parent);

    void setLetter(const QString& letter, bool present);
    QString letter() const { return _letter; }
    // Places the box (in the parent's coordinates).
    void placeBox(const QRect& box);
    QRect boxRect() const;
    void setProgress(double progress);
    double progress() const { return _progress; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _letter;
    bool _present = false;
    double _progress = 0;
};
