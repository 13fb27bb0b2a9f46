#pragma once

#include "core/models/totp_record.h"
#include "features/records/totp_code_strip.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

class QVBoxLayout;
class RecordFieldRow;
class RecordNotesBox;
class RecordViewState;
class TotpClockTicker;

// The value rows the record card and the detail panel share: account, password, live code and
// website (leading), passkeys and notes (trailing), each with its copy, reveal and open actions
// on the view's state. The view puts its own rows around them (the card's folder strip, the
// panel's custom fields) and owns the widgets through its layout.
class RecordValueRows : public QObject
{
    Q_OBJECT
public:
    // `view` is the toast context and the owner of this object.
    RecordValueRows(TotpRecord record, TotpClockTicker* ticker, RecordViewState* state, TotpCodeStrip::Style style,
                    QWidget* view);

    void addLeadingRows(QVBoxLayout* layout);
    void addTrailingRows(QVBoxLayout* layout);
    void retranslate();
    void syncMarks();

    QCoro::Task<void> copyCode();
    QCoro::Task<void> copyPassword();
    QCoro::Task<void> copyAccount();
    QCoro::Task<void> copyUrl(QString text);
    QCoro::Task<void> copyNotes();
    QCoro::Task<void> openUrl(QString text);

private:
    TotpRecord _record;
    QPointer<TotpClockTicker> _ticker;
    RecordViewState* _state;
    TotpCodeStrip::Style _style;
    QWidget* _view;
    QPointer<RecordFieldRow> _accountRow;
    QPointer<RecordFieldRow> _passwordRow;
    QPointer<TotpCodeStrip> _codeStrip;
    QPointer<RecordFieldRow> _urlRow;
    QPointer<RecordNotesBox> _notesBox;
};
