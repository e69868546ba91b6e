#pragma once

#include <platform/HttpTransport.h>
#include <testing/FakeHttpServer.h>

#include <QList>
#include <QString>
#include <functional>
#include <thread>

namespace qv::test {

using Header = std::pair<QByteArray, QByteArray>;

// The header fields the connector set, in order: without those that the
// transport adds on its own.
inline QList<Header> connectorHeaders(const qv::test::FakeRequest& request)
{
    static const QList<QByteArray> transportFields = {"host", "accept", "accept-encoding", "user-agent",
                                                      "expect"};
    QList<Header> out;
    for (const auto& field : request.headers)
        if (!transportFields.contains(field.first.toLower()))
            out.append(field);
    return out;
}

// Runs fn on a thread of its own while the main thread's event loop keeps
// turning (connectors must not run on the main thread); false when it did
// not end within timeoutMs (the thread is then left to finish detached).
bool runOffMainThread(const std::function<void()>& fn, int timeoutMs = 10000);

} // namespace qv::test
