#pragma once

class QAbstractButton;
class QKeyEvent;

// The keys of one-of-several choices (option tiles, choice chips) grouped in an exclusive
// QButtonGroup, as in a desktop radio group: the group is one Tab stop, at the chosen button,
// and the arrows move the choice and the focus together. A button with no exclusive group is
// left alone. When to use: attach() in the choice control's constructor.
class ChoiceGroupKeys
{
public:
    // Gives the button these keys: the arrows choose, and it takes the Tab stop when it is
    // checked or first shows checked.
    static void attach(QAbstractButton* button);

    // Makes `chosen` its group's one Tab stop: the others keep only the click focus they had.
    // Call when a button is checked and when it first shows (it may have been checked before
    // it joined its group).
    static void takeStop(QAbstractButton* chosen);

    // Down and Right choose the next button of the group, Up and Left the one before, round
    // the ends, in reading order whichever way the buttons are laid out. Answers whether the
    // key was used.
    static bool moveChoice(QAbstractButton* from, const QKeyEvent* event);
};
