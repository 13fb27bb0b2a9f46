/*
 * Declares the FeedbackOperations implementation that forwards to a SessionController.
 */
#pragma once

#include "features/growth/feedback_operations.h"

#include <QPointer>

class SessionController;

class ControllerFeedbackOperations : public FeedbackOperations
{
    Q_OBJECT
public:
    explicit ControllerFeedbackOperations(SessionController* controller, QObject* parent = nullptr);

    QString initialContact() const override;
    QCoro::Task<void> submitFeedback(QString contact, QString content, QString deviceInfo, QString type) override;

private:
    /* Not owned; it reads as null once the controller is deleted, so each use checks it. */
    QPointer<SessionController> _controller;
};
