#pragma once

#include "core/utils/secret_bytes.h"

#include <QCoro/QCoroTask>
#include <QString>

// The per-user key that seals device-bound secrets: kept in the desktop's Secret Service
// when one runs, else in a 0600 key file. Once a key exists it is never replaced: a new key
// would make every secret wrapped under the old one unreadable.
class WrappingKeyStore
{
public:
    static constexpr std::size_t keySize = 32;

    struct Options
    {
        QString keyFilePath;
        bool useSecretService = true;
        QString service = QStringLiteral("quendrel-totp");
        QString account = QStringLiteral("device-wrapping-key");
    };

    static Options defaultOptions(const QString& dataFolder);

    explicit WrappingKeyStore(Options options);

    // Loads or creates the key; false when no key can be had now.
    QCoro::Task<bool> ensureKey();
    // Valid after ensureKey() answered true.
    const SecretBytes& key() const { return _key; }

private:
    enum class Lookup { found, missing, failed };

    Lookup readKeyFile();
    bool createKeyFile();
    static bool secretServiceRuns();
    QCoro::Task<Lookup> readSecretService();
    QCoro::Task<bool> writeSecretService(const SecretBytes& key);

    Options _options;
    SecretBytes _key;
};
