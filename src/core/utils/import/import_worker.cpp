#include "core/utils/import/import_worker.h"

#include <QThreadPool>

QThreadPool& ImportWorker::pool()
{
    static QThreadPool* const workers = [] {
        auto* pool = new QThreadPool;
        pool->setObjectName(QStringLiteral("import reader"));
        // One reading at a time: a second waits for the first rather than doubling the
        // memory a text near the cap takes; only a stopped one gives its place up while it
        // unwinds (lendThread).
        pool->setMaxThreadCount(1);
        return pool;
    }();
    return *workers;
}

void ImportWorker::lendThread()
{
    pool().releaseThread();
}

void ImportWorker::takeThreadBack()
{
    pool().reserveThread();
}
