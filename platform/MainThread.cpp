#include "MainThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

namespace qv {

bool isMainThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app ? QThread::currentThread() == app->thread() : true;
}

void runOnMainThread(std::function<void()> fn, bool wait)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        fn();
        return;
    }
    if (isMainThread()) {
        if (wait)
            fn();
        else
            QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
        return;
    }
    QMetaObject::invokeMethod(app, std::move(fn), wait ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
}

void runOnMainThreadAfter(int milliseconds, std::function<void()> fn)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        fn();
        return;
    }
    if (isMainThread()) {
        QTimer::singleShot(milliseconds, app, std::move(fn));
        return;
    }
    runOnMainThread([milliseconds, fn = std::move(fn), app]() mutable {
        QTimer::singleShot(milliseconds, app, std::move(fn));
    }, false);
}

} // namespace qv
