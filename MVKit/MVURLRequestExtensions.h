#pragma once

#include <platform/HttpTransport.h>

#include <QString>
#include <QUrl>
#include <QVariantMap>

namespace MVURLRequest {

// A POST whose body is a multipart form (values: texts or bytes; any other
// value raises "unknown value class: %@"). Field names are escaped for the
// quoted header parameter, so a name cannot end the header or add a part.
qv::HttpRequest requestWithURLPostForm(const QUrl& url, const QVariantMap& postForm);

// A POST whose body is "name=value&..." with names and values percent-encoded
// except for unreserved characters, so "&", "=", "+" and "%" arrive as typed.
// A value that is not a text raises "expected NSString value - got: %@".
qv::HttpRequest requestWithURLStringPostFormURLEncodedValues(const QString& url, const QVariantMap& values);

} // namespace MVURLRequest

namespace MVURL {

// A file URL: whether the file is readable. Otherwise a HEAD request (13 s,
// no cache, redirects not followed) answered with status 200. Blocks the
// calling thread; never call it on the main thread.
bool isReachable(const QUrl& url);

} // namespace MVURL
