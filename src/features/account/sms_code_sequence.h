#pragma once

#include "core/models/captcha_config.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class QTimer;
class QWidget;
class SignInOperations;

// The one way every page asks for an SMS code: the number trimmed and checked as a mainland
// mobile number, refused while a cooldown runs (the larger of the session's per-number one
// and the page's own), normalised, a captcha result unless the platform is a desktop one or
// the number is the build's test number, the request with its purpose, then the page's own
// 60-second resend countdown. The countdown is read off the clock, so a test moves the clock
// instead of waiting; the session's cooldown outlives the page.
class SmsCodeSequence : public QObject
{
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;
    // Shows the captcha page for a configuration; the trimmed result, or none.
    using CaptchaOpener = std::function<QCoro::Task<std::optional<QString>>(CaptchaConfig config)>;
    // The text for a configuration the captcha page cannot use (none: the server sent none).
    using UnusableCaptchaText = std::function<QString(const std::optional<CaptchaConfig>& config)>;

    enum class Outcome {
        sent,
        emptyPhone,         // nothing typed: the page focuses the phone field
        invalidPhone,       // warning shown: the page focuses the phone field
        coolingDown,        // warning with the seconds left shown
        captchaUnavailable, // no usable captcha set-up; its text shown
        captchaCancelled,   // the captcha page gave no result
        failed,             // the request failed; the session's error text tells why
        gone,               // the page closed meanwhile
    };
    Q_ENUM(Outcome)

    static constexpr int countdownSeconds = 60;

    // `page` shows the warnings and owns the sequence; `purpose` goes with the request.
    SmsCodeSequence(SignInOperations* operations, QString purpose, QWidget* page);
    ~SmsCodeSequence() override;

    void setClock(Clock clock);
    void setCaptchaOpener(CaptchaOpener opener) { _captchaOpener = std::move(opener); }
    void setUnusableCaptchaText(UnusableCaptchaText text) { _unusableText = std::move(text); }

    bool isSending() const { return _sending; }
    // Seconds left of the page's own countdown (0: none).
    int countdown() const;
    // The cooldown the send button shows for what the phone field holds.
    int cooldown(const QString& phoneText) const;

    QCoro::Task<Outcome> send(QString phoneText);

    // The texts of an unusable captcha set-up shared by every page.
    static QString missingCaptchaConfigText(bool zh);
    static QString misconfiguredCaptchaText(bool zh);

signals:
    // Sending started or ended, or the countdown moved.
    void changed();

private:
    void startCountdown();
    void onTick();
    QDateTime now() const { return _clock ? _clock() : QDateTime::currentDateTimeUtc(); }

    QPointer<SignInOperations> _operations;
    QString _purpose;
    QPointer<QWidget> _page;
    Clock _clock;
    CaptchaOpener _captchaOpener;
    UnusableCaptchaText _unusableText;
    bool _sending = false;
    std::optional<QDateTime> _countdownStart;
    QTimer* _ticker;
};
