/*
 * Registers one POST handler on the fake server that picks a response by the call name in the
 * request header. The handler and answer(), which the other answer functions end in, share a State
 * holding each call's responses and how many were served. response() and error() only build XML
 * text for a test to pass on, and requestsFor() filters the server's own list of requests, so it
 * also finds those that had no fixture.
 */
#include "FakeTradingCalls.h"

#include "TestAppDelegate.h"

namespace qv::test {

FakeTradingCalls::FakeTradingCalls(FakeHttpServer& server) : m_server(server)
{
    // The handler holds the State itself and not this object, so it stays usable if the server
    // outlives the object.
    const std::shared_ptr<State> state = m_state;
    server.on("POST", kTradingPath, [state](const FakeRequest& request) {
        const QByteArray call = request.header("X-EBAY-API-CALL-NAME");
        std::lock_guard lock(state->mutex);
        const QList<FakeResponse> answers = state->answers.value(call);
        if (answers.isEmpty())
            return FakeResponse::text(500, "no fixture for " + call);
        int& served = state->served[call];
        // With two answers the requests get index 0, then 1, then 1 again, because the count of 2
        // is capped at the last index. The empty list has been dealt with above, so that index is
        // never negative.
        const FakeResponse answer = answers.at(std::min<qsizetype>(served, answers.size() - 1));
        ++served;
        return answer;
    });
}

void FakeTradingCalls::answer(const QByteArray& call, const QList<FakeResponse>& responses)
{
    std::lock_guard lock(m_state->mutex);
    m_state->answers.insert(call, responses);
    // Starts the count again, so the new list is served from its first answer.
    m_state->served.remove(call);
}

void FakeTradingCalls::answerXML(const QByteArray& call, const QByteArray& xml)
{
    answerXML(call, QList<QByteArray>{xml});
}

void FakeTradingCalls::answerXML(const QByteArray& call, const QList<QByteArray>& xmlPages)
{
    QList<FakeResponse> responses;
    for (const QByteArray& xml : xmlPages)
        responses.append(FakeResponse::text(200, xml, "text/xml"));
    answer(call, responses);
}

void FakeTradingCalls::answerFile(const QByteArray& call, const QString& path)
{
    answer(call, {FakeResponse::file(200, path)});
}

QList<FakeRequest> FakeTradingCalls::requestsFor(const QByteArray& call) const
{
    QList<FakeRequest> matching;
    for (const FakeRequest& request : m_server.requests())
        if (request.path == kTradingPath && request.header("X-EBAY-API-CALL-NAME") == call)
            matching.append(request);
    return matching;
}

QByteArray FakeTradingCalls::response(const QByteArray& call, const QByteArray& ack, const QByteArray& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + call +
           "Response xmlns=\"urn:ebay:apis:eBLBaseComponents\"><Ack>" + ack + "</Ack>" + body + "</" + call +
           "Response>";
}

QByteArray FakeTradingCalls::error(const QByteArray& code, const QByteArray& severity,
                                   const QByteArray& message)
{
    return "<Errors><ShortMessage>" + message + "</ShortMessage><LongMessage>" + message +
           "</LongMessage><ErrorCode>" + code + "</ErrorCode><SeverityCode>" + severity +
           "</SeverityCode></Errors>";
}

} // namespace qv::test
