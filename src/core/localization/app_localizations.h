#pragma once

#include "app_localizations_texts.h"

#include <QLocale>
#include <QString>
#include <QStringList>
#include <optional>

class QObject;

// The text accessor of the screens: one accessor per text, Chinese when the locale's
// language is "zh", English otherwise. The plain accessors are generated from texts.tsv
// (AppLocalizationsTexts); the ones with rules are written here.
//
// A screen takes it with AppLocalizations::of(this). The root view marks its top widget
// as the localization scope with installScope(); inside a scope the accessor follows the
// screens' current language (AppLocaleState::uiLocaleName()), outside one every text is
// Chinese. A language change is announced by AppLocaleNotifier; the widgets' side turns
// it into QEvent::LanguageChange for every open window.
class AppLocalizations : public AppLocalizationsTexts
{
public:
    // A locale name such as "zh-CN", "zh", "en-US" or "en".
    explicit AppLocalizations(const QString& localeName);

    // The accessor of the scope that holds `context` (itself or an ancestor); Chinese
    // when there is none. Never fails.
    static AppLocalizations of(const QObject* context);
    // Marks `root` and everything below it as following the screens' current language.
    static void installScope(QObject* root);
    // Whether a locale can have an accessor: its language is "zh" or "en".
    static bool isSupported(const QString& localeName);
    // Texts that follow the session's language at the moment they are made rather than a
    // screen's scope: messages the session keeps, failures it throws, texts of code with no
    // widget at hand. Chinese when `zh`; without it, when AppLocaleState::isZh(). Screens
    // take of(this).
    static AppLocalizations inSessionLanguage();
    static AppLocalizations inSessionLanguage(bool zh);

    const QString& localeName() const { return localeName_; }
    QLocale locale() const { return QLocale(localeName_); }

    // Texts with rules.

    // Shortcut line of the detail pane; the modifier sign is "⌘" on macOS, "Ctrl+" elsewhere.
    // Without an argument PlatformUtils tells the system.
    QString desktopShortcutTips() const;
    QString desktopShortcutTips(bool macOs) const;
    // Registration header; desktop systems leave out "TOTP".
    QString joinQuendrelSlogan() const;
    QString joinQuendrelSlogan(bool desktop) const;
    // "1 item", "N items"; Chinese has one form.
    QString itemCount(int count) const;
    QString importedRecordsFromSource(int count, const QString& source, bool merged) const;
    // Chinese puts a space before "安全锁" only after a name ending in an ASCII letter or digit.
    QString bioLockTitleWithLabel(const QString& label) const;
    // The nine preset timeouts have texts of their own; any other value (negative ones too)
    // is shown in minutes, rounded half away from zero.
    QString autoLockTimeoutStatus(qint64 seconds) const;
    // The archived part appears only when archivedCount is 1 or more.
    // Sealed: records under an account's end-to-end key that this device cannot open.
    QString clearDataTokensCount(int count, int archivedCount, int sealedCount = 0) const;
    // Two lines: the developer entity and the filing line.
    QStringList footerDeveloperLines() const;

    // AI authorisation texts with rules. An agent name of none becomes aiAgentDefaultName().
    QString aiConsentAuthReason(const std::optional<QString>& agentName, const QString& domain) const;
    QString aiPendingBannerSingle(const std::optional<QString>& agentName, const QString& domain) const;
    // Scope names "account", "password", "totp_code", "notes"; others come back unchanged.
    QString aiConsentScopeLabel(const QString& scope) const;
    QString aiScopeLabel(const QString& scope) const;
    // Request status, any case: consumed, approved, rejected, expired; anything else is pending.
    QString aiStatusLabel(const QString& status) const;
    QString aiMetricAgentsLabel(bool activeOnly) const;

    // The names of the accessors written here (the generated ones: generatedKeys()).
    static QStringList handWrittenKeys();

private:
    QString localeName_;
};
