/*
 * Draws the home screen of a record vault and turns clicks, shortcuts and session notices into
 * calls on the capture, session and record helpers. The chosen folder, the search query, the
 * selected record and the ordered records are the state; redraw() derives the visible records, one
 * body state and the look of the bars from them. Handlers change a piece of that state and then
 * call redraw(), while typing in the search field takes the shorter way through applySearch(). The
 * order in redraw() matters, since each step reads what the one before it settled. Coroutines that
 * touch the screen after a wait on a rename, an archive or the folder dialog first check a
 * QPointer, because the screen may be gone by then.
 */
#include "features/home/totp_home_screen.h"

#include "core/localization/app_localizations.h"
#include "core/services/platform/totp_clock_ticker.h"
#include "core/utils/error_text.h"
#include "core/utils/platform_utils.h"
#include "core/utils/responsive_layout.h"
#include "features/folders/folder_management_dialog.h"
#include "features/home/grouped_record_list.h"
#include "features/home/home_capture_flow.h"
#include "features/home/home_focus_keeper.h"
#include "features/home/home_folder_bar.h"
#include "features/home/home_locked_view.h"
#include "features/home/home_session_flow.h"
#include "features/home/home_flow_operations.h"
#include "features/home/home_operations.h"
#include "features/quickfill/desktop_quick_fill_dialog.h"
#include "features/records/record_actions.h"
#include "features/home/empty_vault_guide_view.h"
#include "features/records/totp_detail_panel.h"
#include "features/records/totp_detail_placeholder.h"
#include "features/records/totp_record_card.h"
#include "widgets/app_button.h"
#include "widgets/inline_message.h"
#include "widgets/app_navigator.h"
#include "widgets/app_toast.h"
#include "widgets/first_paint_hook.h"
#include "widgets/retranslate_hook.h"
#include "widgets/search_field.h"
#include "widgets/status_pill.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace {
// Side of the round button in pixels. Its corner radius and its icon take half of it, 28, and
// placeFloatingButton() measures from it.
constexpr int fabSize = 56;

// A centred title of a body state.
QLabel* centredTitle(const QString& name, int pixelSize, QFont::Weight weight)
{
    // Made without a parent: the widget whose layout it is added to becomes its owner. The text is
    // left empty here, since retranslate() finds the label by its object name and fills it in.
    auto* title = new QLabel;
    title->setObjectName(name);
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    QFont font = title->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    title->setFont(font);
    return title;
}
} // namespace

