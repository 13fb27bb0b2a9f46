/*
 * Puts one toast at a time into the root overlay found from the caller's context. Calls that show
 * a toast end in `show`, which drops the toast on screen, records the new one and starts it. Two
 * function-local statics hold the state: the toast on screen and the notice that stays until
 * dismissed. When an ordinary toast ends, its dismiss callback frees the first slot and then asks
 * for the staying notice to be built again from its saved options.
 */
#include "widgets/app_toast.h"

#include "widgets/app_colors.h"
#include "widgets/overlay_host.h"
#include "widgets/toast_widget.h"

#include <QPointer>
#include <memory>

namespace {
// A QPointer, so the slot reads null once the toast is deleted along with its overlay.
QPointer<ToastWidget>& currentEntry()
{
    static QPointer<ToastWidget> entry;
    return entry;
}

// The notice that stays until the user dismisses it, kept while another toast covers it.
struct StayingNotice
{
    QPointer<QWidget> host;
    QString message;
    ToastOptions options;
};

std::optional<StayingNotice>& stayingNotice()
{
    static std::optional<StayingNotice> notice;
    return notice;
}

void removeToast(ToastWidget* toast)
{
    if (!toast)
        return;
    toast->stop();
    toast->hide();
    toast->deleteLater();
}
} // namespace

// The old toast goes before the overlay is looked up, so a call that finds no overlay still clears
// the screen.
void AppToast::show(QWidget* context, const QString& message, ToastOptions options)
{
    ToastWidget* previous = currentEntry().data();
    currentEntry() = nullptr;
    removeToast(previous);
    OverlayHost* host = OverlayHost::rootOf(context);
    if (!host)
        return;
    const bool staying = options.untilDismissed;
    if (staying) {
        options.actionLabel.clear();
        options.onAction = nullptr;
        // Saved before `options` is moved from below; a second staying notice overwrites the
        // first.
        stayingNotice() = StayingNotice{host, message, options};
    }
    // The dismiss callback is bound to this very toast: an older toast that finishes late
    // never clears a newer one.
    auto self = std::make_shared<QPointer<ToastWidget>>();
    // The callback must exist before the toast does, so it reads the toast through a shared
    // pointer that is filled in after construction.
    auto dismiss = [self, staying] {
        ToastWidget* widget = self->data();
        if (!widget)
            return;
        // Emptied before `showStayingAgain`, which does nothing while a toast is recorded here.
        if (currentEntry() == widget)
            currentEntry() = nullptr;
        removeToast(widget);
        // Closed by the user: forgotten. An ordinary toast that ends gives the place back.
        if (staying)
            stayingNotice().reset();
        else
            showStayingAgain();
    };
    auto* toast = new ToastWidget(message, options.icon, options.iconColor, options.durationMs.value_or(2000),
                                  options.actionLabel, std::move(options.onAction), std::move(dismiss),
                                  std::move(options.timers), staying);
    *self = toast;
    currentEntry() = toast;
    host->addFloating(toast);
    toast->start();
}

void AppToast::showSuccess(QWidget* context, const QString& message, ToastOptions options)
{
    // Fresh options leave `untilDismissed` false, so this toast only covers a staying notice and
    // never replaces the saved one.
    show(context, message,
         {.durationMs = 2500,
          .icon = AppIcon::CheckCircle,
          .iconColor = AppColors::success(),
          .actionLabel = options.actionLabel,
          .onAction = std::move(options.onAction),
          .timers = std::move(options.timers)});
}

void AppToast::showInfo(QWidget* context, const QString& message, ToastOptions options)
{
    show(context, message,
         {.durationMs = options.durationMs.value_or(2000),
          .icon = AppIcon::InfoOutline,
          .iconColor = AppColors::accent(),
          .actionLabel = options.actionLabel,
          .onAction = std::move(options.onAction),
          .timers = std::move(options.timers)});
}

void AppToast::showError(QWidget* context, const QString& message, ToastOptions options)
{
    show(context, message,
         {.durationMs = options.durationMs.value_or(3000),
          .icon = AppIcon::ErrorOutline,
          .iconColor = AppColors::error(),
          .actionLabel = options.actionLabel,
          .onAction = std::move(options.onAction),
          .timers = std::move(options.timers)});
}

void AppToast::showWarning(QWidget* context, const QString& message)
{
    show(context, message, {.durationMs = 3000, .icon = AppIcon::WarningTriangle, .iconColor = AppColors::warning()});
}

void AppToast::hide()
{
    stayingNotice().reset();
    ToastWidget* widget = currentEntry().data();
    currentEntry() = nullptr;
    removeToast(widget);
}

void AppToast::showStayingAgain()
{
    if (!stayingNotice() || currentEntry())
        return;
    // A copy, because `show` assigns to the saved notice while still using the message passed by
    // reference.
    StayingNotice notice = *stayingNotice();
    if (!notice.host) {
        stayingNotice().reset();
        return;
    }
    show(notice.host, notice.message, std::move(notice.options));
}

ToastWidget* AppToast::current()
{
    return currentEntry().data();
}
