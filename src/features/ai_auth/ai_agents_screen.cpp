/*
 * Shows the AI service switch, the pending requests, the bound agents and the audit log on one
 * page and keeps them in step with the server. loadAll() fetches the data into members, and
 * rebuildNow() turns those members into a fresh set of cards. The cards call back into coroutines
 * that bind, revoke, unblock, answer a request or switch the service, and these update the members
 * or load again. Pushed changes, a return to the foreground and F5 also refresh the page. Redraws
 * wait while a mouse button is held on the page, and the coroutines check that the screen still
 * exists after waiting.
 */
#include "features/ai_auth/ai_agents_screen.h"

#include "core/localization/app_localizations.h"
#include "core/services/app_lock/clipboard_guard_service.h"
#include "core/services/platform/app_lifecycle.h"
#include "core/utils/error_text.h"
#include "features/ai_auth/ai_audit_logs_card.h"
#include "features/ai_auth/ai_auth_operations.h"
#include "features/ai_auth/ai_block_card.h"
#include "features/ai_auth/ai_bound_agents_card.h"
#include "features/ai_auth/ai_pending_requests_card.h"
#include "features/ai_auth/ai_section_header.h"
#include "features/ai_auth/ai_security_guide_card.h"
#include "features/ai_auth/ai_service_control_card.h"
#include "features/ai_auth/ai_service_look.h"
#include "features/ai_auth/ai_session_operations.h"
#include "widgets/adaptive_modal_sheet.h"
#include "widgets/app_button.h"
#include "widgets/app_colors.h"
#include "widgets/app_fonts.h"
#include "widgets/app_navigator.h"
#include "widgets/app_toast.h"
#include "widgets/busy_spinner.h"
#include "widgets/centered_list_view.h"
#include "widgets/choice_chip.h"
#include "widgets/dialog_card.h"
#include "widgets/form_field_box.h"
#include "widgets/icon_square.h"
#include "widgets/overlay_host.h"
#include "widgets/overlay_layer.h"
#include "widgets/page_bar.h"
#include "widgets/paragraph_label.h"
#include "widgets/plain_label.h"
#include "widgets/retranslate_hook.h"
#include "widgets/surface_box.h"
#include "widgets/text_color_binding.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSet>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <memory>
#include <utility>

namespace {
constexpr double dialogWidth = 460;

// The order here is the order of the chips in the bind dialog, and the same ids go to
// createAgent().
const QStringList& allScopes()
{
    static const QStringList scopes{QStringLiteral("account"), QStringLiteral("password"), QStringLiteral("totp_code"),
                                    QStringLiteral("notes")};
    return scopes;
}

OverlayLayerOptions dialogOptions(const char* name)
{
    OverlayLayerOptions options;
    options.objectName = QString::fromLatin1(name);
    options.placement = AdaptiveModalSheet::centeredPlacement(dialogWidth);
    return options;
}

// Arguments by value: the dialog may close while the call runs.
QCoro::Task<void> generateToken(QPointer<DialogCard> card, QPointer<AiAuthOperations> api, QString name,
                                QStringList scopes)
{
    if (!api)
        co_return;
    // Success closes the dialog with the created agent as its result. A failure leaves it open
    // with the name and scopes still in place, so the user can try again.
    try {
        auto create = api->createAgent(name, scopes);
        AiCreatedAgent created = co_await std::move(create);
        if (card)
            OverlayLayer::pop(card, created);
    } catch (...) {
        const QString text = ErrorText::of(std::current_exception());
        if (card)
            AppToast::showError(card, text);
    }
}

// The context may close during the copy, and then only the toast is dropped. The clipboard service
// is a plain reference and has to outlive the call.
QCoro::Task<void> copyToken(QPointer<QWidget> context, ClipboardGuardService& clipboard, QString token)
{
    auto copy = clipboard.copySensitive(token);
    co_await std::move(copy);
    if (context)
        AppToast::showSuccess(context, AppLocalizations::of(context).aiTokenCopied());
}

// Started without being awaited, so an exception would have no caller to reach; it ends here
// instead.
QCoro::Task<void> checkIgnoringFailure(QPointer<AiAuthOperations> api)
{
    try {
        if (!api)
            co_return;
        auto check = api->checkNow();
        co_await std::move(check);
    } catch (...) {
        // The listener keeps its last list.
    }
}
} // namespace

