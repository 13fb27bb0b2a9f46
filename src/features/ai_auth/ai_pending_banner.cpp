/*
 * Shows the first waiting AI request and leads the user from a click or a system notice to the
 * consent sheet. The list enters as the last known one at construction and afterwards through
 * setPending, and refresh turns it into texts and visibility. Session changes decide both whether
 * the listener is held and whether the banner shows. The asynchronous paths start from signals
 * through runIgnoringFailure, and _busy keeps a second sheet from opening over the first. Code
 * after a co_await checks that the banner still exists before touching it.
 */
#include "features/ai_auth/ai_pending_banner.h"

#include "core/localization/app_localizations.h"
#include "core/services/account/ai_push_token_coordinator.h"
#include "core/services/ai_auth/ai_local_notification_service.h"
#include "core/services/platform/app_lifecycle.h"
#include "features/ai_auth/ai_auth_operations.h"
#include "features/ai_auth/ai_consent_sheet.h"
#include "features/ai_auth/ai_session_operations.h"
#include "widgets/app_colors.h"
#include "widgets/app_fonts.h"
#include "widgets/icon_square.h"
#include "widgets/plain_label.h"
#include "widgets/retranslate_hook.h"
#include "widgets/surface_box.h"
#include "widgets/tap_area.h"
#include "widgets/text_color_binding.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// Lets a signal handler start a coroutine and drop the result. The task is taken by value, so it
// lives in this coroutine's frame until it finishes, and an exception ends here instead of being
// lost with the dropped task.
QCoro::Task<void> runIgnoringFailure(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        // The banner stays usable; the list is the listener's and shows no error here.
    }
}
} // namespace

AiPendingBanner::AiPendingBanner(AiSessionOperations* session, const DeviceServices& devices, QWidget* parent)
    : QWidget(parent), _session(session), _devices(devices), _ai(session ? session->createAiAuth() : nullptr), _card(new TapArea),
      _title(new QLabel), _reason(new PlainLabel), _badge(new QLabel)
{
    setObjectName(QStringLiteral("ai_pending_banner"));
    // A session that already has a parent keeps it; only an unowned one is tied to the banner's
    // lifetime.
    if (session && !session->parent())
        session->setParent(this);
    if (_ai)
        _ai->setParent(this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 0, 16, 0);
    auto* frame = new SurfaceBox(AppColorRole::AccentSoft, AppColorRole::Accent);
    frame->setObjectName(QStringLiteral("ai_pending_banner_frame"));
    frame->setCornerRadius(12);
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    _card->setObjectName(QStringLiteral("ai_pending_banner_card"));
    _card->setCornerRadius(12);
    _card->setFocusPolicy(Qt::StrongFocus);
    frameLayout->addWidget(_card);
    QHBoxLayout* row = _card->row();
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(10);
    row->addWidget(new IconSquare(AppIcon::Chip, AppColorRole::Accent, 32, 18));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    _title->setObjectName(QStringLiteral("ai_pending_banner_title"));
    _title->setTextFormat(Qt::PlainText);
    _title->setFont(AppFonts::ui(13.5, QFont::Bold));
    _title->setWordWrap(true);
    texts->addWidget(_title);
    _reason->setObjectName(QStringLiteral("ai_pending_banner_reason"));
    _reason->setFont(AppFonts::ui(12));
    _reason->setWordWrap(true);
    TextColorBinding::bind(_reason, AppColorRole::MutedText);
    texts->addWidget(_reason);
    row->addLayout(texts, 1);
    auto* badge = new SurfaceBox(AppColorRole::Accent);
    badge->setCornerRadius(10);
    auto* badgeRow = new QHBoxLayout(badge);
    badgeRow->setContentsMargins(10, 4, 10, 4);
    _badge->setObjectName(QStringLiteral("ai_pending_banner_badge"));
    _badge->setFont(AppFonts::ui(12, QFont::Bold));
    TextColorBinding::bind(_badge, AppColorRole::OnAccent);
    badgeRow->addWidget(_badge);
    // The badge is part of the banner: clicks on it reach the banner.
    badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(badge, 0, Qt::AlignVCenter);
    outer->addWidget(frame);
    connect(_card, &QAbstractButton::clicked, this, [this] { runIgnoringFailure(openFirst()); });

    if (_ai) {
        // Starts from the last known list, so the first refresh below need not wait for a signal.
        _pending = _ai->lastPending();
        connect(_ai, &AiAuthOperations::pendingChanged, this, &AiPendingBanner::setPending);
    }
    if (_session)
        connect(_session, &AiSessionOperations::changed, this, [this] {
            // The listener is brought in line with the session before the visibility is worked out
            // again.
            syncListenerSubscription();
            refresh();
        });
    connect(&_devices.aiNotifications, &AiLocalNotificationService::notificationTapped, this,
            [this](const QString& id) { runIgnoringFailure(handleNotificationTap(id)); });
    // Covers a notice tapped before the banner existed, which the connection above could not have
    // caught.
    if (const std::optional<QString> tapped = _devices.aiNotifications.takePendingTapRequestId()) {
        QPointer<AiPendingBanner> self(this);
        const QString id = *tapped;
        // A zero timer runs once control returns to the event loop, so the sheet never opens from
        // inside the constructor.
        QTimer::singleShot(0, this, [self, id] {
            if (self)
                runIgnoringFailure(self->handleNotificationTap(id));
        });
    }
    if (AppLifecycle* lifecycle = _devices.lifecycle)
        connect(lifecycle, &AppLifecycle::stateChanged, this, [this](AppLifecycle::State state) {
            if (state == AppLifecycle::State::resumed)
                runIgnoringFailure(onResumed());
        });
    // Comes after pendingChanged is connected, so a list announced while the listener starts
    // reaches setPending.
    syncListenerSubscription();
    RetranslateHook::install(this);
    refresh();
}

