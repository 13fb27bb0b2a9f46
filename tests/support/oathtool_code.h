#pragma once

#include <QString>
#include <QtGlobal>

// The TOTP code the system's oathtool gives for a Base32 `secret` at `seconds` since the
// epoch (30-second steps, 6 digits); empty when oathtool is missing or fails. Walks compare
// the app's codes with it, an implementation that shares nothing with the app's.
QString oathtoolCode(const QString& secret, qint64 seconds);
