#pragma once

#include <platform/HttpTransport.h>

#include <QString>
#include <QUrl>

// The updater's one road to its servers: the feed and the release download.
namespace MVUpdaterHTTP {

// https anywhere; plain http only to a loopback host (local test servers).
bool isAllowedURL(const QUrl& url);

// Sends a GET and follows at most 8 redirects itself, each target checked
// with isAllowedURL. With a path the body goes to that file (removed on
// failure). Fails with a transport error for a refused address; the status
// is left to the caller.
qv::HttpResponse get(qv::HttpTransport& transport, const QUrl& url, const QString* filePath,
                     qv::Error* error);

} // namespace MVUpdaterHTTP
