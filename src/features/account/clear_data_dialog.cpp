/*
 * Asks for a typed keyword and a ticked box before clearing the local data, and offers an export
 * first. Each edit or tick runs refresh(), which reads the counts and the offline state again and
 * re-evaluates the one rule that opens the confirm button. The clearing runs through the base
 * dialog's runConfirmed(), which also supplies the busy state and error text shown here. The
 * export is not done by the dialog: it emits a signal, and show() closes it and then runs the
 * caller's callback.
 */
#include "features/account/clear_data_dialog.h"

#include "core/localization/app_localizations.h"
#include "core/utils/error_text.h"
#include "features/account/account_dialog_operations.h"
#include "widgets/adaptive_modal_sheet.h"
#include "widgets/app_button.h"
#include "widgets/app_colors.h"
#include "widgets/app_fonts.h"
#include "widgets/app_toast.h"
#include "widgets/check_row.h"
#include "widgets/icon_square.h"
#include "widgets/inline_message.h"
#include "widgets/overlay_host.h"
#include "widgets/plain_label.h"
#include "widgets/retranslate_hook.h"
#include "widgets/status_pill.h"
#include "widgets/surface_box.h"
#include "widgets/text_color_binding.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

ClearDataDialog::ClearDataDialog(AccountDialogOperations* operations, QWidget* parent)
    : DangerConfirmDialog(QStringLiteral("clear_data"), maxWidth, parent), _operations(operations)
{
    // The local variable hides the method of the same name, hence the explicit this.
    QVBoxLayout* column = this->column();
    _title = addHeading(AppIcon::Delete, QStringLiteral("clear_data_title"));
    _badge = new StatusPill;
    _badge->setObjectName(QStringLiteral("clear_data_risk_badge"));
    column->addWidget(_badge, 0, Qt::AlignHCenter);

    auto* countsBox = new SurfaceBox(std::nullopt, AppColorRole::Outline);
    auto* countsRow = new QHBoxLayout(countsBox);
    countsRow->setContentsMargins(12, 10, 12, 10);
    countsRow->setSpacing(10);
    countsRow->addWidget(new IconSquare(AppIcon::Key, AppColorRole::Accent, 28, 16));
    _counts = new PlainLabel;
    _counts->setObjectName(QStringLiteral("clear_data_counts"));
    _counts->setWordWrap(true);
    _counts->setFont(AppFonts::ui(13.5, QFont::DemiBold));
    countsRow->addWidget(_counts, 1);
    column->addWidget(countsBox);

    _passkeyWarning = new InlineMessage(InlineMessage::Kind::Error);
    _passkeyWarning->setObjectName(QStringLiteral("clear_data_passkey_warning"));
    column->addWidget(_passkeyWarning);
    _notice = new InlineMessage(InlineMessage::Kind::Info);
    _notice->setObjectName(QStringLiteral("clear_data_notice"));
    column->addWidget(_notice);
    _exportButton = new AppButton(AppButton::Variant::Outlined);
    _exportButton->setObjectName(QStringLiteral("clear_data_export_first"));
    _exportButton->setAppIcon(AppIcon::Upload);
    column->addWidget(_exportButton, 0, Qt::AlignRight);

    _instruction = new PlainLabel;
    _instruction->setObjectName(QStringLiteral("clear_data_instruction"));
    _instruction->setWordWrap(true);
    _instruction->setFont(AppFonts::ui(13.5, QFont::DemiBold));
    column->addWidget(_instruction);
    _keyword = new QLineEdit;
    _keyword->setObjectName(QStringLiteral("clear_data_keyword"));
    _keyword->setMinimumHeight(40);
    column->addWidget(_keyword);
    _ack = new CheckRow;
    _ack->setObjectName(QStringLiteral("clear_data_ack"));
    column->addWidget(_ack);
    _error = new PlainLabel;
    _error->setObjectName(QStringLiteral("clear_data_error"));
    _error->setAlignment(Qt::AlignCenter);
    _error->setWordWrap(true);
    TextColorBinding::bind(_error, AppColorRole::Error);
    column->addWidget(_error);

    connect(cancelButton(), &QPushButton::clicked, this, [this] { closeWith(false); });
    connect(_exportButton, &QPushButton::clicked, this, [this] { emit exportRequested(); });
    // refresh() enables or disables the field but does not set its text, so this connection cannot
    // loop.
    connect(_keyword, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(_keyword, &QLineEdit::returnPressed, this, [this] { handleConfirmClear(); });
    connect(_ack, &CheckRow::toggled, this, [this] { refresh(); });
    connect(confirmButton(), &QPushButton::clicked, this, [this] { handleConfirmClear(); });
    // Installed after all widgets exist, because retranslate() writes to them and then calls
    // refresh().
    RetranslateHook::install(this, [this] { retranslate(); });
}

// Both words are accepted whatever the display language. Outer blanks and, for the Latin word,
// case do not matter: " clear " matches, while "clear all" does not.
bool ClearDataDialog::isKeywordMatched(const QString& text)
{
    const QString keyword = text.trimmed();
    if (keyword.isEmpty())
        return false;
    return keyword == QStringLiteral("清空") || keyword.toUpper() == QLatin1String("CLEAR");
}

// The single gate for clearing, used by the button's state and by handleConfirmClear(). Including
// the busy state keeps a second run from starting while one is under way.
bool ClearDataDialog::isConfirmEnabled() const
{
    return _ack->isChecked() && isKeywordMatched(_keyword->text()) && !isBusy();
}

void ClearDataDialog::retranslate()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    _title->setText(texts.clearDataDialogTitle());
    _badge->setState(texts.clearDataRiskBadge(), AppColorRole::Error);
    _exportButton->setLabel(texts.clearDataExportFirst());
    _instruction->setText(texts.clearDataInputHint());
    _keyword->setPlaceholderText(texts.clearDataKeyword());
    _ack->setText(texts.clearDataCheckboxConfirm());
    retranslateButtons();
    refresh();
}

