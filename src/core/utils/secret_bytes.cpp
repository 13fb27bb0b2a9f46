/*
 * Keeps secret bytes in a vector and overwrites them with OPENSSL_cleanse before the memory is
 * given up. Moving hands the buffer on and leaves the source empty, while clone() and
 * toByteArray() make further copies that need their own wiping. The static wipe() overloads do the
 * same overwriting for buffers held outside the class.
 */
#include "core/utils/secret_bytes.h"

#include <openssl/crypto.h>

#include <string>
#include <utility>

SecretBytes::SecretBytes(std::size_t size) : _bytes(size, 0) {}

SecretBytes::SecretBytes(const std::uint8_t* data, std::size_t size) : _bytes(data, data + size) {}

SecretBytes SecretBytes::fromByteArray(const QByteArray& bytes)
{
    return SecretBytes(reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size()));
}

SecretBytes SecretBytes::takeByteArray(QByteArray& bytes)
{
    // The copy has to come first, because wipe() overwrites the array it is given.
    SecretBytes out = fromByteArray(bytes);
    wipe(bytes);
    bytes.clear();
    return out;
}

SecretBytes::SecretBytes(SecretBytes&& other) noexcept : _bytes(std::move(other._bytes))
{
    other._bytes.clear();
}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept
{
    if (this != &other) {
        // Cleansed before the move assignment, since the vector would release its old buffer
        // without zeroing it.
        clear();
        _bytes = std::move(other._bytes);
        other._bytes.clear();
    }
    return *this;
}

SecretBytes::~SecretBytes()
{
    clear();
}

SecretBytes SecretBytes::clone() const
{
    return SecretBytes(_bytes.data(), _bytes.size());
}

bool SecretBytes::equals(const SecretBytes& other) const
{
    // A length mismatch returns at once; only the contents are compared in constant time.
    if (_bytes.size() != other._bytes.size())
        return false;
    if (_bytes.empty())
        return true;
    return CRYPTO_memcmp(_bytes.data(), other._bytes.data(), _bytes.size()) == 0;
}

QByteArray SecretBytes::toByteArray() const
{
    return QByteArray(reinterpret_cast<const char*>(_bytes.data()), static_cast<qsizetype>(_bytes.size()));
}

void SecretBytes::clear()
{
    // Cleansing must precede _bytes.clear(), which sets the size to 0 and would leave nothing to
    // overwrite.
    if (!_bytes.empty())
        OPENSSL_cleanse(_bytes.data(), _bytes.size());
    _bytes.clear();
    _bytes.shrink_to_fit();
}

void SecretBytes::wipe(QByteArray& bytes)
{
    // data() detaches, so a shared copy elsewhere is never touched, only this one.
    if (!bytes.isEmpty())
        OPENSSL_cleanse(bytes.data(), static_cast<std::size_t>(bytes.size()));
}

void SecretBytes::wipe(QString& text)
{
    // data() would detach and wipe a fresh copy.
    if (!text.isEmpty() && text.isDetached())
        OPENSSL_cleanse(text.data(), static_cast<std::size_t>(text.size()) * sizeof(QChar));
}

void SecretBytes::wipe(std::string& text)
{
    if (!text.empty())
        OPENSSL_cleanse(text.data(), text.size());
}

void SecretBytes::wipe(void* data, std::size_t size)
{
    // A null pointer or a zero size is a no-op.
    if (data && size)
        OPENSSL_cleanse(data, size);
}