AiAgentsScreen::AiAgentsScreen(AiAuthOperations* api, const DeviceServices& devices, QList<TotpRecord> records,
                               bool isVaultLocked, AiConsentSheet::UnlockVault unlockVault, QWidget* parent)
    : QWidget(parent), _api(api), _devices(devices), _records(std::move(records)), _isVaultLocked(isVaultLocked),
      _unlockVault(std::move(unlockVault)), _bar(new PageBar(QStringLiteral("ai_agents_title"))),
      _body(new QStackedWidget), _spinnerPage(new QWidget),
      _list(new CenteredListView(maxContentWidth, QMargins(16, 8, 16, 24)))
{
    setObjectName(QStringLiteral("ai_agents_screen"));
    // The screen takes over only an operations object that has no parent; one that has a parent
    // stays with its owner.
    if (api && !api->parent())
        api->setParent(this);

    QVBoxLayout* layout = _bar->placeAtTopOf(this);
    layout->addWidget(_body, 1);

    _spinnerPage->setObjectName(QStringLiteral("ai_agents_loading"));
    auto* spinnerLayout = new QVBoxLayout(_spinnerPage);
    spinnerLayout->addStretch(1);
    spinnerLayout->addWidget(new BusySpinner(28), 0, Qt::AlignHCenter);
    spinnerLayout->addStretch(1);
    _body->addWidget(_spinnerPage);
    _list->setObjectName(QStringLiteral("ai_agents_list"));
    _body->addWidget(_list);

    if (_api) {
        // Paired with releaseListener() in the destructor; _retained records that there is
        // something to give back.
        _api->retainListener();
        _retained = true;
        connect(_api, &AiAuthOperations::pendingChanged, this, &AiAgentsScreen::onPendingStreamUpdate);
        connect(_api, &AiAuthOperations::metadataChanged, this, &AiAgentsScreen::onMetadataChanged);
    }
    if (AppLifecycle* lifecycle = _devices.lifecycle)
        connect(lifecycle, &AppLifecycle::stateChanged, this, [this](AppLifecycle::State state) {
            if (state != AppLifecycle::State::resumed || !_api)
                return;
            // Neither call is awaited: the check and the silent reload run side by side, and the
            // page keeps its present content meanwhile.
            checkIgnoringFailure(_api);
            loadAll(true);
        });
    // Presses on the page and their releases, wherever they end: a redraw waits for a held one.
    qApp->installEventFilter(this);
    RetranslateHook::install(this);
    // The first load is not silent, so the page opens on the spinner and a failure shows the error
    // state with its retry button.
    loadAll(false);
}

AiAgentsScreen::~AiAgentsScreen()
{
    // The filter was set on the whole application, so it is taken off before the screen's members
    // go. An operations object owned by the screen is still alive here, since children are deleted
    // after this body, and the release reaches it.
    qApp->removeEventFilter(this);
    if (_retained && _api)
        _api->releaseListener();
}

// Builds the screen from a session. The unlock callback needs the screen as its context, which
// does not exist while the constructor runs, so an empty callback is passed first and replaced
// right after. Both captures are weak because the callback may be called late. A session without a
// parent becomes the screen's child and lives as long as the page.
AiAgentsScreen* AiAgentsScreen::forSession(AiSessionOperations* session, const DeviceServices& devices)
{
    QPointer<AiSessionOperations> weak(session);
    QPointer<QWidget> context;
    auto* screen = new AiAgentsScreen(session->createAiAuth(), devices, session->activeRecords(),
                                      session->isVaultLocked(), {});
    context = screen;
    screen->_unlockVault = [context, weak] { return AiSessionOperations::unlockVaultOver(context, weak); };
    if (!session->parent())
        session->setParent(screen);
    return screen;
}

