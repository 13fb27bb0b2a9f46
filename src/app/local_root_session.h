#pragma once

#include "app/root_session.h"

// The session of a run without a session controller: nobody signed in, no records, the
// stored offline choice. Its bootstrap checks the build's server address and takes the
// stored language, so start-up failures and language choices behave as in a full session.
class LocalRootSession : public RootSession
{
    Q_OBJECT
public:
    static constexpr const char* offlineModeKey = "has_entered_offline_mode_v2";

    static QCoro::Task<std::shared_ptr<RootSession>> bootstrap();
    // The same with another server address than the build's (tests).
    static QCoro::Task<std::shared_ptr<RootSession>> bootstrapWith(QString configuredBaseUrl);

    bool isSignedIn() const override { return false; }
    int recordCount() const override { return 0; }
    bool hasEnteredOfflineMode() const override { return _hasEnteredOfflineMode; }
    void enterOfflineMode() override;
    QCoro::Task<void> onForeground() override;

private:
    bool _hasEnteredOfflineMode = false;
};
