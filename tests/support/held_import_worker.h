#pragma once

#include "core/utils/import/import_worker.h"

#include <QSemaphore>
#include <QTest>

// Holds the import worker until released: work handed to it meanwhile waits behind this, so
// a test sees what the window does while a file is read, without any timing.
struct HeldImportWorker
{
    QSemaphore gate;
    bool released = false;
    QCoro::Task<bool> held = ImportWorker::run([this] {
        gate.acquire();
        return true;
    });

    HeldImportWorker() = default;
    HeldImportWorker(const HeldImportWorker&) = delete;
    HeldImportWorker& operator=(const HeldImportWorker&) = delete;
    ~HeldImportWorker()
    {
        release();
        if (!QTest::qWaitFor([this] { return held.isReady(); }))
            qWarning("the held import worker did not let go");
    }

    void release()
    {
        if (!released) {
            released = true;
            gate.release();
        }
    }
};
