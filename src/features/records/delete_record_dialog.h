#pragma once

#include "core/models/totp_record.h"

#include <QCoro/QCoroTask>
#include <QWidget>

class AppButton;
class DialogCard;
class InlineMessage;
class QLabel;

// Asks before a record is deleted for good, warning when it holds passkeys (their private
// keys go with it). Cancel, Escape and a click outside all answer no.
class DeleteRecordDialog : public QWidget
{
    Q_OBJECT
public:
    static constexpr double maxWidth = 420;

    // True only when the user confirmed.
    // The home screen asks "Delete TOTP", the archive "Delete Account".
    enum class Kind { Home, Archive };

    static QCoro::Task<bool> show(QWidget* context, TotpRecord record, Kind kind);

    DeleteRecordDialog(TotpRecord record, Kind kind, QWidget* parent = nullptr);

    // The passkey count and their distinct relying-party ids joined by ", " in first-seen order.
    static int passkeyCount(const TotpRecord& record) { return int(record.passkeys().size()); }
    static QString relyingParties(const TotpRecord& record);

    void retranslate();

private:
    TotpRecord _record;
    Kind _kind;
    DialogCard* _card;
    QLabel* _content;
    InlineMessage* _warning;
    AppButton* _cancel;
    AppButton* _confirm;
};
