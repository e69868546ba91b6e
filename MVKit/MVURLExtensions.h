#pragma once

#include <platform/Error.h>

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVariantMap>

namespace MVURL {

// The query split at "&" and "=": "a=1&b&c=2=3" gives a=1, b="", c=2.
// Nothing is percent-decoded; later keys replace earlier ones.
QVariantMap parsedQuery(const QUrl& url);

// "1.2.3.4:80" or "[::1]:8080" (with a scheme: "http://[::1]:8080") from a
// socket address; empty for another family, a short buffer or port 0.
QString URLStringFromSockAddrData(const QByteArray& sockaddr, const QString& scheme = {});
// A missing scheme raises.
QUrl URLFromSockAddrData(const QByteArray& sockaddr, const QString& scheme);

// Security-scoped bookmarks do not exist on Linux: these answer nothing and
// the kit's "not supported" error.
QByteArray securityScopedBookmarkData(const QUrl& url, qv::Error* error);
QUrl URLByResolvingSecurityScopedBookmarkData(const QByteArray& data, qv::Error* error);

} // namespace MVURL
