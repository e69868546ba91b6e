#pragma once
// What a piece of code logs, for tests that check log lines (or their absence).

#include <MVKit/MVLog.h>

#include <gtest/gtest.h>

#include <string>

namespace qv::test {

// Runs fn with logging at `level` (4: every level) and returns what it wrote
// to standard error; logging is off again afterwards.
template <typename F> std::string loggedBy(F&& fn, int level = 4)
{
    MVSetLogLevel(level);
    ::testing::internal::CaptureStderr();
    fn();
    std::string out = ::testing::internal::GetCapturedStderr();
    MVSetLogLevel(-1);
    return out;
}

} // namespace qv::test
