/*
 * Runs one approval dialog from the incoming request to the decision sent back. The constructor
 * builds every widget once; after that the members hold the state, and refresh() derives
 * visibility, checks and enabled buttons from them, while retranslate() fills in the texts. User
 * choices go through small setters that end in refresh(). The three handlers are coroutines that
 * set the busy flag before their first wait, then either close the sheet with the server's answer
 * or show an error and allow another try. Since the sheet can be closed during a wait, they go
 * through a guarded pointer afterwards.
 */
#include "features/ai_auth/ai_consent_sheet.h"

#include "core/localization/app_locale_state.h"
#include "core/localization/app_localizations.h"
#include "core/services/ai_auth/ai_grant_crypto_service.h"
#include "core/services/app_lock/security_service.h"
#include "core/utils/error_text.h"
#include "features/ai_auth/ai_auth_operations.h"
#include "features/ai_auth/ai_mini_tag.h"
#include "widgets/adaptive_modal_sheet.h"
#include "widgets/app_button.h"
#include "widgets/app_colors.h"
#include "widgets/app_fonts.h"
#include "widgets/app_icons.h"
#include "widgets/button_busy_spinner.h"
#include "widgets/choice_chip.h"
#include "widgets/icon_square.h"
#include "widgets/inline_message.h"
#include "widgets/option_tile.h"
#include "widgets/overlay_layer.h"
#include "widgets/plain_label.h"
#include "widgets/retranslate_hook.h"
#include "widgets/sheet_surface.h"
#include "widgets/surface_box.h"
#include "widgets/text_color_binding.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QSet>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// A flowing row of small widgets that wraps onto more lines as needed.
QWidget* wrapRow(const QList<QWidget*>& items, QWidget* parent = nullptr)
{
    // Wrapping goes by count, not by width: a new line starts after every three items, so four
    // items give a line of three and a line of one. The layouts make the items children of the
    // box, so deleting the box deletes them too.
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    QHBoxLayout* row = nullptr;
    int inRow = 0;
    for (QWidget* item : items) {
        if (!row || inRow == 3) {
            row = new QHBoxLayout;
            row->setSpacing(6);
            column->addLayout(row);
            inRow = 0;
        }
        row->addWidget(item);
        ++inRow;
    }
    // The stretch goes to the last line alone, which keeps a single leftover item from being
    // spread over the full width. With no items there is no line and the box stays empty.
    if (row)
        row->addStretch(1);
    return box;
}

qint64 floorMod(qint64 value, qint64 modulus)
{
    // In C++ the remainder takes the sign of the dividend: -5 % 89 is -5, which becomes 84 here.
    // The result lies from 0 to modulus - 1 for a positive modulus.
    const qint64 r = value % modulus;
    return r < 0 ? r + modulus : r;
}
} // namespace

QCoro::Task<std::optional<AiAuthRequestInfo>> AiConsentSheet::show(QWidget* context, AiAuthOperations* api,
                                                                   SecurityService& security,
                                                                   AiGrantCryptoService& grantCrypto, bool isVaultLocked,
                                                                   UnlockVault onUnlockVault, AiAuthRequestInfo request,
                                                                   QList<TotpRecord> records)
{
    // The builder moves the callback, the request and the records into the sheet, so it can run
    // only once. Capturing by reference works because these parameters live in the coroutine
    // frame, which stays until the result arrives. The two services are kept as references and
    // must outlive the sheet.
    auto shown = AdaptiveModalSheet::show<AiAuthRequestInfo>(
        context,
        [&]() -> QWidget* {
            return new AiConsentSheet(api, security, grantCrypto, isVaultLocked, std::move(onUnlockVault),
                                      std::move(request), std::move(records));
        },
        maxWidth, 0.92, 0.92);
    co_return co_await std::move(shown);
}

