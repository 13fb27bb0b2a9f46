#include "core/services/telemetry/sentry_privacy_filter.h"

#include <QRegularExpression>
#include <QStringList>

QHash<QString, QDateTime> SentryPrivacyFilter::_recentEventSignatures;

namespace {
constexpr qint64 burstWindowMs = 30000;
constexpr int signaturePruneThreshold = 64;
const QString redacted = QStringLiteral("[REDACTED]");

std::function<QDateTime()>& testClock()
{
    static std::function<QDateTime()> value;
    return value;
}

QDateTime now()
{
    return testClock() ? testClock()() : QDateTime::currentDateTime();
}

QRegularExpression pattern(const char* text)
{
    return QRegularExpression(QString::fromUtf8(text), QRegularExpression::CaseInsensitiveOption);
}

const QRegularExpression& otpAuthSecretRegex()
{
    static const QRegularExpression re = pattern(R"(otpauth://[^\s]+)");
    return re;
}

// A migration link carries every secret of an export in its "data" parameter.
const QRegularExpression& migrationLinkRegex()
{
    static const QRegularExpression re = pattern(R"(otpauth-migration://[^\s]+)");
    return re;
}

const QRegularExpression& migrationDataRegex()
{
    static const QRegularExpression re = pattern(R"((data)=([^&\s]+))");
    return re;
}

const QRegularExpression& secretParamRegex()
{
    static const QRegularExpression re = pattern(R"((secret|password|token|auth|key)=([^&\s]+))");
    return re;
}

// Base64 tokens hold "+", "/" and "="; the whole token goes.
const QRegularExpression& bearerRegex()
{
    static const QRegularExpression re = pattern(R"(Bearer\s+[A-Za-z0-9\-_.+/=~]+)");
    return re;
}

// A string value may hold escaped quotes; the whole value goes, not just its first part.
const QRegularExpression& jsonSecretFieldRegex()
{
    static const QRegularExpression re = pattern(
        R"x("(secret|password|notes|token|auth_token|vaultAuthHash|recoveryAuthHash|currentVaultAuthHash|encrypted_payload|encryptedPayload|recoveryEncryptedKey|ciphertext|privateKey|private_key|passkeys|userHandle|user_handle)"\s*:\s*"(?:[^"\\]|\\.)*")x");
    return re;
}

QString replaceParams(const QString& text, const QRegularExpression& re)
{
    QString out = text;
    out.replace(re, QStringLiteral("\\1=") + redacted);
    return out;
}

// Applies `transform` to every match of `re`.
QString replaceEach(const QString& text, const QRegularExpression& re,
                    const std::function<QString(const QRegularExpressionMatch&)>& transform)
{
    QString out;
    qsizetype last = 0;
    QRegularExpressionMatchIterator it = re.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        out += QStringView(text).mid(last, match.capturedStart() - last);
        out += transform(match);
        last = match.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out;
}

bool nameHasAny(const QString& name, std::initializer_list<const char*> words)
{
    const QString lower = name.toLower();
    for (const char* word : words) {
        if (lower.contains(QLatin1String(word)))
            return true;
    }
    return false;
}

QString orEmpty(const std::optional<QString>& text)
{
    return text.value_or(QString());
}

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
    testClock() = std::move(value);
}

void SentryPrivacyFilter::resetForTesting()
{
    _recentEventSignatures.clear();
}

QString SentryPrivacyFilter::redact(const QString& text)
{
    if (text.isEmpty())
        return text;
    QString out = replaceEach(text, migrationLinkRegex(), [](const QRegularExpressionMatch& m) {
        return replaceParams(replaceParams(m.captured(0), migrationDataRegex()), secretParamRegex());
    });
    out = replaceEach(out, otpAuthSecretRegex(),
                      [](const QRegularExpressionMatch& m) { return replaceParams(m.captured(0), secretParamRegex()); });
    out = replaceParams(out, secretParamRegex());
    out.replace(bearerRegex(), QStringLiteral("Bearer ") + redacted);
    out = replaceEach(out, jsonSecretFieldRegex(), [](const QRegularExpressionMatch& m) {
        return QLatin1Char('"') + m.captured(1) + QStringLiteral("\":\"") + redacted + QLatin1Char('"');
    });
    return out;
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
            if (nameHasAny(key, {"secret", "password", "token", "auth", "key", "notes", "cookie", "private", "payload",
                                 "ciphertext", "passkey", "handle"}))
                out[it.key()] = JsonReader::toStd(redacted);
            else
                out[it.key()] = _redactJson(it.value());
        }
        return out;
    }
    return value;
}

std::optional<SentryEvent> SentryPrivacyFilter::filterEvent(const SentryEvent& event)
{
    if (shouldIgnore(event))
        return std::nullopt;
    if (_isDuplicateBurst(event))
        return std::nullopt;

    SentryEvent out = event;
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
        it.value() = nameHasAny(it.key(), {"secret", "password", "token", "key"}) ? redacted : redact(it.value());

    if (out.request) {
        SentryRequest& r = *out.request;
        for (auto it = r.headers.begin(); it != r.headers.end(); ++it) {
            const QString lower = it.key().toLower();
            const bool secret = lower == QLatin1String("authorization") || lower == QLatin1String("cookie")
                || lower == QLatin1String("set-cookie") || lower.contains(QLatin1String("secret"))
                || lower.contains(QLatin1String("token"));
            it.value() = secret ? redacted : redact(it.value());
        }
        if (r.queryString)
            r.queryString = redact(*r.queryString);
        if (r.url)
            r.url = redact(*r.url);
        r.cookies.reset();
        r.data = _redactJson(r.data);
    }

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
            if (nameHasAny(key, {"secret", "password", "token", "auth", "key"}))
                data[it.key()] = JsonReader::toStd(redacted);
            else if (it.value().is_string())
                data[it.key()] = JsonReader::toStd(redact(JsonReader::toQString(it.value())));
            else
                data[it.key()] = it.value();
        }
    }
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

    QString address = event.request ? orEmpty(event.request->url) : QString();
    if (address.isEmpty())
        address = event.tags.value(QStringLiteral("url"));
    if (address.contains(QLatin1String("/api/stats/")))
        return true;
    if (event.responseStatusCode && (*event.responseStatusCode == 502 || *event.responseStatusCode == 503
                                     || *event.responseStatusCode == 504))
        return true;

    QStringList parts;
    for (const SentryException& e : event.exceptions)
        parts.append(orEmpty(e.value));
    parts.append(orEmpty(event.throwable));
    const QString joined = parts.join(QLatin1Char('\n'));
    return joined.contains(QLatin1String("status code of 502")) || joined.contains(QLatin1String("status code of 503"))
        || joined.contains(QLatin1String("status code of 504"));
}

bool SentryPrivacyFilter::_isDuplicateBurst(const SentryEvent& event)
{
    QString type;
    QString value;
    if (!event.exceptions.isEmpty()) {
        type = event.exceptions.first().type;
        value = redact(orEmpty(event.exceptions.first().value));
    }
    const QString signature =
        (type + QLatin1Char('|') + value + QLatin1Char('|') + redact(orEmpty(event.message))).trimmed();
    if (signature == QLatin1String("||"))
        return false;

    const QDateTime current = now();
    const auto found = _recentEventSignatures.constFind(signature);
    if (found != _recentEventSignatures.cend() && found.value().msecsTo(current) < burstWindowMs)
        return true;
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
