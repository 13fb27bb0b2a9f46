#pragma once

#include "core/models/totp_record.h"
#include "features/quickfill/quick_fill_list_model.h"
#include "widgets/dialog_card.h"

#include <QCoro/QCoroTask>
#include <QPointer>

class AppButton;
class AppLockState;
class QLabel;
class QLineEdit;
class QListView;
class QStackedWidget;
class QuickFillOperations;
class QuickFillRowDelegate;

// The keyboard-first quick-fill palette over the active records: type to narrow, arrows to
// move, then copy the user name, the password or the current code, or (opened by the global
// hotkey, with typing opted in and served by the host) have the host type user name and
// password into the window that was in front. One palette at a time; it never opens while
// the app lock is on, and closes when the app lock or the vault lock engages.
//
//   DesktopQuickFillDialog::show(this, operations, appLock);                  // in-app shortcut
//   DesktopQuickFillDialog::show(this, operations, appLock, Origin::hotkey);  // global hotkey
class DesktopQuickFillDialog : public DialogCard
{
    Q_OBJECT
public:
    // Only a palette opened by a hotkey press may type: the press chose the target window.
    enum class Origin { inApp, hotkey };

    // Opens the palette on operations the caller keeps alive until the show completes (the
    // unlock and the typing run after the close). `appLock` is the app lock it stays out from under.
    static QCoro::Task<void> show(QWidget* context, QuickFillOperations* operations, AppLockState& appLock,
                                  Origin origin = Origin::inApp);
    static bool isShowing() { return _isShowing; }

    DesktopQuickFillDialog(QuickFillOperations* operations, AppLockState& appLock, Origin origin,
                           QWidget* parent = nullptr);

    bool autoTypeAvailable() const { return _autoTypeAvailable; }
    int highlightedIndex() const;
    QList<TotpRecord> visibleRecords() const { return _visible; }
    // The rectangle of a pill of a visible row, in the list's viewport; empty when absent.
    QRect pillRect(int row, QuickFillAction action) const;

    void retranslate();

private:
    struct Outcome
    {
        enum class Kind { unlock, autoType } kind;
        QString username;
        QString password;
    };
    static QCoro::Task<void> showOn(QWidget* context, QuickFillOperations* operations, AppLockState& appLock,
                                    Origin origin);
    // A hotkey press while the palette is open: typing becomes possible.
    void promoteToHotkey();

    QCoro::Task<void> _loadAutoTypeState();
    QList<TotpRecord> _filteredRecords() const;
    bool isLocked() const;
    void rebuild();
    void onSessionChanged();
    void moveHighlight(int step);
    void actOnHighlighted(QuickFillAction action);
    void act(const TotpRecord& record, QuickFillAction action);
    QCoro::Task<void> _copyUsername(TotpRecord record);
    QCoro::Task<void> _copyPassword(TotpRecord record);
    QCoro::Task<void> _copyTotp(TotpRecord record);
    void _triggerAutoType(const TotpRecord& record);
    QCoro::Task<void> copySecret(QString secret, QString success);
    void close(std::optional<Outcome> outcome = std::nullopt);

    static bool _isShowing;
    static QPointer<DesktopQuickFillDialog> _current;

    QPointer<QuickFillOperations> _operations;
    AppLockState& _appLock;
    Origin _origin;
    QString _query;
    int _selectedIndex = 0;
    bool _autoTypeAvailable = false;
    bool _wasLocked = false;
    // A copy is on its way: further actions wait for it.
    bool _busy = false;
    QList<TotpRecord> _visible;

    QLabel* _badge;
    QLineEdit* _searchField;
    AppButton* _closeButton;
    QStackedWidget* _bodyStack;
    QWidget* _lockedBody;
    QLabel* _lockedTitle;
    QLabel* _lockedText;
    AppButton* _unlockButton;
    QLabel* _emptyText;
    QListView* _list;
    QuickFillListModel* _model;
    QuickFillRowDelegate* _delegate;
    QLabel* _footer;
};
