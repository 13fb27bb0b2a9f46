/*
 * Decides whether a crash report may leave and strips secrets from the reports that do.
 * filterEvent() first asks shouldIgnore() about known noise, then _isDuplicateBurst() about
 * repeats, and only then redacts a copy, so the noise rules see the raw texts. Breadcrumbs go
 * through filterBreadcrumb(), free-form JSON through _redactJson() and plain text through
 * redact(), while the name lists decide which values are replaced whole. The recent signatures and
 * the test clock are kept between calls without a lock, so calls must stay on one thread.
 */
#include "core/services/telemetry/sentry_privacy_filter.h"

#include "core/services/telemetry/secret_text_redactor.h"

#include <QStringList>

QHash<QString, QDateTime> SentryPrivacyFilter::_recentEventSignatures;

namespace {
constexpr qint64 burstWindowMs = 30000;
constexpr int signaturePruneThreshold = 64;
const QString redacted = QStringLiteral("[REDACTED]");

// A function-local static is built on first use, so the clock does not depend on the order in
// which globals are initialized. An empty function stands for the system clock.
std::function<QDateTime()>& localTestClock()
{
    static std::function<QDateTime()> value;
    return value;
}

QDateTime localNow()
{
    return localTestClock() ? localTestClock()() : QDateTime::currentDateTime();
}

// Names whose values never leave, per part of a report. Each list holds the words of the
// original rules and the names found to carry secrets past them (a TOTP secret member, a
// custom field's value, a code).
bool isSecretTag(const QString& name)
{
    return SecretTextRedactor::nameMatches(name, {"secret", "password", "passwd", "passphrase", "token", "key", "otp",
                                                  "cookie", "credential"},
                                           {"code", "pin", "pwd"});
}

bool isSecretHeader(const QString& name)
{
    return SecretTextRedactor::nameMatches(name, {"auth", "cookie", "secret", "token", "key", "password", "session",
                                                  "credential", "otp", "signature"});
}

// Applies to the top-level names of breadcrumb data; names further down are checked with
// isSecretMember() through _redactJson().
bool isSecretBreadcrumbKey(const QString& name)
{
    return SecretTextRedactor::nameMatches(name, {"secret", "password", "passwd", "passphrase", "token", "auth", "key",
                                                  "otp", "cookie", "credential", "notes", "private", "payload",
                                                  "ciphertext", "passkey"},
                                           {"code", "pin", "pwd", "value"});
}

bool isSecretMember(const QString& name)
{
    return SecretTextRedactor::nameMatches(name, {"secret", "password", "passwd", "passphrase", "token", "auth", "key",
                                                  "notes", "cookie", "private", "payload", "ciphertext", "passkey",
                                                  "handle", "otp", "credential"},
                                           {"code", "pin", "pwd", "value"});
}

QString orEmpty(const std::optional<QString>& text)
{
    return text.value_or(QString());
}

// Each entry matches anywhere in a text, with case. The entries are read as UTF-8, which the
// non-ASCII one depends on.
const char* const ignoredTexts[] = {
    "No active stream to cancel",
    "QR scanner is still initializing",
    "qr_scanner_initializing",
    "qr_scanner_already_initialized",
    "Unsupported QR code",
    "QR scan or parse failure: FormatException",
    "未识别到有效的两步验证",
    "com.quendrel.totp/webview",
    "com.quendrel.totp/webview_controller",
    "Trying to create a platform view of unregistered type",
};
} // namespace

void SentryPrivacyFilter::setClockForTesting(std::function<QDateTime()> value)
{
    localTestClock() = std::move(value);
}

// Forgets the signatures only; a test clock that was set stays in place.
void SentryPrivacyFilter::resetForTesting()
{
    _recentEventSignatures.clear();
}

QString SentryPrivacyFilter::redact(const QString& text)
{
    if (text.isEmpty())
        return text;
    return SecretTextRedactor::redact(text);
}

