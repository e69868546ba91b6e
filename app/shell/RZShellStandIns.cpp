#include "RZShellStandIns.h"

#include "QuorvaneApplication.h"
#include "RZAppDelegate.h"
#include "RZRemoteNotifications.h"

#include <app/detail/RZCrossPromoteWindowController.h>
#include <app/detail/RZCSoundPlayer.h>
#include <core/searches/RZCAppNotifications.h>
#include "RZItemListServices.h"

#include <MVKit/MVLog.h>
#include <app/detail/RZItemDetailViewController.h>
#include <core/items/RZCItemDetailsRetriever.h>
#include <core/operations/RZCAccountManager.h>
#include <core/operations/RZCOperationManager.h>
#include <core/searches/RZCEbayUserIDValidator.h>
#include <core/searches/RZCSearchRequestManager.h>

#include <QSet>

RZShellStandIns::RZShellStandIns() = default;
RZShellStandIns::~RZShellStandIns() = default;

void RZShellStandIns::note(const char* what)
{
    static QSet<QString> told;
    const QString key = QString::fromLatin1(what);
    if (told.contains(key))
        return;
    told.insert(key);
    MVLog("%@: stands in until it is built", key);
}

void RZShellStandIns::startAnalytics(const QString&)
{
    note("analytics (log only)");
}
void RZShellStandIns::recordAnalyticsEvent(const QString& name)
{
    MVLogWithLevel(3, "analytics event %@ (not sent)", name);
}
void RZShellStandIns::setMinGetItemDelay(int seconds)
{
    RZCItemDetailsRetriever::sharedRZCItemDetailsRetriever()->setMinGetItemDelay(seconds);
}
void RZShellStandIns::downloadDetailsAndGalleryImagesForItems(const QList<RZCItemPtr>& items)
{
    const auto retriever = RZCItemDetailsRetriever::sharedRZCItemDetailsRetriever();
    retriever->downloadDetailsForItems(items, false, false, false);
    retriever->downloadGalleryImagesForItems(items);
}
void RZShellStandIns::saveSearchRequests()
{
    if (const auto store = m_delegate ? m_delegate->searchRequestManager() : nullptr)
        store->saveSearchRequestsToTheFilesystem();
}
QList<quint64> RZShellStandIns::searchUnreadCounts()
{
    QList<quint64> counts;
    if (const auto store = m_delegate ? m_delegate->searchRequestManager() : nullptr)
        for (const RZCSearchRequestPtr& search : store->unsortedSearchRequests())
            counts.append(search->unreadCount());
    return counts;
}
void RZShellStandIns::validateGloballyExcludedUserIDs()
{
    RZCEbayUserIDValidator::validateGloballyExcludedUserIDs();
}
void RZShellStandIns::handleRemoteNotificationsForLaunch()
{
    if (!m_delegate)
        return;
    RZCAppNotifications::sharedRZCAppNotifications()->setAudioPlayerFactory(
        RZCSoundPlayer::sharedPushSoundFactory());
    RZRemoteNotifications::forDelegate(m_delegate)->handleRemoteNotificationsForApplicationDidFinishLaunching();
}
void RZShellStandIns::registerForiCloudNotification()
{
    const auto accounts = m_delegate ? m_delegate->accountManager() : nullptr;
    if (const auto manager = std::dynamic_pointer_cast<RZCAccountManager>(accounts))
        manager->registerForiCloudNotification();
}
void RZShellStandIns::runCrossPromoteWindow()
{
    RZCrossPromoteWindowController::runCrossPromoteSheetForWindow(m_delegate ? m_delegate->window() : nullptr);
}
void RZShellStandIns::setupItemList(const std::shared_ptr<RZCFavoritesManager>&,
                                    const std::shared_ptr<RZCReadItemManager>&)
{
    note("item list (no main window)");
}
void RZShellStandIns::setupSourceList(const std::shared_ptr<RZCFavoritesManager>&,
                                      const std::shared_ptr<RZCReadItemManager>&)
{
    note("source list (no main window)");
}
bool RZShellStandIns::setupDetailView()
{
    auto* window = m_delegate ? qobject_cast<RZMainWindow*>(m_delegate->window()) : nullptr;
    if (!window) {
        note("detail pane (no main window)");
        return true;
    }
    m_detailPane = std::make_unique<RZItemDetailViewController>();
    if (!m_detailPane->view())
        return false;
    window->setDetailView(m_detailPane->view());
    m_detailCovers.setPane(m_detailPane.get());
    if (RZCoreItemListServices* services = m_delegate->itemListServices())
        services->setDetailCovers(&m_detailCovers);
    return true;
}
void RZShellStandIns::showItemInDetail(const RZCItemPtr& item, bool read)
{
    if (m_detailPane)
        m_detailPane->setItem(item, read, false, false);
    else
        note("detail pane: selected item");
}
void RZShellStandIns::addGetUserOperationForAccountID(const QString& accountID)
{
    // Queued on the operation manager's queues; the answer updates the account.
    RZCOperationManager::sharedRZCOperationManager()->addGetUserOperationForAccountID(accountID);
}