// A load that is not silent shows the spinner and replaces the page with the error state on
// failure. A silent one leaves the page as it is until the data has arrived and drops a failure. A
// silent load that succeeds also clears an earlier error, so F5 on the error state can bring the
// list back.
QCoro::Task<void> AiAgentsScreen::loadAll(bool silent)
{
    if (!_api)
        co_return;
    if (!silent) {
        _loading = true;
        _error.reset();
        rebuild();
    }
    QPointer<AiAgentsScreen> self(this);
    // The four requests run at once; the first failure fails the load.
    auto frozenTask = _api->getGlobalFrozen();
    auto agentsTask = _api->listAgents();
    auto pendingTask = _api->listPendingRequests();
    auto auditTask = _api->listAuditLogs();
    try {
        // The results land in locals first, and the members are set only when the last one has
        // arrived. A load that fails halfway leaves the previous lists whole instead of mixing old
        // and new.
        const bool frozen = co_await std::move(frozenTask);
        QList<AiAgentInfo> agents = co_await std::move(agentsTask);
        QList<AiAuthRequestInfo> pending = co_await std::move(pendingTask);
        QList<AiAuthRequestInfo> audit = co_await std::move(auditTask);
        if (!self)
            co_return;
        bool hasActive = false;
        for (const AiAgentInfo& agent : std::as_const(agents))
            hasActive = hasActive || agent.isActive();
        // The flag remembers that the service was started from this page. A frozen answer cancels
        // it, and this has to happen before the flag goes into isServiceRunning() below.
        if (frozen)
            self->_startedWithoutAgents = false;
        self->_frozen = frozen;
        self->_agents = std::move(agents);
        self->_pending = std::move(pending);
        self->_auditLogs = std::move(audit);
        self->_serviceRunning = AiServiceLook::isServiceRunning(frozen, hasActive, self->_startedWithoutAgents);
        self->_loading = false;
        self->_error.reset();
        self->rebuild();
    } catch (...) {
        const QString text = ErrorText::of(std::current_exception());
        // For a silent load the failure ends here: the lists, the error and the loading flag stay
        // as they were.
        if (!self || silent)
            co_return;
        self->_error = text;
        self->_loading = false;
        self->rebuild();
    }
}

// Switches the service and follows the server's answer rather than the wish. _toggling drops a
// second press while the first call runs, and the rebuild before the call lets the control card
// show that state.
QCoro::Task<void> AiAgentsScreen::setServiceEnabled(bool enable)
{
    if (_toggling || !_api)
        co_return;
    _toggling = true;
    rebuild();
    QPointer<AiAgentsScreen> self(this);
    try {
        // The server's setting is the reverse of the switch: enabling the service sends frozen =
        // false.
        auto call = _api->setGlobalFrozen(!enable);
        const bool frozen = co_await std::move(call);
        if (!self)
            co_return;
        self->_frozen = frozen;
        // Set only when a start was asked for and the answer is not frozen. If enable is true but
        // the server answers frozen = true, the flag and _serviceRunning are both false and the
        // toast says the service stopped.
        self->_startedWithoutAgents = enable ? !frozen : false;
        self->_serviceRunning = !frozen;
        self->_toggling = false;
        self->rebuild();
        const AppLocalizations texts = AppLocalizations::of(self);
        if (self->_serviceRunning)
            AppToast::showSuccess(self, texts.aiToastServiceStarted());
        else
            AppToast::showInfo(self, texts.aiToastServiceStopped());
    } catch (...) {
        const QString text = ErrorText::of(std::current_exception());
        if (!self)
            co_return;
        // The service state was not touched before the answer, so ending the toggle is enough to
        // show the old state again.
        self->_toggling = false;
        self->rebuild();
        AppToast::showError(self, text);
    }
}

