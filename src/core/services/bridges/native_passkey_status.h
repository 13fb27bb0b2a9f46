#pragma once

#include <QCborMap>
#include <QString>
#include <optional>

// What the system passkey and autofill provider reports about itself.
struct NativePasskeyStatus
{
    bool supported = false;
    bool osVersionOk = false;
    std::optional<bool> enabled;
    std::optional<bool> autofillEnabled;
    bool autofillSupported = false;
    bool romDesync = false;
    qint64 passkeyCount = 0;
    qint64 passwordCount = 0;
    std::optional<QString> minOsLabel;

    static NativePasskeyStatus fromMap(const QCborMap& map);
    // The status where no provider answers, with the counts of the last snapshot.
    static NativePasskeyStatus unsupportedFallback(qint64 passkeyCount, qint64 passwordCount);
};
