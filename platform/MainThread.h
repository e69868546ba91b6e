#pragma once

#include <functional>

namespace qv {

// The main thread is the thread of the application object.
bool isMainThread();

// Runs fn on the main thread. With wait, returns after fn ran; when already on
// the main thread fn runs at once (waiting) or on a later pass of the event
// loop (not waiting). Without an application object fn runs on the caller.
void runOnMainThread(std::function<void()> fn, bool wait);

// Runs fn on the main thread after the delay (milliseconds) on the platform
// clock (Clock.h).
void runOnMainThreadAfter(int milliseconds, std::function<void()> fn);

} // namespace qv