// Runs two dialogs in a row: the first asks for a name and scopes and closes with the created
// agent, the second shows that agent's token. The list is loaded again only after the second has
// closed.
QCoro::Task<void> AiAgentsScreen::showCreateAgentDialog()
{
    if (!_api)
        co_return;
    const AppLocalizations texts = AppLocalizations::of(this);
    QPointer<AiAgentsScreen> self(this);
    QPointer<AiAuthOperations> api = _api;

    auto* card = new DialogCard;
    card->setObjectName(QStringLiteral("ai_bind_dialog"));
    card->setHeaderIcon(AppIcon::Chip);
    card->setHeaderIconRole(AppColorRole::ActionViolet);
    card->setTitle(texts.aiBindDialogTitle());
    auto* name = new QLineEdit;
    name->setObjectName(QStringLiteral("ai_bind_name_field"));
    name->setPlaceholderText(texts.aiBindNameHint());
    auto* nameBox = new FormFieldBox(name);
    nameBox->setLabel(texts.aiBindNameLabel());
    card->body()->addWidget(nameBox);
    auto* scopesTitle = new QLabel(texts.aiBindScopesTitle());
    scopesTitle->setWordWrap(true);
    scopesTitle->setFont(AppFonts::ui(13, QFont::DemiBold));
    card->body()->addWidget(scopesTitle);
    // The chosen scope ids, in the order chosen; at least one stays chosen.
    auto selected = std::make_shared<QStringList>(
        QStringList{QStringLiteral("account"), QStringLiteral("password"), QStringLiteral("totp_code")});
    // Two rows of two, so the chips fit a narrow window in either language.
    auto* chips = new QVBoxLayout;
    chips->setSpacing(8);
    QHBoxLayout* chipRow = nullptr;
    QList<ChoiceChip*> chipList;
    for (const QString& scope : allScopes()) {
        // Chips 0 and 2 open a new row, chips 1 and 3 join it. A stretch closes the previous row
        // whenever a new one opens, and the last row gets its own after the loop.
        if (chipList.size() % 2 == 0) {
            if (chipRow)
                chipRow->addStretch(1);
            chipRow = new QHBoxLayout;
            chipRow->setSpacing(8);
            chips->addLayout(chipRow);
        }
        auto* chip = new ChoiceChip(texts.aiScopeLabel(scope));
        chip->setObjectName(QStringLiteral("ai_bind_scope_") + scope);
        chip->setChecked(selected->contains(scope));
        chipRow->addWidget(chip);
        chipList.append(chip);
        // The shared list decides and the chip follows it. With only "account" left, a click on
        // that chip removes nothing, and the setChecked() below turns it back on after the click
        // has switched it off.
        connect(chip, &QAbstractButton::clicked, chip, [chip, scope, selected] {
            if (!selected->contains(scope))
                selected->append(scope);
            else if (selected->size() > 1)
                selected->removeAll(scope);
            chip->setChecked(selected->contains(scope));
        });
    }
    chipRow->addStretch(1);
    card->body()->addLayout(chips);
    auto* cancel = new AppButton(AppButton::Variant::Text, texts.cancel());
    cancel->setObjectName(QStringLiteral("btn_ai_bind_cancel"));
    auto* generate = new AppButton(AppButton::Variant::Primary, texts.aiBtnGenerateToken());
    generate->setObjectName(QStringLiteral("btn_ai_generate_token"));
    card->addButton(cancel, 0);
    card->addButton(generate, 0);
    QPointer<DialogCard> cardRef(card);
    connect(cancel, &QAbstractButton::clicked, card, [cardRef] { OverlayLayer::pop(cardRef); });
    // The button and Enter share this. The bare name pointer is usable because both connections
    // have the card as their context and end with it. An empty name does nothing and leaves the
    // dialog open.
    const auto submit = [cardRef, api, name, selected] {
        const QString trimmed = name->text().trimmed();
        if (trimmed.isEmpty())
            return;
        generateToken(cardRef, api, trimmed, *selected);
    };
    connect(generate, &QAbstractButton::clicked, card, submit);
    connect(name, &QLineEdit::returnPressed, card, submit);
    name->setFocus();

    auto shown = OverlayHost::show<AiCreatedAgent>(this, card, dialogOptions("ai_bind_dialog_layer"));
    std::optional<AiCreatedAgent> created = co_await std::move(shown);
    // None means that the dialog closed without a created agent, so there is no token to show and
    // nothing to reload.
    if (!created || !self)
        co_return;

    // The token is shown once, here, and kept nowhere else.
    const AppLocalizations now = AppLocalizations::of(self);
    // The texts of this dialog were read afresh, since the language may have changed while the
    // first one was open.
    auto* tokenCard = new DialogCard;
    tokenCard->setObjectName(QStringLiteral("ai_token_dialog"));
    tokenCard->setHeaderIcon(AppIcon::Key);
    tokenCard->setHeaderIconRole(AppColorRole::Success);
    tokenCard->setTitle(now.aiBoundDialogTitle(created->agent.agentName));
    auto* hint = new QLabel(now.aiBoundTokenHint());
    hint->setWordWrap(true);
    hint->setFont(AppFonts::ui(13));
    tokenCard->body()->addWidget(hint);
    auto* tokenBox = new SurfaceBox(AppColorRole::AccentSoft, AppColorRole::Accent);
    auto* tokenRow = new QVBoxLayout(tokenBox);
    tokenRow->setContentsMargins(12, 10, 12, 10);
    auto* token = new PlainLabel(created->agentToken);
    token->setObjectName(QStringLiteral("ai_agent_token_text"));
    token->setFont(AppFonts::mono(13));
    token->setWordWrap(true);
    // The token can also be selected by mouse or keyboard, so copying it does not depend on the
    // button.
    token->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    tokenRow->addWidget(token);
    tokenCard->body()->addWidget(tokenBox);
    auto* copy = new AppButton(AppButton::Variant::Outlined, now.aiBtnCopyToken());
    copy->setObjectName(QStringLiteral("btn_ai_copy_token"));
    copy->setAppIcon(AppIcon::Copy);
    auto* done = new AppButton(AppButton::Variant::Primary, now.aiBtnDone());
    done->setObjectName(QStringLiteral("btn_ai_token_done"));
    tokenCard->addButton(copy, 0);
    tokenCard->addButton(done, 0);
    QPointer<DialogCard> tokenRef(tokenCard);
    // A value of its own for the copy button: `created` is reset before the dialog opens, while
    // the button may be pressed until the card closes.
    const QString agentToken = created->agentToken;
    ClipboardGuardService* clipboard = &self->_devices.clipboard;
    connect(copy, &QAbstractButton::clicked, tokenCard, [tokenRef, clipboard, agentToken] {
        copyToken(QPointer<QWidget>(tokenRef.data()), *clipboard, agentToken);
    });
    connect(done, &QAbstractButton::clicked, tokenCard, [tokenRef] { OverlayLayer::pop(tokenRef); });
    created.reset();
    // The answer is not used: however the dialog closes, the agent already exists and the list has
    // to be loaded again.
    auto tokenShown = OverlayHost::show<bool>(self, tokenCard, dialogOptions("ai_token_dialog_layer"));
    co_await std::move(tokenShown);
    if (!self)
        co_return;
    auto reload = self->loadAll(true);
    co_await std::move(reload);
}

