#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

typedef struct evp_pkey_st EVP_PKEY;

// One P-256 key pair made for one grant. The private half stays inside OpenSSL's key object
// and goes with it; only the public point leaves, as `senderPubKey`.
class EphemeralEcKeyPair
{
public:
    // A fresh pair from OpenSSL's own key generation (seeded by the operating system).
    static EphemeralEcKeyPair generate();
    // A pair from a fixed 32-byte big-endian private scalar; for tests that need a known
    // shared secret. Throws std::runtime_error for a scalar outside the curve's range.
    static EphemeralEcKeyPair fromPrivateScalar(const QByteArray& scalar);

    EphemeralEcKeyPair(EphemeralEcKeyPair&&) noexcept = default;
    EphemeralEcKeyPair& operator=(EphemeralEcKeyPair&&) noexcept = default;
    ~EphemeralEcKeyPair();

    // Base64 of the 65-byte uncompressed point (0x04 || X || Y).
    const QString& senderPubKey() const { return _senderPubKey; }
    EVP_PKEY* key() const { return _key.get(); }

private:
    struct Free
    {
        void operator()(EVP_PKEY* key) const;
    };
    explicit EphemeralEcKeyPair(EVP_PKEY* key);

    std::unique_ptr<EVP_PKEY, Free> _key;
    QString _senderPubKey;
};
