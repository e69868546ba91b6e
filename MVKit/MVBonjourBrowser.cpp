/*
 * Browses for one type of service and reports each resolved one by calling a named method on a
 * target object. A found service is stored and resolved at once; the answer updates the stored
 * entry, and its socket addresses go to the target as text, together with the name. Target and
 * action have to be set before browsing starts, as browserForService does, or early reports are
 * dropped.
 */
#include "MVBonjourBrowser.h"

#include "MVLog.h"

#include <QMetaObject>
#include <QStringList>

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>

// Gives nothing for data too short for its family, for a family other than IPv4 and IPv6, and for
// port 0. The port is in network order: the bytes 0x1F 0x90 become 8080.
std::optional<QString> MVSocketAddressString(const QByteArray& data, const QString& scheme)
{
    if (data.size() < int(sizeof(sa_family_t)))
        return std::nullopt;
    sa_family_t family;
    // Copied, here and below, because the bytes of an array need not be aligned for a sockaddr.
    std::memcpy(&family, data.constData(), sizeof family);
    char text[INET6_ADDRSTRLEN] = {};
    QString hostPort;
    if (family == AF_INET && data.size() >= int(sizeof(sockaddr_in))) {
        sockaddr_in sa;
        std::memcpy(&sa, data.constData(), sizeof sa);
        if (sa.sin_port == 0 || !inet_ntop(AF_INET, &sa.sin_addr, text, sizeof text))
            return std::nullopt;
        hostPort = QStringLiteral("%1:%2").arg(QString::fromLatin1(text)).arg(ntohs(sa.sin_port));
    } else if (family == AF_INET6 && data.size() >= int(sizeof(sockaddr_in6))) {
        sockaddr_in6 sa;
        std::memcpy(&sa, data.constData(), sizeof sa);
        if (sa.sin6_port == 0 || !inet_ntop(AF_INET6, &sa.sin6_addr, text, sizeof text))
            return std::nullopt;
        // The brackets keep the colons of the address apart from the one before the port.
        hostPort = QStringLiteral("[%1]:%2").arg(QString::fromLatin1(text)).arg(ntohs(sa.sin6_port));
    } else {
        return std::nullopt;
    }
    return scheme.isEmpty() ? hostPort : QStringLiteral("%1://%2").arg(scheme, hostPort);
}

std::unique_ptr<MVBonjourBrowser> MVBonjourBrowser::browserForService(const QString& service, QObject* target,
                                                                      const char* action,
                                                                      std::unique_ptr<MVServiceDiscovery> discovery)
{
    auto browser = std::make_unique<MVBonjourBrowser>(std::move(discovery));
    browser->setTarget(target);
    browser->setAction(action);
    browser->startBrowsingForService(browser->serviceTypeFromServiceName(service));
    return browser;
}

MVBonjourBrowser::MVBonjourBrowser(std::unique_ptr<MVServiceDiscovery> discovery)
    : m_browser(discovery ? std::move(discovery) : MVServiceDiscovery::createDefault())
{
}

QString MVBonjourBrowser::serviceTypeFromServiceName(const QString& name) const
{
    // A name with a dot is taken as a complete type, such as "_ipp._tcp"; a bare "http" becomes
    // "_http._tcp".
    if (name.contains(QLatin1Char('.')))
        return name;
    return QStringLiteral("_%1._tcp").arg(name);
}

void MVBonjourBrowser::startBrowsingForService(const QString& service)
{
    MVServiceDiscovery::Delegate delegate;
    // The callbacks capture this, so the browser must stay in place while they can arrive. The
    // service is stored before it is resolved, so didResolve finds its entry.
    delegate.didFindService = [this](const MVNetService& s) {
        m_services.append(s);
        m_browser->resolve(s, 0);
    };
    delegate.didResolveAddress = [this](const MVNetService& s) { didResolve(s); };
    delegate.didNotResolve = [](const MVNetService& s, const QVariantMap& errorInfo) {
        MVLog("could not resolve: %@ - %@", s.description(), QVariant(errorInfo));
    };
    // A failure is only logged; browserForService still returns the browser.
    if (!m_browser->searchForServices(service, QString(), std::move(delegate)))
        MVLog("could not browse for %@", service);
}

void MVBonjourBrowser::didResolve(const MVNetService& service)
{
    // The interface is not compared. The new addresses replace the old ones and are not merged
    // with them.
    for (MVNetService& known : m_services)
        if (known.name == service.name && known.type == service.type && known.domain == service.domain)
            known.addresses = service.addresses;
    QStringList addresses;
    // Addresses without a text form are left out, so the report can hold an empty list.
    for (const QByteArray& a : service.addresses)
        if (const auto text = MVSocketAddressString(a))
            addresses.append(*text);
    if (!m_target || m_action.isEmpty())
        return;
    const QVariantMap report{{kMVBonjourBrowserServiceNameKey, service.name},
                             {kMVBonjourBrowserServiceAddressesKey, addresses}};
    // A direct call, so the action has finished before didResolve returns. m_action is the bare
    // method name, and the method must be invokable with one QVariantMap.
    if (!QMetaObject::invokeMethod(m_target, m_action.constData(), Qt::DirectConnection, Q_ARG(QVariantMap, report)))
        MVLogError("service browser: %@ has no action %@", m_target->objectName(), QString::fromLatin1(m_action));
}

QString MVBonjourBrowser::description() const
{
    QStringList list;
    for (const MVNetService& s : m_services)
        list.append(s.description());
    return QStringLiteral("services: (%1)").arg(list.join(QStringLiteral(", ")));
}