// Asks first, then revokes and reloads. The agent is taken by value because the cards and lists it
// came from may be replaced while the dialog is open.
QCoro::Task<void> AiAgentsScreen::revokeAgent(AiAgentInfo agent)
{
    if (!_api)
        co_return;
    const AppLocalizations texts = AppLocalizations::of(this);
    QPointer<AiAgentsScreen> self(this);
    auto* card = new DialogCard;
    card->setObjectName(QStringLiteral("ai_revoke_dialog"));
    card->setHeaderIcon(AppIcon::WarningTriangle);
    card->setHeaderIconRole(AppColorRole::Error);
    card->setTitle(texts.aiRevokeDialogTitle(agent.agentName));
    auto* content = new ParagraphLabel;
    content->setParagraph(texts.aiRevokeDialogContent());
    card->body()->addWidget(content);
    auto* cancel = new AppButton(AppButton::Variant::Text, texts.cancel());
    cancel->setObjectName(QStringLiteral("btn_ai_revoke_cancel"));
    auto* confirm = new AppButton(AppButton::Variant::Danger, texts.aiBtnConfirmRevoke());
    confirm->setObjectName(QStringLiteral("btn_ai_confirm_revoke"));
    card->addButton(cancel, 0);
    card->addButton(confirm, 0);
    QPointer<DialogCard> cardRef(card);
    connect(cancel, &QAbstractButton::clicked, card, [cardRef] { OverlayLayer::pop(cardRef, false); });
    connect(confirm, &QAbstractButton::clicked, card, [cardRef] { OverlayLayer::pop(cardRef, true); });
    auto shown = OverlayHost::show<bool>(this, card, dialogOptions("ai_revoke_dialog_layer"));
    const std::optional<bool> answer = co_await std::move(shown);
    // Both false and none compare unequal to true, so a dialog closed without an answer revokes
    // nothing. The screen and the operations are checked again because either may have gone during
    // the wait.
    if (answer != true || !self || !self->_api)
        co_return;
    try {
        auto call = self->_api->revokeAgent(agent.id);
        co_await std::move(call);
        if (!self)
            co_return;
        // A silent load drops its own failures, so the toast below reports a failed revoke, not a
        // failed refresh.
        auto reload = self->loadAll(true);
        co_await std::move(reload);
    } catch (...) {
        const QString text = ErrorText::of(std::current_exception());
        if (self)
            AppToast::showError(self, text);
    }
}