// The widgets are created without a parent and get one when a layout, the stack or setParent()
// takes them in the body. Members are initialised in the order of their declaration, so _searchBox
// has to be declared before _searchField, which is read out of it.
TotpHomeScreen::TotpHomeScreen(HomeOperations* operations, const DeviceServices& devices, QWidget* parent)
    : QWidget(parent), _operations(operations), _devices(devices), _searchBox(new SearchField), _searchField(_searchBox->edit()),
      _lockedBadge(new StatusPill),
      _settingsButton(new AppButton(AppButton::Variant::Text)), _offlineBanner(new QWidget), _offlineTitle(new QLabel),
      _offlineText(new QLabel), _loginButton(new AppButton(AppButton::Variant::Primary)),
      _pendingBanner(new AppButton(AppButton::Variant::Outlined)),
      _sealedLine(new InlineMessage(InlineMessage::Kind::Info)), _folderBar(new HomeFolderBar),
      _bodyStack(new QStackedWidget),
      _emptySearchText(new QLabel), _detailPane(new QWidget), _fab(new AppButton(AppButton::Variant::Primary))
{
    setObjectName(QStringLiteral("totp_home_screen"));
    // A session object without an owner is adopted and goes with the screen; one that has a parent
    // stays with that parent.
    if (_operations && !_operations->parent())
        _operations->setParent(this);
    // Made before the capture flow, which takes this pointer. Without a session the record
    // operations are passed as null.
    _records =
        new RecordActions(this, _operations ? &_operations->flowOperations().recordOperations() : nullptr, _operations);
    // Both flows get redraw() as their way to report back, so they need to know nothing of how the
    // screen is drawn.
    _capture = new HomeCaptureFlow(this, _operations, _records, _devices, [this] { redraw(); });
    _session = new HomeSessionFlow(this, _operations, [this] { redraw(); });
    // The holder of the keys for the shortcuts, no Tab stop of its own.
    setFocusPolicy(Qt::ClickFocus);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(6);

    // App bar: the search field or the locked badge, then settings.
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(16, 10, 8, 4);
    _searchBox->setObjectName(QStringLiteral("home_search_box"));
    _searchField->setObjectName(QStringLiteral("home_search_field"));
    // The cap shows the shortcut that setUpShortcuts() binds to openSearch(); off the desktop the
    // text is empty.
    _searchBox->setKeyCap(PlatformUtils::isDesktop()
                              ? (PlatformUtils::isMacOS() ? QStringLiteral("\u2318F") : QStringLiteral("Ctrl+F"))
                              : QString());
    _lockedBadge->setObjectName(QStringLiteral("home_locked_badge"));
    _settingsButton->setObjectName(QStringLiteral("btn_home_settings"));
    bar->addWidget(_searchBox, 1);
    bar->addWidget(_lockedBadge);
    bar->addStretch(0);
    bar->addWidget(_settingsButton);
    root->addLayout(bar);

    // Banners.
    _offlineBanner->setObjectName(QStringLiteral("home_offline_banner"));
    auto* offline = new QHBoxLayout(_offlineBanner);
    offline->setContentsMargins(16, 0, 16, 0);
    auto* offlineTexts = new QVBoxLayout;
    QFont bold = _offlineTitle->font();
    bold.setBold(true);
    _offlineTitle->setFont(bold);
    _offlineText->setWordWrap(true);
    offlineTexts->addWidget(_offlineTitle);
    offlineTexts->addWidget(_offlineText);
    offline->addLayout(offlineTexts, 1);
    _loginButton->setObjectName(QStringLiteral("btn_banner_login_sync"));
    offline->addWidget(_loginButton);
    root->addWidget(_offlineBanner);
    _pendingBanner->setObjectName(QStringLiteral("home_pending_sync_banner"));
    // The button sits in a row of its own with a stretch behind it, which keeps it at its natural
    // width on the left instead of across the window.
    auto* pendingRow = new QHBoxLayout;
    pendingRow->setContentsMargins(16, 0, 16, 0);
    pendingRow->addWidget(_pendingBanner);
    pendingRow->addStretch(1);
    root->addLayout(pendingRow);
    // Sealed records beside readable ones are said, never hidden.
    _sealedLine->setObjectName(QStringLiteral("home_sealed_records_line"));
    _sealedLine->setIcon(AppIcon::Lock);
    auto* sealedRow = new QHBoxLayout;
    sealedRow->setContentsMargins(16, 0, 16, 0);
    sealedRow->addWidget(_sealedLine);
    root->addLayout(sealedRow);

    // Folder bar.
    root->addWidget(_folderBar);

    // Body states.
    _lockedView = new HomeLockedView;
    // These two views have to exist before retranslate() runs, as it looks up children of the
    // search view by name.
    _emptyVaultView = buildEmptyVaultView();
    _emptySearchView = buildEmptySearchView();
    _recordsView = new QWidget;
    _recordsView->setObjectName(QStringLiteral("home_records_layout"));
    auto* panes = new QHBoxLayout(_recordsView);
    panes->setContentsMargins(0, 0, 0, 0);
    panes->setSpacing(16);
    _list = new GroupedRecordList([this](const TotpRecord& record) { return buildCard(record); });
    _list->setLetterOf([this](const TotpRecord& record) { return filter().letterOf(record); });
    // Puts fresh data into a card that already exists. An item that is no record card is passed
    // over by the cast.
    _list->setItemUpdater([](QWidget* item, const TotpRecord& record) {
        if (auto* card = qobject_cast<TotpRecordCard*>(item))
            card->setRecord(record);
    });
    // The rows are the stops; the home's arrows move the selection.
    _list->setFocusPolicy(Qt::NoFocus);
    panes->addWidget(_list, 1);
    _detailPane->setObjectName(QStringLiteral("home_detail_pane"));
    // updateDetailPane() casts the pane's layout back to QVBoxLayout without a check, so the type
    // made here must stay the same.
    new QVBoxLayout(_detailPane);
    panes->addWidget(_detailPane, 1);
    // The cast gives the braced list one element type, which the loop needs. The first page added
    // becomes the current one, so the stack stands on the locked view until showBody() picks
    // another.
    for (QWidget* view : {static_cast<QWidget*>(_lockedView), _emptyVaultView, _recordsView, _emptySearchView})
        _bodyStack->addWidget(view);
    root->addWidget(_bodyStack, 1);

    _fab->setObjectName(QStringLiteral("fab_quick_actions"));
    // A direct child that is in no layout, so it can float over the body; placeFloatingButton()
    // sets its position.
    _fab->setParent(this);
    _fab->setCornerRadius(fabSize / 2.0);
    _fab->setFixedSize(fabSize, fabSize);
    // A symbol alone on the round button: drawn at half its size, not at a label's.
    _fab->setIconPixels(fabSize / 2);
    _fab->raise();
    // The keeper is handed the stack, the list, the detail pane and the button, so it can only be
    // made once they are all built.
    _focus = new HomeFocusKeeper(this, _bodyStack, _list, _detailPane, _fab);

    // QLineEdit sends this for typing and for clear() alike, but only when the text really
    // changes. Code that clears the field therefore resets _searchQuery itself as well.
    connect(_searchField, &QLineEdit::textChanged, this, [this](const QString& text) {
        _searchQuery = text;
        applySearch();
    });
    connect(_settingsButton, &QPushButton::clicked, this, &TotpHomeScreen::openSettings);
    connect(_loginButton, &QPushButton::clicked, this, &TotpHomeScreen::openSignIn);
    connect(_pendingBanner, &QPushButton::clicked, _session, &HomeSessionFlow::retryPendingSync);
    connect(_folderBar, &HomeFolderBar::manageRequested, this, &TotpHomeScreen::showAllFoldersManageDialog);
    connect(_folderBar, &HomeFolderBar::folderSelected, this, &TotpHomeScreen::setSelectedFolder);
    // One button, three meanings, tested in this order: a locked vault is unlocked, sealed records
    // of a signed-out user lead to sign-in, and otherwise the quick actions open. The first two
    // cases together are what showsLocked() reports.
    connect(_fab, &QPushButton::clicked, this, [this] {
        if (_operations && _operations->isVaultLocked())
            _session->unlockVault(false);
        else if (_operations && _operations->hasSignedOutSealedRecords())
            openSignIn();
        else
            _capture->showQuickActions();
    });
    connect(_list, &GroupedRecordList::pulledPastTop, _session, &HomeSessionFlow::refreshRecords);
    connect(_lockedView, &HomeLockedView::unlockRequested, _session, &HomeSessionFlow::unlockVault);
    connect(_lockedView, &HomeLockedView::logoutRequested, _session, &HomeSessionFlow::confirmLogoutFromLockedView);
    connect(_lockedView, &HomeLockedView::signInRequested, this, &TotpHomeScreen::openSignIn);
    connect(_lockedView, &HomeLockedView::clearDataRequested, this, &TotpHomeScreen::openClearData);
    connect(_capture, &HomeCaptureFlow::signInRequested, this, &TotpHomeScreen::openSignIn);

    // Set-up: no selection, listen to the session, start the clock, then the first frame's work.
    _selectedRecordId.reset();
    if (_operations)
        connect(_operations, &HomeOperations::changed, this, &TotpHomeScreen::onControllerChanged);
    clockTicker()->start();
    setUpShortcuts();
    // A large vault is ordered on a worker while the screen builds and lays out the rest and
    // joins its window; the first show waits for what is left of it (showEvent), so the first
    // frame still has every record.
    connect(&_ordering, &HomeRecordOrdering::changed, this, &TotpHomeScreen::redraw);
    // Started after the connection above, so the notice of its end cannot be missed. While the
    // locked view shows, nothing is prepared, because redraw() hands over an empty list then.
    if (_operations && !showsLocked())
        _ordering.prepare(_operations->activeRecords());
    RetranslateHook::install(this);
    FirstPaintHook::install(this, [this] { afterFirstFrame(); });
}