// Gives back a reference still held. The destructor body runs before QObject deletes the children,
// so an _ai owned by the banner is still alive here.
AiPendingBanner::~AiPendingBanner()
{
    if (_retained && _ai)
        _ai->releaseListener();
}

// _retained records whether this banner holds a reference, which keeps calls paired: two session
// changes in a row with an active token retain once, and losing the token releases once. It can
// therefore be called at any time.
void AiPendingBanner::syncListenerSubscription()
{
    if (!_ai)
        return;
    const bool active = _session && _session->hasActiveToken();
    if (active && !_retained) {
        _ai->retainListener();
        _retained = true;
    } else if (!active && _retained) {
        _ai->releaseListener();
        _retained = false;
    }
}

void AiPendingBanner::setPending(const QList<AiAuthRequestInfo>& pending)
{
    _pending = pending;
    refresh();
}

// The first request is copied into the parameter of openConsentSheet, so a list replaced while the
// sheet is open does not affect it.
QCoro::Task<void> AiPendingBanner::openFirst()
{
    if (_pending.isEmpty())
        co_return;
    auto open = openConsentSheet(_pending.first());
    co_await std::move(open);
}

// Runs one sheet from opening to the follow-up check. Busy is set before the first suspension and
// cleared on both the normal and the failing path, so a further click or notice is dropped in
// between, not queued.
QCoro::Task<void> AiPendingBanner::openConsentSheet(AiAuthRequestInfo request)
{
    if (_busy || !_session || !_ai)
        co_return;
    _busy = true;
    // The banner, the session and the operations can each disappear while the sheet is open, so
    // the code after the wait uses these guarded local copies, not the members.
    QPointer<AiPendingBanner> self(this);
    QPointer<AiSessionOperations> session = _session;
    QPointer<AiAuthOperations> ai = _ai;
    try {
        const bool locked = session->isVaultLocked();
        QPointer<QWidget> context(this);
        AiConsentSheet::UnlockVault unlock = [context, session] {
            return AiSessionOperations::unlockVaultOver(context, session);
        };
        auto sheet = AiConsentSheet::show(this, ai, _devices.security, _devices.aiGrantCrypto, locked,
                                          std::move(unlock), std::move(request), session->activeRecords());
        co_await std::move(sheet);
        // The token may have gone while the sheet was open, so it is asked for again. The returned
        // list is dropped here; _pending changes only through setPending.
        if (self && session && ai && session->hasActiveToken()) {
            auto check = ai->checkNow();
            co_await std::move(check);
        }
    } catch (...) {
        // Without this a failed sheet would leave the banner ignoring clicks for good. The
        // exception then goes on to the caller.
        if (self)
            self->_busy = false;
        throw;
    }
    if (self)
        self->_busy = false;
}

// Looks in the list at hand first and asks the server only on a miss. With only "r1" listed and a
// notice for "r2", one check is made; if "r2" is still absent, nothing opens. The id is taken by
// value because it is needed after the wait.
QCoro::Task<void> AiPendingBanner::handleNotificationTap(QString requestId)
{
    if (_busy || !_session || !_session->isSignedIn() || !_ai)
        co_return;
    QPointer<AiPendingBanner> self(this);
    // Returns a copy, so the match does not depend on the list it came from.
    const auto find = [](const QList<AiAuthRequestInfo>& list, const QString& id) -> std::optional<AiAuthRequestInfo> {
        for (const AiAuthRequestInfo& request : list)
            if (request.id == id)
                return request;
        return std::nullopt;
    };
    std::optional<AiAuthRequestInfo> found = find(_pending, requestId);
    if (!found && _session->hasActiveToken()) {
        auto check = _ai->checkNow();
        const QList<AiAuthRequestInfo> fresh = co_await std::move(check);
        // openConsentSheet is a member, so it must not be called once the banner is gone.
        if (!self)
            co_return;
        found = find(fresh, requestId);
    }
    if (!found)
        co_return;
    auto open = openConsentSheet(*found);
    co_await std::move(open);
}

// Fetches the list first, then syncs the push token. If the check throws, the sync is skipped for
// this resume.
QCoro::Task<void> AiPendingBanner::onResumed()
{
    if (!_session || !_session->hasActiveToken() || !_ai)
        co_return;
    QPointer<AiPendingBanner> self(this);
    auto check = _ai->checkNow();
    co_await std::move(check);
    // The home may have been rebuilt or left for the sign-in meanwhile.
    if (!self)
        co_return;
    auto sync = _devices.aiPushToken.syncIfBound();
    co_await std::move(sync);
}

void AiPendingBanner::retranslate()
{
    refresh();
}

// Recomputes visibility and all texts from the current state, so it serves list changes, session
// changes and a new language alike.
void AiPendingBanner::refresh()
{
    const bool shown = _session && _session->isSignedIn() && !_pending.isEmpty();
    // Never shown as a window of its own before the home screen has placed it.
    if (!shown || parentWidget())
        setVisible(shown);
    // Also protects first() below, which needs a list that is not empty.
    if (!shown)
        return;
    const AppLocalizations texts = AppLocalizations::of(this);
    const AiAuthRequestInfo& first = _pending.first();
    // One request names its agent and site; three give the text for the count 3, while the reason
    // below is still the first request's.
    _title->setText(_pending.size() == 1 ? texts.aiPendingBannerSingle(first.agentName, first.targetDomain)
                                         : texts.aiPendingBannerMultiple(int(_pending.size())));
    _reason->setText(first.reason);
    _reason->setVisible(!first.reason.isEmpty());
    _badge->setText(texts.aiBtnApproveNow());
}
