#pragma once

#include "core/models/totp_record.h"
#include "core/utils/import/import_parse_result.h"
#include "widgets/app_icons.h"
#include "features/home/home_record_filter.h"
#include "features/records/record_callbacks.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class AppButton;
class GroupedRecordList;
class HomeOperations;
class InlineMessage;
class QHBoxLayout;
class QKeySequence;
class QLabel;
class QLineEdit;
class SearchField;
class SurfaceBox;
class QScrollArea;
class QStackedWidget;
class TotpClockTicker;

// The main vault screen. It owns the clock every code display follows, the search text, the
// folder filter and the selected record; it redraws on every change the session signals and
// carries out every record operation the user starts from it.
//
// Parts, top to bottom: the app bar (search field or "Locked" badge, settings), the banners
// (offline, pending sync), the folder bar, the body (locked view, empty vault, the records in
// one or two panes, or no search result) and the floating quick-action button.
class TotpHomeScreen : public QWidget
{
    Q_OBJECT
public:
    enum class Body { Locked, EmptyVault, Records, EmptySearch };
    Q_ENUM(Body)

    // Pages the screen pushes that other parts of the app provide.
    struct Pages
    {
        std::function<QWidget*()> signIn;
        std::function<QWidget*()> settings;
    };

    // The screen takes the operations when they have no parent.
    explicit TotpHomeScreen(HomeOperations* operations, QWidget* parent = nullptr);
    ~TotpHomeScreen() override;

    void setPages(Pages pages) { _pages = std::move(pages); }
    // A banner of another feature (the AI requests) placed under the app bar; owned.
    void addTopBanner(QWidget* banner);

    // ---- State ----
    TotpClockTicker* clockTicker();
    const QString& searchQuery() const { return _searchQuery; }
    std::optional<qint64> selectedRecordId() const { return _selectedRecordId; }
    void setSelectedRecordId(std::optional<qint64> id);
    std::optional<QString> selectedFolder() const { return _selectedFolder; }
    void setSelectedFolder(std::optional<QString> folder);
    // The active records after the folder filter and the search, in display order.
    QList<TotpRecord> visibleRecords() const { return _visible; }
    Body body() const { return _body; }
    bool isTwoPane() const;
    bool vaultLockPromptShown() const { return _vaultLockPromptShown; }
    GroupedRecordList* recordList() const { return _list; }

    // Width of the list column beside the detail pane.
    static int computeMasterWidth(const QSizeF& window);

    // ---- Record operations ----
    QCoro::Task<void> createRecord();
    QCoro::Task<void> editRecord(TotpRecord record);
    QCoro::Task<void> persistRecord(TotpRecord record);
    QCoro::Task<void> deleteRecord(TotpRecord record);
    QCoro::Task<void> archiveRecord(TotpRecord record);
    QCoro::Task<void> toggleFavoriteRecord(TotpRecord record);
    QCoro::Task<void> copyFocusedTotpCode();
    QCoro::Task<void> copyFocusedPassword();
    void refreshRecords();
    // Keyboard selection through `list` (the visible records), wrapping at both ends.
    void selectNextRecord(const QList<TotpRecord>& list);
    void selectPreviousRecord(const QList<TotpRecord>& list);
    // The pending-sync banner: a sync, then its message.
    QCoro::Task<void> retryPendingSync();
    void openSettings();
    QCoro::Task<void> showQuickActions();
    QCoro::Task<void> confirmLogoutFromLockedView();
    // The quick-fill palette over the home; only a hotkey press's palette may type.
    QCoro::Task<void> openQuickFill(bool fromHotkey);
    QCoro::Task<void> unlockVault(bool recoveryMode = false);
    // The review nudge after records were added (a save, an import): the prompt when it is
    // due for the number of active records. At most one prompt at a time.
    QCoro::Task<void> _maybeShowHighlightReview();
    // Other apps' exports: the migration sheet (an unlock first when the vault is locked).
    QCoro::Task<void> _showMigrationSheet();
    // The cold-start rescue check; its prompt when the session has a rescue copy to offer.
    QCoro::Task<void> offerRescueBackup();

    // ---- Search and folders ----
    void openSearch();
    void closeSearch();
    QCoro::Task<void> showAllFoldersManageDialog();
    // The rename handed to the folder manager: the filter follows at once and goes back on failure.
    QCoro::Task<bool> renameFolderAction(QString oldName, QString newName);
    // Every folder name of the records in memory, archived ones too, sorted.
    QStringList existingFolders() const;
    // Chip taps of the folder bar.
    void tapAllChip();
    void tapFolderChip(const QString& folder);
    void tapUnclassifiedChip();

