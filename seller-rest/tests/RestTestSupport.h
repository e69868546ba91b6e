/*
 * Gives the tests a fake server, a configured client and handlers that record what they receive. A
 * test makes an Outcome in a shared pointer, passes it through one of the capture functions to a
 * call, waits until the count rises and then reads result and error. The handler and the test
 * share that one Outcome, so it should serve a single call.
 */
#pragma once

#include "ERTS.h"

#include <seller-rest/tests/TestApiEndpoints.h>
#include <testing/EventLoop.h>
#include <testing/FakeHttpServer.h>
#include <testing/TempHome.h>

#include <platform/MainThread.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace rest_test {

using qv::test::FakeHttpServer;
using qv::test::FakeRequest;
using qv::test::FakeResponse;

// What one completion handler got, and where.
template <class T> struct Outcome
{
    // Counted instead of flagged, so that a test can also tell when a handler ran more than once.
    int calls = 0;
    T result{};
    qv::Error error;
    bool onMainThread = false;

    // Returns false if no handler has run within the timeout, so callers should assert on it
    // before reading the other fields.
    bool wait(int timeoutMs = 5000) const
    {
        return qv::test::waitFor([this] { return calls > 0; }, timeoutMs);
    }
};

template <class T> qv::rest::ResultHandler<T> capture(std::shared_ptr<Outcome<std::shared_ptr<T>>> out)
{
    // The lambda holds its own reference to the Outcome, which keeps it alive if the answer comes
    // after the test has let go.
    return [out](std::shared_ptr<T> result, const qv::Error& error) {
        ++out->calls;
        out->result = std::move(result);
        out->error = error;
        out->onMainThread = qv::isMainThread();
    };
}

inline qv::rest::ValueHandler captureValue(std::shared_ptr<Outcome<QJsonValue>> out)
{
    return [out](const QJsonValue& result, const qv::Error& error) {
        ++out->calls;
        out->result = result;
        out->error = error;
        out->onMainThread = qv::isMainThread();
    };
}

inline qv::rest::ErrorHandler captureError(std::shared_ptr<Outcome<bool>> out)
{
    // There is no result to record here, so result keeps its initial false, even on success.
    return [out](const qv::Error& error) {
        ++out->calls;
        out->error = error;
        out->onMainThread = qv::isMainThread();
    };
}

inline QJsonObject jsonObject(const QByteArray& bytes)
{
    return QJsonDocument::fromJson(bytes).object();
}

// A fake server, a private home, and a client of the tests' prefix whose
// configuration points at the server and holds a token. Assertions raise
// again after each test.
class RestTest : public ::testing::Test
{
protected:
    // The base URL is read only once the server has started.
    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        configuration = std::make_shared<ERTSDefaultConfiguration>();
        configuration->setHost(server.baseUrl() + QStringLiteral("/sell/test/v1"));
        configuration->setAccessToken(QStringLiteral("token-1"));
        client = std::make_shared<ERTSApiClient>(configuration);
    }
    void TearDown() override { qv::rest::setAssertionsRaise(true); }

    qv::test::TempHome home;
    FakeHttpServer server;
    std::shared_ptr<ERTSDefaultConfiguration> configuration;
    std::shared_ptr<ERTSApiClient> client;
};

} // namespace rest_test
