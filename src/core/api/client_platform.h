#pragma once

#include <QString>

// The platform name sent to the server ("X-Client-Platform", SMS requests). This build
// runs on Linux; PlatformUtils takes this over once it exists.
inline QString clientPlatformName()
{
    return QStringLiteral("linux");
}
