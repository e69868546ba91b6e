/*
 * Folds a burst of requests into one run of the action, using a single-shot timer made at the
 * first request and reused for later bursts.
 */
#include "CoalescedCall.h"

#include "Clock.h"

#include <QThread>

namespace qv {

CoalescedCall::CoalescedCall(double delaySeconds, std::function<void()> action)
    : m_delay(delaySeconds), m_action(std::move(action))
{
}

CoalescedCall::~CoalescedCall()
{
    if (!m_timer)
        return;
    // Cut first, since a timer left for its own thread to delete could otherwise still call into
    // this destroyed object.
    QObject::disconnect(m_timer.get(), nullptr, nullptr, nullptr);
    // A timer of one thread must not be destroyed on another.
    if (m_timer->thread() != QThread::currentThread())
        m_timer.release()->deleteLater();
}

void CoalescedCall::request()
{
    if (!m_timer) {
        m_timer = std::make_unique<Timer>();
        m_timer->setSingleShot(true);
        m_timer->setInterval(m_delay);
        QObject::connect(m_timer.get(), &Timer::timeout, [this] { m_action(); });
    }
    // A running countdown is not restarted, so steady requests cannot postpone the action.
    if (!m_timer->isActive())
        m_timer->start();
}

void CoalescedCall::cancel()
{
    if (m_timer)
        m_timer->stop();
}

} // namespace qv
