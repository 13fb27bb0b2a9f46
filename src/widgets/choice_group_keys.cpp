#include "widgets/choice_group_keys.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QKeyEvent>
#include <QPointer>
#include <QVariant>

#include <algorithm>

namespace {
// The arrows and the Tab stop of one button, kept beside it.
class ChoiceKeysFilter : public QObject
{
public:
    explicit ChoiceKeysFilter(QAbstractButton* button) : QObject(button), _button(button) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == _button) {
            if (event->type() == QEvent::KeyPress)
                return ChoiceGroupKeys::moveChoice(_button, static_cast<QKeyEvent*>(event));
            if (event->type() == QEvent::Show && _button->isChecked())
                ChoiceGroupKeys::takeStop(_button);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QAbstractButton* _button;
};

// The focus policy a button had as a Tab stop, kept while another button is the stop.
constexpr const char* stopPolicyProperty = "qdChoiceStopPolicy";

QList<QAbstractButton*> exclusiveGroupOf(const QAbstractButton* button)
{
    QList<QAbstractButton*> buttons;
    if (!button->group() || !button->group()->exclusive())
        return buttons;
    for (QAbstractButton* member : button->group()->buttons()) {
        if (member->isCheckable())
            buttons << member;
    }
    return buttons;
}

Qt::FocusPolicy stopPolicyOf(QAbstractButton* button)
{
    if (!button->property(stopPolicyProperty).isValid())
        button->setProperty(stopPolicyProperty, int(button->focusPolicy()));
    return Qt::FocusPolicy(button->property(stopPolicyProperty).toInt());
}
} // namespace

void ChoiceGroupKeys::takeStop(QAbstractButton* chosen)
{
    // Qt keeps every button of a group in the Tab chain; the chosen one is the group's stop
    // from the start, wherever the focus was last.
    const QList<QAbstractButton*> buttons = exclusiveGroupOf(chosen);
    if (!chosen->isChecked() || !buttons.contains(chosen))
        return;
    for (QAbstractButton* button : buttons) {
        const Qt::FocusPolicy stop = stopPolicyOf(button);
        button->setFocusPolicy(button == chosen ? stop : (stop & Qt::ClickFocus) ? Qt::ClickFocus : Qt::NoFocus);
    }
}

bool ChoiceGroupKeys::moveChoice(QAbstractButton* from, const QKeyEvent* event)
{
    // Qt's own arrows reach only the buttons in the Tab chain and only in the direction they
    // lie.
    const int key = event->key();
    const bool forward = key == Qt::Key_Down || key == Qt::Key_Right;
    const bool backward = key == Qt::Key_Up || key == Qt::Key_Left;
    if (!(forward || backward) || (event->modifiers() & ~Qt::KeypadModifier))
        return false;
    QList<QAbstractButton*> buttons;
    for (QAbstractButton* button : exclusiveGroupOf(from)) {
        if (button->isEnabled() && button->isVisible())
            buttons << button;
    }
    if (buttons.size() < 2 || !buttons.contains(from))
        return false;
    const QWidget* frame = from->window();
    std::stable_sort(buttons.begin(), buttons.end(), [frame](const QWidget* a, const QWidget* b) {
        const QPoint pa = a->mapTo(frame, QPoint(0, 0));
        const QPoint pb = b->mapTo(frame, QPoint(0, 0));
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    });
    const qsizetype count = buttons.size();
    // The owner's click handler may rebuild its choices.
    const QPointer<QAbstractButton> next = buttons.at((buttons.indexOf(from) + (forward ? 1 : count - 1)) % count);
    next->click();
    if (next)
        next->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void ChoiceGroupKeys::attach(QAbstractButton* button)
{
    button->installEventFilter(new ChoiceKeysFilter(button));
    QObject::connect(button, &QAbstractButton::toggled, button, [button](bool on) {
        if (on)
            takeStop(button);
    });
}
