#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// The one way a secret (code, password, hidden field, recovery key, agent token) leaves the
// app through the clipboard. It writes through the host's sensitive clipboard when the host
// serves one (kept out of clipboard history and managers), else through the system
// clipboard, and empties the clipboard 30 s after the last sensitive copy unless the user
// switched that off. The clear only empties the clipboard while it still holds that copy:
// what the user or another program put there since is left alone. UI thread only.
//
//   const bool landed = co_await clipboard.copySensitive(code);  // the one the screen was handed
//   if (!self || !landed) co_return;   // no "Copied" mark for a write that did not land
class ClipboardGuardService
{
public:
    static constexpr const char* settingKey = "qd_totp_clipboard_auto_clear_enabled";
    static constexpr std::chrono::milliseconds defaultClearDelay{30000};

    using TimerFactory =
        std::function<std::unique_ptr<QObject>(std::chrono::milliseconds delay, std::function<void()> callback)>;

    // What the service talks to; an empty member means the real one.
    struct Dependencies
    {
        TimerFactory timers;                                   // QTimer
        std::function<bool(const QString& text)> writeSystem;  // QGuiApplication's clipboard; false when it failed
        std::function<std::optional<QString>()> readSystem;    // its text; none when there is no clipboard
        // The stored setting; throws when the store cannot be read.
        std::function<QCoro::Task<std::optional<QString>>()> readSetting;
        std::chrono::milliseconds clearDelay = defaultClearDelay;
    };

    // The process's guard, over the real clipboard and timers.
    static ClipboardGuardService& instance();
    // A guard of its own over the real dependencies, or over `dependencies` (tests hand in
    // fakes).
    ClipboardGuardService();
    explicit ClipboardGuardService(Dependencies dependencies);

    // Writes the text and arms (or, for an empty text, cancels) the clear. True when the text
    // reached the clipboard: the host's sensitive clipboard took it, or the system clipboard
    // now holds it. A write that did not land leaves an earlier pending clear armed.
    QCoro::Task<bool> copySensitive(QString text);
    // A non-secret copy (account, address, notes): the system clipboard only; it neither
    // starts nor cancels the clear. True when the clipboard now holds the text.
    bool copyPlain(const QString& text);

    // On unless the stored value says otherwise ("1" or "true" in any case is on, anything
    // else off). A store that cannot be read counts as on, so a secret already written is
    // still cleared.
    QCoro::Task<bool> isAutoClearEnabled();
    QCoro::Task<void> setAutoClearEnabled(bool enabled);
    void cancelPendingClear();

    bool hasPendingClear() const { return _clearTimer != nullptr; }

private:
    QCoro::Task<bool> _performWrite(QString text);
    void _onClearTimer(std::int64_t ticket);
    QCoro::Task<void> _clearIfStillOurs();
    bool _writeSystem(const QString& text);
    std::optional<QString> _readSystem() const;
    QByteArray _digest(const QString& text) const;

    Dependencies _deps;
    std::unique_ptr<QObject> _clearTimer;
    std::int64_t _clearGeneration = 0;
    // Keyed digest of the last sensitive text that landed; never the text itself.
    QByteArray _copiedDigest;
    QByteArray _digestKey;
};
