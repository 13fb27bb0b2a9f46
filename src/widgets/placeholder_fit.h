#pragma once

#include <QFont>
#include <QObject>
#include <QString>
#include <optional>

class QLabel;
class QLineEdit;

// A one-line field's hint that shows whole on a narrow window: drawn smaller, down to a floor,
// when the field is too short for it at the usual size, and on two lines at the floor when one
// is still too short, never cut, the field then as high as the two lines need to stay clear of
// its focus ring; typed text keeps the usual size. When to use: a field whose hint is a
// sentence (a search palette's hint that also tells the key to press) in a window that may be
// narrow.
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
    // The hint as the field was given it, and the label that shows it on two lines.
    QString _hint;
    QLabel* _twoLines;
    // The field's own least height while the two lines raise it.
    std::optional<int> _heldMinimumHeight;
};
