#pragma once

#include "features/editor/totp_advanced_config.h"

#include <QCoro/QCoroTask>
#include <QWidget>
#include <optional>

class AppButton;
class DialogCard;
class FormFieldBox;
class AppComboBox;
class QLabel;
class QLineEdit;

// The record's code settings: hash algorithm, 6 or 8 digits and a period of 10 to 120
// seconds. Confirm hands them back; Cancel, the close button, Escape and the scrim give none.
class TotpAdvancedConfigDialog : public QWidget
{
    Q_OBJECT
public:
    static constexpr double maxWidth = 380;

    static QCoro::Task<std::optional<TotpAdvancedConfig>> show(QWidget* context, TotpAdvancedConfig current);

    explicit TotpAdvancedConfigDialog(TotpAdvancedConfig current, QWidget* parent = nullptr);

    void retranslate();

private:
    void onConfirm();

    TotpAdvancedConfig _start;
    DialogCard* _card;
    QLabel* _algorithmLabel;
    AppComboBox* _algorithm;
    QLabel* _digitsLabel;
    AppComboBox* _digits;
    QLabel* _periodLabel;
    QLineEdit* _period;
    QLabel* _periodSuffix;
    FormFieldBox* _periodBox;
    AppButton* _cancel;
    AppButton* _confirm;
};