TotpHomeScreen::~TotpHomeScreen()
{
    // Cut before the members and child widgets are destroyed: a late notice would otherwise run
    // onControllerChanged() on a screen that is half gone.
    if (_operations)
        disconnect(_operations, nullptr, this, nullptr);
    if (_clockTicker)
        _clockTicker->dispose();
}

// Made on first use and then shared. The cards, the detail panel and the copy shortcut read the
// same ticker, so they agree on the moment a code belongs to.
TotpClockTicker* TotpHomeScreen::clockTicker()
{
    if (!_clockTicker)
        _clockTicker = new TotpClockTicker(this);
    return _clockTicker;
}

void TotpHomeScreen::afterFirstFrame()
{
    if (_firstFrameDone)
        return;
    // Set before the work begins, so a second call that arrives meanwhile returns at the top. It
    // is set without a session too: the step is not made up for later.
    _firstFrameDone = true;
    if (!_operations)
        return;
    // The device services start after this, from the app's start-up.
    _session->offerRescueBackup();
    _session->checkSyncMessage();
}

void TotpHomeScreen::onControllerChanged()
{
    // The session flow handles the change first, so that the redraw shows the state it leaves
    // behind.
    _session->onSessionChanged();
    redraw();
}

bool TotpHomeScreen::isTwoPane() const
{
    // Measured on the top-level window, not on this page. The search field, the body and the
    // detail pane all ask here and so agree on the layout within one redraw.
    return ResponsiveLayout::isTwoPane(window() ? QSizeF(window()->size()) : QSizeF(size()));
}

// Width of the list in two panes: 35% of the window kept within 340 to 420, or 38% within 280 to
// 360 when the height is compact. A window 900 wide gives 315, raised to 340; 1010 gives 353.5,
// cut to 353; 1400 gives 490, lowered to 420.
int TotpHomeScreen::computeMasterWidth(const QSizeF& window)
{
    const double w = window.width();
    if (ResponsiveLayout::isCompactHeight(window))
        return int(std::clamp(0.38 * w, 280.0, 360.0));
    return int(std::clamp(0.35 * w, 340.0, 420.0));
}

// The id is not checked against the records on screen. A selected record that a search hides keeps
// its selection, and the detail pane shows the placeholder until the record is visible again.
void TotpHomeScreen::setSelectedRecordId(std::optional<qint64> id)
{
    if (_selectedRecordId == id)
        return;
    _selectedRecordId = id;
    redraw();
}

// No value means all folders. The redraw may take the choice back at once if no active record is
// in that folder.
void TotpHomeScreen::setSelectedFolder(std::optional<QString> folder)
{
    if (_selectedFolder == folder)
        return;
    _selectedFolder = std::move(folder);
    redraw();
}

std::optional<TotpRecord> TotpHomeScreen::activeRecordById(qint64 id) const
{
    // Searches all the ordered records rather than _visible, so a selected record that the filter
    // hides can still be copied or edited. The result is a copy and stays valid when the list is
    // replaced.
    for (const TotpRecord& record : filter().ordered()) {
        if (record.id() == id)
            return record;
    }
    return std::nullopt;
}

// ---- Drawing ----

bool TotpHomeScreen::showsLocked() const
{
    // Two situations share the locked look: the vault itself is locked, or the user is signed out
    // and sealed records remain. Without a session the screen does not count as locked.
    return _operations && (_operations->isVaultLocked() || _operations->hasSignedOutSealedRecords());
}

void TotpHomeScreen::openSignIn()
{
    // The request has no effect when no navigator surrounds the screen or no page was supplied for
    // it.
    if (AppNavigator* navigator = AppNavigator::of(this); navigator && _pages.signIn)
        navigator->push(_pages.signIn());
}

QCoro::Task<void> TotpHomeScreen::openClearData()
{
    // The dialog is optional. No member is used after the wait, so no guard for a destroyed screen
    // is needed.
    if (!_pages.clearData)
        co_return;
    auto dialog = _pages.clearData(this);
    co_await std::move(dialog);
}

// Brings the whole screen in line with the state. The records come first, then the folder choice
// is checked against them, then _visible is computed from both, and only then is the body chosen
// and drawn.
void TotpHomeScreen::redraw()
{
    const bool locked = showsLocked();
    // While locked an empty list is taken, so the steps below have no record to show or count.
    _ordering.take(_operations && !locked ? _operations->activeRecords() : QList<TotpRecord>());
    // A folder no active record has any more would leave the user on an empty result with
    // no chip to leave it by: back to All, except while a rename moves the filter there.
    if (_selectedFolder && *_selectedFolder != HomeRecordFilter::unclassifiedFolder
        && !filter().folderCounts().contains(*_selectedFolder) && !_renameTargets.contains(*_selectedFolder))
        _selectedFolder.reset();
    // Records without a folder have a count of their own, so this choice is left out of the test
    // above and dropped here once the count reaches 0.
    if (_selectedFolder && *_selectedFolder == HomeRecordFilter::unclassifiedFolder
        && filter().unclassifiedCount() == 0)
        _selectedFolder.reset();
    // Comes after the folder checks, or it would filter by a folder that was just dropped;
    // bodyFor() then reads the result.
    _visible = filter().visible(_selectedFolder, _searchQuery);

    _body = bodyFor(locked);

    updateAppBar();
    updateBanners();
    _folderBar->rebuild(filter(), _selectedFolder, _body != Body::Locked && filter().hasFolders());
    updateBody();
    placeFloatingButton();
    // After the body is in place, because the keeper works on the rows and pages that are now
    // shown.
    _focus->settle(_visible, filter().ordered(), _body == Body::Records);
    // Last, so that listeners find a finished screen.
    emit redrawn();
}

