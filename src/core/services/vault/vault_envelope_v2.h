#pragma once

#include "core/utils/secret_bytes.h"

#include <QString>
#include <utility>

// Reader of "v2:" envelopes (written by earlier versions only): subkeys from the master key,
// a MAC over a domain tag, the associated-data length, IV and ciphertext, then AES-256-CBC.
class VaultEnvelopeV2
{
public:
    // Throws FormatException with the user's-language message of the first failed check.
    static SecretBytes decryptBytes(const QString& envelope, const SecretBytes& masterKey);
    // (encryption subkey, MAC subkey); throws FormatException for a key that is not 32 bytes.
    static std::pair<SecretBytes, SecretBytes> deriveSubkeys(const SecretBytes& masterKey);

    // The MAC over the envelope's parts; exposed for the tests, which build envelopes with it.
    static QByteArray computeMac(const SecretBytes& macKey, const QByteArray& associatedData, const QByteArray& iv,
                                 const QByteArray& ciphertext);
};
