#include "widgets/button_busy_spinner.h"

#include "widgets/app_button.h"

#include <QEvent>

namespace {
constexpr int spinnerSide = 16;

AppColorRole spinnerColor(AppButton::Variant variant)
{
    return AppButton::isFilled(variant) ? AppColorRole::OnAccent : AppColorRole::Accent;
}
} // namespace

ButtonBusySpinner::ButtonBusySpinner(AppButton* button)
    : BusySpinner(spinnerSide, spinnerColor(button->variant()), button), _button(button)
{
    button->installEventFilter(this);
    hide();
}

void ButtonBusySpinner::setBusy(bool busy, const QString& label, const QString& busyLabel)
{
    _busy = busy;
    _besideText = busy && !busyLabel.isEmpty();
    setColorRole(spinnerColor(_button->variant()));
    // The button keeps the width of its label, so the row does not jump.
    if (busy)
        _button->setMinimumWidth(_button->sizeHint().width());
    // Beside a text the spinner turns where the leading icon is drawn; a button without one
    // keeps the place free by an icon it does not paint.
    if (_besideText && !_button->appIcon()) {
        _button->setAppIcon(AppIcon::Refresh);
        _placeholderIcon = true;
    } else if (!_besideText && _placeholderIcon) {
        _button->setAppIcon(std::nullopt);
        _placeholderIcon = false;
    }
    _button->setIconCovered(_besideText);
    _button->setLabel(!busy ? label : busyLabel);
    setVisible(busy);
    place();
}

void ButtonBusySpinner::place()
{
    const QRectF box = _besideText ? _button->iconRect() : QRectF(_button->rect());
    QRect spot(0, 0, spinnerSide, spinnerSide);
    spot.moveCenter(box.center().toPoint());
    setGeometry(spot);
}

bool ButtonBusySpinner::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _button && (event->type() == QEvent::Resize || event->type() == QEvent::FontChange))
        place();
    return BusySpinner::eventFilter(watched, event);
}
