/*
 * Takes one SMS code request from the typed number to the server call and keeps the countdown that
 * follows it. The coroutine send() passes through the checks, an optional captcha and the request,
 * and reports each way of ending as an Outcome. changed() tells listeners to read isSending() and
 * cooldown() again. The countdown is only a start time compared with the clock; the one-second
 * ticker prompts redraws and clears that time at the end. The operations and the page are held
 * weakly and may go while send() is suspended.
 */
#include "features/account/sms_code_sequence.h"

#include "config/app_config.h"
#include "core/localization/app_localizations.h"
#include "core/services/account/captcha_service.h"
#include "core/utils/phone_utils.h"
#include "core/utils/platform_utils.h"
#include "features/account/sign_in_operations.h"
#include "widgets/app_toast.h"

#include <QDebug>
#include <QTimer>
#include <QWidget>
#include <algorithm>

SmsCodeSequence::SmsCodeSequence(SignInOperations* operations, QString purpose, QWidget* page)
    : QObject(page), _operations(operations), _purpose(std::move(purpose)), _page(page), _ticker(new QTimer(this))
{
    _ticker->setInterval(1000);
    connect(_ticker, &QTimer::timeout, this, &SmsCodeSequence::onTick);
}

SmsCodeSequence::~SmsCodeSequence() = default;

void SmsCodeSequence::setClock(Clock clock)
{
    _clock = std::move(clock);
}

int SmsCodeSequence::countdown() const
{
    if (!_countdownStart)
        return 0;
    // The elapsed time is kept at 0 or above, so a clock set back cannot show more than 60
    // seconds. 13 seconds after the start this gives 47, after 75 seconds it gives 0.
    const qint64 elapsed = std::max<qint64>(0, _countdownStart->secsTo(now()));
    return int(std::max<qint64>(0, countdownSeconds - elapsed));
}

int SmsCodeSequence::cooldown(const QString& phoneText) const
{
    // The session keeps the number as it was sent, so it is asked with the same form: a number
    // typed with "+86" or separators is the same number.
    const QString phone = PhoneUtils::normalize(phoneText.trimmed());
    // An empty number is not asked about. The page's own countdown is not tied to a number, so
    // typing another one does not lift it: with 20 seconds left in the session and 47 here, the
    // result is 47.
    const int session = _operations && !phone.isEmpty() ? _operations->smsCooldownRemaining(phone) : 0;
    return std::max(session, countdown());
}

QString SmsCodeSequence::missingCaptchaConfigText(bool zh)
{
    return AppLocalizations::inSessionLanguage(zh).mobileCaptchaConfigMissing();
}

QString SmsCodeSequence::misconfiguredCaptchaText(bool zh)
{
    return AppLocalizations::inSessionLanguage(zh).mobileCaptchaMisconfigured();
}

QCoro::Task<SmsCodeSequence::Outcome> SmsCodeSequence::send(QString phoneText)
{
    // The sequence is a child of the page and may be destroyed at any co_await, so members are
    // used after one only when this pointer still holds.
    QPointer<SmsCodeSequence> self(this);
    const AppLocalizations texts = AppLocalizations::of(_page);
    QString phone = phoneText.trimmed();
    if (phone.isEmpty())
        co_return Outcome::emptyPhone;
    if (!PhoneUtils::isValidMainlandPhone(phone)) {
        AppToast::showWarning(_page, texts.invalidPhoneNumberFormat());
        co_return Outcome::invalidPhone;
    }
    const int seconds = cooldown(phone);
    if (seconds >= 1) {
        AppToast::showWarning(_page, texts.smsFrequentError(seconds));
        co_return Outcome::coolingDown;
    }
    if (!_operations)
        co_return Outcome::gone;

    _sending = true;
    emit changed();
    Outcome outcome = Outcome::sent;
    try {
        // Normalised before the comparison and the request, so the session counts its cooldown
        // under the same form that cooldown() asks with.
        phone = PhoneUtils::normalize(phone);
        std::optional<QString> captcha;
        const bool skipCaptcha =
            phone == AppConfig::testPhoneNumber() || !CaptchaService::isSupportedOnCurrentPlatform();
        if (!skipCaptcha) {
            auto fetch = _operations->getMobileCaptchaConfig();
            const std::optional<CaptchaConfig> config = co_await std::move(fetch);
            if (!self || !_page)
                co_return Outcome::gone;
            if (!config || !config->supportsWebViewFlow()) {
                const QString text = _unusableText ? _unusableText(config)
                                                   : (config ? misconfiguredCaptchaText(texts.isZh())
                                                             : missingCaptchaConfigText(texts.isZh()));
                AppToast::showWarning(_page, text);
                outcome = Outcome::captchaUnavailable;
            } else {
                // Stays none without an opener as well, which ends as cancelled everywhere but on
                // OHOS.
                std::optional<QString> result;
                // A copy: the page, and the opener with it, may go while the captcha shows.
                const CaptchaOpener opener = _captchaOpener;
                if (opener) {
                    auto open = opener(*config);
                    result = co_await std::move(open);
                }
                if (!self || !_page)
                    co_return Outcome::gone;
                if (result && !result->trimmed().isEmpty()) {
                    captcha = result->trimmed();
                } else if (PlatformUtils::isOhos()) {
                    // The host's own dialog gave nothing: the server decides without a result.
                    qDebug().noquote() << QStringLiteral("[SmsCodeSequence] 鸿蒙端未获取到滑块验证凭证，执行服务端通道直发降级");
                } else {
                    outcome = Outcome::captchaCancelled;
                }
            }
        }
        // The outcome still reads sent when nothing has stopped the request so far; it becomes
        // true only once the call below returns without an exception.
        if (outcome == Outcome::sent) {
            auto request = _operations->sendSmsCode(captcha, phone, _purpose);
            co_await std::move(request);
            if (!self)
                co_return Outcome::gone;
            // Started only after a successful request, so a failed one leaves the page's own
            // countdown untouched.
            startCountdown();
        }
    } catch (...) {
        // The session has put the failure's text where the page's banner shows it.
        outcome = Outcome::failed;
    }
    // Repeated here because the catch block can also be reached after the sequence has gone.
    if (!self)
        co_return Outcome::gone;
    _sending = false;
    emit changed();
    co_return _page ? outcome : Outcome::gone;
}

void SmsCodeSequence::startCountdown()
{
    _countdownStart = now();
    _ticker->start();
    emit changed();
}

void SmsCodeSequence::onTick()
{
    if (!_page) {
        _ticker->stop();
        return;
    }
    // The start is cleared before changed() goes out, so the last tick lets listeners read a
    // countdown of 0 and offer the button again.
    if (countdown() <= 0) {
        _ticker->stop();
        _countdownStart.reset();
    }
    emit changed();
}
