/*
 * Runs a search palette over the account records, from opening it in an overlay to the copy,
 * unlock or typing that ends it. The opening coroutine waits for the overlay and then carries out
 * an unlock or a typing request itself, because both must happen after the palette has closed;
 * copies run inside the open palette and close it on success. Search text, session changes and the
 * auto-type answer all lead to one rebuild, which derives the visible records, the rows, the shown
 * body and the footer together. Row indexes are therefore valid for both the record list and the
 * model. Both locks are checked again before each action.
 */
#include "features/quickfill/desktop_quick_fill_dialog.h"

#include "core/localization/app_localizations.h"
#include "core/services/app_lock/app_lock_state.h"
#include "core/services/bridges/native_autofill_payload_builder.h"
#include "core/utils/codes/totp_code.h"
#include "core/utils/record_sorter.h"
#include "features/quickfill/quick_fill_operations.h"
#include "features/quickfill/quick_fill_row_delegate.h"
#include "widgets/app_button.h"
#include "widgets/app_colors.h"
#include "widgets/app_icons.h"
#include "widgets/app_toast.h"
#include "widgets/focus_ring.h"
#include "widgets/overlay_host.h"
#include "widgets/overlay_layer.h"
#include "widgets/placeholder_fit.h"
#include "widgets/retranslate_hook.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <utility>

// These two describe the one open palette. They are set together when it opens and cleared
// together by Showing::release.
bool DesktopQuickFillDialog::_isShowing = false;
QPointer<DesktopQuickFillDialog> DesktopQuickFillDialog::_current;

namespace {
// Upper limits of the palette's size; the placement below shrinks it in smaller windows.
constexpr int maxWidth = 560;
constexpr int maxHeight = 520;

// The line is created without a parent; adding it to the card's layout gives it one.
QFrame* divider()
{
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    return line;
}

// A missing field becomes an empty string, which can never contain the non-empty query it is
// tested against.
QString loweredOrEmpty(const std::optional<QString>& text)
{
    return text.value_or(QString()).toLower();
}
} // namespace

// ---- Opening ----

QCoro::Task<void> DesktopQuickFillDialog::show(QWidget* context, QuickFillOperations* operations, AppLockState& appLock,
                                               Origin origin)
{
    auto task = showOn(context, operations, appLock, origin);
    co_await std::move(task);
}

QCoro::Task<void> DesktopQuickFillDialog::showOn(QWidget* context, QuickFillOperations* operations,
                                                 AppLockState& appLock, Origin origin)
{
    // A second request never stacks another palette. A hotkey press upgrades the open one so that
    // it may type; an in-app request is simply dropped.
    if (_isShowing) {
        if (origin == Origin::hotkey && _current)
            _current->promoteToHotkey();
        co_return;
    }
    // Behind the app lock nothing opens: the hotkey only brought the window forward.
    if (!context || !operations || appLock.isLocked())
        co_return;
    // Set before the first wait, so a request arriving while the palette is open already finds it
    // taken.
    _isShowing = true;
    // Cleared once, for this palette: when it closes, or on a throw before that. A palette
    // opened while this show still waits on its unlock dialog or its typing owns the state then.
    struct Showing
    {
        bool held = true;
        void release()
        {
            // The exchange makes release work once. After the explicit call below, the destructor
            // at the end of the coroutine does nothing, so it cannot clear the state of a newer
            // palette.
            if (!std::exchange(held, false))
                return;
            _isShowing = false;
            _current = nullptr;
        }
        ~Showing() { release(); }
    } showing;

    // The window, the operations and the app lock can all go away during the waits below, so each
    // is watched and tested again before use.
    QPointer<QWidget> opener(context);
    QPointer<QuickFillOperations> ops(operations);
    QPointer<AppLockState> lock(&appLock);
    auto* dialog = new DesktopQuickFillDialog(operations, appLock, origin);
    _current = dialog;
    OverlayLayerOptions options;
    options.objectName = QStringLiteral("desktop_quick_fill_layer");
    options.placement = [](const QRect& area, QWidget*) {
        // Keeps 16 pixels free on each side until the maximum is reached. An area of 400 by 300
        // gives a palette of 368 by 268; one of 1000 by 700 gives the full 560 by 520. The lower
        // bound of 0 prevents a negative size in a tiny area.
        QRect rect(0, 0, qBound(0, area.width() - 32, maxWidth), qBound(0, area.height() - 32, maxHeight));
        rect.moveCenter(area.center());
        return rect;
    };
    auto task = OverlayHost::show<Outcome>(context, dialog, std::move(options));
    std::optional<Outcome> outcome = co_await std::move(task);
    // Released as soon as the palette has closed, not at the end of the coroutine, so a new one
    // can open while the unlock dialog or the typing is still running.
    showing.release();
    // A close without an outcome, as after a copy or by the close button, leaves nothing more to
    // do.
    if (!outcome || !ops || !opener)
        co_return;
    // Handled before the lock test below, since a locked vault is the very reason for this
    // outcome.
    if (outcome->kind == Outcome::Kind::unlock) {
        auto unlock = ops->unlockVault(opener);
        co_await std::move(unlock);
        co_return;
    }
    // Nothing is typed once either lock is on, nor with no app lock left to ask.
    if (!lock || lock->isLocked() || ops->isVaultLocked())
        co_return;
    auto type = ops->performAutoType(outcome->username, outcome->password);
    const bool started = co_await std::move(type);
    outcome->password.fill(QChar(0));
    // The palette is gone by now, so the message appears on the widget that opened it, if that
    // still exists.
    if (!started && opener)
        AppToast::showInfo(opener, AppLocalizations::of(opener).quickFillAutoTypeUnavailable());
}