// The export button shows only if some records are not sealed: 5 records with 2 sealed leave 3 and
// show it, 5 with 5 sealed leave 0 and hide it. Without operations the counts are default ones and
// the state is treated as online.
void ClearDataDialog::refresh()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    // Counts and notices follow the session at every redraw.
    const AccountDialogOperations::LocalDataCounts counts =
        _operations ? _operations->localDataCounts() : AccountDialogOperations::LocalDataCounts();
    const bool offline = _operations && _operations->isOffline();
    _counts->setText(texts.clearDataTokensCount(counts.records, counts.archived, counts.sealed));
    _passkeyWarning->showText(counts.passkeys > 0 ? std::optional<QString>(texts.clearDataPasskeyWarning(counts.passkeys))
                                                  : std::nullopt);
    // Kind, icon and text are set together on every call, so a notice that turned into the offline
    // warning changes back fully once the session is online.
    _notice->setKind(offline ? InlineMessage::Kind::Error : InlineMessage::Kind::Info);
    _notice->setIcon(offline ? std::optional<AppIcon>(AppIcon::WarningTriangle) : std::nullopt);
    _notice->setText(offline ? texts.clearDataOfflineWarning() : texts.clearDataOnlineNotice());
    // Only what opens here can be exported.
    _exportButton->setVisible(counts.records - counts.sealed > 0);
    _exportButton->setEnabled(!isBusy());
    // The inputs are locked while the clearing runs, so the keyword and the tick that allowed it
    // cannot change under it.
    _keyword->setEnabled(!isBusy());
    _ack->setEnabled(!isBusy());
    _error->setText(errorText().value_or(QString()));
    // The label is hidden when there is no error, so it takes no room in the column.
    _error->setVisible(errorText().has_value());
    // Passes on the result of the full rule; an edit that breaks the keyword disables the button
    // again at once.
    refreshButtons(isConfirmEnabled(), texts.clearDataConfirmButton());
}

QCoro::Task<void> ClearDataDialog::handleConfirmClear()
{
    // The button's rule, checked again: Enter in the field is not gated by the button.
    if (!isConfirmEnabled() || !_operations)
        co_return;
    // Fetched before the wait, because it needs the dialog, which may no longer exist afterwards.
    const AppLocalizations texts = AppLocalizations::of(this);
    auto clear = runConfirmed([this] { return _operations->clearLocalData(); });
    // The result is a guarded pointer to the widget that carries the toast. When it is null no
    // success message is shown; nothing after this line uses a member of the dialog.
    QPointer<QWidget> host = co_await std::move(clear);
    if (host)
        AppToast::show(host, texts.clearDataSuccess(),
                       {.icon = AppIcon::CheckCircle, .iconColor = AppColors::of(host, AppColorRole::Success)});
}

// Completes with the dialog's answer, but after an export has been asked for, only once that
// export has finished. The answer is then false, the same as for Cancel, so the caller cannot tell
// the two apart by it. The callback is taken by value and so lives in the coroutine until it is
// needed.
QCoro::Task<std::optional<bool>> ClearDataDialog::show(QWidget* context, AccountDialogOperations* operations,
                                                       ExportCallback exportBackup)
{
    auto* dialog = new ClearDataDialog(operations);
    QPointer<ClearDataDialog> ref(dialog);
    // Shared between the signal handler and this coroutine, so it can still be read after the
    // dialog and its connections are gone.
    auto exportAsked = std::make_shared<bool>(false);
    connect(dialog, &ClearDataDialog::exportRequested, dialog, [ref, exportAsked] {
        *exportAsked = true;
        // The flag is set before this call, so it is already in place when the wait below resumes.
        OverlayLayer::pop(ref, false);
    });
    // It opens on its first control in the screen's order (the export, while there is
    // something to export), as other dialogs do; Tab goes on down to the keyword.
    auto task = DangerConfirmDialog::show(
        context, dialog,
        {.layerName = QStringLiteral("clear_data_layer"), .maxWidth = maxWidth, .guarded = true, .focus = nullptr});
    // Past this line the code relies on the flag and the callback alone, not on the dialog.
    const std::optional<bool> answer = co_await std::move(task);
    // The dialog is gone before the export starts.
    if (*exportAsked && exportBackup) {
        // Without a callback the export button merely closes the dialog. An exception from the
        // export passes on to whoever awaits show(), and the answer is then not delivered.
        auto exporting = exportBackup();
        co_await std::move(exporting);
    }
    co_return answer;
}
