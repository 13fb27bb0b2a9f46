#pragma once

#include "app/root_session.h"
#include "features/device/device_services.h"
#include "features/security/auth_guard.h"
#include "widgets/app_navigator.h"

#include <QPalette>
#include <QPointer>
#include <QStackedWidget>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>

class AppLifecycle;
class AuthGuard;
class LanguageChangeBroadcaster;
class OverlayHost;
class PrivacyBlurWrapper;
class QStackedWidget;

// The root view: until the current privacy agreement is accepted its only page is the
// consent panel and nothing of the session starts; after consent a splash in the brand
// colour while the session starts, an error page when that fails, then the home or the
// sign-in route, chosen again at every change of the session. From the outside in: the
// privacy blur, the overlay host (dialogs, toasts, the future app lock), the app lock
// guard and the navigator.
class QuendrelTotpApp : public QWidget
{
    Q_OBJECT
public:
    enum class Page { consent, splash, error, home, signIn, storageError };
    Q_ENUM(Page)

    // `starter` null takes the built-in session; `lifecycle` null takes AppLifecycle::instance().
    explicit QuendrelTotpApp(QStringList arguments, RootSessionStarter starter = {}, QWidget* parent = nullptr,
                             AppLifecycle* lifecycle = nullptr);
    ~QuendrelTotpApp() override;

    const QStringList& arguments() const { return _arguments; }
    Page currentPage() const { return _page; }
    // How many times the session was started (once per run at most).
    int sessionStarts() const { return _sessionStarts; }
    RootSession* session() const { return _session.get(); }
    OverlayHost* overlayHost() const { return _overlay; }
    AuthGuard* authGuard() const { return _guard; }
    // The page stack inside the blur and the guard; null before consent.
    AppNavigator* navigator() const { return _navigator; }

    // Consent was stored: start the session (a second report is ignored).
    void onPrivacyAgreed();

    // The brand accent every frame is seeded from.
    static QColor seedColor();
    // Title of the frame: "Quendrel" on desktop.
    static QString frameTitle();
    // Fallback fonts, Chinese first.
    static QStringList fontFallbacks();
    // The frame's theme: dark or light, none following the system. The session frame follows
    // the session's choice; the consent frame always follows the system.
    void applyTheme(std::optional<bool> dark);
    bool isDarkTheme() const;

signals:
    void pageChanged(QuendrelTotpApp::Page page);

private:
    void applyFrameStyle();
    // Consent or the session, once the local store has started.
    void startAfterStorage();
    void showStorageError();
    void showConsentFrame();
    void showSessionFrame();
    QCoro::Task<void> startSession();
    void showErrorPage(const QString& error);
    void rebuildHome();
    void setNavigatorPage(QWidget* page, Page kind);

    QStringList _arguments;
    // Built once here; the guard and the built-in session's screens take theirs from it.
    DeviceServices _devices;
    RootSessionStarter _starter;
    AppLifecycle* _lifecycle;
    LanguageChangeBroadcaster* _broadcaster;
    PrivacyBlurWrapper* _blur;
    OverlayHost* _overlay;
    QPointer<AuthGuard> _guard;
    QPointer<AppNavigator> _navigator;
    std::shared_ptr<RootSession> _session;
    bool _sessionRequested = false;
    int _sessionStarts = 0;
    Page _page = Page::consent;
    // The platform's palette as the frame found it: "follow the system".
    QPalette _systemPalette;
    std::optional<bool> _appliedTheme;
    bool _themeApplied = false;
};
