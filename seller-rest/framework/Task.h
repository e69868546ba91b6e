#pragma once

#include <platform/HttpTransport.h>
#include <platform/Operation.h>

#include <functional>

namespace qv::rest {

// One sent call: the transfer runs on a worker thread of its client's queue,
// and what it got is handed to the main thread exactly once: the answer, or
// the transport's error (a cancelled task, also one cancelled before it
// started, reports "cancelled", -999).
class Task : public qv::Operation
{
public:
    // Runs on the main thread.
    using Delivery = std::function<void(const qv::HttpResponse& response, const qv::Error& error)>;

    Task(qv::HttpRequest request, Delivery delivery);

    const qv::HttpRequest& request() const { return m_request; }

    // Also stops a transfer under way; any thread.
    void cancel() override;
    void main() override;

private:
    void deliver();

    const qv::HttpRequest m_request;
    qv::HttpTransport m_transport;
    Delivery m_delivery;
    qv::HttpResponse m_response;
    qv::Error m_error;
    bool m_ran = false;
};

} // namespace qv::rest
