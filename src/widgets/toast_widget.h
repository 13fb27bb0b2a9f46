#pragma once

#include "widgets/app_icons.h"

#include <QColor>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QGraphicsOpacityEffect;
class QLabel;
class QPushButton;
class QVariantAnimation;

// The view of one toast: a dark pill near the bottom of its host that fades and slides in,
// stays for its duration (counted from the moment it was shown) and leaves the same way. Its
// action takes the focus by Tab; while it has it the toast stays (its time starts again when
// the focus leaves) and Escape closes it. It keeps clear of the control with the focus. One
// that stays until dismissed has no time: it shows a close button instead, reached by Tab as an
// action is, and goes when that is pressed or Escape is pressed on it.
class ToastWidget : public QWidget
{
    Q_OBJECT
public:
    static constexpr int animationMs = 220;
    static constexpr int maxWidth = 560;
    static constexpr int sideMargin = 20;
    static constexpr int bottomGap = 64;
    // Arms one single-shot timer; destroying the returned object cancels it.
    using TimerFactory = std::function<std::unique_ptr<QObject>(std::chrono::milliseconds, std::function<void()>)>;

    // An empty timer factory means a real timer. With `untilDismissed` the duration is unused.
    ToastWidget(QString message, std::optional<AppIcon> icon, std::optional<QColor> iconColor, int durationMs,
                QString actionLabel, std::function<void()> onAction, std::function<void()> dismiss,
                TimerFactory timers = {}, bool untilDismissed = false, QWidget* parent = nullptr);
    ~ToastWidget() override;

    QString message() const { return _message; }
    int durationMs() const { return _durationMs; }
    std::optional<AppIcon> icon() const { return _icon; }
    QColor iconColor() const;
    bool hasAction() const { return _actionButton != nullptr; }
    bool staysUntilDismissed() const { return _closeButton != nullptr; }
    // 0 while hidden, 1 once fully shown (the entry and exit animations run between).
    double opacity() const { return _progress; }
    // The pill's rectangle inside this widget (the rest is room for the shadow).
    QRect pillRect() const;

    // Starts the entry animation and the timer; the host must be the parent by then.
    void start();
    // Stops the timer and any animation (the toast is being removed).
    void stop();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void reposition();
    void armTimer();
    void applyProgress(double progress);
    void beginExit();
    void onActionClicked();

    QString _message;
    std::optional<AppIcon> _icon;
    std::optional<QColor> _iconColor;
    int _durationMs;
    std::function<void()> _onAction;
    std::function<void()> _dismiss;
    QLabel* _messageLabel = nullptr;
    QPushButton* _actionButton = nullptr;
    QPushButton* _closeButton = nullptr;
    QGraphicsOpacityEffect* _opacity = nullptr;
    QVariantAnimation* _animation = nullptr;
    TimerFactory _timers;
    std::unique_ptr<QObject> _timer;
    QMetaObject::Connection _focusConnection;
    double _progress = 0;
    int _restingY = 0;
    bool _leaving = false;
};
