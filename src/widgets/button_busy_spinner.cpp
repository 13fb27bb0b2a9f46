#include "widgets/button_busy_spinner.h"

#include "widgets/app_button.h"

#include <QHBoxLayout>

namespace {
AppColorRole spinnerColor(AppButton::Variant variant)
{
    switch (variant) {
    case AppButton::Variant::Primary:
    case AppButton::Variant::Danger:
    case AppButton::Variant::Success:
    case AppButton::Variant::Warning:
        return AppColorRole::OnAccent;
    default:
        return AppColorRole::Accent;
    }
}
} // namespace

ButtonBusySpinner::ButtonBusySpinner(AppButton* button)
    : BusySpinner(16, spinnerColor(button->variant()), button), _button(button)
{
    auto* layout = new QHBoxLayout(button);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(this, 0, Qt::AlignCenter);
    hide();
}

void ButtonBusySpinner::setBusy(bool busy, const QString& label)
{
    _busy = busy;
    setColorRole(spinnerColor(_button->variant()));
    // The button keeps the width of its label, so the row does not jump.
    if (busy)
        _button->setMinimumWidth(_button->sizeHint().width());
    _button->setLabel(busy ? QString() : label);
    setVisible(busy);
}
