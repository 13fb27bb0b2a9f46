#include "widgets/toast_widget.h"

#include "core/localization/app_localizations.h"
#include "core/utils/one_shot_timer.h"
#include "widgets/app_colors.h"
#include "widgets/app_fonts.h"

#include <QApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVariantAnimation>

namespace {
constexpr int shadowRoom = 10;
constexpr int padH = 18;
constexpr int padV = 12;
constexpr int toastIconSize = 19;
constexpr int toastIconGap = 9;
// Between the pill and a focused control it moves out of the way of.
constexpr int focusGap = 8;

// Draws one icon; a widget so the row lays it out like the text.
class ToastIcon : public QWidget
{
public:
    ToastIcon(AppIcon icon, QColor color, QWidget* parent) : QWidget(parent), _icon(icon), _color(color)
    {
        setFixedSize(toastIconSize, toastIconSize);
        setObjectName(QStringLiteral("app_toast_icon"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        AppIcons::paint(painter, _icon, QRectF(rect()), _color);
    }

private:
    AppIcon _icon;
    QColor _color;
};
} // namespace

ToastWidget::ToastWidget(QString message, std::optional<AppIcon> icon, std::optional<QColor> iconColor, int durationMs,
                         QString actionLabel, std::function<void()> onAction, std::function<void()> dismiss,
                         TimerFactory timers, bool untilDismissed, QWidget* parent)
    : QWidget(parent), _message(std::move(message)), _icon(icon), _iconColor(iconColor),
      _durationMs(qMax(0, durationMs)), _dismiss(std::move(dismiss)),
      _timers(timers ? std::move(timers) : TimerFactory(&OneShotTimer::start))
{
    setObjectName(QStringLiteral("app_toast"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(shadowRoom + padH, shadowRoom + padV, shadowRoom + padH, shadowRoom + padV);
    row->setSpacing(0);
    if (_icon) {
        row->addWidget(new ToastIcon(*_icon, this->iconColor(), this), 0, Qt::AlignVCenter);
        row->addSpacing(toastIconGap);
    }
    _messageLabel = new QLabel(_message, this);
    _messageLabel->setObjectName(QStringLiteral("app_toast_message"));
    _messageLabel->setFont(AppFonts::ui(13.5, QFont::DemiBold));
    _messageLabel->setWordWrap(true);
    _messageLabel->setAlignment(Qt::AlignCenter);
    _messageLabel->setTextFormat(Qt::PlainText);
    QPalette pal = _messageLabel->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    _messageLabel->setPalette(pal);
    row->addWidget(_messageLabel, 1);

    // A label without an action, or an action without a label, shows no action at all.
    if (!actionLabel.isEmpty() && onAction) {
        _onAction = std::move(onAction);
        row->addSpacing(12);
        auto* divider = new QWidget(this);
        divider->setObjectName(QStringLiteral("app_toast_divider"));
        divider->setFixedSize(1, 16);
        divider->setAutoFillBackground(true);
        QPalette dividerPalette = divider->palette();
        dividerPalette.setColor(QPalette::Window, QColor(255, 255, 255, 56));
        divider->setPalette(dividerPalette);
        row->addWidget(divider, 0, Qt::AlignVCenter);
        row->addSpacing(8);
        _actionButton = new QPushButton(actionLabel, this);
        _actionButton->setObjectName(QStringLiteral("app_toast_action"));
        _actionButton->setFlat(true);
        _actionButton->setCursor(Qt::PointingHandCursor);
        // Reached by Tab while the toast shows (the overlay host puts it after the focused
        // control); the toast stays while it has the focus, and Escape closes it.
        _actionButton->setFocusPolicy(Qt::TabFocus);
        _actionButton->installEventFilter(this);
        _actionButton->setFont(AppFonts::ui(13, QFont::Bold));
        _actionButton->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none;"
                                                    " padding: 4px 6px; }")
                                         .arg(AppColors::toastAction().name()));
        connect(_actionButton, &QPushButton::clicked, this, &ToastWidget::onActionClicked);
        row->addWidget(_actionButton, 0, Qt::AlignVCenter);
    }
    if (untilDismissed) {
        row->addSpacing(10);
        _closeButton = new QPushButton(this);
        _closeButton->setObjectName(QStringLiteral("app_toast_close"));
        _closeButton->setFlat(true);
        _closeButton->setCursor(Qt::PointingHandCursor);
        _closeButton->setIcon(AppIcons::icon(AppIcon::Close, QColor(255, 255, 255, 200), 16));
        _closeButton->setIconSize(QSize(16, 16));
        _closeButton->setAccessibleName(AppLocalizations::of(this).close());
        _closeButton->setToolTip(_closeButton->accessibleName());
        // Reached by Tab as an action is; Escape on it closes the toast too.
        _closeButton->setFocusPolicy(Qt::TabFocus);
        _closeButton->installEventFilter(this);
        _closeButton->setStyleSheet(
            QStringLiteral("QPushButton { background: transparent; border: none; padding: 4px; }"));
        connect(_closeButton, &QPushButton::clicked, this, [this] {
            if (_dismiss)
                _dismiss();
        });
        row->addWidget(_closeButton, 0, Qt::AlignVCenter);
    } else if (!_actionButton) {
        // Without an action the toast never blocks the screen beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    _opacity = new QGraphicsOpacityEffect(this);
    _opacity->setOpacity(0);
    setGraphicsEffect(_opacity);

    _animation = new QVariantAnimation(this);
    _animation->setDuration(animationMs);
    _animation->setStartValue(0.0);
    _animation->setEndValue(1.0);
    _animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { applyProgress(value.toDouble()); });
    connect(_animation, &QVariantAnimation::finished, this, [this] {
        if (_leaving && _dismiss)
            _dismiss();
    });
}

ToastWidget::~ToastWidget()
{
    stop();
}

QColor ToastWidget::iconColor() const
{
    return _iconColor.value_or(AppColors::accent());
}

QRect ToastWidget::pillRect() const
{
    return rect().adjusted(shadowRoom, shadowRoom, -shadowRoom, -shadowRoom);
}

void ToastWidget::start()
{
    if (parentWidget())
        parentWidget()->installEventFilter(this);
    reposition();
    // No raise(): the host keeps toasts below its above-all layers (the app lock).
    show();
    _animation->setDirection(QAbstractAnimation::Forward);
    _animation->start();
    if (!_closeButton)
        armTimer();
    // Out of the way of the control with the focus, wherever it goes while the toast shows.
    _focusConnection = connect(qApp, &QApplication::focusChanged, this, [this] { reposition(); });
}

void ToastWidget::armTimer()
{
    _timer = _timers(std::chrono::milliseconds(_durationMs), [this] {
        // The timer that fired goes later: this call runs inside its own signal, and the exit
        // may end (and stop this toast) before it returns.
        _timer.release()->deleteLater();
        beginExit();
    });
}

void ToastWidget::stop()
{
    disconnect(_focusConnection);
    _timer.reset();
    if (_animation)
        _animation->stop();
}

void ToastWidget::beginExit()
{
    _leaving = true;
    _animation->stop();
    _animation->setDirection(QAbstractAnimation::Backward);
    _animation->setCurrentTime(animationMs);
    _animation->start();
}

void ToastWidget::onActionClicked()
{
    // The toast goes at once, then the action runs (an undo must not find it still there).
    auto action = _onAction;
    if (_dismiss)
        _dismiss();
    if (action)
        action();
}

void ToastWidget::applyProgress(double progress)
{
    _progress = progress;
    _opacity->setOpacity(progress);
    const int slide = int((1.0 - progress) * pillRect().height() * 0.25);
    move(x(), _restingY + slide);
}

void ToastWidget::reposition()
{
    QWidget* host = parentWidget();
    if (!host)
        return;
    const int available = qMax(0, host->width() - 2 * sideMargin);
    const int pillMax = qMin(maxWidth, available);
    QMargins margins = layout()->contentsMargins();
    // As narrow as the content: the message's one-line width, capped by the pill's limit.
    int fixedParts = margins.left() + margins.right() - 2 * shadowRoom;
    if (_icon)
        fixedParts += toastIconSize + toastIconGap;
    if (_actionButton)
        fixedParts += 12 + 1 + 8 + _actionButton->sizeHint().width();
    if (_closeButton)
        fixedParts += 10 + _closeButton->sizeHint().width();
    const int textWidth = QFontMetrics(_messageLabel->font()).horizontalAdvance(_message) + 2;
    const int pillWidth = qMin(pillMax, fixedParts + textWidth);
    const int width = pillWidth + 2 * shadowRoom;
    const int height = layout()->totalHeightForWidth(width);
    const int x = (host->width() - width) / 2;
    // The bottom edge of the pill sits 64 px above the host's bottom edge, unless that hides
    // the control with the focus (its ring with it): then just above it, or below it.
    _restingY = host->height() - bottomGap - height + shadowRoom;
    const QWidget* focus = QApplication::focusWidget();
    if (focus && focus != host && host->isAncestorOf(focus) && !isAncestorOf(focus) && focus->isVisible()) {
        const QRect focused(focus->mapTo(host, QPoint(0, 0)), focus->size());
        const QRect pill(x + shadowRoom, _restingY + shadowRoom, pillWidth, height - 2 * shadowRoom);
        // A control as large as the page (a list, the page itself) shows its ring round the edge.
        if (pill.intersects(focused) && focused.height() < host->height() / 2) {
            const int above = focused.top() - focusGap - height + shadowRoom;
            _restingY = above >= 0 ? above : focused.bottom() + focusGap - shadowRoom;
        }
    }
    setGeometry(x, _restingY + int((1.0 - _progress) * (height - 2 * shadowRoom) * 0.25), width, height);
}

bool ToastWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        reposition();
    if (watched == _actionButton || watched == _closeButton) {
        switch (event->type()) {
        case QEvent::FocusIn:
            // Stays while the action has the focus; one already leaving comes back.
            _timer.reset();
            if (_leaving) {
                _leaving = false;
                _animation->stop();
                _animation->setDirection(QAbstractAnimation::Forward);
                _animation->start();
            }
            break;
        case QEvent::FocusOut:
            if (!_leaving && isVisible() && !_closeButton)
                armTimer();
            break;
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
                if (_dismiss)
                    _dismiss();
                return true;
            }
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ToastWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF pill = QRectF(pillRect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A soft shadow: a few widening translucent outlines below the pill.
    for (int i = shadowRoom; i >= 1; --i) {
        QColor shade(0, 0, 0, int(28.0 * (1.0 - double(i) / shadowRoom)));
        painter.setPen(Qt::NoPen);
        painter.setBrush(shade);
        painter.drawRoundedRect(pill.adjusted(-i, -i + 3, i, i + 3), 24 + i, 24 + i);
    }
    painter.setBrush(QColor(0x11, 0x13, 0x17, 0xF6));
    painter.setPen(QPen(QColor(255, 255, 255, 41), 1));
    painter.drawRoundedRect(pill, 24, 24);
}
