#pragma once

#include <QWidget>
#include <optional>

class AppButton;
class InlineMessage;
class QLabel;

// The page the app lock shows over everything: the lock sign, the app's name, the locked
// line, the error of the last attempt and the unlock button. Its background is its own and
// opaque (the theme's window colour), so nothing of the app shows through. It speaks the
// language the guard gives it, which may differ from the screens' (the lock's own setting).
class AppLockView : public QWidget
{
    Q_OBJECT
public:
    explicit AppLockView(QWidget* parent = nullptr);

    void setState(const QString& biometricName, bool isVerifying, const std::optional<QString>& errorText, bool isZh);

    // The unlock button's label for a method name; the generic name when it is empty.
    static QString unlockLabel(const QString& biometricName, bool isZh);
    // "Quendrel" on desktop systems, "Quendrel TOTP" elsewhere.
    static QString title();

    AppButton* unlockButton() const { return _unlock; }
    QLabel* messageLabel() const { return _message; }
    InlineMessage* errorBox() const { return _error; }

signals:
    void unlockRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* _column;
    QLabel* _title;
    QLabel* _message;
    InlineMessage* _error;
    AppButton* _unlock;
};