void TotpHomeScreen::applySearch()
{
    // A keystroke filters the records the screen holds (taken at the session's last change
    // notice) and changes nothing else: the records keep their order and search texts, and
    // the app bar, the banners and the folder bar do not depend on the query.
    const bool locked = showsLocked();
    // The short way holds only while the screen is open and stays open. If the lock state has
    // changed in either direction, the records must be taken anew and the bars redrawn, which
    // redraw() does.
    if (locked || _body == Body::Locked) {
        redraw();
        return;
    }
    _visible = filter().visible(_selectedFolder, _searchQuery);
    _body = bodyFor(locked);
    updateBody();
    emit redrawn();
}

// Relies on _visible being up to date. The tests go from strongest to weakest: locked, no records
// at all, something to show, no match. With five records and a query that fits none the result is
// EmptySearch; the same holds for a chosen folder without records, even when the query is empty.
TotpHomeScreen::Body TotpHomeScreen::bodyFor(bool locked) const
{
    if (locked)
        return Body::Locked;
    if (filter().ordered().isEmpty())
        // Records on their way from the worker are no empty vault.
        return _ordering.isOrdering() ? Body::Records : Body::EmptyVault;
    if (!_visible.isEmpty() || (_searchQuery.isEmpty() && !_selectedFolder))
        return Body::Records;
    return Body::EmptySearch;
}

void TotpHomeScreen::updateAppBar()
{
    const bool locked = _body == Body::Locked;
    _searchBox->setVisible(!locked);
    _lockedBadge->setVisible(locked);
    // Counts all active records, not the ones the query leaves. The number goes into the hint only
    // when there are no folders and at least one record.
    const int n = int(filter().ordered().size());
    _searchField->setPlaceholderText(filter().hasFolders() || n == 0
                                         ? AppLocalizations::of(this).homeSearchHint()
                                         : AppLocalizations::of(this).homeSearchCountHint(n));
    // In two panes the field gets at most the width of the list below it; otherwise
    // QWIDGETSIZE_MAX lifts that limit again.
    if (isTwoPane() && window())
        _searchBox->setMaximumWidth(computeMasterWidth(QSizeF(window()->size())));
    else
        _searchBox->setMaximumWidth(QWIDGETSIZE_MAX);
    // While the session is busy the button is off, and the shortcut for the quick actions keeps to
    // the same rule.
    _fab->setEnabled(!(_operations && _operations->isBusy()));
    const AppLocalizations texts = AppLocalizations::of(this);
    _fab->setToolTip(locked ? texts.unlockVault() : texts.quickActions());
    _fab->setAccessibleName(locked ? texts.unlockVault() : texts.quickActions());
    _fab->setAppIcon(locked ? AppIcon::LockOpen : AppIcon::Add);
    // The button shows its icon alone, so the tooltip and the accessible name above carry the
    // words.
    _fab->setLabel(QString());
}

void TotpHomeScreen::updateBanners()
{
    // No session counts as signed out, which shows the offline banner and hides the one for
    // pending changes.
    const bool signedIn = _operations && _operations->isSignedIn();
    _offlineBanner->setVisible(!signedIn);
    const int pending = _operations ? _operations->pendingSyncCount() : 0;
    // Being offline is enough, even with nothing pending; the label then speaks of the automatic
    // sync instead of a number. A true value implies a session, so the block below uses
    // _operations without a test.
    const bool showPending = signedIn && (pending > 0 || (_operations && _operations->isOffline()));
    _pendingBanner->setVisible(showPending);
    if (showPending) {
        // By the session's language, not the page's.
        const AppLocalizations texts = AppLocalizations::inSessionLanguage(_operations->isZh());
        _pendingBanner->setLabel(pending > 0 ? texts.pendingChangesRetry(pending) : texts.offlineAutoSyncRetry());
        // Off during a sync, so a press cannot ask for a retry while one is running.
        _pendingBanner->setEnabled(!_operations->isSyncing());
    }
    // The locked view says it of the whole vault.
    const int sealed = _operations && !showsLocked() ? _operations->sealedRecordCount() : 0;
    // Signed in, rows of this vault that its key does not open are said apart from the ones
    // kept for other accounts; signed out, every sealed row is some account's.
    const int others = signedIn && sealed > 0 ? std::min(sealed, _operations->keptForOtherAccountsCount()) : sealed;
    // Splits the total into four parts that add up to it again. Signed in with 10 sealed, 7 kept
    // for others, 4 of those sealed and 2 the device's own: 3 are unopened, 4 sealed for others, 2
    // kept apart and 1 is left as plain. Signed out, the whole number falls to the sealed part.
    const int unopened = sealed - others;
    // Signed in, another plain account's kept records are not sealed: nothing unlocks them here.
    const int sealedOthers = signedIn ? std::min(others, _operations->sealedForOtherAccountsCount()) : others;
    // The device's own records kept apart from the account are nobody else's.
    const int apart = signedIn ? std::min(others - sealedOthers, _operations->devicesOwnKeptApartCount()) : 0;
    // What remains of the others. The std::min calls above cap each part at what is left, so this
    // cannot fall below zero even if the counts disagree.
    const int plainOthers = others - sealedOthers - apart;
    const AppLocalizations texts = AppLocalizations::of(this);
    // One line for each part above zero, with separate wording for exactly one. If all are zero
    // the message gets no text at all rather than an empty one.
    QStringList lines;
    if (unopened > 0)
        lines.append(unopened == 1 ? texts.unopenedRecordOne() : texts.unopenedRecords(unopened));
    if (sealedOthers > 0)
        lines.append(sealedOthers == 1 ? texts.sealedRecordsKeptOne() : texts.sealedRecordsKept(sealedOthers));
    if (plainOthers > 0)
        lines.append(plainOthers == 1 ? texts.keptForOtherAccountOne() : texts.keptForOtherAccount(plainOthers));
    if (apart > 0)
        lines.append(apart == 1 ? texts.keptApartFromAccountOne() : texts.keptApartFromAccount(apart));
    if (lines.isEmpty())
        _sealedLine->showText(std::nullopt);
    else
        _sealedLine->showText(lines.join(QLatin1Char('\n')));
}

