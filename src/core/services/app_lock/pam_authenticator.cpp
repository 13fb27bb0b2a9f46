/*
 * Checks a password by running a PAM transaction and sorts its result code into an outcome the app
 * can act on. `check` hands the password, with copies of the options and user name, to a
 * one-thread pool, where `runCheck` starts PAM, authenticates and ends the handle. While it
 * authenticates, PAM calls back into `converse`, which answers from the `Conversation` on
 * `runCheck`'s stack and collects the modules' messages there. `startError` only opens and closes
 * a transaction, on the caller's thread.
 */
#include "core/services/app_lock/pam_authenticator.h"

#include <QCoro/QCoroFuture>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <pwd.h>
#include <security/pam_appl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {
// PAM passes this back to `converse` as its `data` pointer, so it must outlive the handle.
struct Conversation
{
    // Borrowed, not owned. `startError` leaves it null, which works because starting a transaction
    // runs no module and so asks nothing.
    const SecretBytes* password = nullptr;
    QStringList messages;
    bool unanswerable = false;
};

// The extra zeroed byte ends the string: a 3-byte password takes 4 bytes, and an empty one still
// yields a valid empty string. Null therefore means only that memory ran out.
char* mallocCopy(const SecretBytes& password)
{
    // PAM frees the answer with free(); the modules wipe it before.
    auto* copy = static_cast<char*>(std::calloc(password.size() + 1, 1));
    if (copy && !password.isEmpty())
        std::memcpy(copy, password.data(), password.size());
    return copy;
}

void dropResponses(pam_response* responses, int count)
{
    if (!responses)
        return;
    // Slots not filled yet are null from calloc, so a half-answered batch can be dropped with its
    // full count.
    for (int i = 0; i < count; ++i) {
        if (responses[i].resp) {
            SecretBytes::wipe(responses[i].resp, std::strlen(responses[i].resp));
            std::free(responses[i].resp);
        }
    }
    std::free(responses);
}

// Every hidden question is the password prompt; a visible question or a binary one has no
// answer here and fails the check.
int converse(int count, const pam_message** messages, pam_response** responses, void* data)
{
    auto* conversation = static_cast<Conversation*>(data);
    *responses = nullptr;
    if (count <= 0 || count > PAM_MAX_NUM_MSG)
        return PAM_CONV_ERR;
    auto* answers = static_cast<pam_response*>(std::calloc(size_t(count), sizeof(pam_response)));
    if (!answers)
        return PAM_BUF_ERR;
    for (int i = 0; i < count; ++i) {
        const pam_message* message = messages[i];
        switch (message->msg_style) {
        case PAM_PROMPT_ECHO_OFF:
            answers[i].resp = mallocCopy(*conversation->password);
            if (!answers[i].resp) {
                dropResponses(answers, count);
                return PAM_BUF_ERR;
            }
            break;
        case PAM_TEXT_INFO:
        case PAM_ERROR_MSG:
            if (message->msg && *message->msg)
                conversation->messages << QString::fromUtf8(message->msg).trimmed();
            break;
        default:
            conversation->unanswerable = true;
            dropResponses(answers, count);
            return PAM_CONV_ERR;
        }
    }
    *responses = answers;
    return PAM_SUCCESS;
}

QString pamText(int code)
{
    return QString::fromUtf8(pam_strerror(nullptr, code));
}

PamCheckResult::Outcome outcomeOf(int code, bool unanswerable)
{
    if (code == PAM_SUCCESS)
        return PamCheckResult::Outcome::verified;
    // The flag is tested before the other codes because a module may report a failed conversation
    // as its own error: PAM_AUTH_ERR with the flag set gives `unanswerable`, not `refused`.
    // Success comes first, so a stack that passes despite an unanswered question still counts as
    // verified.
    if (unanswerable || code == PAM_CONV_ERR)
        return PamCheckResult::Outcome::unanswerable;
    switch (code) {
    case PAM_AUTH_ERR:
    case PAM_CRED_INSUFFICIENT:
    case PAM_MAXTRIES:
    case PAM_PERM_DENIED:
        return PamCheckResult::Outcome::refused;
    default:
        return PamCheckResult::Outcome::unavailable;
    }
}

