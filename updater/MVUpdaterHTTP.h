#pragma once

#include <platform/HttpTransport.h>

#include <QString>
#include <QUrl>

// The updater's one road to its servers: the feed and the release download.
namespace MVUpdaterHTTP {

// Seconds a release download may take in all (an answer in memory has the
// transport's default).
inline constexpr double kDownloadTotalTimeout = 3600;

// https anywhere; plain http only to a loopback host (local test servers).
bool isAllowedURL(const QUrl& url);

// Sends a GET and follows at most 8 redirects itself, each target checked
// with isAllowedURL. With a path the body goes to that file (removed on
// failure). Fails with a transport error for a refused address; the status
// is left to the caller. A download may take kDownloadTotalTimeout.
qv::HttpResponse get(qv::HttpTransport& transport, const QUrl& url, const QString* filePath,
                     qv::Error* error);

} // namespace MVUpdaterHTTP
