#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

// What the feedback dialog needs of the session: the contact to start with and the send.
class FeedbackOperations : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // The signed-in user's phone number, else the user name, else empty.
    virtual QString initialContact() const = 0;
    // One request to the feedback endpoint; failures are thrown with a text to show.
    virtual QCoro::Task<void> submitFeedback(QString contact, QString content, QString deviceInfo, QString type) = 0;
};
