#pragma once

#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

namespace qv::test {

// Returns every process-wide store and service slot the test program links
// to the state the program has before its launch: slots empty, stores new,
// settings re-read from the current home. The test main calls it before
// each test, so a test sees the same process whatever ran before it.
void resetProcessState();

// After each test: waits for the background work a test started that the
// next test's reset (or the process's exit) must not cut short, such as
// keychain calls still queued.
void settleProcessState();

// Before each test: the process state reset. After each: what the test
// handed to the main thread run, and the environment as it was before the test (DBUS_SESSION_BUS_ADDRESS kept where the process's
// private bus runs: its connection lives as long as the process).
class ProcessStateListener : public ::testing::EmptyTestEventListener
{
public:
    void OnTestStart(const ::testing::TestInfo& test) override;
    void OnTestEnd(const ::testing::TestInfo& test) override;

private:
    QStringList m_environment;
};

// For a test that needs what only a new process has (no session-bus
// connection yet, say): true in a new process of this program that runs
// the current test alone; in the calling process, false once that process
// ended, with a failure unless the test passed there.
bool inFreshProcess();

// A daemon a test needs is required where CI is set (the install step
// installs every one), so there its absence fails the test; elsewhere the
// test is skipped.
bool daemonsRequired();

} // namespace qv::test

// Skips the test, or fails it where CI is set, saying what is missing and why.
#define QV_DAEMON_UNAVAILABLE(message)                                                                       \
    do {                                                                                                     \
        const std::string qvDaemonMessage = (message);                                                       \
        if (::qv::test::daemonsRequired())                                                                   \
            GTEST_FAIL() << qvDaemonMessage << " (CI is set, so the daemon must run)";                       \
        else                                                                                                 \
            GTEST_SKIP() << qvDaemonMessage;                                                                 \
    } while (0)
