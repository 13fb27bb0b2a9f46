/*
 * Takes the window from process start to the first usable page. The constructor builds the fixed
 * outer layers, then the state of the store and the stored consent decide which page comes first.
 * Once consent is there, showSessionFrame() creates the guard and navigator, startSession() awaits
 * the session behind the splash, and rebuildHome() picks the route then and at each later
 * changed(). Storage error and consent pages sit directly in the overlay host; splash, error, home
 * and sign-in pages go through the navigator, beneath the guard.
 */
#include "app/quendrel_totp_app.h"

#include "app/controller_root_session.h"
#include "app/process_device_services.h"
#include "app/storage_error_page.h"
#include "core/localization/app_localizations.h"
#include "core/services/platform/qt_app_lifecycle.h"
#include "core/services/storage/app_storage.h"
#include "core/services/telemetry/privacy_service.h"
#include "core/utils/error_text.h"
#include "core/utils/platform_utils.h"
#include "features/consent/privacy_agreement_dialog.h"
#include "features/security/auth_guard.h"
#include "features/security/password_prompt_dialog.h"
#include "widgets/app_colors.h"
#include "widgets/app_fonts.h"
#include "widgets/app_navigator.h"
#include "widgets/centered_scroll_body.h"
#include "widgets/language_change_broadcaster.h"
#include "widgets/overlay_host.h"
#include "widgets/privacy_blur_wrapper.h"
#include "widgets/window_lifecycle_binder.h"

#include <QApplication>
#include <QDebug>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
// Marks the widgets whose palette is the frame's theme, not a colour of their own.
constexpr const char* themedPaletteProperty = "qd_themed_palette";

// Thin scroll thumbs without arrows or track, darker while hovered and dragged.
QString scrollbarStyle(bool dark)
{
    // The one argument fills all three %1 markers. In the dark theme the resting thumb becomes
    // rgba(255,255,255,56), about 22% opaque, rising to 35% (89 of 255) when hovered and 50% (128)
    // when pressed.
    const QString rgb = dark ? QStringLiteral("255,255,255") : QStringLiteral("0,0,0");
    return QStringLiteral("QScrollBar:vertical { background: transparent; width: 9px; margin: 4px 2px 4px 2px; }"
                          "QScrollBar::handle:vertical { background: rgba(%1,56); border-radius: 2px; min-height: 28px; }"
                          "QScrollBar::handle:vertical:hover { background: rgba(%1,89); }"
                          "QScrollBar::handle:vertical:pressed { background: rgba(%1,128); }"
                          "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                          "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
        .arg(rgb);
}
} // namespace

