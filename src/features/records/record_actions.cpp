/*
 * Runs a screen's record actions and reports their outcome in toasts. Each one is a coroutine that
 * starts a call on RecordOperations, waits, and checks that this object still exists before it
 * touches the screen again. Saving and deleting announce success after the call has finished,
 * while archiving, restoring and pinning announce it at once and add an error toast if the call
 * fails. The operations pointer is usable only while the owner lives, so it is fetched through
 * operations() or checked against an owner pointer.
 */
#include "features/records/record_actions.h"

#include "core/localization/app_localizations.h"
#include "core/utils/codes/totp_code.h"
#include "features/records/record_operations.h"
#include "widgets/app_toast.h"

#include <QWidget>
#include <memory>

namespace {
// A free coroutine: its arguments live in its own frame, not in a closure that may be gone.
QCoro::Task<void> unarchiveIgnoringFailure(QPointer<QObject> owner, RecordOperations* operations, qint64 id,
                                           std::function<void()> restored)
{
    // The operations pointer is raw, so the owner is tested before it is used.
    if (!owner)
        co_return;
    try {
        auto task = operations->unarchiveRecord(id);
        co_await std::move(task);
    } catch (...) {
        // A failed undo is ignored.
        co_return;
    }
    // The owner may have gone during the wait, so it is tested again before the callback, which is
    // optional.
    if (owner && restored)
        restored();
}
} // namespace

// As a child of the screen this object is deleted with it, so a self pointer that is still set
// after a wait also means the screen is there.
RecordActions::RecordActions(QWidget* screen, RecordOperations* operations, QObject* owner)
    : QObject(screen), _screen(screen), _operations(operations), _owner(owner)
{
}

RecordOperations* RecordActions::operations() const
{
    return _owner ? _operations : nullptr;
}

QString RecordActions::failureText(const QString& fallback) const
{
    // A missing owner, no message and an empty message all lead to the fallback text.
    const std::optional<QString> error = operations() ? operations()->errorMessage() : std::nullopt;
    return error && !error->isEmpty() ? *error : fallback;
}

QCoro::Task<bool> RecordActions::persist(TotpRecord record)
{
    if (!operations())
        co_return false;
    QPointer<RecordActions> self(this);
    bool failed = false;
    try {
        // The record is passed as a copy because its title is needed for the notice after the
        // save.
        auto task = operations()->saveRecord(record);
        co_await std::move(task);
    } catch (...) {
        // The failure is only noted here, so that the check on self comes before either toast.
        failed = true;
    }
    // Also returns false when the save went through but the screen closed meanwhile; false does
    // not prove that nothing was stored.
    if (!self)
        co_return false;
    const AppLocalizations texts = AppLocalizations::of(_screen);
    if (failed) {
        AppToast::showError(_screen, failureText(texts.failure()));
        co_return false;
    }
    AppToast::show(_screen, texts.savedNotice(record.displayTitle()), {.icon = AppIcon::CheckCircle});
    co_return true;
}

QCoro::Task<void> RecordActions::remove(TotpRecord record, DeleteRecordDialog::Kind kind, std::function<void()> confirmed)
{
    QPointer<RecordActions> self(this);
    auto ask = DeleteRecordDialog::show(_screen, record, kind);
    const bool agreed = co_await std::move(ask);
    // operations() is asked only now because the owner can go away while the dialog is open.
    if (!self || !agreed || !operations())
        co_return;
    // Runs after the user agrees but before the deletion, so it has been called even when the
    // deletion then fails.
    if (confirmed)
        confirmed();
    bool failed = false;
    try {
        auto task = operations()->deleteRecord(record.id());
        co_await std::move(task);
    } catch (...) {
        failed = true;
    }
    if (!self)
        co_return;
    const AppLocalizations texts = AppLocalizations::of(_screen);
    const bool home = kind == DeleteRecordDialog::Kind::Home;
    if (failed)
        AppToast::showError(_screen, failureText(home ? texts.deleteFailed() : texts.failure()));
    else
        AppToast::show(_screen, texts.deletedNotice(record.displayTitle()),
                       {.durationMs = 2000, .icon = AppIcon::Delete});
}

