/*
 * A single application-wide event filter turns a plain Return or Enter into a click on the focused
 * button, while install() merely marks a widget with a property. At each such key the filter
 * climbs from the button through its parents until it meets the mark, so one filter serves every
 * scope.
 */
#include "widgets/button_keys.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>

namespace {
// Watches the keys that reach a button; a button takes Return only inside a scope.
class ButtonKeyFilter : public QObject
{
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (!enter || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        auto* button = qobject_cast<QAbstractButton*>(watched);
        if (!button || !button->hasFocus() || !button->isEnabled() || !button->isVisible())
            return false;
        // A push button of a dialog presses itself.
        if (auto* push = qobject_cast<QPushButton*>(button); push && (push->autoDefault() || push->isDefault()))
            return false;
        bool inScope = false;
        for (QWidget* w = button; w && !inScope; w = w->parentWidget())
            inScope = w->property(scopeProperty).toBool();
        if (!inScope)
            return false;
        button->click();
        // The key ends here, so a button with Return handling of its own does not act on it a
        // second time.
        return true;
    }
    static constexpr const char* scopeProperty = "qdButtonKeysScope";
};
} // namespace

void ButtonKeys::install(QWidget* scope)
{
    // Built on the first call only; a later scope just adds its mark. The application object must
    // exist by then.
    static ButtonKeyFilter* filter = [] {
        auto* created = new ButtonKeyFilter;
        qApp->installEventFilter(created);
        return created;
    }();
    Q_UNUSED(filter);
    scope->setProperty(ButtonKeyFilter::scopeProperty, true);
}
