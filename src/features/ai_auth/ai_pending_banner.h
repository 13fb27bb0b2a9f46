#pragma once

#include "core/models/ai_auth_request_info.h"
#include "features/device/device_services.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

class AiAuthOperations;
class AiSessionOperations;
class AppIconView;
class PlainLabel;
class QLabel;
class TapArea;

// The home screen's call to action while AI credential requests wait: who asks for which
// site (or how many wait) and the first request's reason; a tap anywhere opens the consent
// sheet for the first request. It also holds the pending-request listener while a user with
// a token is signed in, refreshes the list when the app comes back to the foreground and
// opens the sheet for a tapped system notice.
class AiPendingBanner : public QWidget
{
    Q_OBJECT
public:
    // The session operations stay the caller's (or the banner's, when they have no parent).
    // `devices`: the notices, the lifecycle, the push token and the consent sheet's
    // verification and sealing.
    AiPendingBanner(AiSessionOperations* session, const DeviceServices& devices, QWidget* parent = nullptr);
    ~AiPendingBanner() override;

    const QList<AiAuthRequestInfo>& pending() const { return _pending; }
    bool isBusy() const { return _busy; }
    bool isRetained() const { return _retained; }

    // Opens the consent sheet for one request; ignored while busy. Failures clear busy and
    // reach the caller.
    QCoro::Task<void> openConsentSheet(AiAuthRequestInfo request);
    // A tapped system notice: the request is looked up (fetching once when it is not listed).
    QCoro::Task<void> handleNotificationTap(QString requestId);
    // Takes or gives back the listener reference as the session now allows.
    void syncListenerSubscription();

    void retranslate();

private:
    void setPending(const QList<AiAuthRequestInfo>& pending);
    void refresh();
    QCoro::Task<void> openFirst();
    QCoro::Task<void> onResumed();

    QPointer<AiSessionOperations> _session;
    DeviceServices _devices;
    AiAuthOperations* _ai;
    QList<AiAuthRequestInfo> _pending;
    bool _busy = false;
    bool _retained = false;

    TapArea* _card;
    QLabel* _title;
    PlainLabel* _reason;
    QLabel* _badge;
};
