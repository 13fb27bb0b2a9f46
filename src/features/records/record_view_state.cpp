/*
 * Keeps the short-lived state of a record view and carries out its copies. Reveals and marks are
 * flags, each paired with a timer slot that clears the flag later; hidden custom fields are the
 * exception and stay revealed until toggled or reset. The flags are changed first and changed() is
 * emitted last, so a listener reads the final state. The copy methods for single values prepare
 * text and message, then share copy(), which writes, marks and shows the toast.
 */
#include "features/records/record_view_state.h"

#include "core/localization/app_localizations.h"
#include "core/services/app_lock/clipboard_guard_service.h"
#include "core/utils/one_shot_timer.h"
#include "core/utils/platform_utils.h"
#include "core/utils/url_utils.h"
#include "widgets/app_toast.h"

#include <QWidget>

// One set of values for all record views. They are read when a timer is armed, so a change does
// not affect timers already running.
RecordViewState::Durations& RecordViewState::durations()
{
    static Durations values;
    return values;
}

RecordViewState::TimerFactory& RecordViewState::timerFactory()
{
    static TimerFactory factory;
    return factory;
}

RecordViewState::RecordViewState(ClipboardGuardService& clipboard, QObject* parent)
    : QObject(parent), _clipboard(clipboard)
{
}

// The callback keeps a reference to `slot`, so the slot must live as long as the timer in it; the
// slots passed here are members of this object. Storing the new timer destroys the one the slot
// held, which cancels it.
void RecordViewState::arm(std::unique_ptr<QObject>& slot, int ms, std::function<void()> expire)
{
    const TimerFactory& factory = timerFactory() ? timerFactory() : TimerFactory(&OneShotTimer::start);
    slot = factory(std::chrono::milliseconds(ms), [&slot, expire = std::move(expire)] {
        // The timer is the caller of this: let go of it without deleting it under itself.
        if (QObject* fired = slot.release())
            fired->deleteLater();
        // The slot is already empty here, so isRevealTimerActive() answers false by the time
        // listeners hear of the change.
        expire();
    });
}

void RecordViewState::toggleReveal()
{
    _isRevealed = !_isRevealed;
    // Hiding by hand must also stop the countdown. With the default 10 s, a code revealed at 0 s,
    // hidden at 4 s and revealed again at 8 s masks itself at 18 s, not at 10 s.
    _revealTimer.reset();
    if (_isRevealed) {
        arm(_revealTimer, durations().remaskMs, [this] {
            _isRevealed = false;
            emit changed();
        });
    }
    emit changed();
}

void RecordViewState::togglePasswordReveal()
{
    _isPasswordRevealed = !_isPasswordRevealed;
    _passwordRevealTimer.reset();
    if (_isPasswordRevealed) {
        arm(_passwordRevealTimer, durations().remaskMs, [this] {
            _isPasswordRevealed = false;
            emit changed();
        });
    }
    emit changed();
}

void RecordViewState::toggleCustomFieldReveal(const QString& id)
{
    // remove() answers false when the id was not in the set, so one lookup tells hidden from
    // revealed. No timer is armed for these fields.
    if (!_revealedCustomFieldIds.remove(id))
        _revealedCustomFieldIds.insert(id);
    emit changed();
}

// Leaves revealed custom fields and the "Copied" marks as they are; resetForNewRecord() is the one
// that clears the fields.
void RecordViewState::maskAll()
{
    _revealTimer.reset();
    _passwordRevealTimer.reset();
    _isRevealed = false;
    _isPasswordRevealed = false;
    emit changed();
}

void RecordViewState::resetForNewRecord()
{
    _revealTimer.reset();
    _passwordRevealTimer.reset();
    // The field mark goes with its timer and id, since the id belongs to the previous record's
    // fields.
    _markTimers[std::size_t(Mark::customField)].reset();
    _isRevealed = false;
    _isPasswordRevealed = false;
    _revealedCustomFieldIds.clear();
    _marked[std::size_t(Mark::customField)] = false;
    _copiedCustomFieldId.reset();
    emit changed();
}