// ---- The palette ----

DesktopQuickFillDialog::DesktopQuickFillDialog(QuickFillOperations* operations, AppLockState& appLock, Origin origin,
                                               QWidget* parent)
    : DialogCard(parent), _operations(operations), _appLock(appLock), _origin(origin), _badge(new QLabel),
      _searchField(new QLineEdit), _closeButton(new AppButton(AppButton::Variant::Text)),
      _bodyStack(new QStackedWidget), _lockedBody(new QWidget), _lockedTitle(new QLabel), _lockedText(new QLabel),
      _unlockButton(new AppButton(AppButton::Variant::Primary)), _emptyText(new QLabel), _list(new QListView),
      _model(new QuickFillListModel(this)), _delegate(new QuickFillRowDelegate(this)), _footer(new QLabel)
{
    setObjectName(QStringLiteral("desktop_quick_fill_dialog"));
    // The card's own padding and spacing are removed so that the dividers run from edge to edge;
    // header, bodies and footer bring their own margins.
    setPadding(QMargins(0, 0, 0, 0));
    setSpacing(0);

    // Header: badge, search, close.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 12, 10, 12);
    header->setSpacing(10);
    _badge->setPixmap(AppIcons::badge(AppIcon::Key, AppColors::accent(), 36, 20));
    _searchField->setObjectName(QStringLiteral("desktop_quick_fill_search"));
    _searchField->setFrame(false);
    _searchField->setMinimumHeight(36);
    // The hint also tells the key to press: on a narrow window it is drawn smaller, not cut.
    PlaceholderFit::install(_searchField, 11);
    _closeButton->setObjectName(QStringLiteral("desktop_quick_fill_close"));
    _closeButton->setAppIcon(AppIcon::Close);
    header->addWidget(_badge);
    header->addWidget(_searchField, 1);
    header->addWidget(_closeButton);
    body()->addLayout(header);
    body()->addWidget(divider());

    // Bodies: locked, no match, the rows.
    _bodyStack->setObjectName(QStringLiteral("desktop_quick_fill_body"));
    _lockedBody->setObjectName(QStringLiteral("desktop_quick_fill_locked"));
    auto* lockedColumn = new QVBoxLayout(_lockedBody);
    lockedColumn->setContentsMargins(24, 20, 24, 20);
    lockedColumn->addStretch(1);
    auto* lockIcon = new QLabel;
    lockIcon->setPixmap(AppIcons::badge(AppIcon::Lock, AppColors::accent(), 56, 28));
    lockIcon->setAlignment(Qt::AlignCenter);
    lockedColumn->addWidget(lockIcon);
    QFont titleFont = _lockedTitle->font();
    titleFont.setPixelSize(17);
    titleFont.setBold(true);
    _lockedTitle->setFont(titleFont);
    _lockedTitle->setAlignment(Qt::AlignCenter);
    _lockedText->setAlignment(Qt::AlignCenter);
    _lockedText->setWordWrap(true);
    _unlockButton->setObjectName(QStringLiteral("desktop_quick_fill_unlock"));
    _unlockButton->setAppIcon(AppIcon::LockOpen);
    lockedColumn->addWidget(_lockedTitle);
    lockedColumn->addWidget(_lockedText);
    lockedColumn->addWidget(_unlockButton, 0, Qt::AlignHCenter);
    lockedColumn->addStretch(1);
    _emptyText->setObjectName(QStringLiteral("desktop_quick_fill_empty"));
    _emptyText->setAlignment(Qt::AlignCenter);
    _emptyText->setWordWrap(true);
    _list->setObjectName(QStringLiteral("desktop_quick_fill_list"));
    _list->setModel(_model);
    _list->setItemDelegate(_delegate);
    _list->setUniformItemSizes(true);
    _list->setFrameShape(QFrame::NoFrame);
    // The highlight lives in the model, not in the view's selection, and the list takes no focus,
    // so typing stays in the search field while the arrow shortcuts move the highlight.
    _list->setSelectionMode(QAbstractItemView::NoSelection);
    _list->setFocusPolicy(Qt::NoFocus);
    // Without tracking, Qt sends move events only while a button is pressed, and the rows could
    // not follow a hovering pointer.
    _list->setMouseTracking(true);
    _list->viewport()->setAutoFillBackground(false);
    _bodyStack->addWidget(_lockedBody);
    _bodyStack->addWidget(_emptyText);
    _bodyStack->addWidget(_list);
    body()->addWidget(_bodyStack, 1);
    body()->addWidget(divider());
    _footer->setObjectName(QStringLiteral("desktop_quick_fill_footer"));
    _footer->setWordWrap(true);
    _footer->setContentsMargins(16, 8, 16, 10);
    QFont small = _footer->font();
    small.setPixelSize(11);
    _footer->setFont(small);
    body()->addWidget(_footer);

    connect(_searchField, &QLineEdit::textChanged, this, [this](const QString& text) {
        // A new query gives a new set of rows, so the highlight returns to the first instead of
        // landing on whatever record now has the old index.
        _query = text;
        _selectedIndex = 0;
        rebuild();
    });
    connect(_closeButton, &QPushButton::clicked, this, [this] { close(); });
    connect(_unlockButton, &QPushButton::clicked, this, [this] { close(Outcome{Outcome::Kind::unlock, {}, {}}); });
    connect(_delegate, &QuickFillRowDelegate::pillClicked, this, [this](int row, QuickFillAction action) {
        // The row comes from the view, so it is checked against the current records before it is
        // used as an index.
        if (row >= 0 && row < _visible.size())
            act(_visible.at(row), action);
    });
    // The rest of a row is the "Pass" pill; a click does not move the highlight.
    connect(_delegate, &QuickFillRowDelegate::rowClicked, this, [this](int row) {
        if (row >= 0 && row < _visible.size())
            act(_visible.at(row), QuickFillAction::CopyPassword);
    });

    // Keys act anywhere inside the palette, the search field included; held keys repeat.
    const auto bind = [this](QKeyCombination keys, std::function<void()> action) {
        auto* shortcut = new QShortcut(QKeySequence(keys), this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        shortcut->setAutoRepeat(true);
        connect(shortcut, &QShortcut::activated, this, [this, action] {
            // Nothing but Escape (the layer's) acts on an empty or locked list.
            if (!_visible.isEmpty())
                action();
        });
    };
    bind(QKeyCombination(Qt::Key_Down), [this] { moveHighlight(1); });
    bind(QKeyCombination(Qt::Key_Up), [this] { moveHighlight(-1); });
    // Qt reports the main Return key and the keypad's Enter as different keys, so each needs its
    // own shortcut.
    bind(QKeyCombination(Qt::Key_Return), [this] { actOnHighlighted(QuickFillAction::CopyPassword); });
    bind(QKeyCombination(Qt::KeypadModifier, Qt::Key_Enter), [this] { actOnHighlighted(QuickFillAction::CopyPassword); });
    // Both modifiers are bound because Qt swaps them on macOS, where ControlModifier is the
    // Command key and MetaModifier is the Control key.
    for (Qt::KeyboardModifier modifier : {Qt::ControlModifier, Qt::MetaModifier}) {
        bind(QKeyCombination(modifier, Qt::Key_1), [this] { actOnHighlighted(QuickFillAction::CopyUsername); });
        bind(QKeyCombination(modifier, Qt::Key_2), [this] { actOnHighlighted(QuickFillAction::CopyPassword); });
        bind(QKeyCombination(modifier, Qt::Key_3), [this] { actOnHighlighted(QuickFillAction::CopyTotp); });
        bind(QKeyCombination(modifier, Qt::Key_T), [this] {
            if (_autoTypeAvailable)
                actOnHighlighted(QuickFillAction::AutoType);
        });
    }

    if (_operations)
        connect(_operations, &QuickFillOperations::changed, this, &DesktopQuickFillDialog::onSessionChanged);
    // The app lock closes the palette: nothing may be copied or typed behind it.
    connect(&_appLock, &AppLockState::lockedChanged, this, [this](bool locked) {
        if (locked)
            close();
    });

    // Records the state at opening, so that a palette opened on a locked vault stays up with its
    // unlock button. Only a later change from unlocked to locked closes it.
    _wasLocked = isLocked();
    RetranslateHook::install(this);
    rebuild();
    // Not awaited: the palette is usable at once, and the typing pill is added when the answer
    // arrives.
    _loadAutoTypeState();
    // Waits for the next turn of the event loop, because the constructor runs before the dialog
    // has been handed to the overlay. The field is disabled on a locked vault and then takes no
    // focus.
    QTimer::singleShot(0, this, [self = QPointer<DesktopQuickFillDialog>(this)] {
        // Opened to be typed into: the field shows the keys go there, also before any key of
        // this run of the app (no Tab has marked the window yet).
        if (self && self->_searchField->isEnabled())
            FocusRing::focusForKeys(self->_searchField);
    });
}

void DesktopQuickFillDialog::promoteToHotkey()
{
    // A repeated hotkey press has nothing to change and does not query the service again.
    if (_origin == Origin::hotkey)
        return;
    _origin = Origin::hotkey;
    _loadAutoTypeState();
}

QCoro::Task<void> DesktopQuickFillDialog::_loadAutoTypeState()
{
    // For an in-app palette _autoTypeAvailable stays false, which hides the typing pill and its
    // footer hint and makes the shortcut do nothing.
    if (_origin != Origin::hotkey || !_operations)
        co_return;
    QPointer<DesktopQuickFillDialog> self(this);
    QPointer<QuickFillOperations> operations(_operations);
    auto enabled = operations->isAutoTypeEnabled();
    const bool autoTypeEnabled = co_await std::move(enabled);
    // The user's choice is asked first and the host's ability only if typing is switched on. The
    // palette may have closed during the wait, so it is tested before anything of it is touched.
    if (!autoTypeEnabled || !self || !operations)
        co_return;
    auto read = operations->getCapabilities();
    const DesktopAutofillCapabilities caps = co_await std::move(read);
    if (!self)
        co_return;
    _autoTypeAvailable = caps.autoTypeSupported;
    // Rows built before this answer have no typing pill, so they are built again.
    rebuild();
}

bool DesktopQuickFillDialog::isLocked() const
{
    return _operations && _operations->isVaultLocked();
}

QList<TotpRecord> DesktopQuickFillDialog::_filteredRecords() const
{
    // A locked vault yields no records at all, which also disables the shortcuts, since they act
    // only on a non-empty list.
    if (!_operations || isLocked())
        return {};
    const QList<TotpRecord> ordered = RecordSorter::sort(_operations->activeRecords());
    // Case and outer spaces do not matter: " GitHub " searches for "github". A query of spaces
    // alone counts as empty and keeps every record.
    const QString query = _query.trimmed().toLower();
    if (query.isEmpty())
        return ordered;
    QList<TotpRecord> kept;
    for (const TotpRecord& r : ordered) {
        // One field containing the query is enough. The break after the first match keeps a record
        // from being added twice, and the sorted order is preserved.
        for (const QString& field :
             {r.displayTitle().toLower(), loweredOrEmpty(r.issuer()), r.name().toLower(),
              loweredOrEmpty(r.websiteUrl()), loweredOrEmpty(r.folder()), loweredOrEmpty(r.notes())}) {
            if (field.contains(query)) {
                kept.append(r);
                break;
            }
        }
    }
    return kept;
}

int DesktopQuickFillDialog::highlightedIndex() const
{
    // The stored index can be too large after a session change shortens the list, so it is clamped
    // on reading: index 4 with 3 rows left gives 2. An empty list gives 0, which is then not a
    // valid row.
    return _visible.isEmpty() ? 0 : qBound(0, _selectedIndex, int(_visible.size()) - 1);
}

void DesktopQuickFillDialog::onSessionChanged()
{
    const bool locked = isLocked();
    // The vault locking under an open palette closes it: no row may stay in reach.
    if (locked && !_wasLocked) {
        close();
        return;
    }
    // Remembering an unlock here lets the next lock be recognised as a change.
    _wasLocked = locked;
    rebuild();
}

void DesktopQuickFillDialog::rebuild()
{
    const bool locked = isLocked();
    const AppLocalizations texts = AppLocalizations::of(this);
    // Replaces the records that row numbers refer to; the model receives its matching rows further
    // down, in the same order.
    _visible = _filteredRecords();
    _searchField->setEnabled(!locked);
    QList<QuickFillRow> rows;
    rows.reserve(_visible.size());
    for (const TotpRecord& record : std::as_const(_visible)) {
        QuickFillRow row;
        row.record = record;
        row.title = record.displayTitle().isEmpty() ? record.name() : record.displayTitle();
        row.username = NativeAutofillPayloadBuilder::resolveUsername(record);
        // A pill is offered only for what the record holds, but the shortcuts work without pills,
        // so the copy methods test for missing values themselves.
        if (!row.username.isEmpty())
            row.pills.append({QuickFillAction::CopyUsername, texts.quickFillUserPill(), false});
        if (record.hasPassword())
            row.pills.append({QuickFillAction::CopyPassword, texts.quickFillPassPill(), true});
        if (record.hasTotp())
            row.pills.append({QuickFillAction::CopyTotp, QStringLiteral("OTP"), false});
        // Typing needs at least one of user name and password; a record with only a code gets no
        // such pill.
        if (_autoTypeAvailable && (!row.username.isEmpty() || record.hasPassword()))
            row.pills.append({QuickFillAction::AutoType, texts.quickFillTypePill(), false});
        rows.append(std::move(row));
    }
    _delegate->setDark(AppColors::isDark(palette()));
    _model->setRows(std::move(rows), highlightedIndex());
    // The lock is tested first because a locked vault also has no visible records and would
    // otherwise show the "no match" text.
    if (locked)
        _bodyStack->setCurrentWidget(_lockedBody);
    else if (_visible.isEmpty())
        _bodyStack->setCurrentWidget(_emptyText);
    else
        _bodyStack->setCurrentWidget(_list);
    _footer->setText(texts.quickFillFooter() + (_autoTypeAvailable ? texts.quickFillFooterAutoType() : QString()));
}

void DesktopQuickFillDialog::retranslate()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    _searchField->setPlaceholderText(texts.quickFillSearchHint());
    // The size that suited the old hint may not suit the new one, so the fit is worked out again
    // after the text changes.
    if (auto* fit = _searchField->findChild<PlaceholderFit*>())
        fit->refit();
    _closeButton->setToolTip(texts.quickFillCloseTooltip());
    _closeButton->setAccessibleName(texts.quickFillCloseTooltip());
    _lockedTitle->setText(texts.quickFillVaultLocked());
    _lockedText->setText(texts.quickFillLockedText());
    _unlockButton->setLabel(texts.unlockVault());
    _emptyText->setText(texts.quickFillNoMatch());
    // Pill labels and the footer get their texts in rebuild, so a language change has to pass
    // through it.
    rebuild();
}

