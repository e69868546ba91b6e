#pragma once

#include <QString>
#include <functional>

namespace qv {

// The window program turns it on: an HttpTransport transfer on the main
// thread then logs "Network request on the main thread: <URL>" and, while
// QV_TESTING is set (its tests), fails: through the handler below when one is
// installed, else by raising an assertion. Off by default, since the lower
// layers' tests run transfers on the main thread on purpose.
void setMainThreadNetworkGuard(bool on);
bool isMainThreadNetworkGuardOn();

// Called with the warning's text for each transfer the guard catches while
// QV_TESTING is set, instead of the assertion; the transfer then goes on.
// The window's test programs install one that fails the running test.
// Empty: the assertion again. Set before transfers start.
void setMainThreadNetworkViolationHandler(std::function<void(const QString&)> handler);

} // namespace qv
