/*
 * Decides for each request of a web engine profile whether it may go out. interceptRequest hands
 * address, resource type and the current folder to allows, which keeps no state, then blocks and
 * counts what it refuses. allows sorts by scheme first; for http and https it goes on to the
 * resource type and last to the host.
 */
#include "RZItemDetailRequestFilter.h"

#include <MVKit/MVLog.h>
#include <app/detail/RZDetailPageServers.h>
#include <platform/LoopbackOnlyNetwork.h>

#include <QDir>
#include <QHostAddress>

namespace {

bool isOwnLoopbackServer(const QUrl& url)
{
    if (url.host() != QLatin1String("127.0.0.1"))
        return false;
    const int port = url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
    return RZDetailPageServers::contains(quint16(port));
}

bool isLocalIPv4(quint32 a)
{
    const auto in = [a](quint32 net, int bits) { return (a >> (32 - bits)) == (net >> (32 - bits)); };
    return in(0x00000000, 8)      // this network, unspecified
           || in(0x0A000000, 8)   // private
           || in(0x64400000, 10)  // shared address space (carrier NAT)
           || in(0x7F000000, 8)   // loopback
           || in(0xA9FE0000, 16)  // link-local
           || in(0xAC100000, 12)  // private
           || in(0xC0A80000, 16)  // private
           || in(0xE0000000, 4)   // multicast
           || in(0xF0000000, 4);  // reserved, broadcast
}

bool insideFolder(const QUrl& url, const QString& folder)
{
    if (folder.isEmpty() || !url.isLocalFile())
        return false;
    const QString root = QDir::cleanPath(folder);
    const QString path = QDir::cleanPath(url.toLocalFile());
    // cleanPath has resolved any ".." by now. The added slash keeps "/pics-old/a.png" out when the
    // folder is "/pics".
    return path.startsWith(root + QLatin1Char('/'));
}

} // namespace

bool RZItemDetailRequestFilter::isLocalNetworkHost(const QString& rawHost)
{
    QString host = rawHost.toLower();
    if (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    if (host.isEmpty() || host == QLatin1String("localhost") || host.endsWith(QLatin1String(".localhost")))
        return true;
    QHostAddress address;
    if (!address.setAddress(host))
        return false; // a name: not resolved here
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (mapped)
        return isLocalIPv4(v4);
    return address.isLoopback() || address.isLinkLocal() || address.isSiteLocal() ||
           address.isUniqueLocalUnicast() || address.isMulticast() || address == QHostAddress(QHostAddress::AnyIPv6);
}

bool RZItemDetailRequestFilter::allows(const QUrl& url, QWebEngineUrlRequestInfo::ResourceType type,
                                       const QString& localFolder)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("qrc") || scheme == QLatin1String("data") || scheme == QLatin1String("about") ||
        scheme == QString::fromLatin1(PageScheme))
        return true;
    if (scheme == QLatin1String("file"))
        return insideFolder(url, localFolder);
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    if (type != QWebEngineUrlRequestInfo::ResourceTypeImage)
        return false;
    // Comes before the two host rules, since either of them would refuse the program's own
    // servers.
    if (isOwnLoopbackServer(url))
        return true;
    if (qv::isLoopbackOnlyNetwork())
        return false;
    return !isLocalNetworkHost(url.host());
}

void RZItemDetailRequestFilter::interceptRequest(QWebEngineUrlRequestInfo& info)
{
    if (allows(info.requestUrl(), info.resourceType(), m_localFolder))
        return;
    info.block(true);
    ++m_refused;
    MVLogDebug("The detail page may not fetch %@ (resource type %ld)",
               info.requestUrl().toDisplayString(QUrl::RemoveQuery | QUrl::RemoveUserInfo),
               qint64(info.resourceType()));
}