QStringList AiConsentSheet::resolveMatchCodeOptions(const AiAuthRequestInfo& request)
{
    // Codes sent by the server are used as they are, in their order and number; the derivation
    // below runs only without them.
    if (!request.matchCodeOptions.isEmpty())
        return request.matchCodeOptions;
    const QString c = request.matchCode.value_or(QString()).trimmed();
    if (c.isEmpty())
        return {};
    bool numeric = false;
    // Text that is no number, or one too large for 64 bits, leaves numeric false and uses 42 as
    // the starting value. The code itself is still offered unchanged: "AB" comes with 69 and 93.
    qint64 a = c.toLongLong(&numeric, 10);
    if (!numeric)
        a = 42;
    // Reduced first so that no sum below can overflow; the codes lie between 10 and 98.
    const qint64 base = floorMod(a, 89);
    const auto derived = [base](qint64 offset) { return QString::number(floorMod(base + offset, 89) + 10); };
    // For "57" the base is 57. Offset 17 gives 74 + 10 = 84; offset 41 gives 98, which wraps to 9
    // and becomes 19. The list is then 57, 84, 19.
    QStringList options{c};
    for (qint64 offset : {qint64(17), qint64(41)})
        if (!options.contains(derived(offset)))
            options.append(derived(offset));
    for (qint64 b = 1; options.size() < 3; ++b)
        if (!options.contains(derived(floorMod(7 * b, 89))))
            options.append(derived(floorMod(7 * b, 89)));
    // The request's own code was put in first, so without sorting it would always be the first
    // chip. The order is that of strings: 57, 84, 19 becomes 19, 57, 84.
    options.sort();
    return options;
}

bool AiConsentSheet::isHighRiskScope(const QString& scope)
{
    // An exact, case-sensitive match. It decides both the red scope chips and whether the warning
    // banner appears.
    return scope == QLatin1String("password") || scope == QLatin1String("notes");
}

QString AiConsentSheet::formatLocalHms(const QDateTime& instant)
{
    // Uses the 24-hour clock of this device and drops the date: 17:30:00 UTC shows as 19:30:00 in
    // a zone two hours ahead.
    return instant.toLocalTime().toString(QStringLiteral("HH:mm:ss"));
}

