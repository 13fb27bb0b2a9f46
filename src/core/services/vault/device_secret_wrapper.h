#pragma once

#include "core/utils/secret_bytes.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

// Asks the host to wrap and unwrap small secrets with the system's per-user protection.
// Channel failures never escape: the answer is then null.
class DeviceSecretWrapper
{
public:
    static DeviceSecretWrapper& instance();

    // The host's wrapped text, or null when the host cannot wrap (or the bytes are empty).
    QCoro::Task<std::optional<QString>> wrapSecret(const SecretBytes& bytes) const;
    // The bytes, or null. Text without a native prefix never goes to the host.
    QCoro::Task<std::optional<SecretBytes>> unwrapSecret(const QString& wrapped) const;
    // "ak1:", "ik1:", "dp1:", "ls1:", "hk1:" or "mc1:" at the start.
    static bool isNativeWrapped(const QString& text);

private:
    DeviceSecretWrapper() = default;
};
