/*
 * Keeps one process-wide client that turns messages and exceptions into events, runs them through
 * the before-send hook, wraps them in an envelope and hands that to the tunnel transport. The
 * static methods look up the running client and do nothing, or answer the empty id, when there is
 * none. Breadcrumbs collect in the client and join each event just before filtering. An uncaught
 * exception takes another path: the terminate handler writes the filtered envelope to the pending
 * file, and the next start that names the same file sends it.
 */
#include "core/services/telemetry/sentry_client.h"

#include "config/app_config.h"
#include "core/services/telemetry/sentry_envelope.h"
#include "core/services/telemetry/sentry_privacy_filter.h"
#include "core/services/telemetry/sentry_tunnel_transport.h"
#include "core/utils/app_exception.h"

#include <QFile>
#include <QPointer>
#include <cstdlib>
#include <cxxabi.h>
#include <typeinfo>

namespace {
// Sole owner of the client. Pointers taken from it, including the one current() gives out, end
// with stop() or the next successful start().
std::unique_ptr<SentryClient>& running()
{
    static std::unique_ptr<SentryClient> client;
    return client;
}

std::terminate_handler& previousTerminate()
{
    static std::terminate_handler handler = nullptr;
    return handler;
}

// The buffer comes from malloc and is the caller's to release, so it is freed after the QString
// has copied it; free accepts the null of a failed call. A name that cannot be demangled is used
// raw.
QString demangle(const char* name)
{
    int status = 0;
    char* plain = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    const QString out = QString::fromUtf8(status == 0 && plain ? plain : name);
    std::free(plain);
    return out;
}

QString emptyId()
{
    return QString::fromLatin1(SentryTunnelTransport::emptyEventId);
}
} // namespace

SentryClient::SentryClient(SentryOptions options, std::unique_ptr<SentryTunnelTransport> transport)
    : _options(std::move(options)), _transport(std::move(transport)), _lastEventId(emptyId())
{
}

SentryClient::~SentryClient() = default;

bool SentryClient::start(const QString& dsn, const QString& websiteUrl, QList<QSslCertificate> caCertificates,
                         QString pendingFile)
{
    if (dsn.trimmed().isEmpty())
        return false;
    // Reports go through the maker's own host over HTTPS, or not at all.
    const std::optional<QUrl> tunnel = SentryTunnelTransport::tunnelFor(websiteUrl);
    if (!tunnel)
        return false;
    SentryOptions options;
    options.dsn = dsn.trimmed();
    options.release = QStringLiteral("quendrel-totp@") + QString::fromLatin1(AppConfig::versionName) + QLatin1Char('+')
        + QString::number(AppConfig::versionCode);
    options.beforeSend = &SentryPrivacyFilter::filterEvent;
    options.beforeBreadcrumb = &SentryPrivacyFilter::filterBreadcrumb;
    // Replaces a client that is already running. The early returns above leave such a client
    // untouched.
    running() = std::make_unique<SentryClient>(
        std::move(options), std::make_unique<SentryTunnelTransport>(*tunnel, std::move(caCertificates)));
    running()->_pendingFile = std::move(pendingFile);
    if (!running()->_pendingFile.isEmpty()) {
        // Not awaited, so start() does not wait for the network. QCoro tasks run at once up to
        // their first suspension, so the old file is read and removed before a new report can be
        // written to it.
        running()->sendPending();
        const std::terminate_handler previous = std::set_terminate(&SentryClient::onTerminate);
        // On a second start the handler in place is already onTerminate; saving that as the
        // previous one would make it call itself without end.
        if (previous != &SentryClient::onTerminate)
            previousTerminate() = previous;
    }
    return true;
}

SentryClient* SentryClient::current()
{
    return running().get();
}

// The terminate handler stays installed. Without a client it writes nothing and passes on to the
// previous handler.
void SentryClient::stop()
{
    running().reset();
}

QString SentryClient::lastEventId()
{
    return running() ? running()->_lastEventId : emptyId();
}

SentryEvent SentryClient::eventForException(std::exception_ptr error, const QString& mechanism)
{
    SentryEvent event;
    event.eventId = SentryEvent::newEventId();
    event.timestamp = QDateTime::currentDateTimeUtc();
    SentryException exception;
    exception.mechanismType = mechanism;
    // Rethrowing is the way to get at the type behind an exception_ptr. The AppException handler
    // stands first so that its own message() supplies the text. typeid on the reference gives the
    // thrown type, not the base class named in the handler.
    try {
        if (error)
            std::rethrow_exception(error);
        exception.type = QStringLiteral("UnknownException");
    } catch (const AppException& e) {
        exception.type = demangle(typeid(e).name());
        exception.value = e.message();
    } catch (const std::exception& e) {
        exception.type = demangle(typeid(e).name());
        exception.value = QString::fromUtf8(e.what());
    } catch (...) {
        // Something thrown that is no exception class still has a type: throw 5 is reported as
        // "int", without a value.
        const std::type_info* type = abi::__cxa_current_exception_type();
        exception.type = type ? demangle(type->name()) : QStringLiteral("UnknownException");
    }
    event.throwable = exception.type + (exception.value ? QStringLiteral(": ") + *exception.value : QString());
    event.exceptions.append(exception);
    return event;
}

