/*
 * Reads query parameters out of a URL and turns raw socket addresses into URLs.
 * URLFromSockAddrData builds on the string version and passes its empty result on as an empty
 * QUrl. The two bookmark functions ignore their input and report the same error.
 */
#include "MVURLExtensions.h"

#include "MVErrorExtensions.h"

#include <platform/Assert.h>

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

namespace MVURL {

QVariantMap parsedQuery(const QUrl& url)
{
    QVariantMap result;
    // Kept encoded so that an escaped "&" or "=" inside a value is not taken for a separator.
    // Callers get the encoded text and must decode it themselves.
    const QString query = url.query(QUrl::FullyEncoded);
    if (query.isEmpty())
        return result;
    for (const QString& piece : query.split(QLatin1Char('&'))) {
        const QStringList parts = piece.split(QLatin1Char('='));
        // An empty piece, as in "a=1&&b", adds an entry under the empty key.
        result.insert(parts.at(0), parts.size() > 1 ? parts.at(1) : QString());
    }
    return result;
}

QString URLStringFromSockAddrData(const QByteArray& data, const QString& scheme)
{
    if (data.size() < qsizetype(sizeof(sa_family_t)))
        return {};
    sa_family_t family = 0;
    // Copied rather than cast, because the bytes need not be aligned for a socket structure. The
    // family is read from offset 0, as Linux lays it out.
    std::memcpy(&family, data.constData(), sizeof family);
    char text[INET6_ADDRSTRLEN] = {};
    QString hostPort;
    // The size is checked for each family before the full copy; a buffer too short for its family
    // ends in the last branch.
    if (family == AF_INET && data.size() >= qsizetype(sizeof(sockaddr_in))) {
        sockaddr_in a;
        std::memcpy(&a, data.constData(), sizeof a);
        // Ports are stored in network byte order: the bytes 1F 90 mean 8080.
        const int port = ntohs(a.sin_port);
        if (port == 0 || !inet_ntop(AF_INET, &a.sin_addr, text, sizeof text))
            return {};
        hostPort = QStringLiteral("%1:%2").arg(QString::fromLatin1(text)).arg(port);
    } else if (family == AF_INET6 && data.size() >= qsizetype(sizeof(sockaddr_in6))) {
        sockaddr_in6 a;
        std::memcpy(&a, data.constData(), sizeof a);
        const int port = ntohs(a.sin6_port);
        if (port == 0 || !inet_ntop(AF_INET6, &a.sin6_addr, text, sizeof text))
            return {};
        // The brackets keep the colons of the address apart from the one before the port.
        hostPort = QStringLiteral("[%1]:%2").arg(QString::fromLatin1(text)).arg(port);
    } else {
        return {};
    }
    return scheme.isEmpty() ? hostPort : QStringLiteral("%1://%2").arg(scheme, hostPort);
}

QUrl URLFromSockAddrData(const QByteArray& data, const QString& scheme)
{
    QV_ASSERT_PARAM(!scheme.isEmpty(), "inScheme");
    const QString text = URLStringFromSockAddrData(data, scheme);
    return text.isEmpty() ? QUrl() : QUrl(text);
}

namespace {
qv::Error notSupported()
{
    return mv_errorWithLocalizedDescription(QStringLiteral("Security-scoped bookmarks are not supported on this system."));
}
} // namespace

QByteArray securityScopedBookmarkData(const QUrl&, qv::Error* error)
{
    qv::setError(error, notSupported());
    return {};
}

QUrl URLByResolvingSecurityScopedBookmarkData(const QByteArray&, qv::Error* error)
{
    qv::setError(error, notSupported());
    return {};
}

} // namespace MVURL
