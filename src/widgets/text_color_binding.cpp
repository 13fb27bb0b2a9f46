/*
 * Attaches a small child object to a widget that keeps its text in a colour role. bind() finds or
 * creates that object and applies the role; its event filter applies it again after each outside
 * palette change.
 */
#include "widgets/text_color_binding.h"

#include <QEvent>
#include <QWidget>

TextColorBinding::TextColorBinding(QWidget* widget) : QObject(widget), _widget(widget)
{
    widget->installEventFilter(this);
}

void TextColorBinding::bind(QWidget* widget, std::optional<AppColorRole> role)
{
    // One binding is reused per widget, so a second bind() replaces the role instead of adding a
    // rival filter.
    auto* binding = widget->findChild<TextColorBinding*>(QString(), Qt::FindDirectChildrenOnly);
    if (!binding)
        binding = new TextColorBinding(widget);
    binding->_role = role;
    binding->apply();
}

void TextColorBinding::apply()
{
    // setPalette() sends PaletteChange at once; without this flag the filter would call apply()
    // again without end.
    _applying = true;
    // Inside a button the inherited role would be ButtonText; the bound colour is the text's.
    _widget->setForegroundRole(QPalette::WindowText);
    QPalette palette = _widget->palette();
    if (_role) {
        palette.setColor(QPalette::WindowText, AppColors::color(*_role, palette));
        _widget->setPalette(palette);
    } else {
        // Back to the inherited text colour.
        _widget->setPalette(QPalette());
    }
    _applying = false;
}

bool TextColorBinding::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _widget && event->type() == QEvent::PaletteChange && !_applying && _role)
        apply();
    return QObject::eventFilter(watched, event);
}
