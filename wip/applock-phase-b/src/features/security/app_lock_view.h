#pragma once

#include <QWidget>
#include <optional>

class AppButton;
class InlineMessage;
class QLabel;

// The page the app lock shows over everything: the lock sign, the app's name, the locked
// line, the error of the last attempt and the unlock button. It has a background of its own
// (the theme's window colour, opaque), so nothing of the app shows through. It speaks the
// language the guard gives it, which may differ from the screens' (the lock's own setting).
class AppLockView : public QWidget
{
    Q_OBJECT
public:
    explicit AppLockView(QWidget* parent = nullptr);

    void setState(const QString& biometricName, bool isVerifying, const std::optional<QString>& errorText, bool isZh);

    // The unlock button's label for a method name; "Biometrics" when the name is empty.
    static QString unlockLabel(const QString& biometricName, bool isZh);
    static QString title();

    AppButton* unlockButton() const { return _unlock; }
    QLabel* messageLabel() const { return _message; }
    InlineMessage* errorBox() const { return _error; }

signals:
    void unlockRequested();

private:
    QLabel* _title;
    QLabel* _message;
    InlineMessage* _error;
    AppButton* _unlock;
};
