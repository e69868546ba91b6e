#pragma once

namespace qv {

// The demo turns it on: every HttpTransport transfer to a host other than
// 127.0.0.1 (by URL, and by the address a redirect connects to) then fails
// with CannotConnectToHost and a log line, so the demo never reaches the
// internet. Off by default.
void setLoopbackOnlyNetwork(bool on);
bool isLoopbackOnlyNetwork();

} // namespace qv
