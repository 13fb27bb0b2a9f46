#pragma once

#include "core/utils/random_index_source.h"

#include <QByteArray>
#include <functional>

// Uniform indexes from the operating system's secure random generator (OpenSSL RAND_bytes).
// A draw reads the fewest whole bytes that cover n and draws again while the value lies at
// or above the largest multiple of n, so no index is favoured by the modulo. There is no
// weaker fallback: a failing generator throws.
class SecureRandomIndexSource : public RandomIndexSource
{
public:
    using ByteSource = std::function<QByteArray(int count)>;

    // The bytes come from `bytes` (tests); by default from CryptoPrimitives::randomBytes.
    explicit SecureRandomIndexSource(ByteSource bytes = {});

    int nextIndex(int n) override;

    // The process-wide source of the real generator.
    static SecureRandomIndexSource& instance();

private:
    ByteSource _bytes;
};
