/*
 * Shows a captcha page in an embedded browser and hands its result to the coroutine that opened
 * it. present() pushes the page and awaits a completion object shared with it; closeWith() fulfils
 * that with the result, or with nothing on back or Escape. In between, _loading, _slow and
 * _failureText describe the state, and refresh() turns them into one of three stacked views:
 * browser, loading or panel. _initWebView() starts each attempt and its slowness timer, and
 * _restart() drops the old browser and runs it again.
 */
#include "features/account/captcha_web_view_screen.h"

#include "core/localization/app_localizations.h"
#include "core/services/account/captcha_service.h"
#include "core/utils/error_text.h"
#include "core/utils/platform_utils.h"
#include "widgets/app_button.h"
#include "widgets/app_colors.h"
#include "widgets/app_fonts.h"
#include "widgets/app_icons.h"
#include "widgets/app_navigator.h"
#include "widgets/app_toast.h"
#include "widgets/form_field_box.h"
#include "widgets/overlay_completion.h"
#include "widgets/retranslate_hook.h"
#include "widgets/text_color_binding.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <stdexcept>

CaptchaWebViewScreen::CaptchaWebViewScreen(QUrl url, CaptchaBrowserFactory browserFactory, UrlOpener urlOpener,
                                           QWidget* parent)
    : QWidget(parent), _url(std::move(url)), _factory(std::move(browserFactory)), _opener(std::move(urlOpener)),
      _slowTimer(new QTimer(this)), _completion(std::make_shared<OverlayCompletion>())
{
    setObjectName(QStringLiteral("captcha_web_view_screen"));
    // Fires once per attempt; _initWebView() starts it again for the next one.
    _slowTimer->setSingleShot(true);
    _slowTimer->setInterval(slowDelayMs);
    // The _loading check keeps a late timeout from covering a page that has loaded.
    connect(_slowTimer, &QTimer::timeout, this, [this] {
        if (_loading) {
            _slow = true;
            refresh();
        }
    });

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(8, 6, 8, 6);
    _back = new AppButton(AppButton::Variant::Text);
    _back->setObjectName(QStringLiteral("captcha_back_button"));
    _back->setAppIcon(AppIcon::ArrowBack);
    _back->setPadding(8, 6);
    _title = new QLabel;
    _title->setObjectName(QStringLiteral("captcha_title"));
    _reload = FormFieldBox::iconButton(AppIcon::Refresh, QString());
    _reload->setObjectName(QStringLiteral("captcha_reload"));
    bar->addWidget(_back);
    bar->addWidget(_title, 1);
    bar->addWidget(_reload);
    root->addLayout(bar);

    _body = new QStackedWidget;
    _browserHolder = new QWidget;
    _browserHolder->setObjectName(QStringLiteral("captcha_browser_holder"));
    // The layout belongs to the holder and stays empty until _initWebView() adds the browser's
    // view.
    new QVBoxLayout(_browserHolder);
    _browserHolder->layout()->setContentsMargins(0, 0, 0, 0);

    _loadingView = new QWidget;
    _loadingView->setObjectName(QStringLiteral("captcha_loading"));
    auto* loading = new QVBoxLayout(_loadingView);
    loading->addStretch();
    auto* spinner = new QProgressBar;
    spinner->setRange(0, 0); // busy indicator
    spinner->setTextVisible(false);
    spinner->setFixedSize(160, 4);
    loading->addWidget(spinner, 0, Qt::AlignHCenter);
    _loadingText = new QLabel;
    _loadingText->setAlignment(Qt::AlignCenter);
    _loadingText->setWordWrap(true);
    TextColorBinding::bind(_loadingText, AppColorRole::MutedText);
    loading->addWidget(_loadingText);
    loading->addStretch();

    _panel = new QWidget;
    _panel->setObjectName(QStringLiteral("captcha_failure_panel"));
    auto* panel = new QVBoxLayout(_panel);
    panel->setContentsMargins(24, 24, 24, 24);
    panel->setSpacing(14);
    panel->addStretch();
    _panelBadge = new QLabel;
    _panelBadge->setAlignment(Qt::AlignCenter);
    _panelTitle = new QLabel;
    _panelTitle->setObjectName(QStringLiteral("captcha_panel_title"));
    _panelTitle->setAlignment(Qt::AlignCenter);
    _panelTitle->setWordWrap(true);
    // Keeps Qt from reading markup in the message as rich text.
    _panelTitle->setTextFormat(Qt::PlainText);
    _panelTip = new QLabel;
    _panelTip->setObjectName(QStringLiteral("captcha_panel_tip"));
    _panelTip->setAlignment(Qt::AlignCenter);
    _panelTip->setWordWrap(true);
    TextColorBinding::bind(_panelTip, AppColorRole::MutedText);
    _retry = new AppButton(AppButton::Variant::Outlined);
    _retry->setObjectName(QStringLiteral("btn_captcha_retry"));
    _retry->setAppIcon(AppIcon::Refresh);
    _openBrowser = new AppButton(AppButton::Variant::Primary);
    _openBrowser->setObjectName(QStringLiteral("btn_captcha_open_browser"));
    _openBrowser->setAppIcon(AppIcon::OpenInNew);
    for (AppButton* button : {_retry, _openBrowser})
        button->setMinimumHeight(44);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addWidget(_retry, 1);
    buttons->addWidget(_openBrowser, 1);
    // An inner column capped at 420 keeps the text and the two buttons together in the middle of a
    // wide window.
    auto* panelColumn = new QWidget;
    panelColumn->setMaximumWidth(420);
    auto* panelInner = new QVBoxLayout(panelColumn);
    panelInner->setContentsMargins(0, 0, 0, 0);
    panelInner->setSpacing(14);
    panelInner->addWidget(_panelBadge);
    panelInner->addWidget(_panelTitle);
    panelInner->addWidget(_panelTip);
    panelInner->addLayout(buttons);
    panel->addWidget(panelColumn, 0, Qt::AlignHCenter);
    panel->addStretch();

    _body->addWidget(_browserHolder);
    _body->addWidget(_loadingView);
    _body->addWidget(_panel);
    root->addWidget(_body, 1);

    connect(_back, &QPushButton::clicked, this, [this] { closeWith(std::nullopt); });
    connect(_reload, &QToolButton::clicked, this, &CaptchaWebViewScreen::_restart);
    connect(_retry, &QPushButton::clicked, this, &CaptchaWebViewScreen::_restart);
    connect(_openBrowser, &QPushButton::clicked, this, &CaptchaWebViewScreen::_launchExternalBrowser);
    setTabOrder(_back, _reload);
    setTabOrder(_reload, _retry);
    setTabOrder(_retry, _openBrowser);
    // Installed after every label and button exists, since retranslate() uses them without null
    // checks.
    RetranslateHook::install(this);
    // Prepared once the page exists, as when it opens.
    QTimer::singleShot(0, this, &CaptchaWebViewScreen::_initWebView);
}

