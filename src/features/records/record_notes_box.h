#pragma once

#include "widgets/surface_box.h"

class AppIconView;
class QLabel;
class TapArea;

// The notes of a record: a heading with a small copy link ("Copy", or a green "Copied" while
// the mark is on) above the whole text, selectable, all lines shown. The owner copies.
class RecordNotesBox : public SurfaceBox
{
    Q_OBJECT
public:
    explicit RecordNotesBox(const QString& notes, QWidget* parent = nullptr);

    void setCopied(bool copied);
    bool isCopied() const { return _copied; }
    void retranslate();

signals:
    void copyRequested();

private:
    void syncCopyLink();

    QLabel* _caption;
    TapArea* _copy;
    AppIconView* _copyIcon;
    QLabel* _copyLabel;
    QLabel* _text;
    bool _copied = false;
};
