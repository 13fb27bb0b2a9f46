#pragma once

#include "core/utils/secret_bytes.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

// What the API client keeps across runs: its client id and the bearer token, the latter
// only in wrapped form. The production implementation sits over the key-value store and
// the device channel's secret wrapping; tests use an in-memory one.
class ApiCredentialStore
{
public:
    virtual ~ApiCredentialStore() = default;

    virtual QCoro::Task<std::optional<QString>> getString(QString key) = 0;
    virtual QCoro::Task<void> setString(QString key, QString value) = 0;
    virtual QCoro::Task<void> remove(QString key) = 0;
    // Signing out must not leave the stored token behind even for a moment.
    virtual void removeSync(const QString& key) = 0;

    // Wrapped text, or none when the device cannot wrap.
    virtual QCoro::Task<std::optional<QString>> wrapSecret(SecretBytes plaintext) = 0;
    // The plaintext bytes, or none.
    virtual QCoro::Task<std::optional<SecretBytes>> unwrapSecret(QString wrapped) = 0;
    // True for text in one of the device channel's wrapped forms.
    virtual bool isNativeWrapped(const QString& text) const = 0;
};
