#pragma once

#include <QFont>
#include <QObject>

class QLineEdit;

// Draws a one-line field's hint smaller, down to a floor, when the field is too short for it
// at the usual size, rather than cut off; typed text keeps the usual size. When to use: a field
// whose hint is a sentence (a search palette's hint that also tells the key to press) in a
// window that may be narrow.
class PlaceholderFit : public QObject
{
    Q_OBJECT
public:
    // Fits `edit` from now on, in its font as it is now or smaller down to `floorPixels`; the
    // fitter is the field's child.
    static PlaceholderFit* install(QLineEdit* edit, double floorPixels);
    // Fits again after a new hint (a change of language).
    void refit();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    PlaceholderFit(QLineEdit* edit, double floorPixels);

    QLineEdit* _edit;
    QFont _usual;
    double _floorPixels;
};
