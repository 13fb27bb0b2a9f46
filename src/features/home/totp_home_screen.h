#pragma once

#include "core/models/totp_record.h"
#include "widgets/app_icons.h"
#include "features/device/device_services.h"
#include "features/home/home_record_ordering.h"
#include "features/records/record_callbacks.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class AppButton;
class InlineMessage;
class GroupedRecordList;
class HomeCaptureFlow;
class HomeFocusKeeper;
class HomeFolderBar;
class HomeLockedView;
class HomeSessionFlow;
class HomeOperations;
class QKeySequence;
class QLabel;
class QLineEdit;
class SearchField;
class StatusPill;
class QStackedWidget;
class RecordActions;
class TotpClockTicker;

// The main vault screen. It owns the clock every code display follows, the search text, the
// folder filter and the selected record; it redraws on every change the session signals. The
// record operations run on RecordActions, the ways records enter on HomeCaptureFlow.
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
        // The clear-local-data dialog over the context; true when the data was cleared.
        std::function<QCoro::Task<bool>(QWidget* context)> clearData;
    };

    // The screen takes the operations when they have no parent; its flows and pages take what
    // they use of `devices`.
    TotpHomeScreen(HomeOperations* operations, const DeviceServices& devices, QWidget* parent = nullptr);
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
    GroupedRecordList* recordList() const { return _list; }

    // Width of the list column beside the detail pane.
    static int computeMasterWidth(const QSizeF& window);

    // ---- Record operations ----
    QCoro::Task<void> deleteRecord(TotpRecord record);
    QCoro::Task<void> archiveRecord(TotpRecord record);
    QCoro::Task<void> copyFocusedTotpCode();
    QCoro::Task<void> copyFocusedPassword();
    // Keyboard selection through `list` (the visible records), wrapping at both ends.
    void selectNextRecord(const QList<TotpRecord>& list);
    void selectPreviousRecord(const QList<TotpRecord>& list);
    void openSettings();
    // The quick-fill palette over the home; only a hotkey press's palette may type.
    QCoro::Task<void> openQuickFill(bool fromHotkey);

    // ---- Search and folders ----
    void openSearch();
    void closeSearch();
    QCoro::Task<void> showAllFoldersManageDialog();
    // The rename handed to the folder manager: the filter follows at once and goes back on failure.
    QCoro::Task<bool> renameFolderAction(QString oldName, QString newName);

    // How records enter: quick actions, editor, scanner, clipboard, migration sheet.
    HomeCaptureFlow* captureFlow() const { return _capture; }
    // The unlock prompt and locked view's actions, the rescue offer, the sync message and sync.
    HomeSessionFlow* sessionFlow() const { return _session; }

    // Recomputes the visible records, banners and body.
    void redraw();
    void retranslate();

signals:
    // After every redraw (tests wait on it).
    void redrawn();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    // The keyboard table; every modified key also exists with Meta (the Super key).
    void setUpShortcuts();
    void addShortcut(const QKeySequence& ctrlKeys, const QKeySequence& metaKeys, std::function<void()> action);
    // First Escape leaves the search, a second one clears the selection.
    void handleEscape();
    void onControllerChanged();
    void afterFirstFrame();
    // The same after a change of the search text alone.
    void applySearch();
    // The records in display order, the folder counts and the search.
    const HomeRecordFilter& filter() const { return _ordering.filter(); }
    // The locked view's state: the vault's key not held, or signed out over sealed records.
    bool showsLocked() const;
    Body bodyFor(bool locked) const;
    // The sign-in page, pushed above the home.
    void openSignIn();
    // The clear-local-data dialog; the session's change redraws the home once it cleared.
    QCoro::Task<void> openClearData();
    void updateAppBar();
    void updateBanners();
    void updateBody();
    void showBody();
    void updateDetailPane();
    void placeFloatingButton();
    QWidget* buildCard(const TotpRecord& record);
    RecordCallbacks callbacksFor(qint64 id);
    void toggleSelection(qint64 id);
    std::optional<TotpRecord> activeRecordById(qint64 id) const;
    QWidget* buildEmptySearchView();
    QWidget* buildEmptyVaultView();

    QPointer<HomeOperations> _operations;
    DeviceServices _devices;
    // The record operations with their toasts, shared with the archived records page.
    RecordActions* _records = nullptr;
    HomeCaptureFlow* _capture = nullptr;
    HomeSessionFlow* _session = nullptr;
    Pages _pages;
    TotpClockTicker* _clockTicker = nullptr;
    QString _searchQuery;
    std::optional<qint64> _selectedRecordId;
    std::optional<QString> _selectedFolder;
    bool _firstFrameDone = false;
    // Folders renames in flight are moving records to, one entry per rename: the filter is
    // not reset to All while it stands on one of them.
    QStringList _renameTargets;
    // The session's active records (none while locked) in display order, with the filter.
    HomeRecordOrdering _ordering;
    QList<TotpRecord> _visible;
    Body _body = Body::EmptyVault;

    // App bar.
    SearchField* _searchBox;
    QLineEdit* _searchField;
    StatusPill* _lockedBadge;
    AppButton* _settingsButton;
    // Banners.
    QWidget* _offlineBanner;
    QLabel* _offlineTitle;
    QLabel* _offlineText;
    AppButton* _loginButton;
    AppButton* _pendingBanner;
    InlineMessage* _sealedLine;
    // Folder bar.
    HomeFolderBar* _folderBar;
    // Body.
    QStackedWidget* _bodyStack;
    HomeLockedView* _lockedView;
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
    // The keys: Tab, the screen as their holder, and where they go after an archive and Undo.
    HomeFocusKeeper* _focus = nullptr;
};