// Used by redraw() and applySearch() alike, so a page is never swapped by either outside the
// keeper's watch over the keyboard focus.
void TotpHomeScreen::updateBody()
{
    // A guide card that had the keys goes once records arrive, for one.
    _focus->keepKeysAcross([this] { showBody(); });
}

// The three states without a list set their page and return; only Records goes on to the layout,
// the cards and the detail pane.
void TotpHomeScreen::showBody()
{
    switch (_body) {
    case Body::Locked:
        // The locked view has a signed-in and a signed-out form, and a missing session gets the
        // signed-out one.
        _lockedView->setSignedOut(!(_operations && _operations->isSignedIn()));
        _bodyStack->setCurrentWidget(_lockedView);
        return;
    case Body::EmptyVault:
        _bodyStack->setCurrentWidget(_emptyVaultView);
        return;
    case Body::EmptySearch:
        _emptySearchText->setText(AppLocalizations::of(this).noMatchingCredentialsQuery(_searchQuery));
        _bodyStack->setCurrentWidget(_emptySearchView);
        return;
    case Body::Records:
        break;
    }
    _bodyStack->setCurrentWidget(_recordsView);
    const bool twoPane = isTwoPane();
    const QSizeF windowSize = window() ? QSizeF(window()->size()) : QSizeF(size());
    const int margin = int(ResponsiveLayout::getHorizontalPadding(windowSize));
    if (twoPane) {
        _recordsView->layout()->setContentsMargins(margin, 8, margin, 8);
        _list->setFixedWidth(computeMasterWidth(windowSize));
        // The bottom padding of 96 exceeds the 80 pixels the floating button takes up, 56 of
        // height and 24 of margin, so the last row can be scrolled clear of it.
        _list->setContentPadding(QMargins(0, 0, 0, 96));
        _list->setHeaderPadding(QMargins(6, 6, 0, 6));
        _list->setIndexBarGutter(26);
    } else {
        _recordsView->layout()->setContentsMargins(0, 0, 0, 0);
        // setFixedWidth() in the other branch sets the minimum and the maximum, so both have to be
        // released for the list to fill a single pane.
        _list->setMinimumWidth(0);
        _list->setMaximumWidth(QWIDGETSIZE_MAX);
        // Centres a column of 700 pixels on a wide screen. A width of 1000 gives 150 on each side;
        // at 400 the sum is negative and the normal margin wins.
        const int side = std::max(margin, (width() - 700) / 2);
        _list->setContentPadding(QMargins(side, 2, side, 96));
        _list->setHeaderPadding(QMargins(22, 10, 16, 2));
        _list->setIndexBarGutter(0);
    }
    _detailPane->setVisible(twoPane);
    // A card is built for one or two panes; a change of layout builds the cards again.
    if (twoPane != _cardsForTwoPanes) {
        // Set before the list is filled again, because buildCard() reads this field and not the
        // window.
        _cardsForTwoPanes = twoPane;
        _list->dropItems();
    }
    // Rows that the ordering has ready for exactly this list are moved in; without them the list
    // gets the records alone.
    if (std::optional<RecordListEntries> rows = _ordering.takeRowsFor(_visible)) {
        _list->setRecords(_visible, std::move(*rows));
    } else {
        _list->setRecords(_visible);
    }
    // Cards follow the selection: expanded in one pane, marked as selected in two (where the
    // detail pane shows the record).
    for (const TotpRecord& record : std::as_const(_visible)) {
        // A record may have no widget at this moment; the cast then gives null and the record is
        // skipped. With no selection no id compares equal, so each card found is collapsed.
        if (auto* card = qobject_cast<TotpRecordCard*>(_list->itemFor(record.id())))
            card->setExpanded(record.id() == _selectedRecordId);
    }
    updateDetailPane();
}

void TotpHomeScreen::updateDetailPane()
{
    // In one pane the detail pane is hidden, and whatever it holds is left as it is.
    if (!isTwoPane())
        return;
    std::optional<TotpRecord> selected;
    if (_selectedRecordId) {
        // Only visible records count here, unlike in activeRecordById(): a record the filter hides
        // should not stay open beside a list that lacks it.
        for (const TotpRecord& record : std::as_const(_visible)) {
            if (record.id() == *_selectedRecordId)
                selected = record;
        }
    }
    const std::optional<qint64> wanted = selected ? std::optional<qint64>(selected->id()) : std::nullopt;
    // The same record, or again none, keeps the present widget. A panel only gets the new data, so
    // it is not rebuilt on each redraw.
    if (_detail && _detailRecordId == wanted) {
        if (auto* panel = qobject_cast<TotpDetailPanel*>(_detail.data()); panel && selected)
            panel->setRecord(*selected);
        return;
    }
    // A destroyed widget leaves its layout by itself, and deleting null is harmless, so the first
    // call needs no special case.
    delete _detail;
    _detailRecordId = wanted;
    if (selected)
        _detail = new TotpDetailPanel(*selected, clockTicker(), _devices.clipboard, callbacksFor(selected->id()));
    else
        _detail = new TotpDetailPlaceholder;
    auto* layout = static_cast<QVBoxLayout*>(_detailPane->layout());
    layout->addWidget(_detail);
}