// Bodies, extra data and contexts are free-form: secret-named members lose their value and
// every other text is redacted, at any depth.
Json SentryPrivacyFilter::_redactJson(const Json& value)
{
    if (value.is_string())
        return JsonReader::toStd(redact(JsonReader::toQString(value)));
    if (value.is_array()) {
        Json out = Json::array();
        for (const Json& item : value)
            out.push_back(_redactJson(item));
        return out;
    }
    if (value.is_object()) {
        Json out = Json::object();
        for (auto it = value.begin(); it != value.end(); ++it) {
            const QString key = QString::fromStdString(it.key());
            // The name is tested before the value is looked at, so a secret-named member loses a
            // number or a whole object too: {"password": {"a": 1}} becomes {"password":
            // "[REDACTED]"}. Member names themselves are kept.
            if (isSecretMember(key))
                out[it.key()] = JsonReader::toStd(redacted);
            else
                out[it.key()] = _redactJson(it.value());
        }
        return out;
    }
    // Numbers, booleans and null pass unchanged.
    return value;
}

std::optional<SentryEvent> SentryPrivacyFilter::filterEvent(const SentryEvent& event)
{
    // Runs before the burst check so that ignored noise leaves no signature behind.
    if (shouldIgnore(event))
        return std::nullopt;
    // This check also records the event: filtering the same error twice within 30 seconds drops it
    // the second time.
    if (_isDuplicateBurst(event))
        return std::nullopt;

    SentryEvent out = event;
    // An event with only a template gets an empty message here, because the template and its
    // parameters are removed below instead of being redacted.
    if (event.message || event.messageTemplate)
        out.message = redact(orEmpty(event.message));
    out.messageTemplate.reset();
    out.messageParams.clear();

    for (SentryException& e : out.exceptions) {
        if (e.value)
            e.value = redact(*e.value);
    }

    out.breadcrumbs.clear();
    for (const SentryBreadcrumb& b : event.breadcrumbs) {
        if (std::optional<SentryBreadcrumb> kept = filterBreadcrumb(b))
            out.breadcrumbs.append(std::move(*kept));
    }

    for (auto it = out.tags.begin(); it != out.tags.end(); ++it)
        it.value() = isSecretTag(it.key()) ? redacted : redact(it.value());

    if (out.request) {
        SentryRequest& r = *out.request;
        for (auto it = r.headers.begin(); it != r.headers.end(); ++it) {
            it.value() = isSecretHeader(it.key()) ? redacted : redact(it.value());
        }
        if (r.queryString)
            r.queryString = redact(*r.queryString);
        if (r.url)
            r.url = redact(*r.url);
        // A fragment can carry a link's secrets as well as a query can.
        if (r.fragment)
            r.fragment = redact(*r.fragment);
        // Cookies are removed whole, while the other text parts of the request stay in redacted
        // form.
        r.cookies.reset();
        r.data = _redactJson(r.data);
    }

    // Starting from a fresh user means that a field added to SentryUser later stays out unless it
    // is copied here.
    if (event.user) {
        SentryUser only;
        only.id = event.user->id;
        out.user = only;
    }
    out.extra = _redactJson(event.extra);
    out.contexts = _redactJson(event.contexts);
    // Kept only for the noise tests; never leaves.
    out.throwable.reset();
    return out;
}

std::optional<SentryBreadcrumb> SentryPrivacyFilter::filterBreadcrumb(const std::optional<SentryBreadcrumb>& breadcrumb)
{
    if (!breadcrumb)
        return std::nullopt;
    SentryBreadcrumb out = *breadcrumb;
    if (out.message)
        out.message = redact(*out.message);
    Json data = Json::object();
    if (breadcrumb->data.is_object()) {
        for (auto it = breadcrumb->data.begin(); it != breadcrumb->data.end(); ++it) {
            const QString key = QString::fromStdString(it.key());
            if (isSecretBreadcrumbKey(key))
                data[it.key()] = JsonReader::toStd(redacted);
            else
                data[it.key()] = _redactJson(it.value()); // nested texts too; numbers stay
        }
    }
    // Data that was not an object ends up as an empty object, which toJson() leaves out.
    out.data = data;
    return out;
}

bool SentryPrivacyFilter::_matchesIgnorePattern(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (const char* ignored : ignoredTexts) {
        if (text.contains(QString::fromUtf8(ignored)))
            return true;
    }
    return false;
}