// The scopes are computed from _request, not from the parameter, which has already been moved
// from. This relies on _request being declared before _scopes in the class, because members are
// initialised in declaration order.
AiConsentSheet::AiConsentSheet(AiAuthOperations* api, SecurityService& security, AiGrantCryptoService& grantCrypto,
                               bool isVaultLocked, UnlockVault onUnlockVault, AiAuthRequestInfo request,
                               QList<TotpRecord> records, QWidget* parent)
    : QWidget(parent), _api(api), _security(security), _grantCrypto(grantCrypto),
      _onUnlockVault(std::move(onUnlockVault)), _request(std::move(request)),
      _scopes(AiGrantCryptoService::sealedScopes(_request.requestedScopes)), _records(std::move(records)),
      _isVaultLocked(isVaultLocked)
{
    setObjectName(QStringLiteral("ai_consent_sheet"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    // Both results are needed further down: the code chips are made from the options, and the
    // record tiles from the matches.
    _matchCodeOptions = resolveMatchCodeOptions(_request);
    recomputeMatches();

    auto* surface = new SheetSurface(true, QStringLiteral("ai_consent_drag_handle"), 8, QMargins(18, 10, 18, 16));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(surface);
    QVBoxLayout* column = surface->column();
    column->setSpacing(10);

    // Header: shield, title, the agent's chip, close.
    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(new IconSquare(AppIcon::ShieldOutline, AppColorRole::Accent, 36, 20), 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    _title = new QLabel;
    _title->setObjectName(QStringLiteral("ai_consent_title"));
    _title->setFont(AppFonts::ui(17, QFont::ExtraBold));
    _title->setWordWrap(true);
    titles->addWidget(_title);
    auto* chip = new SurfaceBox(AppColorRole::AccentSoft, AppColorRole::Accent);
    chip->setCornerRadius(8);
    chip->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    auto* chipRow = new QHBoxLayout(chip);
    chipRow->setContentsMargins(8, 2, 8, 2);
    _agentChip = new PlainLabel;
    _agentChip->setObjectName(QStringLiteral("ai_consent_agent_name"));
    _agentChip->setFont(AppFonts::ui(12, QFont::DemiBold));
    TextColorBinding::bind(_agentChip, AppColorRole::Accent);
    chipRow->addWidget(_agentChip);
    titles->addWidget(chip, 0, Qt::AlignLeft);
    header->addLayout(titles, 1);
    _close = new QToolButton;
    _close->setObjectName(QStringLiteral("btn_close_ai_consent_sheet"));
    _close->setAutoRaise(true);
    _close->setIconSize(QSize(20, 20));
    _close->setIcon(AppIcons::icon(AppIcon::Close, AppColors::of(this, AppColorRole::MutedText), 20));
    _close->setCursor(Qt::PointingHandCursor);
    // This button is never disabled, not even while busy, so the sheet can close in the middle of
    // any handler's wait. Closing here sends no decision and gives the caller an empty result.
    connect(_close, &QToolButton::clicked, this, [this] { finish(std::nullopt); });
    header->addWidget(_close, 0, Qt::AlignTop);
    column->addLayout(header);

    // The scrolling content.
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("ai_consent_scroll"));
    // The content follows the width of the viewport, so long labels wrap instead of needing the
    // horizontal bar that is switched off below.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("ai_consent_content"));
    auto* body = new QVBoxLayout(content);
    body->setContentsMargins(0, 0, 6, 0);
    body->setSpacing(10);
    scroll->setWidget(content);
    // Must come after setWidget(), which turns the automatic background fill of the content on.
    // With both fills off the sheet's own surface shows through.
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    column->addWidget(scroll, 1);

    auto* context = new SurfaceBox(AppColorRole::AccentSoft, AppColorRole::Accent);
    context->setObjectName(QStringLiteral("ai_consent_exclusive_context_card"));
    auto* contextColumn = new QVBoxLayout(context);
    contextColumn->setContentsMargins(12, 10, 12, 10);
    contextColumn->setSpacing(6);
    _reasonHeader = new QLabel;
    _reasonHeader->setWordWrap(true);
    _reasonHeader->setFont(AppFonts::ui(12));
    TextColorBinding::bind(_reasonHeader, AppColorRole::Accent);
    contextColumn->addWidget(_reasonHeader);
    // Set once and left alone by retranslate(), because the text comes from the request and not
    // from the translations.
    _reason = new PlainLabel(_request.reason);
    _reason->setObjectName(QStringLiteral("ai_consent_reason"));
    _reason->setWordWrap(true);
    _reason->setFont(AppFonts::ui(14, QFont::Bold));
    contextColumn->addWidget(_reason);
    body->addWidget(context);

    _target = new PlainLabel;
    _target->setObjectName(QStringLiteral("ai_consent_target_domain"));
    _target->setWordWrap(true);
    _target->setFont(AppFonts::ui(14, QFont::DemiBold));
    body->addWidget(_target);
    _meta = new PlainLabel;
    _meta->setObjectName(QStringLiteral("ai_consent_request_meta"));
    _meta->setFont(AppFonts::ui(11.5));
    TextColorBinding::bind(_meta, AppColorRole::MutedText);
    // Decided once, since the request does not change while the sheet exists. The line shows when
    // at least one of the time and the address is known; retranslate() fills in the same parts.
    _meta->setVisible(_request.createdAt.has_value() || !_request.requestIp.value_or(QString()).isEmpty());
    body->addWidget(_meta);

    // Only an empty holder with a layout; retranslate() puts the scope chips in and replaces them
    // when the language changes.
    _scopeRow = new QWidget;
    _scopeRow->setObjectName(QStringLiteral("ai_consent_scopes"));
    new QVBoxLayout(_scopeRow);
    _scopeRow->layout()->setContentsMargins(0, 0, 0, 0);
    body->addWidget(_scopeRow);

    _highRisk = new InlineMessage(InlineMessage::Kind::Warning);
    _highRisk->setObjectName(QStringLiteral("ai_consent_high_risk_banner"));
    bool anyHighRisk = false;
    // Looks at the scopes that will be sealed rather than the raw requested list, so the warning
    // agrees with the chips. One high-risk scope is enough to show it.
    for (const QString& scope : std::as_const(_scopes))
        anyHighRisk = anyHighRisk || isHighRiskScope(scope);
    _highRisk->setVisible(anyHighRisk);
    body->addWidget(_highRisk);

    // The credential area: locked, matches or none.
    _lockedTip = new InlineMessage(InlineMessage::Kind::Info);
    _lockedTip->setObjectName(QStringLiteral("ai_consent_vault_locked"));
    _lockedTip->setIcon(AppIcon::Lock);
    body->addWidget(_lockedTip);
    _unlock = new AppButton(AppButton::Variant::Outlined);
    _unlock->setObjectName(QStringLiteral("btn_ai_consent_unlock_vault"));
    _unlock->setAppIcon(AppIcon::LockOpen);
    // The task that a handler returns is dropped here and at the other buttons. A QCoro task
    // starts at once and runs on without its owner, so the work is not cut short.
    connect(_unlock, &QAbstractButton::clicked, this, [this] { handleUnlockVault(); });
    body->addWidget(_unlock);
    _credentialLabel = new QLabel;
    _credentialLabel->setObjectName(QStringLiteral("ai_consent_select_credential"));
    _credentialLabel->setFont(AppFonts::ui(13, QFont::Bold));
    body->addWidget(_credentialLabel);
    auto* credentials = new QWidget;
    credentials->setObjectName(QStringLiteral("ai_consent_credentials"));
    _credentialBox = new QVBoxLayout(credentials);
    _credentialBox->setContentsMargins(0, 0, 0, 0);
    _credentialBox->setSpacing(8);
    body->addWidget(credentials);
    _noMatch = new InlineMessage(InlineMessage::Kind::Error);
    _noMatch->setObjectName(QStringLiteral("ai_consent_no_match"));
    body->addWidget(_noMatch);

    // Match codes.
    _matchCodeBox = new QWidget;
    _matchCodeBox->setObjectName(QStringLiteral("ai_consent_match_codes"));
    auto* codeColumn = new QVBoxLayout(_matchCodeBox);
    codeColumn->setContentsMargins(0, 0, 0, 0);
    codeColumn->setSpacing(6);
    _matchCodeHint = new QLabel;
    _matchCodeHint->setWordWrap(true);
    _matchCodeHint->setFont(AppFonts::ui(12));
    TextColorBinding::bind(_matchCodeHint, AppColorRole::Warning);
    codeColumn->addWidget(_matchCodeHint);
    _matchCodePrompt = new QLabel;
    _matchCodePrompt->setWordWrap(true);
    _matchCodePrompt->setFont(AppFonts::ui(13, QFont::Bold));
    codeColumn->addWidget(_matchCodePrompt);
    auto* codes = new QHBoxLayout;
    codes->setSpacing(10);
    for (const QString& code : std::as_const(_matchCodeOptions)) {
        auto* codeChip = new ChoiceChip(code);
        codeChip->setObjectName(QStringLiteral("match_code_") + code);
        codeChip->setFont(AppFonts::mono(20, QFont::Bold));
        // Clicking the chosen chip again passes false and clears the choice. The chips are in no
        // button group, so refresh() is what unchecks the others after a new choice.
        connect(codeChip, &QAbstractButton::clicked, this, [this, code](bool checked) {
            selectMatchCode(checked ? std::optional<QString>(code) : std::nullopt);
        });
        codes->addWidget(codeChip);
        _codeChips.append(codeChip);
    }
    codes->addStretch(1);
    codeColumn->addLayout(codes);
    _matchCodeBox->setVisible(!_matchCodeOptions.isEmpty());
    body->addWidget(_matchCodeBox);

    // Grant mode.
    auto* modes = new QHBoxLayout;
    modes->setSpacing(8);
    _modeOnce = new ChoiceChip;
    _modeOnce->setObjectName(QStringLiteral("ai_consent_mode_once"));
    _modeTask = new ChoiceChip;
    _modeTask->setObjectName(QStringLiteral("ai_consent_mode_task"));
    connect(_modeOnce, &QAbstractButton::clicked, this, [this] { setGrantMode(QString::fromLatin1(grantModeOnce)); });
    connect(_modeTask, &QAbstractButton::clicked, this, [this] { setGrantMode(QString::fromLatin1(grantModeTask)); });
    // One choice: one Tab stop, the arrows choose.
    auto* modeGroup = new QButtonGroup(this);
    for (ChoiceChip* modeChip : {_modeOnce, _modeTask}) {
        modeGroup->addButton(modeChip);
        modes->addWidget(modeChip);
    }
    modes->addStretch(1);
    body->addLayout(modes);
    body->addStretch(1);

    // Placed in the outer column below the scroll area, so an error is visible wherever the
    // content is scrolled to.
    _errorBox = new InlineMessage(InlineMessage::Kind::Error);
    _errorBox->setObjectName(QStringLiteral("ai_consent_error"));
    column->addWidget(_errorBox);

    // Actions.
    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    _rejectAndBlock = new AppButton(AppButton::Variant::Text);
    _rejectAndBlock->setObjectName(QStringLiteral("ai_reject_and_block_btn"));
    TextColorBinding::bind(_rejectAndBlock, AppColorRole::Error);
    connect(_rejectAndBlock, &QAbstractButton::clicked, this, [this] { handleReject(true); });
    _reject = new AppButton(AppButton::Variant::Outlined);
    _reject->setObjectName(QStringLiteral("ai_reject_btn"));
    connect(_reject, &QAbstractButton::clicked, this, [this] { handleReject(false); });
    _approve = new AppButton(AppButton::Variant::Primary);
    _approve->setObjectName(QStringLiteral("ai_verify_and_approve_btn"));
    _approve->setAppIcon(AppIcon::Fingerprint);
    _approveSpinner = new ButtonBusySpinner(_approve);
    connect(_approve, &QAbstractButton::clicked, this, [this] { handleApprove(); });
    actions->addWidget(_rejectAndBlock);
    actions->addWidget(_reject);
    actions->addWidget(_approve, 1);
    column->addLayout(actions);

    // Has to come after all widgets are created: it ends in refresh(), which reaches through
    // nearly every widget pointer of the class.
    rebuildCredentialArea();
    RetranslateHook::install(this);
}

std::optional<qint64> AiConsentSheet::selectedRecordId() const
{
    return _selected ? std::optional<qint64>(_selected->id()) : std::nullopt;
}

bool AiConsentSheet::isOpen() const
{
    // A finished layer can still hold the living widget for a while, so a non-null pointer to the
    // sheet does not prove that it is open. A sheet outside any layer counts as open.
    const OverlayLayer* layer = OverlayLayer::of(this);
    return !layer || !layer->isFinished();
}

void AiConsentSheet::finish(std::optional<AiAuthRequestInfo> result)
{
    // Popping without a value is what makes show() return none, which callers can tell apart from
    // a decision.
    if (result)
        OverlayLayer::pop(this, *result);
    else
        OverlayLayer::pop(this);
}

void AiConsentSheet::recomputeMatches()
{
    // The first match is preselected, so approving needs no click on a record. Running this again
    // after an unlock replaces any earlier selection; with no match the selection is cleared,
    // which also disables approving.
    _matchedRecords = AiGrantCryptoService::matchRecordsForDomain(_records, _request.targetDomain, _request.accountHint);
    if (_matchedRecords.isEmpty())
        _selected.reset();
    else
        _selected = _matchedRecords.first();
}

void AiConsentSheet::selectRecord(qint64 id)
{
    if (_busy)
        return;
    // An id that is not among the matches leaves the selection as it was, so only a record that
    // fits the requested site can be chosen.
    for (const TotpRecord& record : std::as_const(_matchedRecords))
        if (record.id() == id)
            _selected = record;
    refresh();
}

void AiConsentSheet::setGrantMode(const QString& mode)
{
    // Unknown modes and clicks while busy are ignored, but refresh() runs anyway, so the chips go
    // back to showing the stored mode.
    if (!_busy && (mode == QLatin1String(grantModeOnce) || mode == QLatin1String(grantModeTask)))
        _grantMode = mode;
    refresh();
}

void AiConsentSheet::selectMatchCode(std::optional<QString> code)
{
    // None is accepted as a way to clear the choice; a code must be one of those offered. As with
    // the mode, refresh() brings the chips back in line after a refused change.
    if (!_busy && (!code || _matchCodeOptions.contains(*code)))
        _selectedMatchCode = std::move(code);
    refresh();
}

void AiConsentSheet::setBusy(bool busy)
{
    // Handlers assign _error directly just before calling this, so the message and the enabled
    // buttons change in a single refresh.
    _busy = busy;
    refresh();
}

void AiConsentSheet::setError(std::optional<QString> error)
{
    _error = std::move(error);
    refresh();
}

QCoro::Task<void> AiConsentSheet::handleApprove()
{
    // Repeats the conditions that disable the button, because this method is public and can be
    // called without a click.
    if (!_selected || _busy || _isVaultLocked)
        co_return;
    // A missing code does not disable the approve button; the user is told here what to choose,
    // before any authentication prompt appears.
    if (_request.requiresMatchCode() && !_selectedMatchCode) {
        setError(AppLocalizations::of(this).aiConsentSelectMatchCodeError());
        co_return;
    }
    // Clears the old message and blocks further input before the first wait, so a second click
    // cannot start another approval.
    _error.reset();
    setBusy(true);
    // From here on the sheet may be deleted during any wait. The values needed later are copied
    // into locals, and the sheet itself is reached only through this pointer, which becomes null
    // on deletion.
    QPointer<AiConsentSheet> self(this);
    const TotpRecord record = *_selected;
    const AiAuthRequestInfo request = _request;
    const QStringList scopes = _scopes;
    const QString grantMode = _grantMode;
    const std::optional<QString> matchCode = _selectedMatchCode;
    QPointer<AiAuthOperations> api = _api;
    const QString reason = AppLocalizations::of(this).aiConsentAuthReason(request.agentName, request.targetDomain);
    try {
        auto prompt = _security.authenticate(reason);
        const bool verified = co_await std::move(prompt);
        // A failed or cancelled prompt seals and sends nothing. The sheet stays open with its
        // selection, ready for another try.
        if (!verified) {
            if (self && self->isOpen()) {
                self->_error = AppLocalizations::of(self).aiConsentAuthFailed();
                self->setBusy(false);
            }
            co_return;
        }
        // Closing the sheet during the prompt withdraws the approval, even when the authentication
        // succeeded: the fields are sealed only past this point.
        if (!self || !self->isOpen() || !api)
            co_return;
        AiDecisionOptions options;
        // Seals to the public key of this request, with the record and scopes copied before the
        // prompt, so what is sent is what the user saw when approving.
        options.encryptedGrantBundle =
            self->_grantCrypto.sealGrantBundle(request.ephemeralPubKey, record, scopes);
        options.grantMode = grantMode;
        // The id goes along only when it is 1 or higher; for zero or a negative id the field keeps
        // its default.
        if (record.id() >= 1)
            options.selectedRecordId = record.id();
        options.selectedMatchCode = matchCode;
        auto submit = api->submitDecision(QString::fromLatin1(AiAuthApiService::decisionApprove), request.id,
                                          std::move(options));
        const AiAuthRequestInfo decided = co_await std::move(submit);
        // By now the decision has been submitted. If the sheet was closed in the meantime, only
        // handing the result to the caller is skipped.
        if (self && self->isOpen())
            self->finish(decided);
    } catch (...) {
        // Errors from the prompt, the sealing and the submission all end here. With the busy flag
        // cleared, the user can approve again or reject instead.
        const QString text = ErrorText::of(std::current_exception());
        if (self && self->isOpen()) {
            self->_error = text;
            self->setBusy(false);
        }
    }
}

QCoro::Task<void> AiConsentSheet::handleReject(bool block)
{
    // Needs neither a selected record nor an open vault nor a match code, so a request can be
    // turned down in every state except while busy.
    if (_busy || !_api)
        co_return;
    _error.reset();
    setBusy(true);
    QPointer<AiConsentSheet> self(this);
    QPointer<AiAuthOperations> api = _api;
    try {
        // Default options carry no sealed fields. Reading _request directly is fine here, because
        // the method has not waited yet and the sheet still exists.
        auto submit = api->submitDecision(QString::fromLatin1(block ? AiAuthApiService::decisionRejectAndBlock
                                                                    : AiAuthApiService::decisionReject),
                                          _request.id, AiDecisionOptions{});
        const AiAuthRequestInfo decided = co_await std::move(submit);
        if (self && self->isOpen())
            self->finish(decided);
    } catch (...) {
        const QString text = ErrorText::of(std::current_exception());
        if (self && self->isOpen()) {
            self->_error = text;
            self->setBusy(false);
        }
    }
}

QCoro::Task<void> AiConsentSheet::handleUnlockVault()
{
    if (_busy)
        co_return;
    _error.reset();
    setBusy(true);
    QPointer<AiConsentSheet> self(this);
    try {
        // Thrown inside the try block so that a missing callback takes the same way as a failed
        // unlock: a message in the sheet and the busy flag cleared.
        if (!_onUnlockVault)
            throw std::runtime_error("No unlock available");
        auto unlock = _onUnlockVault();
        std::optional<QList<TotpRecord>> records = co_await std::move(unlock);
        if (!self || !self->isOpen())
            co_return;
        // No value means the vault was not opened: the sheet stays locked without an error and can
        // be tried again. An empty list does count as unlocked and leads to the no-match message.
        if (records) {
            self->_records = std::move(*records);
            self->_isVaultLocked = false;
            // The order matters: rebuilding reads both the lock flag and the new matches. Its
            // refresh still sees the busy flag, so the fresh tiles are enabled only by
            // setBusy(false) below.
            self->recomputeMatches();
            self->rebuildCredentialArea();
        }
        self->setBusy(false);
    } catch (...) {
        const QString text = ErrorText::of(std::current_exception());
        if (self && self->isOpen()) {
            self->_error = text;
            self->setBusy(false);
        }
    }
}

void AiConsentSheet::rebuildCredentialArea()
{
    // A deleted widget leaves its layout and button group by itself. The list must be cleared as
    // well, before refresh() walks over it and touches deleted tiles.
    for (OptionTile* tile : std::as_const(_recordTiles))
        delete tile;
    _recordTiles.clear();
    if (!_isVaultLocked) {
        auto* group = new QButtonGroup(this);
        for (const TotpRecord& record : std::as_const(_matchedRecords)) {
            auto* tile = new OptionTile;
            // refresh() finds the selected tile by this name, so the prefix here and there must
            // stay the same.
            tile->setObjectName(QStringLiteral("ai_consent_record_") + QString::number(record.id()));
            const QString subtitle = record.displaySubtitle();
            // A record without a subtitle shows its name on the second line instead.
            tile->setTexts(record.displayTitle(), subtitle.isEmpty() ? record.name() : subtitle);
            // The click passes just the id, and selectRecord() looks the record up in the current
            // matches.
            const qint64 id = record.id();
            connect(tile, &QAbstractButton::clicked, this, [this, id] { selectRecord(id); });
            group->addButton(tile);
            _credentialBox->addWidget(tile);
            _recordTiles.append(tile);
        }
    }
    refresh();
}

void AiConsentSheet::retranslate()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    _title->setText(texts.aiConsentSheetTitle());
    _close->setToolTip(texts.close());
    // A missing name and an empty one are treated alike and show the translated default.
    _agentChip->setText(_request.agentName.value_or(QString()).isEmpty() ? texts.aiAgentDefaultName()
                                                                           : *_request.agentName);
    _reasonHeader->setText(texts.aiConsentReasonHeader());
    _target->setText(texts.aiConsentTargetDomain(_request.targetDomain));
    QStringList meta;
    if (_request.createdAt)
        meta.append(formatLocalHms(*_request.createdAt));
    if (!_request.requestIp.value_or(QString()).isEmpty())
        meta.append(texts.aiConsentRequestIp(*_request.requestIp));
    _meta->setText(meta.join(QStringLiteral("   ")));
    // Scope chips in the current language.
    QLayout* scopeLayout = _scopeRow->layout();
    while (QLayoutItem* item = scopeLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    QList<QWidget*> chips;
    for (const QString& scope : std::as_const(_scopes)) {
        const bool risky = isHighRiskScope(scope);
        chips.append(new AiMiniTag(texts.aiConsentScopeLabel(scope),
                                   risky ? std::optional<AppColorRole>(AppColorRole::Error) : std::nullopt, risky));
    }
    scopeLayout->addWidget(wrapRow(chips));
    _highRisk->setText(texts.aiConsentHighRiskScopeTip());
    _lockedTip->setText(texts.aiConsentVaultLockedTip());
    _unlock->setLabel(texts.aiConsentUnlockVaultNow());
    _credentialLabel->setText(texts.aiConsentSelectCredential());
    _noMatch->setText(texts.aiConsentNoMatchingRecord());
    _matchCodeHint->setText(texts.aiConsentMatchCodeEscalationHint());
    _matchCodePrompt->setText(texts.aiConsentMatchCodePrompt());
    _modeOnce->setText(texts.aiConsentModeOnce());
    _modeTask->setText(texts.aiConsentModeTask());
    _rejectAndBlock->setLabel(texts.aiConsentRejectAndBlock());
    _reject->setLabel(texts.aiConsentReject());
    // Sets the remaining text: the approve button has no label above because its wording depends
    // on the busy flag and goes through the spinner.
    refresh();
}

void AiConsentSheet::refresh()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    // Exactly one of three states shows: locked (tip and unlock button), unlocked with matches
    // (heading and tiles), or unlocked without any (the no-match message).
    const bool hasMatches = !_matchedRecords.isEmpty();
    _lockedTip->setVisible(_isVaultLocked);
    _unlock->setVisible(_isVaultLocked);
    _unlock->setEnabled(!_busy);
    _credentialLabel->setVisible(!_isVaultLocked && hasMatches);
    _noMatch->setVisible(!_isVaultLocked && !hasMatches);
    for (OptionTile* tile : std::as_const(_recordTiles)) {
        const bool selected = _selected
            && tile->objectName() == QStringLiteral("ai_consent_record_") + QString::number(_selected->id());
        tile->setChecked(selected);
        tile->setEnabled(!_busy);
    }
    for (ChoiceChip* chip : std::as_const(_codeChips)) {
        // Compares the chip's text with the chosen code, so these chips must keep the bare code as
        // their text.
        chip->setChecked(_selectedMatchCode && chip->text() == *_selectedMatchCode);
        chip->setEnabled(!_busy);
    }
    _modeOnce->setChecked(_grantMode == QLatin1String(grantModeOnce));
    _modeTask->setChecked(_grantMode == QLatin1String(grantModeTask));
    _modeOnce->setEnabled(!_busy);
    _modeTask->setEnabled(!_busy);
    // Passed on every refresh, so a message stays through later choices until a handler clears it
    // or replaces it.
    _errorBox->showText(_error);
    _rejectAndBlock->setEnabled(!_busy);
    _reject->setEnabled(!_busy);
    // A missing match code is left out of this condition on purpose of the handler:
    // handleApprove() answers such a click with a message.
    _approve->setEnabled(!_busy && _selected.has_value() && !_isVaultLocked);
    // Swaps the label between the idle and the busy wording, and with it gives the button its text
    // on the first refresh.
    _approveSpinner->setBusy(_busy, texts.aiConsentVerifyAndApprove(), texts.aiConsentApproving());
}
