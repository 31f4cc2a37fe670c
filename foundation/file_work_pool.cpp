#include "foundation/file_work_pool.h"

#include <QThread>
#include <QThreadPool>

#include <algorithm>

QThreadPool* fileWorkPool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool; // lives for the process: threads may still block at exit
        p->setMaxThreadCount(std::max(4, QThread::idealThreadCount()));
        p->setExpiryTimeout(30000);
        return p;
    }();
    return pool;
}