QRect DesktopQuickFillDialog::pillRect(int row, QuickFillAction action) const
{
    if (row < 0 || row >= _model->rowCount())
        return {};
    const QRect rowRect = _list->visualRect(_model->index(row));
    const QuickFillRow& data = _model->rowAt(row);
    // The rectangles are matched to the pills by position, so the index found here serves both
    // lists.
    const QList<QRect> rects = QuickFillRowDelegate::pillRects(rowRect, data, _list->font());
    for (qsizetype i = 0; i < rects.size(); ++i) {
        if (data.pills.at(i).action == action)
            return rects.at(i);
    }
    return {};
}

// ---- Actions ----

void DesktopQuickFillDialog::moveHighlight(int step)
{
    const int count = int(_visible.size());
    // Adding count before the remainder keeps the value from going negative, so the highlight
    // wraps both ways. With 3 rows, up from 0 gives (0 - 1 + 3) % 3 = 2 and down from 2 gives (2 +
    // 1 + 3) % 3 = 0. The list must not be empty, which the shortcut handler ensures.
    _selectedIndex = (highlightedIndex() + step + count) % count;
    _model->setHighlighted(_selectedIndex);
    _list->scrollTo(_model->index(_selectedIndex));
}

void DesktopQuickFillDialog::actOnHighlighted(QuickFillAction action)
{
    // Needs at least one visible record, as index 0 is returned even for an empty list; the
    // shortcut handler checks this first.
    act(_visible.at(highlightedIndex()), action);
}

