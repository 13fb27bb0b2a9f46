#pragma once

#include "widgets/app_button.h"
#include "widgets/app_colors.h"
#include "widgets/app_icons.h"

#include <QCoro/QCoroTask>
#include <QWidget>
#include <functional>
#include <optional>

class DialogCard;
class ParagraphLabel;

// One question or notice of the settings page. Texts are read through functions, so an open
// dialog follows a language change.
struct SettingsQuestion
{
    using Text = std::function<QString()>;
    QString objectName;
    AppIcon icon = AppIcon::InfoOutline;
    AppColorRole iconRole = AppColorRole::Accent;
    Text title;
    Text message;
    // None: a notice with the confirm button alone.
    Text cancelLabel;
    Text confirmLabel;
    AppButton::Variant confirmVariant = AppButton::Variant::Primary;
};

// A small centred card with an icon, a title, a message and one or two buttons: Cancel
// answers false, the confirm button true; Escape and a click outside answer nothing.
class SettingsQuestionDialog : public QWidget
{
    Q_OBJECT
public:
    static constexpr double maxWidth = 400;

    static QCoro::Task<std::optional<bool>> ask(QWidget* context, SettingsQuestion question);

    explicit SettingsQuestionDialog(SettingsQuestion question, QWidget* parent = nullptr);
    void retranslate();

private:
    SettingsQuestion _question;
    DialogCard* _card;
    ParagraphLabel* _message;
    AppButton* _cancel = nullptr;
    AppButton* _confirm;
};