CaptchaWebViewScreen::~CaptchaWebViewScreen()
{
    // If the page is destroyed without closeWith(), for instance together with its window, this
    // empty value lets the waiting present() finish as cancelled.
    _completion->complete({});
}

QCoro::Task<std::optional<QVariant>> CaptchaWebViewScreen::present(QWidget* context, QUrl url,
                                                                   CaptchaBrowserFactory browserFactory,
                                                                   UrlOpener urlOpener)
{
    AppNavigator* navigator = AppNavigator::of(context);
    // Without a navigator there is nowhere to show the page, and the caller gets the same answer
    // as for a cancelled captcha.
    if (!navigator)
        co_return std::nullopt;
    auto* page = new CaptchaWebViewScreen(std::move(url), std::move(browserFactory), std::move(urlOpener));
    // Held by the coroutine itself, because the page may be gone by the time the await returns;
    // page must not be touched after that.
    std::shared_ptr<OverlayCompletion> completion = page->_completion;
    navigator->push(page);
    std::any value = co_await *completion;
    co_return OverlayCompletion::cast<QVariant>(std::move(value));
}

QCoro::Task<std::optional<QString>> CaptchaWebViewScreen::solve(QPointer<QWidget> context, CaptchaService& captcha,
                                                                CaptchaConfig config)
{
    // The lambda is not a coroutine: it passes context on as an argument, so nothing reads its
    // capture after it returns. The QPointer turns null if the widget dies before the address
    // arrives.
    auto task = captcha.openCaptcha(std::move(config), [context](QUrl url) -> QCoro::Task<std::optional<QVariant>> {
        return present(context, std::move(url));
    });
    co_return co_await std::move(task);
}

void CaptchaWebViewScreen::setSlowDelay(int ms)
{
    // A running wait starts over with the new delay; an idle timer just keeps it for the next
    // attempt.
    _slowTimer->setInterval(ms);
    if (_slowTimer->isActive())
        _slowTimer->start();
}

