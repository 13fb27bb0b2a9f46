#pragma once

#include <QLineEdit>
#include <QPointer>

class QAction;
class QToolButton;

// A field for a password or another secret: shown as dots, with a trailing eye inside the
// field that reveals and hides it (a Tab stop of its own after the text). The typed text is
// dropped, undo history included, when the field is destroyed or wiped. When to use: every
// field that takes a password, a master password, a recovery key or a secret value.
class SecretLineEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit SecretLineEdit(QWidget* parent = nullptr);
    ~SecretLineEdit() override;

    bool isRevealed() const { return _revealed; }
    void setRevealed(bool revealed);
    // Whether the eye is offered at all (some secrets are never shown).
    void setRevealable(bool revealable);

    // The trailing eye, named after the field ("<objectName>_eye"); the button that shows it,
    // a Tab stop after the text, is "<objectName>_eye_button".
    QAction* revealAction() const { return _revealAction; }

    // Puts the eye right after the field in the Tab chain and answers the last of the two, to
    // chain on from: QWidget::setTabOrder moves the field without its eye.
    QWidget* tabEnd();

    // Empties the field and its undo history: clear() alone leaves the text undoable.
    void wipe();

signals:
    void revealedChanged(bool revealed);

protected:
    void changeEvent(QEvent* event) override;

private:
    void refreshAction();

    QAction* _revealAction;
    QPointer<QToolButton> _revealButton;
    bool _revealed = false;
};