// Called by the list when it needs a card. The pane mode comes from _cardsForTwoPanes, which
// showBody() keeps in step by dropping the old cards when the layout changes.
QWidget* TotpHomeScreen::buildCard(const TotpRecord& record)
{
    const qint64 id = record.id();
    return new TotpRecordCard(record, clockTicker(), _devices.clipboard, callbacksFor(id),
                              {.isExpanded = id == _selectedRecordId, .masterDetail = _cardsForTwoPanes},
                              [this, id] { toggleSelection(id); });
}

RecordCallbacks TotpHomeScreen::callbacksFor(qint64 id)
{
    // Each action finds the record as it is at the moment of the tap.
    const auto with = [this, id](std::function<void(TotpRecord)> operation) {
        // Keeps the id and not the record, so an old card cannot act on old data. If the record is
        // no longer active, the tap does nothing. The operation works on its own copy, which
        // outlives a redraw that replaces the list.
        return [this, id, operation] {
            if (std::optional<TotpRecord> record = activeRecordById(id))
                operation(*record);
        };
    };
    // The tasks of deleteRecord() and archiveRecord() are dropped here: a QCoro task starts at
    // once and runs to its end without anyone waiting for it.
    return {.onEdit = with([this](TotpRecord record) { _capture->editRecord(std::move(record)); }),
            .onDelete = with([this](TotpRecord record) { deleteRecord(std::move(record)); }),
            .onArchive = with([this](TotpRecord record) { archiveRecord(std::move(record)); }),
            .onToggleFavorite = with([this](TotpRecord record) { _records->toggleFavorite(std::move(record)); })};
}

void TotpHomeScreen::toggleSelection(qint64 id)
{
    // A second tap on the selected card clears the selection: with 7 selected, a tap on 7 leaves
    // none and a tap on 9 selects 9.
    setSelectedRecordId(_selectedRecordId == id ? std::nullopt : std::optional<qint64>(id));
}

void TotpHomeScreen::placeFloatingButton()
{
    // Keeps 24 pixels to the right and bottom edges: a screen of 800 by 600 puts the corner at
    // 720, 520. raise() lifts it over siblings that were added later.
    _fab->move(width() - fabSize - 24, height() - fabSize - 24);
    _fab->raise();
}

void TotpHomeScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The size decides the number of panes, the paddings and the button's place, so a full redraw
    // is needed and not only a new layout.
    redraw();
}

void TotpHomeScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The first ordering, started at construction: its records go into the first frame.
    _ordering.finishFirst();
    // The screen is the focus holder, so its shortcuts work at once.
    _focus->takeKeysIfOutside();
    // Last, so that it draws the records which finishFirst() has just completed.
    redraw();
}

bool TotpHomeScreen::focusNextPrevChild(bool next)
{
    // The keeper is asked first; Qt's own Tab order applies only when it declines.
    return _focus->moveFocus(next) || QWidget::focusNextPrevChild(next);
}

QWidget* TotpHomeScreen::buildEmptyVaultView()
{
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("home_empty_vault_view"));
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    // Imported records arrive through the session's change signal; the screen may be gone by
    // the time an import ends.
    QPointer<TotpHomeScreen> self(this);
    column->addWidget(new EmptyVaultGuideView(&_operations->guideOperations(), [self] {
        if (self)
            self->redraw();
    }));
    return view;
}

QWidget* TotpHomeScreen::buildEmptySearchView()
{
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("home_empty_search_view"));
    auto* column = new QVBoxLayout(view);
    column->addStretch(1);
    // The object names of this title and of the button below are the keys by which retranslate()
    // finds them, so a name changed here must be changed there too.
    QLabel* title = centredTitle(QStringLiteral("home_empty_search_title"), 17, QFont::Bold);
    _emptySearchText->setObjectName(QStringLiteral("home_empty_search_query"));
    _emptySearchText->setAlignment(Qt::AlignCenter);
    _emptySearchText->setWordWrap(true);
    // The label repeats what the user typed. As plain text, a query such as <b> appears as typed
    // instead of being read as markup.
    _emptySearchText->setTextFormat(Qt::PlainText);
    auto* clear = new AppButton(AppButton::Variant::Outlined);
    clear->setObjectName(QStringLiteral("btn_clear_search"));
    column->addWidget(title);
    column->addWidget(_emptySearchText);
    column->addWidget(clear, 0, Qt::AlignHCenter);
    column->addStretch(1);
    // Clears only the query; a chosen folder stays. The focus moves after the redraw, because the
    // button that was pressed may by then be on a page no longer shown.
    connect(clear, &QPushButton::clicked, this, [this] {
        _searchField->clear();
        _searchQuery.clear();
        redraw();
        _searchField->setFocus();
    });
    return view;
}

// The one place where the fixed texts of the bars and the empty search view are set; the
// constructor leaves them blank. The closing redraw renews the texts that depend on counts or
// state.
void TotpHomeScreen::retranslate()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    _settingsButton->setLabel(texts.settings());
    _searchBox->setCloseToolTip(texts.closeSearch());
    _settingsButton->setToolTip(texts.settings());
    // A state word in the shared pill, as the settings show the vault's lock (a lock emoji
    // has no glyph where no colour emoji font is installed).
    _lockedBadge->setState(texts.vaultE2eeLockedBadge(), AppColorRole::Warning);
    _offlineTitle->setText(texts.offlineVault());
    _offlineText->setText(texts.offlineBannerDesc());
    _loginButton->setLabel(texts.loginOrSync());
    _lockedView->retranslate();
    if (auto* title = _emptySearchView->findChild<QLabel*>(QStringLiteral("home_empty_search_title")))
        title->setText(texts.noMatchingCredentials());
    if (auto* clear = _emptySearchView->findChild<AppButton*>(QStringLiteral("btn_clear_search")))
        clear->setLabel(texts.clearSearch());
    // The panel is thrown away instead of translated: with no widget and no remembered id,
    // updateDetailPane() builds a new one in the new language as soon as two panes are shown.
    delete _detail;
    _detailRecordId.reset();
    redraw();
}

