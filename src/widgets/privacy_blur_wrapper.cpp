/*
 * Covers a child page with a blurred, tinted picture of itself while the app is in a state that
 * should not show it. A lifecycle change goes through obscuredFor to setObscured, which installs
 * an application-wide event filter, takes the snapshot and raises the cover, or undoes this. The
 * cover takes pointer events itself, while the filter stops input addressed to the page beneath
 * it. Resizes, language changes and palette changes take a new snapshot as long as the cover is
 * up.
 */
#include "widgets/privacy_blur_wrapper.h"

#include "core/localization/app_localizations.h"
#include "core/utils/platform_utils.h"
#include "widgets/app_colors.h"
#include "widgets/app_fonts.h"
#include "widgets/app_icons.h"

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

namespace {

// One horizontal and one vertical box pass over a premultiplied ARGB image.
void boxBlur(QImage& image, int radius)
{
    // Pixels are read and written as 32-bit QRgb values, so the image must have such a format;
    // blurred() converts to one first.
    if (radius < 1)
        return;
    const int w = image.width();
    const int h = image.height();
    QImage out(image.size(), image.format());
    auto pass = [&](const QImage& src, QImage& dst, bool horizontal) {
        const int lines = horizontal ? h : w;
        const int length = horizontal ? w : h;
        for (int line = 0; line < lines; ++line) {
            auto at = [&](const QImage& img, int i) -> QRgb {
                // Positions past either end repeat the edge pixel, so borders do not fade towards
                // black or transparent.
                i = qBound(0, i, length - 1);
                return horizontal ? reinterpret_cast<const QRgb*>(img.constScanLine(line))[i]
                                  : reinterpret_cast<const QRgb*>(img.constScanLine(i))[line];
            };
            // Running totals of the window in the order alpha, red, green, blue. Each step adds
            // one pixel and drops one, so the cost per pixel does not grow with the radius.
            int sum[4] = {0, 0, 0, 0};
            for (int i = -radius; i <= radius; ++i) {
                const QRgb p = at(src, i);
                sum[0] += qAlpha(p), sum[1] += qRed(p), sum[2] += qGreen(p), sum[3] += qBlue(p);
            }
            const int span = 2 * radius + 1;
            for (int i = 0; i < length; ++i) {
                const QRgb value = qRgba(sum[1] / span, sum[2] / span, sum[3] / span, sum[0] / span);
                if (horizontal)
                    reinterpret_cast<QRgb*>(dst.scanLine(line))[i] = value;
                else
                    reinterpret_cast<QRgb*>(dst.scanLine(i))[line] = value;
                // With radius 1 the window at i = 5 holds pixels 4 to 6; moving on to 6 drops
                // pixel 4 and adds pixel 7.
                const QRgb leaving = at(src, i - radius);
                const QRgb entering = at(src, i + radius + 1);
                sum[0] += qAlpha(entering) - qAlpha(leaving);
                sum[1] += qRed(entering) - qRed(leaving);
                sum[2] += qGreen(entering) - qGreen(leaving);
                sum[3] += qBlue(entering) - qBlue(leaving);
            }
        }
    };
    // Source and target must differ, since the window still reads pixels whose output is already
    // written. The second pass brings the result back into `image`.
    pass(image, out, true);
    pass(out, image, false);
}

// A Gaussian-like blur of the given sigma: three box passes on a reduced copy.
QImage blurred(const QImage& source, double sigma)
{
    if (source.isNull())
        return {};
    constexpr int reduction = 6;
    // At least one pixel is kept each way, because a source under 6 pixels would otherwise shrink
    // to nothing.
    QImage small = source.scaled(qMax(1, source.width() / reduction), qMax(1, source.height() / reduction),
                                 Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                       .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The blur radius shrinks with the picture. Sigma 25 becomes about 4.17 here, the root below
    // about 8.39, and half of that rounds to radius 4, a window of 9 pixels.
    const double smallSigma = sigma / reduction;
    // Three box passes of this radius approximate the Gaussian.
    const int radius = qMax(1, int(std::lround(std::sqrt(12.0 * smallSigma * smallSigma / 3.0 + 1.0) / 2.0)));
    for (int i = 0; i < 3; ++i)
        boxBlur(small, radius);
    return small.scaled(source.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// The cover: the blurred page, the tint, the shield badge; it eats every pointer event.
class PrivacyCover : public QWidget
{
public:
    explicit PrivacyCover(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("privacy_blur_overlay"));
        // Qt does not clear the background for an opaque widget, so paintEvent has to fill the
        // whole rectangle; without a snapshot it uses the window colour.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFocusPolicy(Qt::NoFocus);
    }

    void setSnapshot(QImage image) { _snapshot = std::move(image); update(); }
    QRect badgeRect() const { return _badge; }
    void setBadgeRect(QRect rect) { _badge = rect; update(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool dark = AppColors::isDark(palette());
        if (!_snapshot.isNull())
            painter.drawImage(rect(), _snapshot);
        else
            painter.fillRect(rect(), palette().color(QPalette::Window));
        painter.fillRect(rect(), dark ? QColor(0x13, 0x15, 0x1A, int(0.68 * 255)) : QColor(255, 255, 255, int(0.72 * 255)));
        // The rectangle is invalid until the first refreshSnapshot, and no badge is drawn before
        // that.
        if (_badge.isValid()) {
            QColor circle = AppColors::accent();
            circle.setAlphaF(0.12f);
            painter.setPen(Qt::NoPen);
            painter.setBrush(circle);
            painter.drawEllipse(_badge);
            const QRectF shield(QPointF(_badge.center()) - QPointF(16, 16), QSizeF(32, 32));
            AppIcons::paint(painter, AppIcon::ShieldOutline, shield, AppColors::accent());
        }
    }

    // QWidget's own handlers ignore these events, which would pass them on to the parent;
    // accepting them ends their way here.
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent* e) override { e->accept(); }
    void mouseDoubleClickEvent(QMouseEvent* e) override { e->accept(); }
    void mouseMoveEvent(QMouseEvent* e) override { e->accept(); }
    void wheelEvent(QWheelEvent* e) override { e->accept(); }

private:
    QImage _snapshot;
    QRect _badge;
};

bool isInputEvent(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    // Accepting a ShortcutOverride makes Qt deliver the key as an ordinary KeyPress instead of a
    // shortcut, and that press is then swallowed as well.
    case QEvent::ShortcutOverride:
    case QEvent::InputMethod:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::ContextMenu:
        return true;
    default:
        return false;
    }
}

constexpr int badgeSize = 60;
constexpr int badgeGap = 12;

} // namespace

PrivacyBlurWrapper::PrivacyBlurWrapper(QWidget* child, QWidget* parent, AppLifecycle* lifecycle)
    : QWidget(parent), _child(child)
{
    setObjectName(QStringLiteral("privacy_blur_wrapper"));
    if (_child) {
        _child->setParent(this);
        // setParent hides a widget, so it has to be shown again.
        _child->show();
    }
    // Created after the child was adopted, so it is stacked above it.
    auto* cover = new PrivacyCover(this);
    _cover = cover;
    _label = new QLabel(_cover);
    _label->setObjectName(QStringLiteral("privacy_blur_text"));
    _label->setAlignment(Qt::AlignCenter);
    _label->setAttribute(Qt::WA_TransparentForMouseEvents);
    _cover->hide();
    retranslate();

    // A lifecycle passed in takes precedence over the shared instance. With neither, nothing is
    // connected and state changes do not reach this widget.
    AppLifecycle* source = lifecycle ? lifecycle : AppLifecycle::instance();
    if (source)
        connect(source, &AppLifecycle::stateChanged, this, &PrivacyBlurWrapper::onLifecycleChanged);
}

PrivacyBlurWrapper::~PrivacyBlurWrapper()
{
    // The filter sits on the application only while the page is covered.
    if (_obscured)
        qApp->removeEventFilter(this);
}

bool PrivacyBlurWrapper::obscuredFor(AppLifecycle::State state, bool desktop)
{
    using S = AppLifecycle::State;
    // `inactive` does not cover the page on desktop, but does elsewhere.
    if (desktop)
        return state == S::hidden || state == S::paused;
    return state == S::inactive || state == S::paused || state == S::hidden;
}

void PrivacyBlurWrapper::onLifecycleChanged(AppLifecycle::State state)
{
    setObscured(obscuredFor(state, PlatformUtils::isDesktop()));
}

void PrivacyBlurWrapper::setObscured(bool obscured)
{
    // Repeated states stop here, so the filter is installed and removed in pairs and the signal is
    // sent only on a real change.
    if (obscured == _obscured)
        return;
    _obscured = obscured;
    if (obscured) {
        // Keys still go to the focused control of the page; swallow them while covered
        // without moving the focus (which would disturb the page).
        qApp->installEventFilter(this);
        // The language scope may have been set (or changed) since this was built.
        retranslate();
        // Comes after retranslate, since the badge and label positions depend on the label's size
        // hint. The grab takes only the child, so the cover, its sibling, never appears in the
        // picture.
        refreshSnapshot();
        _cover->setGeometry(rect());
        _cover->raise();
        _cover->show();
    } else {
        qApp->removeEventFilter(this);
        _cover->hide();
        // Drops the picture of the page once it is no longer needed. The cast holds because the
        // constructor puts a PrivacyCover in _cover.
        static_cast<PrivacyCover*>(_cover)->setSnapshot({});
    }
    emit obscuredChanged(obscured);
}

void PrivacyBlurWrapper::refreshSnapshot()
{
    // grab() delivers pending resize events, which land here again.
    if (_snapshotting)
        return;
    _snapshotting = true;
    auto* cover = static_cast<PrivacyCover*>(_cover);
    QImage snapshot;
    // Without a child or with an empty size the snapshot stays null, and the cover paints the
    // plain window colour.
    if (_child && !size().isEmpty())
        snapshot = blurred(_child->grab().toImage(), 25.0);
    cover->setSnapshot(std::move(snapshot));

    const QSize labelSize = _label->sizeHint();
    // Badge, gap and label are centred as one block. At height 600 with a label 20 high the total
    // is 92, so the badge starts at 254 and the label at 326.
    const int total = badgeSize + badgeGap + labelSize.height();
    const int top = (height() - total) / 2;
    cover->setBadgeRect(QRect((width() - badgeSize) / 2, top, badgeSize, badgeSize));
    _label->setGeometry(0, top + badgeSize + badgeGap, width(), labelSize.height());
    _snapshotting = false;
}

// Sets the font and the text colour too, so it also serves palette changes. It can alter the
// label's size, so while covered a refreshSnapshot has to follow.
void PrivacyBlurWrapper::retranslate()
{
    QFont font = AppFonts::ui(15, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.3);
    _label->setFont(font);
    _label->setText(AppLocalizations::of(this).privacyProtected());
    QPalette pal = _label->palette();
    const bool dark = AppColors::isDark(palette());
    pal.setColor(QPalette::WindowText, dark ? QColor(255, 255, 255, int(0.85 * 255)) : QColor(0x18, 0x1A, 0x20));
    _label->setPalette(pal);
}

void PrivacyBlurWrapper::resizeEvent(QResizeEvent*)
{
    // The child and the cover are in no layout; this is what keeps both at the full size of the
    // wrapper.
    if (_child)
        _child->setGeometry(rect());
    _cover->setGeometry(rect());
    if (_obscured)
        refreshSnapshot();
}

void PrivacyBlurWrapper::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange) {
        retranslate();
        if (_obscured)
            refreshSnapshot();
    }
    QWidget::changeEvent(event);
}

bool PrivacyBlurWrapper::eventFilter(QObject* watched, QEvent* event)
{
    // The filter sees events for the whole application, so it picks out input for the wrapper and
    // the widgets inside it. The cover and its label are left out because the cover handles its
    // own events, and widgets outside the wrapper keep theirs.
    if (_obscured && isInputEvent(event->type()) && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget != _cover && !_cover->isAncestorOf(widget) && (widget == this || isAncestorOf(widget))) {
            // Accepting matters as well as returning true: Qt would offer an ignored key or mouse
            // event to the parent widget next.
            event->accept();
            return true;
        }
    }
    if (_obscured && event->type() == QEvent::Shortcut && !watched->isWidgetType()) {
        // QShortcut / QAction objects of the page stay silent too.
        auto* owner = qobject_cast<QWidget*>(watched->parent());
        // The owner is null when the object has no parent or a parent that is not a widget; such
        // shortcuts pass through.
        if (owner && isAncestorOf(owner)) {
            event->accept();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
