#pragma once

#include "core/models/totp_record.h"
#include "features/records/totp_countdown.h"

#include <QPointer>
#include <QWidget>

class CopyMarkButton;
class RecordViewState;
class TotpClockTicker;

// The live code of a record: the countdown ring with the seconds left, the caption and the
// code (masked or revealed), and the copy button. It is the only part of a record view that
// follows the clock. A tick repaints the ring alone, and only once its arc has moved by a
// pixel (in a window that is not the active one, only when the seconds change); the code line
// is repainted when the code or the reveal changes. Tapping it outside the copy button asks to
// toggle the reveal, and so do Enter and Space while Tab has put the focus on it; the copy
// button asks to copy the code of the last tick.
class TotpCodeStrip : public QWidget
{
    Q_OBJECT
public:
    // The card's compact strip, or the detail panel's larger one whose ring turns red in the
    // last five seconds.
    enum class Style { card, panel };

    TotpCodeStrip(Style style, TotpClockTicker* ticker, RecordViewState* state, QWidget* parent = nullptr);

    void setRecord(const TotpRecord& record);
    void retranslate();

    // The code of the last tick, as generated (no space).
    const QString& currentCode() const { return _code; }
    const TotpCountdown& countdown() const { return _countdown; }
    // What the code line shows now: asterisks, or the formatted code.
    QString shownCode() const;
    // "masked" while masked, else the code itself.
    QString codeKey() const;
    // "circle_progress_" + record id + "_" + time step.
    QString ringKey() const;
    QColor ringColor() const;
    // The progress the ring is drawn at.
    double ringProgress() const { return _ringProgress; }
    // The box of the ring and its number: what a tick within the same code repaints.
    QRect ringRect() const;
    double numberPixelSize() const;
    CopyMarkButton* copyButton() const { return _copyButton; }

signals:
    void revealToggleRequested();
    void copyRequested(const QString& code);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void onTick();
    void syncCopyButton();
    // Length of the ring's circle in pixels.

    Style _style;
    QPointer<TotpClockTicker> _ticker;
    // A new period starts at its full value at once, never sweeping back.
    double _ringProgress = 1.0;
    RecordViewState* _state;
    TotpRecord _record;
    QString _code;
    TotpCountdown _countdown;
    CopyMarkButton* _copyButton;
    QString _caption;
    QString _tapHint;
};