// Unblocks without asking. The agent and domain are copies, since a redraw during the call may
// delete the card that passed them.
QCoro::Task<void> AiAgentsScreen::unblockDomain(AiAgentInfo agent, QString domain)
{
    if (!_api)
        co_return;
    QPointer<AiAgentsScreen> self(this);
    try {
        auto call = _api->unblockDomain(agent.id, domain);
        co_await std::move(call);
        if (!self)
            co_return;
        auto reload = self->loadAll(true);
        co_await std::move(reload);
    } catch (...) {
        const QString text = ErrorText::of(std::current_exception());
        if (self)
            AppToast::showError(self, text);
    }
}

// Opens the consent sheet for one request and reloads once it has closed. The sheet's result is
// not looked at: the fresh lists show whether the request was answered.
QCoro::Task<void> AiAgentsScreen::openConsentSheet(AiAuthRequestInfo request)
{
    if (!_api)
        co_return;
    QPointer<AiAgentsScreen> self(this);
    auto sheet = AiConsentSheet::show(this, _api, _devices.security, _devices.aiGrantCrypto, _isVaultLocked,
                                      _unlockVault, std::move(request), _records);
    co_await std::move(sheet);
    if (!self)
        co_return;
    auto reload = self->loadAll(true);
    co_await std::move(reload);
}

void AiAgentsScreen::onPendingStreamUpdate(const QList<AiAuthRequestInfo>& requests)
{
    QSet<QString> fresh;
    for (const AiAuthRequestInfo& request : requests)
        fresh.insert(request.id);
    // The comparison has to come before _pending is replaced. With a and b shown and an update of
    // b and c, a has disappeared; with a, b and c, nothing has and a redraw is enough.
    bool disappeared = false;
    for (const AiAuthRequestInfo& request : std::as_const(_pending))
        disappeared = disappeared || !fresh.contains(request.id);
    _pending = requests;
    rebuild();
    // The update carries only the pending requests. One that has gone may have changed the audit
    // log or the agents too, so these are fetched again, unless a visible load is already on its
    // way.
    if (disappeared && !_loading)
        loadAll(true);
}

// Only changes to agents and settings start a reload; other operations are ignored, and so is an
// event during a visible load.
void AiAgentsScreen::onMetadataChanged(const UnifiedAiChangedEvent& event)
{
    if (_loading)
        return;
    if (event.op == QLatin1String("agent_changed") || event.op == QLatin1String("settings_changed"))
        loadAll(true);
}

void AiAgentsScreen::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F5) {
        // Silent, so the cards stay in place during the refresh; other keys go on to the base
        // class.
        loadAll(true);
        return;
    }
    QWidget::keyPressEvent(event);
}

void AiAgentsScreen::retranslate()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    _bar->setTitle(texts.aiAuthScreenTitle());
    _bar->setBackText(texts.aiAgentsBack());
    // The section headers and buttons get their texts when they are built, so a new language needs
    // new ones.
    rebuild();
}

