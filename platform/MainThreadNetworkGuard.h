#pragma once

namespace qv {

// The window program turns it on: an HttpTransport transfer on the main
// thread then raises "Network request on the main thread: <URL>" while
// QV_TESTING is set (its tests), and is logged otherwise. Off by default,
// since the lower layers' tests run transfers on the main thread on purpose.
void setMainThreadNetworkGuard(bool on);

} // namespace qv
