/*
 * Runs functions on the application object's thread, through Qt's event queue for immediate work
 * and the platform timer for delayed work. Without an application object both kinds run at once on
 * the caller, and a delay is skipped.
 */
#include "MainThread.h"

#include "Clock.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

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
    // The caller is on another thread here. A blocking queued call from the main thread itself
    // would wait for its own event loop and deadlock.
    QMetaObject::invokeMethod(app, std::move(fn), wait ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
}

void runOnMainThreadAfter(int milliseconds, std::function<void()> fn)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        fn();
        return;
    }
    // On the platform clock, so tests advance a test clock instead of waiting.
    const double seconds = milliseconds / 1000.0;
    if (isMainThread()) {
        Timer::singleShot(seconds, app, std::move(fn));
        return;
    }
    runOnMainThread([seconds, fn = std::move(fn), app]() mutable { Timer::singleShot(seconds, app, std::move(fn)); },
                    false);
}

} // namespace qv