QCoro::Task<void> RecordActions::archive(TotpRecord record, std::function<void()> restored)
{
    if (!operations())
        co_return;
    QPointer<RecordActions> self(this);
    QPointer<QObject> owner(_owner);
    // Held in the frame because this object may be gone after the wait, while the undo still needs
    // the pointer.
    RecordOperations* operations = _operations;
    // Undo waits for the archive to be stored, so a slow archive can never land after the
    // undo and leave the record archived.
    struct Pending
    {
        bool archiving = true;
        bool undoRequested = false;
    };
    // Shared by this coroutine and the toast's button, either of which can finish last.
    auto pending = std::make_shared<Pending>();
    const qint64 id = record.id();
    const AppLocalizations texts = AppLocalizations::of(_screen);
    AppToast::showSuccess(_screen, texts.archivedNotice(record.displayTitle()),
                          {.actionLabel = texts.undo(), .onAction = [pending, owner, operations, id, restored] {
                               // If the archive takes 1 s, a click at 0.2 s only sets the flag,
                               // and the record is unarchived once the archive has ended. A click
                               // at 3 s finds archiving false and unarchives at once.
                               if (pending->archiving)
                                   pending->undoRequested = true;
                               else
                                   unarchiveIgnoringFailure(owner, operations, id, restored);
                           }});
    bool failed = false;
    try {
        auto task = operations->archiveRecord(id);
        co_await std::move(task);
    } catch (...) {
        failed = true;
    }
    // Cleared after a failure too; otherwise a later click on Undo would only set a flag that
    // nobody reads any more.
    pending->archiving = false;
    // Does not depend on self: an undo that was asked for is carried out even if the screen has
    // closed, provided the owner lives.
    if (pending->undoRequested)
        unarchiveIgnoringFailure(owner, operations, id, restored);
    if (failed && self)
        AppToast::showError(_screen, failureText(texts.failure()));
}

QCoro::Task<void> RecordActions::restore(TotpRecord record)
{
    QPointer<RecordActions> self(this);
    AppToast::showSuccess(_screen, AppLocalizations::of(_screen).unarchivedNotice(record.displayTitle()));
    if (!operations())
        co_return;
    bool failed = false;
    try {
        auto task = operations()->unarchiveRecord(record.id());
        co_await std::move(task);
    } catch (...) {
        failed = true;
    }
    // The success notice is already out, so only a failure needs another toast.
    if (failed && self)
        AppToast::showError(_screen, failureText(AppLocalizations::of(_screen).failure()));
}

QCoro::Task<void> RecordActions::toggleFavorite(TotpRecord record)
{
    if (!operations())
        co_return;
    QPointer<RecordActions> self(this);
    const AppLocalizations texts = AppLocalizations::of(_screen);
    // The record is the state before the toggle, so a favourite gets the unpinned notice.
    AppToast::showSuccess(_screen, record.isFavorite() ? texts.unpinnedSuccess() : texts.pinnedSuccess());
    bool failed = false;
    try {
        auto task = operations()->toggleFavoriteRecord(record.id());
        co_await std::move(task);
    } catch (...) {
        failed = true;
    }
    if (failed && self)
        AppToast::showError(_screen, failureText(texts.failure()));
}

QCoro::Task<void> RecordActions::copyCode(TotpRecord record, QDateTime time)
{
    if (!record.hasTotp())
        co_return;
    // The code belongs to the time passed in, not to the moment the copy lands.
    const QString code = generateTotpCode(record, time);
    auto task = copySecret(code, AppLocalizations::of(_screen).codeCopied(record.displayTitle()), AppIcon::CheckCircle);
    co_await std::move(task);
}

QCoro::Task<void> RecordActions::copyPassword(TotpRecord record)
{
    // A missing password and an empty one both end here without a toast.
    if (!record.password() || record.password()->isEmpty())
        co_return;
    const QString title = record.displayTitle();
    auto task = copySecret(*record.password(), AppLocalizations::of(_screen).copiedRecordPassword(title), AppIcon::Key);
    co_await std::move(task);
}

// Shared end of copyCode() and copyPassword(). The notice comes in as finished text, so nothing
// has to be looked up on the screen after the wait.
QCoro::Task<void> RecordActions::copySecret(QString secret, QString notice, AppIcon icon)
{
    if (!operations())
        co_return;
    QPointer<RecordActions> self(this);
    auto copy = operations()->copySensitive(std::move(secret));
    const bool landed = co_await std::move(copy);
    // No toast for a copy that did not reach the clipboard.
    if (self && landed)
        AppToast::show(_screen, notice, {.icon = icon});
}
