#pragma once

#include <testing/FakeHttpServer.h>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <memory>
#include <mutex>

namespace qv::test {

// The fake server as eBay's Trading service: requests to kTradingPath are
// answered by their call name (header "X-EBAY-API-CALL-NAME"), each call
// from its own queue of answers in order, the last one repeated. A call
// with no answers gets 500 "no fixture for <call>". Thread-safe.
class FakeTradingCalls
{
public:
    explicit FakeTradingCalls(FakeHttpServer& server);

    // Replaces the call's answers.
    void answer(const QByteArray& call, const QList<FakeResponse>& responses);
    // One XML answer (status 200).
    void answerXML(const QByteArray& call, const QByteArray& xml);
    void answerXML(const QByteArray& call, const QList<QByteArray>& xmlPages);
    // The answer read from a fixture file (status 200).
    void answerFile(const QByteArray& call, const QString& path);

    // The requests received for the call, in order.
    QList<FakeRequest> requestsFor(const QByteArray& call) const;

    // "<?xml ...?><CallResponse xmlns=...><Ack>ack</Ack>body</CallResponse>".
    static QByteArray response(const QByteArray& call, const QByteArray& ack, const QByteArray& body = {});
    // "<Errors>" with the code, severity and message.
    static QByteArray error(const QByteArray& code, const QByteArray& severity,
                            const QByteArray& message = "Service note");

private:
    struct State
    {
        std::mutex mutex;
        QHash<QByteArray, QList<FakeResponse>> answers;
        QHash<QByteArray, int> served;
    };
    FakeHttpServer& m_server;
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace qv::test
