/*
 * Wraps and unwraps secrets in coroutines that first wait for the key store, then hand the work to
 * LocalSecretWrapper and report through the callback. Each path calls done once, with none for a
 * missing store, an unavailable key or a failed operation.
 */
#include "linux_secret_protector.h"

#include "local_secret_wrapper.h"
#include "wrapping_key_store.h"

LinuxSecretProtector::LinuxSecretProtector(WrappingKeyStore* keys) : _keys(keys) {}

std::string_view LinuxSecretProtector::prefix() const
{
    return LocalSecretWrapper::prefix;
}

void LinuxSecretProtector::protect(SecureBuffer plaintext, Wrapped done)
{
    // The task runs to its end on its own; its result goes out through `done`.
    protectWithKey(std::move(plaintext), std::move(done));
}

void LinuxSecretProtector::unprotect(std::string wrapped, Unwrapped done)
{
    unprotectWithKey(std::move(wrapped), std::move(done));
}

// The parameters are taken by value so that the coroutine owns them; protect() may return while
// this is still suspended on the key.
QCoro::Task<> LinuxSecretProtector::protectWithKey(SecureBuffer plaintext, Wrapped done)
{
    bool ready = false;
    if (_keys) {
        auto ensure = _keys->ensureKey();
        ready = co_await std::move(ensure);
    }
    if (!ready) {
        done(std::nullopt);
        co_return;
    }
    // wrap() needs a SecretBytes, so the secret is copied and the original cleared at once, before
    // the encryption.
    const SecretBytes plain(plaintext.data(), plaintext.size());
    plaintext.clear();
    const std::optional<QString> wrapped = LocalSecretWrapper::wrap(_keys->key(), plain);
    done(wrapped ? std::optional<std::string>(wrapped->toStdString()) : std::nullopt);
}

QCoro::Task<> LinuxSecretProtector::unprotectWithKey(std::string wrapped, Unwrapped done)
{
    bool ready = false;
    if (_keys) {
        auto ensure = _keys->ensureKey();
        ready = co_await std::move(ensure);
    }
    if (!ready) {
        done(std::nullopt);
        co_return;
    }
    const std::optional<SecretBytes> plain = LocalSecretWrapper::unwrap(_keys->key(), QString::fromStdString(wrapped));
    if (!plain) {
        done(std::nullopt);
        co_return;
    }
    done(SecureBuffer(plain->data(), plain->size()));
}
