#pragma once

#include "features/account/captcha_browser.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QUrl>
#include <QVariant>
#include <QWidget>
#include <memory>
#include <optional>

class AppButton;
class CaptchaConfig;
class CaptchaService;
class OverlayCompletion;
class QLabel;
class QStackedWidget;
class QTimer;
class QToolButton;

// The full page on which the user solves the server's captcha before an SMS code is sent,
// in an embedded browser from the injected factory. It closes with the provider's result
// text, or with nothing (back button). Where no embedded browser exists it says so and
// offers a retry and the system browser; a verification finished there brings no result back.
class CaptchaWebViewScreen : public QWidget
{
    Q_OBJECT
public:
    // Opens a URL outside the app; false when it could not; a failure's text is shown.
    using UrlOpener = std::function<bool(const QUrl& url)>;

    static constexpr int slowDelayMs = 6000;

    // No factory: none exists here. No opener: the system's.
    explicit CaptchaWebViewScreen(QUrl url, CaptchaBrowserFactory browserFactory = {}, UrlOpener urlOpener = {},
                                  QWidget* parent = nullptr);
    ~CaptchaWebViewScreen() override;

    // Pushes the page over `context`'s navigator and completes with the value it closed with.
    static QCoro::Task<std::optional<QVariant>> present(QWidget* context, QUrl url,
                                                        CaptchaBrowserFactory browserFactory = {},
                                                        UrlOpener urlOpener = {});
    // `captcha`'s verification solved on this page over `context`: the result text, or none.
    static QCoro::Task<std::optional<QString>> solve(QPointer<QWidget> context, CaptchaService& captcha,
                                                     CaptchaConfig config);

    bool isLoading() const { return _loading; }
    bool isSlow() const { return _slow; }
    std::optional<QString> failureText() const { return _failureText; }
    // Tests shorten the wait before the slow notice.
    void setSlowDelay(int ms);

    void _initWebView();
    void _restart();
    void _launchExternalBrowser();

    void retranslate();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refresh();
    void closeWith(std::optional<QString> result);

    QUrl _url;
    CaptchaBrowserFactory _factory;
    UrlOpener _opener;
    std::unique_ptr<CaptchaBrowser> _browser;
    bool _loading = true;
    std::optional<QString> _failureText;
    bool _slow = false;
    QTimer* _slowTimer;
    std::shared_ptr<OverlayCompletion> _completion;

    AppButton* _back;
    QLabel* _title;
    QToolButton* _reload;
    QStackedWidget* _body;
    QWidget* _browserHolder;
    QWidget* _loadingView;
    QLabel* _loadingText;
    QWidget* _panel;
    QLabel* _panelBadge;
    QLabel* _panelTitle;
    QLabel* _panelTip;
    AppButton* _retry;
    AppButton* _openBrowser;
};