// ---- Keyboard ----

void TotpHomeScreen::addShortcut(const QKeySequence& ctrlKeys, const QKeySequence& metaKeys,
                                 std::function<void()> action)
{
    // A sequence matches only its exact modifiers, so Ctrl+Shift+C never fires Ctrl+C and
    // Ctrl+Alt+C fires nothing. The context keeps the table silent under other pages.
    for (const QKeySequence& keys : {ctrlKeys, metaKeys}) {
        // An empty sequence stands for no second binding, as with the arrows and Escape.
        if (keys.isEmpty())
            continue;
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        // Holding an arrow key down keeps stepping through the records.
        shortcut->setAutoRepeat(true);
        connect(shortcut, &QShortcut::activated, this, action);
    }
}

void TotpHomeScreen::setUpShortcuts()
{
    // Binds an action to Control and to Meta at once. On macOS Qt by default reports the Command
    // key as Control and the Control key as Meta, so both keys work there.
    const auto twin = [this](Qt::KeyboardModifiers extra, Qt::Key key, std::function<void()> action) {
        addShortcut(QKeySequence(QKeyCombination(Qt::ControlModifier | extra, key)),
                    QKeySequence(QKeyCombination(Qt::MetaModifier | extra, key)), std::move(action));
    };
    twin(Qt::NoModifier, Qt::Key_F, [this] { openSearch(); });
    // Tests the busy state itself, since a shortcut on the screen is not held back by the disabled
    // button.
    twin(Qt::NoModifier, Qt::Key_N, [this] {
        if (_operations && !_operations->isBusy())
            _capture->showQuickActions();
    });
    twin(Qt::NoModifier, Qt::Key_Comma, [this] { openSettings(); });
    twin(Qt::NoModifier, Qt::Key_R, [this] { _session->refreshRecords(); });
    twin(Qt::NoModifier, Qt::Key_C, [this] { copyFocusedTotpCode(); });
    twin(Qt::ShiftModifier, Qt::Key_C, [this] { copyFocusedPassword(); });
    twin(Qt::NoModifier, Qt::Key_I, [this] { _capture->_showMigrationSheet(); });
    twin(Qt::ShiftModifier, Qt::Key_L, [this] { openQuickFill(false); });
    // The arrows read the list on screen at the moment of the press.
    addShortcut(QKeySequence(Qt::Key_Down), {}, [this] { selectNextRecord(_visible); });
    addShortcut(QKeySequence(Qt::Key_Up), {}, [this] { selectPreviousRecord(_visible); });
    addShortcut(QKeySequence(Qt::Key_Escape), {}, [this] { handleEscape(); });
}

void TotpHomeScreen::selectNextRecord(const QList<TotpRecord>& list)
{
    if (list.isEmpty())
        return;
    // Index 0 stands for three cases: nothing selected, a selected record that is not in the list,
    // and the end of the list. With ids 4, 9, 2 the step from 9 leads to 2 and from 2 round to 4.
    qsizetype next = 0;
    if (_selectedRecordId) {
        const auto at = std::find_if(list.begin(), list.end(),
                                     [this](const TotpRecord& r) { return r.id() == *_selectedRecordId; });
        if (at != list.end() && at + 1 != list.end())
            next = (at - list.begin()) + 1;
    }
    setSelectedRecordId(list.at(next).id());
    _list->ensureRecordVisible(list.at(next).id());
}

void TotpHomeScreen::selectPreviousRecord(const QList<TotpRecord>& list)
{
    if (list.isEmpty())
        return;
    // The mirror of selectNextRecord(), with the last index as the fallback. With ids 4, 9, 2 the
    // step from 9 leads to 4, and from 4 or from no selection to 2.
    qsizetype previous = list.size() - 1;
    if (_selectedRecordId) {
        const auto at = std::find_if(list.begin(), list.end(),
                                     [this](const TotpRecord& r) { return r.id() == *_selectedRecordId; });
        if (at != list.end() && at != list.begin())
            previous = (at - list.begin()) - 1;
    }
    setSelectedRecordId(list.at(previous).id());
    _list->ensureRecordVisible(list.at(previous).id());
}

void TotpHomeScreen::handleEscape()
{
    // Escape undoes one thing at a time, the search before the selection. With both in use, the
    // first press closes the search and the second clears the selection.
    if (_searchField->hasFocus() || !_searchQuery.isEmpty())
        closeSearch();
    else if (_selectedRecordId)
        setSelectedRecordId(std::nullopt);
}

QCoro::Task<void> TotpHomeScreen::openQuickFill(bool fromHotkey)
{
    // Not each session offers quick fill; without it the call ends quietly. fromHotkey changes
    // only the origin passed to the dialog.
    QuickFillOperations* operations = _operations ? _operations->quickFillOperations() : nullptr;
    if (!operations)
        co_return;
    auto show = DesktopQuickFillDialog::show(this, operations, _devices.appLock,
                                             fromHotkey ? DesktopQuickFillDialog::Origin::hotkey
                                                        : DesktopQuickFillDialog::Origin::inApp);
    co_await std::move(show);
}

// ---- Search and folders ----

void TotpHomeScreen::openSearch()
{
    // Focus is asked for now and once more on the next turn of the event loop, after the current
    // key event has been dealt with. Selecting the old text lets the next keystroke replace it.
    _searchField->setFocus();
    QTimer::singleShot(0, this, [self = QPointer<TotpHomeScreen>(this)] {
        if (!self)
            return;
        self->_searchField->setFocus();
        if (!self->_searchField->text().isEmpty())
            self->_searchField->selectAll();
    });
}

void TotpHomeScreen::closeSearch()
{
    _searchField->clear();
    _searchField->clearFocus();
    // Back to the screen's focus holder: with the focus nowhere, no shortcut would act.
    setFocus(Qt::OtherFocusReason);
    _searchQuery.clear();
    // Clearing a filled field has already run applySearch(); this full redraw also covers a field
    // that was empty and lets the keeper settle the focus.
    redraw();
}

