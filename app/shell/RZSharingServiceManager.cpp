#include "RZSharingServiceManager.h"

#include "RZItemListServices.h"

#include <MVKit/MVLocalization.h>
#include <platform/UserDefaults.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QUrlQuery>
#include <QWidget>

namespace {

const QString kEmail = QStringLiteral("email");
const QString kCopyLink = QStringLiteral("copyLink");

bool isWebAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

} // namespace

RZSharingServiceManager::RZSharingServiceManager(QObject* parent) : QObject(parent), m_services{kEmail, kCopyLink}
{
}

QUrl RZSharingServiceManager::shareLink(qint64 siteID, const QString& itemID, const QString& viewItemURL)
{
    const QString host = qv::UserDefaults::standard().stringForKey(kRZShareHostKey).trimmed();
    if (host.isEmpty()) {
        const QUrl own(viewItemURL);
        return isWebAddress(own) ? own : QUrl();
    }
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setAuthority(host);
    url.setPath(QStringLiteral("/cgi-bin/viewAuction.cgi"));
    // The item ID is a query value: nothing in it can start another one.
    url.setQuery(QStringLiteral("siteID=%1&itemID=%2")
                     .arg(siteID)
                     .arg(QString::fromLatin1(QUrl::toPercentEncoding(itemID))),
                 QUrl::StrictMode);
    return isWebAddress(url) ? url : QUrl();
}

QUrl RZSharingServiceManager::mailURL(const QString& title, const QUrl& link)
{
    QUrl url(QStringLiteral("mailto:"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"), QString::fromLatin1(QUrl::toPercentEncoding(title)));
    query.addQueryItem(QStringLiteral("body"),
                       QString::fromLatin1(QUrl::toPercentEncoding(link.toString(QUrl::FullyEncoded))));
    url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    return url;
}

void RZSharingServiceManager::performService(const QString& service, const QVariantList& items)
{
    const QString title = items.value(0).toString();
    const QUrl link = items.value(1).toUrl();
    if (!link.isValid())
        return;
    if (service == kEmail)
        RZItemListServicesInstance().openURL(mailURL(title, link));
    else if (service == kCopyLink)
        QGuiApplication::clipboard()->setText(link.toString());
}

void RZSharingServiceManager::showSharingServicePickerForItems(const QVariantList& items, QWidget* sender)
{
    if (items.size() < 2)
        return;
    m_window = sender ? sender->window() : nullptr;
    delete m_picker;
    m_picker = new QMenu(sender);
    m_picker->setObjectName(QStringLiteral("sharingPicker"));
    m_picker->setAttribute(Qt::WA_DeleteOnClose);
    for (const QString& service : m_services) {
        const QString title = service == kEmail ? MVLocalizedString(QStringLiteral("Email"))
                                                : MVLocalizedString(QStringLiteral("Copy Link"));
        QAction* action = m_picker->addAction(title);
        action->setObjectName(service);
        connect(action, &QAction::triggered, this, [this, service, items] { performService(service, items); });
    }
    const QPoint below = sender ? sender->mapToGlobal(QPoint(0, sender->height())) : QPoint();
    m_picker->popup(below);
}