void DesktopQuickFillDialog::act(const TotpRecord& record, QuickFillAction action)
{
    // An action during a running copy is dropped, not queued. The locks are asked directly here,
    // independent of whether the palette has already reacted to their signals.
    if (_busy || isLocked() || _appLock.isLocked())
        return;
    switch (action) {
    case QuickFillAction::CopyUsername:
        // The copy methods take the record by value: they are coroutines, and a rebuild during a
        // wait may replace the list this reference points into.
        _copyUsername(record);
        return;
    case QuickFillAction::CopyPassword:
        _copyPassword(record);
        return;
    case QuickFillAction::CopyTotp:
        _copyTotp(record);
        return;
    case QuickFillAction::AutoType:
        _triggerAutoType(record);
        return;
    }
}

QCoro::Task<void> DesktopQuickFillDialog::_copyUsername(TotpRecord record)
{
    const QString username = NativeAutofillPayloadBuilder::resolveUsername(record);
    if (username.isEmpty()) {
        AppToast::showInfo(this, AppLocalizations::of(this).quickFillNoUsername());
        co_return;
    }
    // The user name goes through the plain copy, while passwords and codes use the sensitive one.
    // On failure the palette stays open for another try.
    if (!_operations || !_operations->copyPlain(username)) {
        AppToast::showError(this, AppLocalizations::of(this).clipboardWriteFailed());
        co_return;
    }
    AppToast::showSuccess(this, AppLocalizations::of(this).usernameCopied());
    close();
}