// Builds a page without a parent from the current error; rebuildNow() adds it to the stack, which
// then owns it. Retry starts a load that is not silent, so the spinner takes the place of this
// page.
QWidget* AiAgentsScreen::buildErrorState()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("ai_agents_error"));
    auto* outer = new QVBoxLayout(page);
    outer->addStretch(1);
    auto* card = new AiBlockCard;
    card->setMaximumWidth(420);
    card->column()->setContentsMargins(20, 20, 20, 20);
    card->column()->setSpacing(10);
    card->column()->addWidget(new IconSquare(AppIcon::ErrorOutline, AppColorRole::Error, 48, 26), 0,
                              Qt::AlignHCenter);
    auto* title = new QLabel(texts.aiLoadFailed());
    title->setAlignment(Qt::AlignCenter);
    title->setFont(AppFonts::ui(15, QFont::Bold));
    card->column()->addWidget(title);
    auto* error = new PlainLabel(_error.value_or(QString()));
    error->setObjectName(QStringLiteral("ai_agents_error_text"));
    error->setAlignment(Qt::AlignCenter);
    error->setWordWrap(true);
    TextColorBinding::bind(error, AppColorRole::MutedText);
    card->column()->addWidget(error);
    auto* retry = new AppButton(AppButton::Variant::Primary, texts.aiRetryLoad());
    retry->setObjectName(QStringLiteral("btn_ai_retry_load"));
    retry->setAppIcon(AppIcon::Refresh);
    connect(retry, &QAbstractButton::clicked, this, [this] { loadAll(false); });
    card->column()->addWidget(retry, 0, Qt::AlignHCenter);
    outer->addWidget(card, 0, Qt::AlignHCenter);
    outer->addStretch(1);
    return page;
}

void AiAgentsScreen::rebuild()
{
    // A release that never reached the app (the window lost its grab) holds nothing.
    if (_pressHeld && QApplication::mouseButtons() == Qt::NoButton)
        _pressHeld = false;
    // Replacing the cards now would take the pressed button away before its release, and the click
    // would be lost. Several requests during one press end as a single redraw, which is enough
    // because it reads the latest members.
    if (_pressHeld) {
        _rebuildHeld = true;
        return;
    }
    rebuildNow();
}

