#pragma once

#include "core/services/app_lock/pam_local_auth.h"
#include "core/services/app_lock/security_service.h"

#include <QByteArray>
#include <QFile>
#include <QString>

// The app lock's PAM check in the tests that run the real one: a service file of the test's
// own, in the folder the build names in QD_TEST_PAM_FOLDER, whose one module answers every
// password (pam_permit.so: any is right; pam_deny.so: none is).
inline QString testPamFolder()
{
    return qEnvironmentVariable("QD_TEST_PAM_FOLDER");
}

inline bool writeTestPamService(const QString& service, const char* module)
{
    QFile file(testPamFolder() + QLatin1Char('/') + service);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(QByteArray("auth required ") + module + "\n") > 0;
}

// The app's lock checks passwords against the service from now on.
inline void useTestPamService(const QString& service)
{
    PamAuthenticatorOptions options;
    options.service = service;
    options.configDir = testPamFolder();
    SecurityService::instance().setLocalAuth(PamLocalAuth::create(options));
}