void CaptchaWebViewScreen::_initWebView()
{
    _slowTimer->start();
    // The factory is foreign code that could lead to this page being deleted, so self is checked
    // before any member is used again.
    QPointer<CaptchaWebViewScreen> self(this);
    std::unique_ptr<CaptchaBrowser> browser;
    QString failure;
    try {
        // A missing factory, a null browser and a thrown exception all end in the same failure
        // branch below.
        if (_factory)
            browser = _factory();
        if (!browser)
            throw std::runtime_error("no embedded browser on this platform");
    } catch (...) {
        // This detail goes only to the log; the panel shows a translated general message.
        failure = ErrorText::of(std::current_exception());
    }
    if (!self)
        return;
    if (!browser) {
        qDebug().noquote() << QStringLiteral("初始化 WebView 失败: ") + failure;
        _browser.reset();
        _loading = false;
        _failureText = AppLocalizations::of(this).captchaNotSupportedEnv();
        // refresh() looks at _slow first, so setting it brings up the panel at once instead of
        // after the timeout. With _failureText set, the title names the failure rather than
        // slowness.
        _slow = true;
        _slowTimer->stop();
        refresh();
        return;
    }
    _browser = std::move(browser);
    // A page that loads after the timeout still wins: clearing _slow swaps the panel for the
    // browser.
    connect(_browser.get(), &CaptchaBrowser::loaded, this, [this] {
        _loading = false;
        _slow = false;
        _slowTimer->stop();
        refresh();
    });
    connect(_browser.get(), &CaptchaBrowser::resultReady, this, [this](const QString& result) {
        const QString text = result.trimmed();
        // A blank result is ignored and the page stays open; otherwise the trimmed text closes it.
        if (!text.isEmpty())
            closeWith(text);
    });
    if (QWidget* view = _browser->view())
        _browserHolder->layout()->addWidget(view);
    // Loading starts only after both signals are connected and the view is in place, so an early
    // signal is not lost.
    _browser->load(_url);
    refresh();
}

// Serves both the reload button and the panel's retry. It creates a new browser rather than
// reloading the old one, so it also works after an attempt that produced none.
void CaptchaWebViewScreen::_restart()
{
    if (_browser) {
        if (QWidget* view = _browser->view())
            view->setParent(nullptr);
        _browser.reset();
    }
    // The state is reset before _initWebView(), which may fail straight away and set the flags
    // anew; resetting afterwards would hide that failure.
    _loading = true;
    _failureText.reset();
    _slow = false;
    refresh();
    _initWebView();
}

void CaptchaWebViewScreen::_launchExternalBrowser()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    try {
        // An injected opener takes precedence over the platform call. A false return gives a
        // warning and an exception an error toast; in each case, as after success, the page stays
        // open.
        const bool opened = _opener ? _opener(_url) : PlatformUtils::openUrl(_url);
        if (!opened)
            AppToast::showWarning(this, texts.cannotOpenBrowser());
    } catch (...) {
        AppToast::showError(this, texts.openBrowserFailed(ErrorText::of(std::current_exception())));
    }
}

void CaptchaWebViewScreen::retranslate()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    _back->setAccessibleName(texts.returnToLogin());
    _title->setFont(AppFonts::ui(17, QFont::Bold));
    _title->setText(texts.aliyunCaptcha());
    _reload->setToolTip(texts.reload());
    _reload->setAccessibleName(texts.reload());
    _loadingText->setFont(AppFonts::ui(14));
    _loadingText->setText(texts.loadingCaptcha());
    _panelBadge->setPixmap(AppIcons::badge(AppIcon::ShieldOutline, AppColors::warning(), 72, 36));
    _panelTitle->setFont(AppFonts::ui(17, QFont::Bold));
    _panelTip->setFont(AppFonts::ui(13.5));
    _panelTip->setText(texts.captchaSlowTip());
    _retry->setFont(AppFonts::ui(14, QFont::DemiBold));
    _retry->setLabel(texts.retryLoad());
    _openBrowser->setFont(AppFonts::ui(14, QFont::Bold));
    _openBrowser->setLabel(texts.openInBrowser());
    // The stored message is already translated text, so it must be replaced when the language
    // changes. Having a value also marks a failure, hence no text is set when there is none.
    if (_failureText)
        _failureText = texts.captchaNotSupportedEnv();
    // Applies the panel title, which depends on the state and is not set above.
    refresh();
}

void CaptchaWebViewScreen::refresh()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    // A slow page shows the panel too, titled by its slowness while there is no failure.
    if (_slow) {
        // Without a failure text the panel is there only because loading takes long, and says so.
        _panelTitle->setText(_failureText.value_or(texts.captchaLoadSlow()));
        _body->setCurrentWidget(_panel);
    } else if (_loading) {
        _body->setCurrentWidget(_loadingView);
    } else {
        // Reached when loading has ended without slowness or failure, as after the loaded signal.
        _body->setCurrentWidget(_browserHolder);
    }
}

void CaptchaWebViewScreen::closeWith(std::optional<QString> result)
{
    _slowTimer->stop();
    // No result travels as an empty std::any, a real one as a QVariant holding the text, the type
    // present() casts back to.
    _completion->complete(result ? std::any(QVariant(*result)) : std::any());
    // Pops only while this page is on top, so closing it cannot remove another page that was
    // pushed over it.
    if (AppNavigator* navigator = AppNavigator::of(this); navigator && navigator->top() == this)
        navigator->pop();
}

void CaptchaWebViewScreen::keyPressEvent(QKeyEvent* event)
{
    // Escape cancels just as the back arrow does, and the key is not passed on.
    if (event->key() == Qt::Key_Escape) {
        closeWith(std::nullopt);
        return;
    }
    QWidget::keyPressEvent(event);
}
