#pragma once

#include "core/api/api_credential_store.h"

#include <QMap>
#include <QString>

// In-memory client id and token storage with a stand-in for the device's secret wrapping:
// "ls1:" + Base64 of the bytes XOR 0x5A. canWrap = false makes wrapping yield nothing, as a
// host without the method does.
class FakeCredentialStore : public ApiCredentialStore
{
public:
    QCoro::Task<std::optional<QString>> getString(QString key) override;
    QCoro::Task<void> setString(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;
    void removeSync(const QString& key) override;
    QCoro::Task<std::optional<QString>> wrapSecret(SecretBytes plaintext) override;
    QCoro::Task<std::optional<SecretBytes>> unwrapSecret(QString wrapped) override;
    bool isNativeWrapped(const QString& text) const override;

    // The stand-in wrapping, for tests that seed or check stored values.
    static QString wrap(const QByteArray& plaintext);
    static std::optional<QByteArray> unwrap(const QString& wrapped);

    QMap<QString, QString> values;
    bool canWrap = true;
    int wrapCalls = 0;
};