// Sees the events of the whole application and only takes note of them; they go on unchanged. The
// second press of a double click arrives as MouseButtonDblClick, so it counts as a press too. The
// isWidgetType() test is what makes the cast below valid.
bool AiAgentsScreen::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) && watched->isWidgetType()) {
        auto* target = static_cast<QWidget*>(watched);
        if (target == this || isAncestorOf(target))
            _pressHeld = true;
    } else if (type == QEvent::MouseButtonRelease && _pressHeld) {
        // Cleared on a release anywhere, even outside the page, and before the click is handled,
        // so a redraw asked for by the clicked button itself runs at once.
        _pressHeld = false;
        // After the release has reached its button and clicked it.
        if (_rebuildHeld) {
            QMetaObject::invokeMethod(
                this,
                [this] {
                    // Taking the flag and clearing it in one step lets a second queued call find
                    // nothing left to do.
                    if (!std::exchange(_rebuildHeld, false) || _pressHeld)
                        return;
                    rebuildNow();
                },
                Qt::QueuedConnection);
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Shows one of three states, in this order: loading, error, list. The list is built from scratch
// each time, so the members must be complete before this runs.
void AiAgentsScreen::rebuildNow()
{
    // The old error page goes first, so a new failure never leaves two in the stack. It is deleted
    // later because its own retry button may be what started this redraw.
    if (_errorPage) {
        _body->removeWidget(_errorPage);
        _errorPage->deleteLater();
        _errorPage = nullptr;
    }
    if (_loading) {
        _body->setCurrentWidget(_spinnerPage);
        return;
    }
    if (_error) {
        _errorPage = buildErrorState();
        _body->addWidget(_errorPage);
        _body->setCurrentWidget(_errorPage);
        return;
    }
    const AppLocalizations texts = AppLocalizations::of(this);
    int activeCount = 0;
    for (const AiAgentInfo& agent : std::as_const(_agents))
        activeCount += agent.isActive() ? 1 : 0;
    QPointer<AiAgentsScreen> self(this);
    // The cards keep these callbacks, so each holds the screen weakly and does nothing once it has
    // gone.
    const auto bind = [self] {
        if (self)
            self->showCreateAgentDialog();
    };
    // The keyboard's focus on a card's control, to hand to the same control of the new cards.
    QWidget* focused = QApplication::focusWidget();
    const QString focusedName = focused && _list->isAncestorOf(focused) ? focused->objectName() : QString();
    // Controls in repeated rows may share an object name, so the position among those of the same
    // name is kept as well. Without a name, or with the focus outside the list, the index is -1
    // and the focus is left alone.
    const qsizetype focusedIndex =
        focusedName.isEmpty() ? -1 : _list->widget()->findChildren<QWidget*>(focusedName).indexOf(focused);
    // The old cards go later: a click on one of their buttons may be what is running now.
    for (QWidget* item : _list->items()) {
        // Hidden and taken out of the list at once, as deleteLater() alone would leave the old
        // controls to be found by the focus search at the end.
        item->hide();
        item->setParent(nullptr);
        item->deleteLater();
    }
    _list->addItem(new AiSectionHeader(texts.aiSectionControl()));
    _list->addItem(new AiServiceControlCard(
        {.running = _serviceRunning,
         .frozen = _frozen,
         .toggling = _toggling,
         .agentCount = int(_agents.size()),
         .activeAgentCount = activeCount,
         .auditCount = int(_auditLogs.size())},
        [self](bool enable) {
            if (self)
                self->setServiceEnabled(enable);
        },
        bind, this));
    // With nothing pending, the header and the card are both left out rather than shown empty.
    if (!_pending.isEmpty()) {
        _list->addItem(new AiSectionHeader(texts.aiSectionPending(), int(_pending.size())));
        _list->addItem(new AiPendingRequestsCard(
            _pending,
            [self](const AiAuthRequestInfo& request) {
                if (self)
                    self->openConsentSheet(request);
            },
            this));
    }
    // Stays null unless the service runs and at least one agent is bound; the agents header then
    // gets no button. The control card and the agents card receive the same bind callback.
    AppButton* bindShort = nullptr;
    if (_serviceRunning && !_agents.isEmpty()) {
        bindShort = new AppButton(AppButton::Variant::Link, texts.aiBindActionShort());
        bindShort->setObjectName(QStringLiteral("btn_bind_ai_agent_short"));
        bindShort->setAppIcon(AppIcon::Add);
        connect(bindShort, &QAbstractButton::clicked, this, bind);
    }
    _list->addItem(new AiSectionHeader(texts.aiSectionAgents(), int(_agents.size()), {}, bindShort));
    // The callbacks get references to the card's data, but the coroutines they start take copies,
    // so the card may be replaced while a call runs.
    _list->addItem(new AiBoundAgentsCard(_agents, _serviceRunning,
                                         {.bind = bind,
                                          .revoke =
                                              [self](const AiAgentInfo& agent) {
                                                  if (self)
                                                      self->revokeAgent(agent);
                                              },
                                          .unblock =
                                              [self](const AiAgentInfo& agent, const QString& domain) {
                                                  if (self)
                                                      self->unblockDomain(agent, domain);
                                              }},
                                         this));
    _list->addItem(new AiSectionHeader(texts.aiSectionAuditLogs(), std::nullopt, texts.aiAuditLogsTrailing()));
    _list->addItem(new AiAuditLogsCard(_auditLogs, this));
    _list->addItem(new AiSectionHeader(texts.aiSectionSecurity()));
    _list->addItem(new AiSecurityGuideCard(this));
    _body->setCurrentWidget(_list);
    // Runs after the new cards are in place, so the search finds their controls.
    if (focusedIndex >= 0) {
        const QList<QWidget*> same = _list->widget()->findChildren<QWidget*>(focusedName);
        // The position is limited to what is left: if the third of three was focused, index 2, and
        // only two remain, the second gets the focus.
        if (!same.isEmpty())
            same.at(std::min(focusedIndex, same.size() - 1))->setFocus(Qt::OtherFocusReason);
    }
}
