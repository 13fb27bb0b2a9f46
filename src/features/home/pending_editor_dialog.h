#pragma once

#include "core/models/totp_record.h"

#include <QCoro/QCoroTask>
#include <QStringList>
#include <QWidget>
#include <optional>

class AppButton;
class DialogCard;
class InlineMessage;
class QComboBox;
class QLineEdit;

// Stands in for the record editor until it is built, and says so: issuer, account, secret and
// folder of a new or an existing record. It answers the edited record, or none when cancelled.
class PendingEditorDialog : public QWidget
{
    Q_OBJECT
public:
    static constexpr double maxWidth = 460;

    static QCoro::Task<std::optional<TotpRecord>> show(QWidget* context, QStringList existingFolders,
                                                       std::optional<TotpRecord> initial);

    PendingEditorDialog(QStringList existingFolders, std::optional<TotpRecord> initial, QWidget* parent = nullptr);

    void save();
    void retranslate();

private:
    std::optional<TotpRecord> _initial;
    DialogCard* _card;
    QLineEdit* _issuer;
    QLineEdit* _name;
    QLineEdit* _secret;
    QComboBox* _folder;
    InlineMessage* _message;
    AppButton* _cancel;
    AppButton* _save;
};
