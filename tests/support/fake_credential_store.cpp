/*
 * Keeps credentials in an in-memory map and imitates the platform's wrapping with a reversible
 * text form. The tasks finish without waiting on anything, and wrapSecret() and unwrapSecret()
 * rest on wrap() and unwrap(), which are each other's inverse.
 */
#include "support/fake_credential_store.h"

namespace {
// XOR with a constant undoes itself, so one function serves both directions: 0x41 becomes 0x1B and
// then 0x41 again.
QByteArray scramble(QByteArray bytes)
{
    for (char& c : bytes)
        c = char(c ^ 0x5A);
    return bytes;
}
} // namespace

QCoro::Task<std::optional<QString>> FakeCredentialStore::getString(QString key)
{
    // Tells an absent key from a stored empty text.
    if (!values.contains(key))
        co_return std::nullopt;
    co_return values.value(key);
}

QCoro::Task<void> FakeCredentialStore::setString(QString key, QString value)
{
    values.insert(key, value);
    co_return;
}

QCoro::Task<void> FakeCredentialStore::remove(QString key)
{
    values.remove(key);
    co_return;
}

void FakeCredentialStore::removeSync(const QString& key)
{
    values.remove(key);
}

QCoro::Task<std::optional<QString>> FakeCredentialStore::wrapSecret(SecretBytes plaintext)
{
    // Counted before the check, so refused attempts count too.
    ++wrapCalls;
    if (!canWrap || plaintext.isEmpty())
        co_return std::nullopt;
    co_return wrap(plaintext.toByteArray());
}

QCoro::Task<std::optional<SecretBytes>> FakeCredentialStore::unwrapSecret(QString wrapped)
{
    std::optional<QByteArray> bytes = unwrap(wrapped);
    if (!bytes)
        co_return std::nullopt;
    co_return SecretBytes::takeByteArray(*bytes);
}

bool FakeCredentialStore::isNativeWrapped(const QString& text) const
{
    for (const char* prefix : {"ak1:", "ik1:", "dp1:", "ls1:", "hk1:", "mc1:"}) {
        if (text.startsWith(QLatin1String(prefix)))
            return true;
    }
    return false;
}

QString FakeCredentialStore::wrap(const QByteArray& plaintext)
{
    // The single byte "A" gives "ls1:Gw==".
    return QStringLiteral("ls1:") + QString::fromLatin1(scramble(plaintext).toBase64());
}

std::optional<QByteArray> FakeCredentialStore::unwrap(const QString& wrapped)
{
    const QString trimmed = wrapped.trimmed();
    if (!trimmed.startsWith(QLatin1String("ls1:")))
        return std::nullopt;
    // Skips the four-character prefix; malformed Base64 yields none instead of partly decoded
    // bytes.
    const auto decoded = QByteArray::fromBase64Encoding(trimmed.mid(4).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return std::nullopt;
    return scramble(decoded.decoded);
}
