/*
 * Builds a confirmation dialog and drives its action from start to close. show() puts the dialog
 * in an overlay layer and waits for its answer; meanwhile a subclass calls runConfirmed(), which
 * marks the dialog busy, awaits the action, and then either stores the error text or closes with
 * true. The busy flag and the error text are the shared state: after changing them runConfirmed()
 * calls refresh(), where the subclass brings its content and buttons up to date.
 */
#include "widgets/danger_confirm_dialog.h"

#include "core/localization/app_localizations.h"
#include "core/utils/error_text.h"
#include "widgets/adaptive_modal_sheet.h"
#include "widgets/app_button.h"
#include "widgets/app_fonts.h"
#include "widgets/button_busy_spinner.h"
#include "widgets/dialog_scroll_body.h"
#include "widgets/icon_square.h"
#include "widgets/overlay_host.h"
#include "widgets/plain_label.h"

#include <QVBoxLayout>

DangerConfirmDialog::DangerConfirmDialog(const QString& name, int maxWidth, QWidget* parent)
    : DialogCard(parent), _cancelButton(new AppButton(AppButton::Variant::Outlined)),
      _confirmButton(new AppButton(AppButton::Variant::Danger))
{
    setObjectName(name + QStringLiteral("_dialog"));
    setMaximumWidth(maxWidth);

    auto* content = new QWidget;
    _column = new QVBoxLayout(content);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(10);
    body()->addWidget(new DialogScrollBody(content), 1);

    _cancelButton->setObjectName(name + QStringLiteral("_cancel"));
    _cancelButton->setMinimumHeight(44);
    _confirmButton->setObjectName(name + QStringLiteral("_confirm"));
    _confirmButton->setMinimumHeight(44);
    _confirmSpinner = new ButtonBusySpinner(_confirmButton);
    setButtonsFill(true);
    addButton(_cancelButton);
    addButton(_confirmButton);
}

QLabel* DangerConfirmDialog::addHeading(AppIcon icon, const QString& titleName)
{
    auto* sign = new IconSquare(icon, AppColorRole::Error, 56, 28);
    // Half of the 56 pixel side, which makes the square a circle.
    sign->setCornerRadius(28);
    _column->addWidget(sign, 0, Qt::AlignHCenter);
    auto* title = new PlainLabel;
    title->setObjectName(titleName);
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    title->setFont(AppFonts::ui(18, QFont::Bold));
    _column->addWidget(title);
    return title;
}

void DangerConfirmDialog::retranslateButtons()
{
    _cancelButton->setLabel(AppLocalizations::of(this).cancel());
    _cancelButton->setFont(AppFonts::ui(14));
    _confirmButton->setFont(AppFonts::ui(14, QFont::Bold));
}

void DangerConfirmDialog::refreshButtons(bool confirmEnabled, const QString& confirmLabel)
{
    _cancelButton->setEnabled(!_busy);
    _confirmButton->setEnabled(confirmEnabled);
    _confirmSpinner->setBusy(_busy, confirmLabel);
}

QString DangerConfirmDialog::describeFailure(std::exception_ptr failure) const
{
    return ErrorText::of(failure);
}

void DangerConfirmDialog::closeWith(bool value)
{
    OverlayLayer::pop(this, value);
}

QCoro::Task<QPointer<QWidget>> DangerConfirmDialog::runConfirmed(std::function<QCoro::Task<void>()> action)
{
    _busy = true;
    _errorText.reset();
    refresh();
    // The dialog can be destroyed while the action is awaited, so after that no member is touched
    // until self has been checked.
    QPointer<DangerConfirmDialog> self(this);
    std::exception_ptr failure;
    try {
        // The call stands inside the try, so an exception thrown before a task is returned is
        // caught as well. `action` is held by value in the coroutine frame, which keeps a lambda's
        // captures alive while its task is suspended.
        auto running = action();
        co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return QPointer<QWidget>();
    if (failure) {
        _busy = false;
        _errorText = describeFailure(failure);
        refresh();
        co_return QPointer<QWidget>();
    }
    // Looked up before closing, because the dialog may be gone afterwards. _busy stays set on this
    // path.
    QPointer<QWidget> host = OverlayHost::of(this);
    closeWith(true);
    co_return host;
}

QCoro::Task<std::optional<bool>> DangerConfirmDialog::show(QWidget* context, DangerConfirmDialog* dialog,
                                                           ShowOptions options)
{
    OverlayLayerOptions layerOptions;
    layerOptions.objectName = options.layerName;
    layerOptions.placement = AdaptiveModalSheet::centeredPlacement(options.maxWidth);
    if (options.guarded)
        layerOptions.barrierDismissible = false;
    QPointer<DangerConfirmDialog> ref(dialog);
    QPointer<QWidget> focus(options.focus);
    // Started here but awaited at the end, so that the dismiss handler and the focus request are
    // set up before this coroutine waits for the answer.
    auto task = OverlayHost::show<bool>(context, dialog, std::move(layerOptions));
    if (OverlayLayer* layer = OverlayLayer::of(dialog); layer && options.guarded) {
        // Escape closes only while nothing runs; a tap outside never does.
        layer->setDismissHandler([ref, layer](OverlayDismissReason reason) {
            if (reason == OverlayDismissReason::Escape && ref && !ref->isBusy())
                layer->finish();
        });
    }
    // Queued, so the focus is set once control is back in the event loop. The widget is checked
    // again then, as it may be gone, and the call is dropped if the dialog is destroyed first.
    if (focus)
        QMetaObject::invokeMethod(
            dialog,
            [focus] {
                if (focus)
                    focus->setFocus();
            },
            Qt::QueuedConnection);
    co_return co_await std::move(task);
}
