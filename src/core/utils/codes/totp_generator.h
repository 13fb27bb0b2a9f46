#pragma once

#include "core/models/totp_algorithm.h"

#include <QString>
#include <QStringView>
#include <QtGlobal>
#include <optional>

typedef struct evp_mac_ctx_st EVP_MAC_CTX;

// RFC 6238 time-based codes over HMAC-SHA1, -SHA256 or -SHA512 with Base32 secrets.
// A generator holds the HMAC key of one secret, ready for repeated codes, so that a view
// redrawn every time step never decodes the secret again. Move-only; the key state is
// wiped when the generator goes away.
class TotpGenerator
{
public:
    // None when the secret is not Base32 (either case, "=" padding optional).
    // Division rounding towards negative infinity (times before 1970 stay in the right step).
    static qint64 floorDiv(qint64 a, qint64 b);

    static std::optional<TotpGenerator> fromSecret(QStringView secret, TotpAlgorithm algorithm);

    // A truncated HMAC has ten decimal digits at most: the longest code there can be.
    static constexpr int maxLength = 10;

    // The code at a time in milliseconds since the epoch: decimal text left-padded with
    // "0" to length. None when the interval is below 1 or the length outside 1..maxLength.
    std::optional<QString> code(qint64 milliseconds, int interval, int length) const;
    // The HOTP value of one counter.
    std::optional<QString> codeForCounter(quint64 counter, int length) const;

    // One code without keeping the key.
    static std::optional<QString> generate(QStringView secret, qint64 milliseconds, TotpAlgorithm algorithm,
                                           int interval, int length);

    TotpGenerator(TotpGenerator&& other) noexcept;
    TotpGenerator& operator=(TotpGenerator&& other) noexcept;
    TotpGenerator(const TotpGenerator&) = delete;
    TotpGenerator& operator=(const TotpGenerator&) = delete;
    ~TotpGenerator();

private:
    explicit TotpGenerator(EVP_MAC_CTX* ctx) : _ctx(ctx) {}

    EVP_MAC_CTX* _ctx = nullptr;
};
