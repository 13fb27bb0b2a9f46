#include "support/focus_walk.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTest>

#include <cmath>

namespace {
// Room around a widget for a mark drawn outside it (the frame a field sits in).
constexpr int markMargin = 16;
// A mark is seen when it changes, by at least this contrast ratio, at least as many pixels as a
// one-pixel line round the widget has.
constexpr double markContrast = 2.0;

QImage regionOf(QWidget* window, const QRect& area)
{
    return window->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
}

double luminance(QRgb pixel)
{
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(pixel)) + 0.7152 * channel(qGreen(pixel)) + 0.0722 * channel(qBlue(pixel));
}

// Pixels whose focused and plain colours differ by at least the contrast a focus indicator
// needs against its unfocused state.
int contrastingPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return a.width() * a.height();
    int changed = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* lineA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* lineB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            if (lineA[x] == lineB[x])
                continue;
            const double la = luminance(lineA[x]) + 0.05;
            const double lb = luminance(lineB[x]) + 0.05;
            if (qMax(la, lb) / qMin(la, lb) >= markContrast)
                ++changed;
        }
    }
    return changed;
}

void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}
} // namespace

FocusWalk::FocusWalk(QWidget* scope) : _scope(scope) {}

QList<QWidget*> FocusWalk::stops() const
{
    QList<QWidget*> result;
    for (const QPointer<QWidget>& stop : _stops) {
        if (stop)
            result << stop;
    }
    return result;
}

QString FocusWalk::describe(const QWidget* widget)
{
    if (!widget)
        return QStringLiteral("nothing");
    if (!widget->objectName().isEmpty())
        return widget->objectName();
    QString name = QString::fromLatin1(widget->metaObject()->className());
    for (const QWidget* w = widget->parentWidget(); w; w = w->parentWidget()) {
        if (!w->objectName().isEmpty())
            return name + QStringLiteral(" in ") + w->objectName();
    }
    return name;
}

bool FocusWalk::showsFocusMark(QWidget* widget)
{
    QWidget* window = widget->window();
    const QRect area =
        QRect(widget->mapTo(window, QPoint(0, 0)), widget->size()).adjusted(-markMargin, -markMargin, markMargin, markMargin)
        & window->rect();
    // As a keyboard user sees it, also for a stop that got the focus when its dialog opened.
    window->setAttribute(Qt::WA_KeyboardFocusChange);
    widget->setFocus(Qt::TabFocusReason);
    settle();
    const QImage focused = regionOf(window, area);
    widget->clearFocus();
    settle();
    const QImage unfocused = regionOf(window, area);
    window->setAttribute(Qt::WA_KeyboardFocusChange);
    widget->setFocus(Qt::TabFocusReason);
    settle();
    // For a look at the marks: QD_FOCUS_WALK_DIR gets each stop with and without the focus.
    if (const QString dir = qEnvironmentVariable("QD_FOCUS_WALK_DIR"); !dir.isEmpty()) {
        static int shot = 0;
        const QString base = dir + QStringLiteral("/%1_%2").arg(++shot, 3, 10, QLatin1Char('0')).arg(describe(widget));
        focused.save(base + QStringLiteral("_focus.png"));
        unfocused.save(base + QStringLiteral("_plain.png"));
    }
    const int changed = contrastingPixels(focused, unfocused);
    const int perimeter = 2 * (widget->width() + widget->height());
    if (qEnvironmentVariableIsSet("QD_FOCUS_WALK_DEBUG"))
        qInfo().noquote() << describe(widget) << changed << perimeter;
    return changed >= perimeter;
}

QStringList FocusWalk::stopFaults(QWidget* widget)
{
    QStringList faults;
    const QString name = describe(widget);
    if (!widget->isVisible() || widget->visibleRegion().isEmpty())
        faults << name + QStringLiteral(" has the focus but is not on screen");
    if (!widget->isEnabled())
        faults << name + QStringLiteral(" has the focus but is disabled");
    if (faults.isEmpty() && !showsFocusMark(widget))
        faults << name + QStringLiteral(" shows no focus mark");
    return faults;
}

QStringList FocusWalk::run(int maxStops)
{
    QStringList faults;
    _stops.clear();
    if (!_scope)
        return {QStringLiteral("the scope is gone")};
    const auto inside = [this](const QWidget* w) { return w && (w == _scope || _scope->isAncestorOf(w)); };
    QWidget* focus = QApplication::focusWidget();
    // A page given the focus on opening is no Tab stop: the user's first Tab leaves it.
    if (!inside(focus) || !(focus->focusPolicy() & Qt::TabFocus)) {
        QTest::keyClick(inside(focus) ? focus : _scope.data(), Qt::Key_Tab);
        focus = QApplication::focusWidget();
        if (!inside(focus))
            return {QStringLiteral("Tab does not bring the focus inside ") + describe(_scope)};
    }
    settle();
    while (focus) {
        if (_stops.size() >= maxStops) {
            faults << QStringLiteral("no way round after %1 stops").arg(maxStops);
            break;
        }
        _stops << focus;
        faults << stopFaults(focus);
        // A stop's check may have moved the focus (a widget that gave it away on focus out).
        if (QApplication::focusWidget() != focus) {
            faults << describe(focus) + QStringLiteral(" does not take the focus back");
            break;
        }
        QTest::keyClick(focus, Qt::Key_Tab);
        settle();
        QWidget* next = QApplication::focusWidget();
        if (!inside(next)) {
            faults << QStringLiteral("Tab from ") + describe(focus) + QStringLiteral(" leaves for ") + describe(next);
            break;
        }
        if (std::any_of(_stops.cbegin(), _stops.cend(), [next](const QPointer<QWidget>& s) { return s == next; }))
            break;
        focus = next;
    }
    return faults;
}
