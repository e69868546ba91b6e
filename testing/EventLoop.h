#pragma once

#include <functional>

namespace qv::test {

// Runs the main thread's event loop until pred holds or the time is up;
// returns pred's last value.
bool waitFor(const std::function<bool()>& pred, int timeoutMs = 5000);

// Runs the main thread's event loop for the given time.
void processEventsFor(int ms);

// Main thread: runs what other threads (or the main thread itself) handed
// to the main thread so far, and what that handed on in turn.
void drainMainThread();

} // namespace qv::test
