#pragma once

#include "core/models/totp_record.h"
#include "features/records/totp_countdown.h"

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

class CopyMarkButton;
class RecordViewState;
class TotpClockTicker;

// The live code of a record: the countdown ring with the seconds left, the caption and the
// code (masked or revealed), and the copy button. It is the only part of a record view that
// follows the clock, and each tick repaints only this strip. Tapping it outside the copy
// button asks to toggle the reveal; the copy button asks to copy the code of the last tick.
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
    double ringProgress() const { return _ringProgress; }
    double numberPixelSize() const;
    CopyMarkButton* copyButton() const { return _copyButton; }

signals:
    void revealToggleRequested();
    void copyRequested(const QString& code);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void onTick();
    void syncCopyButton();

    Style _style;
    QPointer<TotpClockTicker> _ticker;
    // The ring's shown progress glides to each new fraction (140 ms, linear); a new period
    // starts at its full value instead of sweeping back.
    QVariantAnimation* _ring;
    double _ringProgress = 1.0;
    RecordViewState* _state;
    TotpRecord _record;
    QString _code;
    TotpCountdown _countdown;
    CopyMarkButton* _copyButton;
    QString _caption;
    QString _tapHint;
};