QCoro::Task<void> TotpHomeScreen::showAllFoldersManageDialog()
{
    if (!_operations)
        co_return;
    QPointer<TotpHomeScreen> self(this);
    // Counted over all records, not just the active ones, so the dialog's numbers can differ from
    // those on the folder bar.
    const QHash<QString, int> counts = HomeRecordFilter::countFolders(_operations->allRecords());
    auto task = FolderManagementDialog::show(
        this, counts,
        [self](QString oldName, QString newName) -> QCoro::Task<bool> {
            // The dialog may ask for a rename after the screen is gone; it is then told that
            // nothing was renamed.
            if (!self)
                co_return false;
            auto rename = self->renameFolderAction(std::move(oldName), std::move(newName));
            co_return co_await std::move(rename);
        },
        _selectedFolder);
    const std::optional<QString> chosen = co_await std::move(task);
    if (!self)
        co_return;
    // Closing the dialog without a choice leaves the filter alone. The redraw follows in both
    // cases, as folders may have been renamed meanwhile.
    if (chosen)
        _selectedFolder = *chosen;
    redraw();
}

QCoro::Task<bool> TotpHomeScreen::renameFolderAction(QString oldName, QString newName)
{
    QPointer<TotpHomeScreen> self(this);
    const std::optional<QString> remembered = _selectedFolder;
    // Announces the new name before any record carries it; without this, redraw() would find the
    // folder empty and fall back to all. It is a list, so two renames to the same name each remove
    // only their own entry.
    _renameTargets.append(newName);
    // The filter moves ahead of the result. With "Work" chosen and renamed to "Job", the screen
    // filters by "Job" at once and goes back to "Work" if the rename fails.
    if (_selectedFolder == oldName) {
        _selectedFolder = newName;
        redraw();
    }
    bool ok = true;
    QString error;
    try {
        // A missing session is thrown as an error, so it takes the same way back as a failed
        // rename.
        if (!_operations)
            throw std::runtime_error("session closed");
        auto task = _operations->renameFolder(oldName, newName);
        co_await std::move(task);
    } catch (...) {
        ok = false;
        error = ErrorText::of(std::current_exception());
    }
    // From here on members are used, which needs a living screen; the caller still gets the true
    // result.
    if (!self)
        co_return ok;
    _renameTargets.removeOne(newName);
    if (ok) {
        AppToast::showSuccess(this, AppLocalizations::of(this).folderRenamedSuccess());
    } else {
        // Goes back only if the filter still stands on the new name, since the user may have
        // picked another folder during the wait.
        if (_selectedFolder == newName)
            _selectedFolder = remembered;
        AppToast::showError(this, error);
    }
    redraw();
    co_return ok;
}

// Index 0 is the app bar, so a banner added later stands above one added earlier. The layout makes
// the screen the banner's parent.
void TotpHomeScreen::addTopBanner(QWidget* banner)
{
    // Right under the app bar, above the offline and sync banners.
    static_cast<QVBoxLayout*>(layout())->insertWidget(1, banner);
}

// ---- Record operations ----

QCoro::Task<void> TotpHomeScreen::deleteRecord(TotpRecord record)
{
    // Read before the record is moved away, because the callback needs it afterwards. The callback
    // clears the selection only if it still points at this record.
    const qint64 id = record.id();
    auto task = _records->remove(std::move(record), DeleteRecordDialog::Kind::Home, [this, id] {
        if (_selectedRecordId == id) {
            _selectedRecordId.reset();
            redraw();
        }
    });
    co_await std::move(task);
}

QCoro::Task<void> TotpHomeScreen::archiveRecord(TotpRecord record)
{
    if (!_operations)
        co_return;
    const qint64 id = record.id();
    // Told first, while _visible still contains the record; the redraw below and the archiving may
    // change that list.
    _focus->archiveStarted(id, _visible);
    if (_selectedRecordId == id) {
        _selectedRecordId.reset();
        redraw();
    }
    QPointer<TotpHomeScreen> self(this);
    // The undo can come when the screen is already closed, hence the guard. Otherwise the keeper
    // drops its note of the archiving and settles the focus on the list as it now is.
    auto task = _records->archive(std::move(record), [self, id] {
        if (!self)
            return;
        self->_focus->archiveUndone(id);
        self->_focus->settle(self->_visible, self->filter().ordered(), self->_body == Body::Records);
    });
    co_await std::move(task);
    if (!self || !self->_operations)
        co_return;
    // Asks the session anew instead of trusting _visible, which may lag behind. Finding the id
    // here means the record is still active, for example because the archiving was undone.
    const QList<TotpRecord> active = self->_operations->activeRecords();
    self->_focus->archiveEnded(
        id, std::any_of(active.cbegin(), active.cend(), [id](const TotpRecord& r) { return r.id() == id; }));
}

QCoro::Task<void> TotpHomeScreen::copyFocusedTotpCode()
{
    // The record meant is the selected one, not the widget with the keyboard focus, and it is
    // found even while a search hides it. With no selection nothing is copied.
    const std::optional<TotpRecord> record = _selectedRecordId ? activeRecordById(*_selectedRecordId) : std::nullopt;
    if (!record)
        co_return;
    // The code of the ticker's moment, the one on screen.
    auto task = _records->copyCode(*record, clockTicker()->value());
    co_await std::move(task);
}

QCoro::Task<void> TotpHomeScreen::copyFocusedPassword()
{
    const std::optional<TotpRecord> record = _selectedRecordId ? activeRecordById(*_selectedRecordId) : std::nullopt;
    if (!record)
        co_return;
    auto task = _records->copyPassword(*record);
    co_await std::move(task);
}

void TotpHomeScreen::openSettings()
{
    if (AppNavigator* navigator = AppNavigator::of(this); navigator && _pages.settings)
        navigator->push(_pages.settings());
}
