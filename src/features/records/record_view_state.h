#pragma once

#include "core/models/totp_record.h"
#include "core/utils/codes/totp_period_code_cache.h"
#include "widgets/app_icons.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class ClipboardGuardService;

// The transient state of one record card or detail panel: the "Copied" marks with their
// timers, the revealed code and password with their re-mask timers, revealed hidden fields and
// the view's own code cache. Owned by its view (a child object), so its timers end with it.
class RecordViewState : public QObject
{
    Q_OBJECT
public:
    enum class Mark { code, account, password, url, notes, customField };

    // How long a mark stays and when a revealed value masks itself again; tests shorten them.
    struct Durations
    {
        int copyMarkMs = 1800;
        int remaskMs = 10000;
    };
    static Durations& durations();
    // Arms the marks' and re-masks' one-shot timers; destroying what it returns cancels the
    // timer. Empty: real timers. Tests hand the factory of a fake timer queue.
    using TimerFactory = std::function<std::unique_ptr<QObject>(std::chrono::milliseconds, std::function<void()>)>;
    static TimerFactory& timerFactory();

    // `clipboard` takes the view's copies; it outlives the view.
    explicit RecordViewState(ClipboardGuardService& clipboard, QObject* parent = nullptr);

    ClipboardGuardService& clipboard() const { return _clipboard; }

    bool isMarked(Mark mark) const { return _marked[std::size_t(mark)]; }
    // The custom field whose mark is on (at most one).
    const std::optional<QString>& copiedCustomFieldId() const { return _copiedCustomFieldId; }

    bool isRevealed() const { return _isRevealed; }
    bool isPasswordRevealed() const { return _isPasswordRevealed; }
    bool isCustomFieldRevealed(const QString& id) const { return _revealedCustomFieldIds.contains(id); }
    bool isRevealTimerActive() const { return _revealTimer != nullptr; }

    void toggleReveal();
    void togglePasswordReveal();
    void toggleCustomFieldReveal(const QString& id);
    // Code and password masked at once, their timers stopped (a card collapsing).
    void maskAll();
    // Another record: masks, hides revealed fields and drops the field mark; other marks run out.
    void resetForNewRecord();

    // Writes the text (secrets through the sensitive clipboard), then sets the mark and shows
    // the toast on `toastContext` if the view still exists. A write that did not land sets
    // no mark and shows no toast. Answers whether the copy landed.
    QCoro::Task<bool> copy(QWidget* toastContext, Mark mark, QString text, bool sensitive, QString toastMessage,
                           AppIcon toastIcon, std::optional<QString> customFieldId = std::nullopt);

    // The account a record view shows: the name, else the issuer, else the title.
    static QString accountOf(const TotpRecord& record);
    // Who the code and password toasts name: the trimmed issuer, else the title.
    static QString copySubjectOf(const TotpRecord& record);

    // The copies of a record's values, each with its mark and toast.
    QCoro::Task<bool> copyCode(QWidget* toastContext, TotpRecord record, QString code);
    QCoro::Task<bool> copyPassword(QWidget* toastContext, TotpRecord record);
    QCoro::Task<bool> copyAccount(QWidget* toastContext, TotpRecord record);
    QCoro::Task<bool> copyNotes(QWidget* toastContext, TotpRecord record);
    // The website copy (system clipboard, its mark and toast).
    QCoro::Task<bool> copyUrl(QWidget* toastContext, QString text);
    // Opens a web address in the browser; copies it instead when it cannot be made
    // launchable or the launcher fails.
    QCoro::Task<void> openUrl(QWidget* toastContext, QString text);

    TotpPeriodCodeCache& codeCache() { return _codeCache; }

signals:
    void changed();

private:
    void setMark(Mark mark, std::optional<QString> customFieldId);
    // Runs `expire` after `ms` unless `slot` is reset or armed again first.
    void arm(std::unique_ptr<QObject>& slot, int ms, std::function<void()> expire);

    ClipboardGuardService& _clipboard;
    std::array<bool, 6> _marked{};
    std::array<std::unique_ptr<QObject>, 6> _markTimers;
    std::optional<QString> _copiedCustomFieldId;
    bool _isRevealed = false;
    bool _isPasswordRevealed = false;
    QSet<QString> _revealedCustomFieldIds;
    std::unique_ptr<QObject> _revealTimer;
    std::unique_ptr<QObject> _passwordRevealTimer;
    TotpPeriodCodeCache _codeCache;
};
