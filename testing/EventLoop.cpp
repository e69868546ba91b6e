/*
 * Turns the main thread's event loop from inside a test, until a condition holds, for a fixed
 * time, or until work handed to the main thread has run.
 */
#include "EventLoop.h"

#include <platform/MainThread.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace qv::test {

bool waitFor(const std::function<bool()>& pred, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        // Asks once more, so a condition met just as the time ran out still counts.
        if (deadline.hasExpired())
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

void processEventsFor(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

void drainMainThread()
{
    // Twice: what ran may have handed more to the main thread.
    for (int pass = 0; pass < 2; ++pass) {
        bool done = false;
        qv::runOnMainThread([&done] { done = true; }, false);
        waitFor([&done] { return done; });
    }
}

} // namespace qv::test
