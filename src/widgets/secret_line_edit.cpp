#include "widgets/secret_line_edit.h"

#include "core/localization/app_localizations.h"
#include "widgets/app_icons.h"

#include <QAction>
#include <QEvent>
#include <QToolButton>

SecretLineEdit::SecretLineEdit(QWidget* parent) : QLineEdit(parent), _revealAction(new QAction(this))
{
    setEchoMode(QLineEdit::Password);
    setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    addAction(_revealAction, QLineEdit::TrailingPosition);
    // The eye is a Tab stop right after the text (a keyboard user reveals what they typed);
    // a click on it leaves the focus in the field.
    for (QToolButton* button : findChildren<QToolButton*>(Qt::FindDirectChildrenOnly)) {
        if (button->defaultAction() == _revealAction) {
            _revealButton = button;
            button->setFocusPolicy(Qt::TabFocus);
        }
    }
    connect(_revealAction, &QAction::triggered, this, [this] { setRevealed(!_revealed); });
    connect(this, &QObject::objectNameChanged, this, [this](const QString& name) {
        _revealAction->setObjectName(name + QStringLiteral("_eye"));
        if (_revealButton)
            _revealButton->setObjectName(name + QStringLiteral("_eye_button"));
    });
    refreshAction();
}

SecretLineEdit::~SecretLineEdit()
{
    // Silently: the owner that listens to textChanged may already be half destroyed.
    blockSignals(true);
    wipe();
}

QWidget* SecretLineEdit::tabEnd()
{
    if (!_revealButton)
        return this;
    setTabOrder(this, _revealButton);
    return _revealButton;
}

void SecretLineEdit::wipe()
{
    // setText, unlike clear(), also drops the undo history that still holds the secret.
    setText(QString());
}

void SecretLineEdit::setRevealed(bool revealed)
{
    if (_revealed == revealed)
        return;
    _revealed = revealed;
    setEchoMode(revealed ? QLineEdit::Normal : QLineEdit::Password);
    refreshAction();
    emit revealedChanged(revealed);
}

void SecretLineEdit::setRevealable(bool revealable)
{
    _revealAction->setVisible(revealable);
    if (!revealable)
        setRevealed(false);
}

void SecretLineEdit::changeEvent(QEvent* event)
{
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange)
        refreshAction();
}

void SecretLineEdit::refreshAction()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    const QString tip = _revealed ? texts.hidePassword() : texts.showPassword();
    _revealAction->setIcon(AppIcons::icon(_revealed ? AppIcon::EyeOff : AppIcon::Eye,
                                          palette().color(QPalette::Text), 20));
    _revealAction->setToolTip(tip);
    _revealAction->setText(tip);
}