// The initializers of _starter and _lifecycle read _devices, so _devices must stay declared before
// them in the class. The built-in starter captures a copy of the services instead of this view.
// The first pageChanged() is emitted before the constructor returns, when no caller can be
// connected yet; currentPage() tells which page was chosen.
QuendrelTotpApp::QuendrelTotpApp(QStringList arguments, RootSessionStarter starter, QWidget* parent,
                                 AppLifecycle* lifecycle)
    : QWidget(parent)
    , _arguments(std::move(arguments))
    , _devices(ProcessDeviceServices::make(lifecycle))
    , _starter(starter ? std::move(starter) : RootSessionStarter([devices = _devices] {
        return ControllerRootSession::bootstrap({}, devices);
    }))
    , _lifecycle(_devices.lifecycle)
    , _broadcaster(new LanguageChangeBroadcaster(this))
{
    setObjectName(QStringLiteral("app_root_view"));
    setWindowTitle(frameTitle());
    AppLocalizations::installScope(this);
    // Only a QtAppLifecycle is bound to the window. The cast also gives null for a null lifecycle,
    // so a run without one simply skips this.
    if (auto* qtLifecycle = qobject_cast<QtAppLifecycle*>(_lifecycle))
        new WindowLifecycleBinder(qtLifecycle, this);
    applyFrameStyle();

    _overlay = new OverlayHost;
    _overlay->setObjectName(QStringLiteral("app_overlay_host"));
    // The password prompt of the app lock (and of every other verification) opens in this
    // window, above the lock view.
    PasswordPromptDialog::installFor(_overlay, _devices.security);
    // The blur wraps the overlay host, so open dialogs are covered as well.
    _blur = new PrivacyBlurWrapper(_overlay, nullptr, _lifecycle);
    _blur->setObjectName(QStringLiteral("app_privacy_blur"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_blur);

    // A store that exists but cannot start is reported, never replaced by an empty one.
    if (AppStorage::startupFailure())
        showStorageError();
    else
        startAfterStorage();
}

void QuendrelTotpApp::startAfterStorage()
{
    if (PrivacyService::hasAcceptedPrivacyAgreementSync()) {
        // The frame must exist before the session starts: startSession() uses the guard and
        // navigator made here, and a starter that finishes without suspending reaches them before
        // this call returns.
        showSessionFrame();
        _sessionRequested = true;
        startSession();
    } else {
        showConsentFrame();
    }
}

QuendrelTotpApp::~QuendrelTotpApp() = default;

QColor QuendrelTotpApp::seedColor()
{
    return AppColors::accent();
}

QString QuendrelTotpApp::frameTitle()
{
    return PlatformUtils::isDesktop() ? QStringLiteral("Quendrel") : QStringLiteral("Quendrel TOTP");
}

QStringList QuendrelTotpApp::fontFallbacks()
{
    return {QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans SC"), QStringLiteral("WenQuanYi Micro Hei"),
            QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("Droid Sans Fallback"), QStringLiteral("PingFang SC"),
            QStringLiteral("Hiragino Sans GB"), QStringLiteral("Microsoft YaHei"), QStringLiteral("Source Han Sans SC"),
            QStringLiteral("sans-serif")};
}

void QuendrelTotpApp::applyFrameStyle()
{
    QFont base = font();
    base.setFamilies(fontFallbacks());
    setFont(base);
    // The platform's palette as the process found it, before any frame changed it.
    static const QPalette platformPalette = QApplication::palette();
    // applyTheme() changes the application's palette, so a second view in the same process would
    // otherwise take the first view's theme for the system's.
    _systemPalette = platformPalette;
    applyTheme(std::nullopt);
}

void QuendrelTotpApp::applyTheme(std::optional<bool> dark)
{
    // The extra flag is needed because "follow the system" is also the initial value of
    // _appliedTheme. Without it the constructor's applyTheme(std::nullopt) would compare equal and
    // return before any palette or style sheet was set.
    if (_themeApplied && _appliedTheme == dark)
        return;
    _themeApplied = true;
    _appliedTheme = dark;
    const QPalette pal = AppColors::themePalette(dark, _systemPalette);
    // A style sheet restores the palette a widget was polished with, and widgets polished
    // under one no longer inherit palette changes: take the sheet off, give the pages already
    // built the new palette (pages built later inherit it; a widget with colours of its own,
    // the splash, keeps them), then style again.
    setStyleSheet(QString());
    // Pages, dialogs and notifications built later start from the application's palette.
    QApplication::setPalette(pal);
    setPalette(pal);
    for (QWidget* child : findChildren<QWidget*>()) {
        // setPalette() sets WA_SetPalette on a widget, so after one pass the children themed here
        // look the same as those with their own colours. The property tells them apart: a child
        // with the attribute but without the property keeps its palette.
        const bool themed = child->property(themedPaletteProperty).toBool();
        if (child->isWindow() || (child->testAttribute(Qt::WA_SetPalette) && !themed))
            continue;
        child->setPalette(pal);
        child->setProperty(themedPaletteProperty, true);
    }
    // Darkness is read from the resulting palette, since `dark` holds no value when the system is
    // followed.
    setStyleSheet(scrollbarStyle(AppColors::isDark(pal)));
}

bool QuendrelTotpApp::isDarkTheme() const
{
    return AppColors::isDark(palette());
}

void QuendrelTotpApp::showStorageError()
{
    auto* page = new StorageErrorPage(*AppStorage::startupFailure());
    QPointer<StorageErrorPage> guard(page);
    // Both buttons end here. The store's own state decides: once startupFailure() is empty the
    // normal start goes on and replaces this page, otherwise the page shows the failure read
    // afresh, as an attempt can fail for another reason than the one before.
    const auto afterAttempt = [this, guard](const QString& notice) {
        if (!AppStorage::startupFailure()) {
            startAfterStorage();
            return;
        }
        if (!guard)
            return;
        guard->setFailure(*AppStorage::startupFailure());
        guard->setNotice(notice);
    };
    connect(page, &StorageErrorPage::retryRequested, this, [afterAttempt] {
        AppStorage::retryInitialization();
        afterAttempt(StorageErrorPage::stillFailing());
    });
    connect(page, &StorageErrorPage::moveAsideRequested, this, [afterAttempt] {
        QString error;
        // False means the damaged store could not be moved, and the notice carries the error. True
        // only means the move was done; the new start may still have failed, which afterAttempt()
        // finds out.
        if (!AppStorage::moveDamagedAsideAndRetry(&error)) {
            afterAttempt(StorageErrorPage::moveAsideFailed(error));
            return;
        }
        afterAttempt(StorageErrorPage::stillFailing());
    });
    _overlay->setContent(page);
    _page = Page::storageError;
    emit pageChanged(_page);
}

void QuendrelTotpApp::showConsentFrame()
{
    // No app lock before consent; the blur still applies.
    QPointer<QuendrelTotpApp> self(this);
    // The callback holds a guarded pointer, so consent reported after this view is gone has no
    // effect.
    auto* panel = new PrivacyAgreementDialog([self] {
        if (self)
            self->onPrivacyAgreed();
    });
    auto* page = new CenteredScrollBody(PrivacyAgreementDialog::maxWidth, QMargins(16, 24, 16, 24), panel);
    page->setObjectName(QStringLiteral("privacy_gate_page"));
    _overlay->setContent(page);
    _page = Page::consent;
    emit pageChanged(_page);
}

void QuendrelTotpApp::showSessionFrame()
{
    _navigator = new AppNavigator;
    _guard = new AuthGuard(_navigator, _devices.security, _devices.appLock, _lifecycle);
    _overlay->setContent(_guard);
    auto* splash = new QWidget;
    splash->setObjectName(QStringLiteral("app_splash"));
    splash->setAutoFillBackground(true);
    // Giving the splash a palette of its own is what makes applyTheme() pass over it, so the brand
    // colour survives a theme change.
    QPalette pal = splash->palette();
    pal.setColor(QPalette::Window, seedColor());
    splash->setPalette(pal);
    setNavigatorPage(splash, Page::splash);
}

void QuendrelTotpApp::onPrivacyAgreed()
{
    // Two quick taps may both report consent; the session starts once.
    if (_sessionRequested)
        return;
    // Set before the session starts, so a further report of consent is ignored even while the
    // bootstrap is still waiting.
    _sessionRequested = true;
    showSessionFrame();
    startSession();
}

// Failures are kept in a local and handled after the wait, so that a thrown error, a null session
// and a view destroyed meanwhile are all sorted out in one place. The session is stored only on
// success; after a failure session() stays null and the error page remains.
QCoro::Task<void> QuendrelTotpApp::startSession()
{
    ++_sessionStarts;
    QPointer<QuendrelTotpApp> self(this);
    std::shared_ptr<RootSession> session;
    std::exception_ptr failure;
    try {
        session = co_await _starter();
        // A starter that returns null is turned into an exception and so ends on the error page
        // like any other failure.
        if (!session)
            throw std::runtime_error("no session");
    } catch (...) {
        failure = std::current_exception();
    }
    // The view may have been destroyed during the wait. The guarded pointer lives in the
    // coroutine, so it can be tested here before any member is touched.
    if (!self)
        co_return;
    if (failure) {
        const QString text = ErrorText::of(failure);
        qWarning().noquote() << QStringLiteral("[App] Session start failed: ") + text;
        showErrorPage(text);
        co_return;
    }
    _session = session;
    connect(session.get(), &RootSession::changed, this, &QuendrelTotpApp::rebuildHome);
    // The hook holds the session weakly, so the guard does not keep it alive. While onForeground()
    // runs, the locked pointer in the coroutine does, even if the view lets go of the session.
    std::weak_ptr<RootSession> weak = session;
    _guard->setForegroundHook([weak]() -> QCoro::Task<void> {
        if (auto running = weak.lock())
            co_await running->onForeground();
    });
    rebuildHome();
}

void QuendrelTotpApp::showErrorPage(const QString& error)
{
    auto* label = new QLabel;
    label->setObjectName(QStringLiteral("app_init_error"));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    // Lets the user select and copy the error message.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setFont(AppFonts::ui(15));
    label->setText(AppLocalizations::of(this).initializationFailed(error));
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->addWidget(label);
    setNavigatorPage(page, Page::error);
}

void QuendrelTotpApp::rebuildHome()
{
    if (!_session || !_navigator)
        return;
    // Comes before the page is built, so that a new home or sign-in page starts from the right
    // palette.
    applyTheme(_session->prefersDarkTheme());
    _session->notifyAuthChanged();
    // With nobody signed in, 0 records and no offline choice this gives the sign-in page; a single
    // record is enough for home. The route can also go back, for example when the last record
    // disappears in that state.
    const Page wanted = _session->showsHome() ? Page::home : Page::signIn;
    // changed() also arrives for things that leave the route alone, such as a new record count.
    // Theme and sign-in notification above still run then, but the page is kept instead of being
    // built again.
    if (wanted == _page)
        return;
    if (wanted == Page::home)
        setNavigatorPage(_session->buildHomePage(), Page::home);
    else
        setNavigatorPage(_session->buildSignInPage(), Page::signIn);
}

void QuendrelTotpApp::setNavigatorPage(QWidget* page, Page kind)
{
    _navigator->setRoot(page);
    // Stored before the signal, so a receiver that asks currentPage() gets the new page.
    _page = kind;
    emit pageChanged(kind);
}