QCoro::Task<QString> SentryClient::capture(SentryEvent event)
{
    if (event.eventId.isEmpty())
        event.eventId = SentryEvent::newEventId();
    if (!event.timestamp.isValid())
        event.timestamp = QDateTime::currentDateTimeUtc();
    if (!_options.release.isEmpty())
        event.release = _options.release;
    // Joined before the hook runs, so the hook sees the breadcrumbs too. The client's come first,
    // then those the event brought along.
    event.breadcrumbs = _breadcrumbs + event.breadcrumbs;
    std::optional<SentryEvent> filtered = _options.beforeSend ? _options.beforeSend(event) : std::optional(event);
    if (!filtered)
        co_return emptyId();
    // Built from the filtered event alone; the unfiltered one must not be used from here on.
    const SentryEnvelope envelope = SentryEnvelope::forEvent(_options.dsn, filtered->eventId, filtered->toJson());
    auto task = _transport->send(envelope);
    const QString id = co_await std::move(task);
    // The client may have been stopped or replaced while the send was awaited. Comparing the
    // pointer touches no member, so the id is stored only in a client that is still the running
    // one.
    if (id != emptyId() && running().get() == this)
        _lastEventId = id;
    co_return id;
}

// The parameters are taken by value because a coroutine may outlive its caller's arguments.
QCoro::Task<QString> SentryClient::captureMessage(QString message, QString level)
{
    if (!running())
        co_return emptyId();
    SentryEvent event;
    event.message = std::move(message);
    event.level = std::move(level);
    auto task = running()->capture(std::move(event));
    co_return co_await std::move(task);
}

QCoro::Task<QString> SentryClient::captureException(std::exception_ptr error, QString mechanism)
{
    if (!running())
        co_return emptyId();
    auto task = running()->capture(eventForException(std::move(error), mechanism));
    co_return co_await std::move(task);
}

void SentryClient::addBreadcrumb(SentryBreadcrumb breadcrumb)
{
    SentryClient* client = running().get();
    if (!client)
        return;
    if (!breadcrumb.timestamp.isValid())
        breadcrumb.timestamp = QDateTime::currentDateTimeUtc();
    // The hook may change the breadcrumb or drop it by answering nothing.
    std::optional<SentryBreadcrumb> kept =
        client->_options.beforeBreadcrumb ? client->_options.beforeBreadcrumb(breadcrumb) : std::optional(breadcrumb);
    if (!kept)
        return;
    client->_breadcrumbs.append(std::move(*kept));
    // The oldest go first: the 101st breadcrumb pushes out the first.
    while (client->_breadcrumbs.size() > maxBreadcrumbs)
        client->_breadcrumbs.removeFirst();
}

QCoro::Task<void> SentryClient::captureUserFeedback(QString eventId, QString comments, QString email, QString name)
{
    SentryClient* client = running().get();
    if (!client || eventId.isEmpty() || eventId == emptyId())
        co_return;
    Json report = Json::object();
    report["event_id"] = JsonReader::toStd(eventId);
    // Feedback does not pass the before-send hook, so the comments are redacted here. The e-mail
    // address and the name go as given.
    report["comments"] = JsonReader::toStd(SentryPrivacyFilter::redact(comments));
    if (!email.isEmpty())
        report["email"] = JsonReader::toStd(email);
    if (!name.isEmpty())
        report["name"] = JsonReader::toStd(name);
    SentryEnvelope envelope;
    envelope.eventId = eventId;
    envelope.dsn = client->_options.dsn;
    envelope.items.append({QStringLiteral("user_report"), QByteArray::fromStdString(report.dump())});
    auto task = client->_transport->send(std::move(envelope));
    co_await std::move(task);
}

// Runs without a coroutine or the event loop, since it is called while the process is ending. It
// repeats the steps of capture() up to the envelope and then writes to disk.
bool SentryClient::writePendingReport(std::exception_ptr error)
{
    SentryClient* client = running().get();
    if (!client || client->_pendingFile.isEmpty())
        return false;
    SentryEvent event = eventForException(std::move(error), QStringLiteral("uncaught"));
    event.level = QStringLiteral("fatal");
    if (!client->_options.release.isEmpty())
        event.release = client->_options.release;
    event.breadcrumbs = client->_breadcrumbs;
    std::optional<SentryEvent> filtered = client->_options.beforeSend ? client->_options.beforeSend(event) : event;
    if (!filtered)
        return false;
    const QByteArray bytes = SentryEnvelope::forEvent(client->_options.dsn, filtered->eventId, filtered->toJson()).serialize();
    QFile file(client->_pendingFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Access is narrowed to the owner before the report's bytes are written.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const bool written = file.write(bytes) == bytes.size();
    file.close();
    return written;
}

void SentryClient::onTerminate()
{
    // The event loop cannot run any more: the filtered report waits on disk for the next start.
    try {
        // Null when terminate was called with no exception in flight; then there is nothing to
        // report. Nothing may escape from here, or terminate would be entered again.
        if (std::exception_ptr error = std::current_exception())
            writePendingReport(error);
    } catch (...) {
    }
    if (previousTerminate())
        previousTerminate()();
    // A terminate handler must not return, so this ends the process when there is no previous
    // handler or it came back.
    std::abort();
}

QCoro::Task<void> SentryClient::sendPending()
{
    QFile file(_pendingFile);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        co_return;
    const QByteArray bytes = file.readAll();
    file.close();
    // One attempt only, like every report.
    file.remove();
    // Nobody awaits this task, so failures end here. A damaged file makes parse throw and is given
    // up, as it has been removed already. The envelope was filtered before it was written and is
    // sent as it stands.
    try {
        SentryEnvelope envelope = SentryEnvelope::parse(bytes);
        auto task = _transport->send(std::move(envelope));
        co_await std::move(task);
    } catch (...) {
    }
}