bool SentryPrivacyFilter::shouldIgnore(const SentryEvent& event)
{
    if (_isTransientGatewayNoise(event))
        return true;
    for (const SentryException& e : event.exceptions) {
        if (_matchesIgnorePattern(orEmpty(e.value)) || _matchesIgnorePattern(e.type))
            return true;
    }
    if (_matchesIgnorePattern(orEmpty(event.message)))
        return true;
    return _matchesIgnorePattern(orEmpty(event.throwable));
}

// Needs two things: a sign that the failure came from the HTTP layer, and a reason to treat it as
// passing. With the mechanism "api_client" a status of 503 is noise, while 500 is kept unless the
// address or the texts match. Without an HTTP sign even a 503 is kept by this rule.
bool SentryPrivacyFilter::_isTransientGatewayNoise(const SentryEvent& event)
{
    const QString httpType = QString::fromLatin1(httpExceptionType);
    bool fromHttp = orEmpty(event.throwable).contains(httpType);
    for (const SentryException& e : event.exceptions) {
        if (e.type.contains(httpType) || orEmpty(e.value).contains(httpType)
            || e.mechanismType == QLatin1String(httpClientMechanism))
            fromHttp = true;
    }
    if (!fromHttp)
        return false;

    // The "url" tag counts only when the event has no request URL.
    QString address = event.request ? orEmpty(event.request->url) : QString();
    if (address.isEmpty())
        address = event.tags.value(QStringLiteral("url"));
    // Failures at this path are dropped whatever their status.
    if (address.contains(QLatin1String("/api/stats/")))
        return true;
    if (event.responseStatusCode && (*event.responseStatusCode == 502 || *event.responseStatusCode == 503
                                     || *event.responseStatusCode == 504))
        return true;

    // When the status field does not settle it, the code is looked for in the exception values and
    // the thrown object's text. The line breaks keep a phrase from forming across two neighbouring
    // texts.
    QStringList parts;
    for (const SentryException& e : event.exceptions)
        parts.append(orEmpty(e.value));
    parts.append(orEmpty(event.throwable));
    const QString joined = parts.join(QLatin1Char('\n'));
    return joined.contains(QLatin1String("status code of 502")) || joined.contains(QLatin1String("status code of 503"))
        || joined.contains(QLatin1String("status code of 504"));
}

// Not a plain query: an event that is let through has its signature stored with the current time,
// which starts its 30-second window.
bool SentryPrivacyFilter::_isDuplicateBurst(const SentryEvent& event)
{
    QString type;
    QString value;
    if (!event.exceptions.isEmpty()) {
        type = event.exceptions.first().type;
        value = redact(orEmpty(event.exceptions.first().value));
    }
    // Only the first exception counts. Value and message are redacted first, so errors that differ
    // just in a redacted secret share one signature, and that secret is not held in the map. Type
    // "A" with value "x" and no message gives "A|x|".
    const QString signature =
        (type + QLatin1Char('|') + value + QLatin1Char('|') + redact(orEmpty(event.message))).trimmed();
    // With no exception and no message only the two separators are left. Such events would all
    // look alike, so they are not treated as repeats.
    if (signature == QLatin1String("||"))
        return false;

    const QDateTime current = localNow();
    // A repeat does not renew the stored time. The same error at 0, 20 and 31 seconds passes, is
    // dropped, then passes again, since 31000 ms is not below 30000.
    const auto found = _recentEventSignatures.constFind(signature);
    if (found != _recentEventSignatures.cend() && found.value().msecsTo(current) < burstWindowMs)
        return true;
    // Expired entries are swept out only once more than 64 are stored, which spares most calls the
    // loop. Entries still inside their window stay, so the map can grow past 64 during a flood of
    // different errors.
    if (_recentEventSignatures.size() > signaturePruneThreshold) {
        for (auto it = _recentEventSignatures.begin(); it != _recentEventSignatures.end();) {
            if (it.value().msecsTo(current) >= burstWindowMs)
                it = _recentEventSignatures.erase(it);
            else
                ++it;
        }
    }
    _recentEventSignatures.insert(signature, current);
    return false;
}