QCoro::Task<bool> RecordViewState::copy(QWidget* toastContext, Mark mark, QString text, bool sensitive,
                                        QString toastMessage, AppIcon toastIcon, std::optional<QString> customFieldId)
{
    // Nothing to copy (a code of 0 digits, an empty field): writing "" would clear the
    // clipboard and the mark would claim a copy.
    if (text.isEmpty())
        co_return false;
    // The view, and this object with it, can be destroyed while the sensitive write is awaited.
    // Both pointers are checked before a member or the widget is used again; a copy that landed
    // still answers true then, only without mark and toast.
    QPointer<RecordViewState> self(this);
    QPointer<QWidget> context(toastContext);
    bool landed = false;
    if (sensitive) {
        auto write = _clipboard.copySensitive(text);
        landed = co_await std::move(write);
    } else {
        landed = _clipboard.copyPlain(text);
    }
    // Haptics are not offered on the desktop; nothing to wait for here.
    if (!self || !context || !landed)
        co_return landed;
    setMark(mark, std::move(customFieldId));
    ToastOptions options;
    options.icon = toastIcon;
    AppToast::show(context, toastMessage, options);
    co_return true;
}

QString RecordViewState::accountOf(const TotpRecord& record)
{
    if (!record.name().isEmpty())
        return record.name();
    if (record.issuer())
        return *record.issuer();
    return record.displayTitle();
}

// An issuer of " Bank " gives "Bank"; one of blanks only counts as missing and gives the title.
QString RecordViewState::copySubjectOf(const TotpRecord& record)
{
    const QString issuer = record.issuer() ? record.issuer()->trimmed() : QString();
    return issuer.isEmpty() ? record.displayTitle() : issuer;
}

QCoro::Task<bool> RecordViewState::copyCode(QWidget* toastContext, TotpRecord record, QString code)
{
    // The message is worked out before the write, so the widget is not read through the raw
    // pointer after an await.
    const QString message = AppLocalizations::of(toastContext).codeCopied(copySubjectOf(record));
    auto write = copy(toastContext, Mark::code, std::move(code), true, message, AppIcon::CheckCircle);
    co_return co_await std::move(write);
}

QCoro::Task<bool> RecordViewState::copyPassword(QWidget* toastContext, TotpRecord record)
{
    const QString message = AppLocalizations::of(toastContext).passwordCopied(copySubjectOf(record));
    // Without a password this passes an empty text, which copy() refuses with false.
    auto write = copy(toastContext, Mark::password, record.password().value_or(QString()), true, message, AppIcon::Key);
    co_return co_await std::move(write);
}

QCoro::Task<bool> RecordViewState::copyAccount(QWidget* toastContext, TotpRecord record)
{
    const QString account = accountOf(record);
    const QString message = AppLocalizations::of(toastContext).accountCopied(account);
    auto write = copy(toastContext, Mark::account, account, false, message, AppIcon::CheckCircle);
    co_return co_await std::move(write);
}

QCoro::Task<bool> RecordViewState::copyNotes(QWidget* toastContext, TotpRecord record)
{
    const QString message = AppLocalizations::of(toastContext).notesCopied();
    auto write = copy(toastContext, Mark::notes, record.notes().value_or(QString()), false, message, AppIcon::Notes);
    co_return co_await std::move(write);
}

QCoro::Task<bool> RecordViewState::copyUrl(QWidget* toastContext, QString text)
{
    const QString message = AppLocalizations::of(toastContext).urlCopied();
    auto write = copy(toastContext, Mark::url, std::move(text), false, message, AppIcon::Link);
    co_return co_await std::move(write);
}

QCoro::Task<void> RecordViewState::openUrl(QWidget* toastContext, QString text)
{
    const std::optional<QUrl> uri = UrlUtils::toLaunchableUri(text);
    // The browser is tried only when an address could be made; on success nothing is copied.
    // `text` is moved from only after this point, so the fallback still has the address as
    // written.
    if (uri && PlatformUtils::openUrl(*uri))
        co_return;
    auto fallback = copyUrl(toastContext, std::move(text));
    co_await std::move(fallback);
}

// Turns a mark on and restarts its time: with the default 1800 ms, a second copy after 1000 ms
// keeps the mark until 2800 ms.
void RecordViewState::setMark(Mark mark, std::optional<QString> customFieldId)
{
    // The enum's order is the index into both arrays, from 0 for code to 5 for customField. A new
    // Mark needs both arrays enlarged.
    const std::size_t i = std::size_t(mark);
    _markTimers[i].reset();
    _marked[i] = true;
    // All custom fields share one mark, so copying a second field moves the mark to it.
    if (mark == Mark::customField)
        _copiedCustomFieldId = std::move(customFieldId);
    arm(_markTimers[i], durations().copyMarkMs, [this, i] {
        _marked[i] = false;
        if (Mark(i) == Mark::customField)
            _copiedCustomFieldId.reset();
        emit changed();
    });
    emit changed();
}
