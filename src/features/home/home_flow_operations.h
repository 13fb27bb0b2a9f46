#pragma once

#include "features/records/record_operations.h"

class FeedbackOperations;
class MigrationOperations;

// What the home's flows call on the session: the record operations, the import of other
// apps' exports, the review prompt's feedback and the crash report of a failed capture.
class HomeFlowOperations
{
public:
    virtual ~HomeFlowOperations() = default;

    // What the record actions and the capture's saves run on.
    virtual RecordOperations& recordOperations() = 0;
    // What the migration sheet runs on; null where it is not offered.
    virtual MigrationOperations* migrationOperations() { return nullptr; }
    // What the review prompt's feedback choice sends through; null without a session.
    virtual FeedbackOperations* feedbackOperations() { return nullptr; }
    // A message for the crash reports, sent only where crash reporting is configured. The
    // caller removes every secret first.
    virtual void reportCaptureFailure(QString message) { Q_UNUSED(message); }
};