PamCheckResult runCheck(const PamAuthenticator::Options& options, const QString& user, const SecretBytes& password)
{
    PamCheckResult result;
    result.thread = QThread::currentThreadId();
    if (user.isEmpty()) {
        result.outcome = PamCheckResult::Outcome::unavailable;
        result.pamCode = PAM_USER_UNKNOWN;
        result.detail = pamText(PAM_USER_UNKNOWN);
        return result;
    }
    Conversation conversation;
    conversation.password = &password;
    const pam_conv conv{&converse, &conversation};
    const QByteArray service = options.service.toUtf8();
    const QByteArray userName = user.toUtf8();
    const QByteArray confdir = options.configDir.toLocal8Bit();
    pam_handle_t* handle = nullptr;
    int code = pam_start_confdir(service.constData(), userName.constData(), &conv,
                                 confdir.isEmpty() ? nullptr : confdir.constData(), &handle);
    if (code != PAM_SUCCESS) {
        result.outcome = PamCheckResult::Outcome::unavailable;
        result.pamCode = code;
        result.detail = pamText(code);
        if (handle)
            pam_end(handle, code);
        return result;
    }
    code = pam_authenticate(handle, 0);
    // pam_end takes the last code so the modules' cleanup can see how the transaction ended. The
    // messages live outside the handle and stay readable after it.
    pam_end(handle, code);
    result.pamCode = code;
    result.outcome = outcomeOf(code, conversation.unanswerable);
    result.messages = conversation.messages;
    if (result.outcome == PamCheckResult::Outcome::unavailable)
        result.detail = pamText(code);
    return result;
}
} // namespace

PamAuthenticator::PamAuthenticator(Options options) : _options(std::move(options))
{
    _worker.setMaxThreadCount(1);
    _worker.setObjectName(QStringLiteral("pam-worker"));
}

PamAuthenticator::~PamAuthenticator()
{
    // Blocks until running and queued checks are done, so destruction can take as long as PAM's
    // failure delay.
    _worker.waitForDone();
}

QString PamAuthenticator::userName() const
{
    return _options.user.isEmpty() ? loggedInUser() : _options.user;
}

QString PamAuthenticator::loggedInUser()
{
    // sysconf gives -1 when the system sets no limit; the buffer is then 16384 bytes.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size_t(size > 0 ? size : 16384));
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry is not an error to getpwuid_r: it returns 0 and leaves `found` null,
    // so both are tested. `pw_name` points into `buffer` and must be copied before returning.
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_name)
        return {};
    return QString::fromLocal8Bit(found->pw_name);
}

std::optional<QString> PamAuthenticator::startError() const
{
    const QString user = userName();
    if (user.isEmpty())
        return pamText(PAM_USER_UNKNOWN);
    Conversation conversation;
    const pam_conv conv{&converse, &conversation};
    const QByteArray service = _options.service.toUtf8();
    const QByteArray userName_ = user.toUtf8();
    const QByteArray confdir = _options.configDir.toLocal8Bit();
    pam_handle_t* handle = nullptr;
    const int code = pam_start_confdir(service.constData(), userName_.constData(), &conv,
                                       confdir.isEmpty() ? nullptr : confdir.constData(), &handle);
    if (handle)
        pam_end(handle, code);
    if (code != PAM_SUCCESS)
        return pamText(code);
    return std::nullopt;
}

QCoro::Task<PamCheckResult> PamAuthenticator::check(SecretBytes password)
{
    // The worker's lambda and this coroutine share one buffer, so the `clear` on the worker
    // empties it for both. The lambda captures copies instead of `this`, and nothing after the
    // await touches a member.
    auto secret = std::make_shared<SecretBytes>(std::move(password));
    const Options options = _options;
    const QString user = userName();
    QFuture<PamCheckResult> future = QtConcurrent::run(&_worker, [options, user, secret] {
        PamCheckResult result = runCheck(options, user, *secret);
        secret->clear();
        return result;
    });
    PamCheckResult result = co_await future;
    co_return result;
}
