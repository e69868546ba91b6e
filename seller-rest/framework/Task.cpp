/*
 * Performs one HTTP request on the thread that runs main() and passes the outcome to a callback on
 * the main thread. main() leaves response and error in members, and the finished observer set in
 * the constructor picks them up through deliver().
 */
#include "Task.h"

#include <platform/MainThread.h>

namespace qv::rest {

Task::Task(qv::HttpRequest request, Delivery delivery)
    : m_request(std::move(request)), m_delivery(std::move(delivery))
{
    setName(QStringLiteral("%1 %2").arg(QString::fromLatin1(m_request.method), m_request.url.toString()));
    // Finished observers run also for a task cancelled before it started.
    addFinishedObserver([](qv::Operation& op) { static_cast<Task&>(op).deliver(); });
}

void Task::cancel()
{
    m_transport.cancel();
    qv::Operation::cancel();
}

void Task::main()
{
    m_ran = true;
    m_response = m_transport.perform(m_request, &m_error);
}

void Task::deliver()
{
    if (!m_ran) {
        m_error = qv::Error(qv::http::ErrorDomain, qv::http::Cancelled,
                            {{qv::Error::LocalizedDescriptionKey, QStringLiteral("cancelled")},
                             {qv::http::FailingURLKey, m_request.url.toString()}});
    }
    // The closure takes the delivery and copies of the outcome, so it needs nothing from the task
    // when it runs later.
    qv::runOnMainThread(
        [delivery = std::move(m_delivery), response = m_response, error = m_error] {
            if (delivery)
                delivery(response, error);
        },
        false);
}

} // namespace qv::rest