QCoro::Task<void> DesktopQuickFillDialog::_copyPassword(TotpRecord record)
{
    const QString password = record.password().value_or(QString()).trimmed();
    if (!password.isEmpty()) {
        auto copy = copySecret(password, AppLocalizations::of(this).passwordCopiedSafely());
        co_await std::move(copy);
        co_return;
    }
    // With no password the current code is copied instead, so Enter or a click on the row is still
    // useful for a record that only has a code.
    if (record.hasTotp()) {
        auto copy = _copyTotp(std::move(record));
        co_await std::move(copy);
        co_return;
    }
    AppToast::showInfo(this, AppLocalizations::of(this).quickFillNoPassword());
}

QCoro::Task<void> DesktopQuickFillDialog::_copyTotp(TotpRecord record)
{
    if (!record.hasTotp() || record.secret().value_or(QString()).trimmed().isEmpty()) {
        AppToast::showInfo(this, AppLocalizations::of(this).quickFillNoTotp());
        co_return;
    }
    // Generated once, at the moment of the action, so the copied code and the one in the message
    // are the same even if the period changes in between.
    const QString code = generateTotpCode(record);
    auto copy = copySecret(code, AppLocalizations::of(this).otpCopied(code));
    co_await std::move(copy);
}

QCoro::Task<void> DesktopQuickFillDialog::copySecret(QString secret, QString success)
{
    if (!_operations)
        co_return;
    QPointer<DesktopQuickFillDialog> self(this);
    // Set before the copy starts, so a held key that repeats cannot start a second one.
    _busy = true;
    auto copy = _operations->copySensitive(std::move(secret));
    const bool landed = co_await std::move(copy);
    // A lock or the close button may have removed the palette during the wait; no member may be
    // touched before this test.
    if (!self)
        co_return;
    // Cleared before the result is examined, so a failed copy leaves the palette ready for another
    // attempt.
    _busy = false;
    if (!landed) {
        AppToast::showError(this, AppLocalizations::of(this).clipboardWriteFailed());
        co_return;
    }
    AppToast::showSuccess(this, success);
    close();
}

void DesktopQuickFillDialog::_triggerAutoType(const TotpRecord& record)
{
    // Tested again here because the action can also come from a pill, not just from the shortcut
    // with its own test.
    if (!_autoTypeAvailable)
        return;
    const QString username = NativeAutofillPayloadBuilder::resolveUsername(record);
    const QString password = record.password().value_or(QString()).trimmed();
    if (username.isEmpty() && password.isEmpty()) {
        AppToast::showInfo(this, AppLocalizations::of(this).quickFillNothingToType());
        return;
    }
    // Closed first, so the host can bring the target window forward; the opener types.
    close(Outcome{Outcome::Kind::autoType, username, password});
}

void DesktopQuickFillDialog::close(std::optional<Outcome> outcome)
{
    // An outcome travels through the overlay to the waiting showOn, which acts on it; without one,
    // showOn just ends.
    if (outcome)
        OverlayLayer::pop(this, std::move(*outcome));
    else
        OverlayLayer::pop(this);
}