    // ---- Capture ----
    // Camera permission, one scanned code, and what it holds: a passkey sign-in code, a
    // Google Authenticator export or an authenticator link / bare secret for the editor.
    QCoro::Task<void> _openScanner();
    QCoro::Task<void> _handleFidoPasskeyQr(QString text);
    // The clipboard's text taken as an authenticator link, an export of another app or a bare
    // secret, whichever reads first; only the final "nothing found" is ever shown.
    QCoro::Task<void> _importFromClipboard();

    void retranslate();

signals:
    // After every redraw (tests wait on it).
    void redrawn();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // The keyboard table; every modified key also exists with Meta (the Super key).
    void setUpShortcuts();
    void addShortcut(const QKeySequence& ctrlKeys, const QKeySequence& metaKeys, std::function<void()> action);
    // First Escape leaves the search, a second one clears the selection.
    void handleEscape();
    void onControllerChanged();
    void checkSyncMessage();
    void checkVaultLockPrompt();
    void afterFirstFrame();
    void keepFocusInside();
    // Recomputes the visible records, banners and body.
    void redraw();
    // The same after a change of the search text alone.
    void applySearch();
    Body bodyFor(bool locked) const;
    void updateAppBar();
    void updateBanners();
    void rebuildFolderBar();
    void updateBody();
    void updateDetailPane();
    void placeFloatingButton();
    QWidget* buildCard(const TotpRecord& record);
    RecordCallbacks callbacksFor(qint64 id);
    // The editor (after an unlock when the vault is locked), then the save.
    QCoro::Task<void> editAndPersist(std::optional<TotpRecord> initial);
    QCoro::Task<void> copySecret(QString secret, QString notice, AppIcon icon);
    // True when the vault is open; else the unlock prompt runs instead of what was asked.
    QCoro::Task<bool> passVaultLock();
    // A scanned text that is no passkey code, with the scan's failure rule.
    QCoro::Task<void> takeScannedText(QString text);
    // Preview, import and toast of a Google Authenticator export, then the review nudge.
    // Failures of the import pass to the caller.
    QCoro::Task<void> importGoogleMigration(ImportParseResult parsed);
    // The clipboard's text as a batch of records through the preview; true when it read as one.
    QCoro::Task<bool> takeClipboardBatch(QString text);
    void toggleSelection(qint64 id);
    std::optional<TotpRecord> activeRecordById(qint64 id) const;
    QString failureText(const QString& fallback) const;
    QWidget* buildLockedView();
    QWidget* buildEmptySearchView();
    QWidget* buildEmptyVaultView();

    QPointer<HomeOperations> _operations;
    Pages _pages;
    TotpClockTicker* _clockTicker = nullptr;
    QString _searchQuery;
    std::optional<qint64> _selectedRecordId;
    std::optional<QString> _selectedFolder;
    bool _vaultLockPromptShown = false;
    bool _firstFrameDone = false;
    bool _reviewPromptOpen = false;
    // Folders renames in flight are moving records to, one entry per rename: the filter is
    // not reset to All while it stands on one of them.
    QStringList _renameTargets;
    HomeRecordFilter _filter;
    QList<TotpRecord> _visible;
    Body _body = Body::EmptyVault;

    // App bar.
    SearchField* _searchBox;
    QLineEdit* _searchField;
    SurfaceBox* _lockedBadge;
    QLabel* _lockedText;
    AppButton* _settingsButton;
    // Banners.
    QWidget* _offlineBanner;
    QLabel* _offlineTitle;
    QLabel* _offlineText;
    AppButton* _loginButton;
    AppButton* _pendingBanner;
    // Folder bar.
    QWidget* _folderBar;
    QScrollArea* _chipScroll;
    QWidget* _chipBox;
    QHBoxLayout* _chips;
    AppButton* _manageButton;
    // Body.
    QStackedWidget* _bodyStack;
    QWidget* _lockedView;
    QWidget* _emptyVaultView;
    QWidget* _recordsView;
    QWidget* _emptySearchView;
    QLabel* _emptySearchText;
    GroupedRecordList* _list;
    QWidget* _detailPane;
    QPointer<QWidget> _detail;
    std::optional<qint64> _detailRecordId;
    // The layout the list's cards were built for.
    bool _cardsForTwoPanes = false;
    AppButton* _fab;
};
