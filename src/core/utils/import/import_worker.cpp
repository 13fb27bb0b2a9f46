#include "core/utils/import/import_worker.h"

#include <QThreadPool>

QThreadPool& ImportWorker::pool()
{
    static QThreadPool* const workers = [] {
        auto* pool = new QThreadPool;
        pool->setObjectName(QStringLiteral("import reader"));
        // One file at a time: a second pick waits for the first rather than doubling the
        // memory a file near the cap takes.
        pool->setMaxThreadCount(1);
        return pool;
    }();
    return *workers;
}
