#pragma once

#include <QtGlobal>

// The program's own loopback servers (the demo's, a test's) whose pictures
// the detail pages may show over http(s) on 127.0.0.1; the pages' request
// filter asks here. Kept by the program, so a server is allowed before the
// web module is loaded. Any thread.
namespace RZDetailPageServers {

void allow(quint16 port);
void forget();
bool contains(quint16 port);

} // namespace RZDetailPageServers
