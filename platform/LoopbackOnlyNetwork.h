#pragma once

class QString;

namespace qv {

// The demo turns it on: every HttpTransport transfer to a host other than
// 127.0.0.1 (by URL, and by the address a redirect connects to) then fails
// with CannotConnectToHost and a log line, so the demo never reaches the
// internet. Off by default.
void setLoopbackOnlyNetwork(bool on);
bool isLoopbackOnlyNetwork();

// Whether host is a numeric address of this machine's loopback: 127.0.0.0/8,
// ::1, or 127.x in IPv6's IPv4-mapped form. Names (localhost) are not.
bool isLoopbackAddress(const QString& host);

} // namespace qv
