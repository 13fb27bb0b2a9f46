/*
 * Maps each algorithm to its wire and display texts, and a wire text back to the algorithm.
 */
#include "core/models/totp_algorithm.h"

QString totpAlgorithmWireText(TotpAlgorithm algorithm)
{
    switch (algorithm) {
    case TotpAlgorithm::sha256:
        return QStringLiteral("SHA256");
    case TotpAlgorithm::sha512:
        return QStringLiteral("SHA512");
    case TotpAlgorithm::sha1:
        // SHA-1 leaves the switch and shares the final return with values outside the enum.
        break;
    }
    return QStringLiteral("SHA1");
}

QString totpAlgorithmDisplayText(TotpAlgorithm algorithm)
{
    switch (algorithm) {
    case TotpAlgorithm::sha256:
        return QStringLiteral("SHA-256");
    case TotpAlgorithm::sha512:
        return QStringLiteral("SHA-512");
    case TotpAlgorithm::sha1:
        break;
    }
    return QStringLiteral("SHA-1");
}

TotpAlgorithm parseTotpAlgorithm(const std::optional<QString>& text)
{
    // Case is ignored, but the spelling must match the wire text: "sha256" gives sha256, while
    // "SHA-256", an unknown name or none gives sha1.
    const QString upper = text.value_or(QString()).toUpper();
    if (upper == QLatin1String("SHA256"))
        return TotpAlgorithm::sha256;
    if (upper == QLatin1String("SHA512"))
        return TotpAlgorithm::sha512;
    return TotpAlgorithm::sha1;
}
