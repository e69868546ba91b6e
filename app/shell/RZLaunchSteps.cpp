/*
 * Hands each launch or run-time step to the shared object or delegate service that does the work.
 * Steps that go through the delegate look it up at the time of the call and test it first, so a
 * call made before it is set does no harm. setupDetailView makes the pane that showItemInDetail
 * fills later; until then an item to show is only noted in the log.
 */
#include "RZLaunchSteps.h"

#include "QuorvaneApplication.h"
#include "RZAppDelegate.h"
#include "RZRemoteNotificationAdapter.h"

#include <app/detail/RZWebModule.h>
#include <app/detail/RZCSoundPlayer.h>
#include <core/searches/RZCAppNotifications.h>
#include "RZItemListServices.h"

#include <MVKit/MVLog.h>
#include <app/detail/RZItemDetailViewController.h>
#include <core/items/RZCFavoritesServices.h>
#include <core/items/RZCItemDetailsRetriever.h>
#include <core/operations/RZCAccountManager.h>
#include <core/operations/RZCOperationManager.h>
#include <core/searches/RZCEbayUserIDValidator.h>
#include <core/searches/RZCSearchRequestManager.h>

#include <QSet>

// Constructor and destructor are defined here because the header only forward-declares the pane's
// class, and the unique_ptr needs the full type to delete it.
RZLaunchSteps::RZLaunchSteps() = default;
RZLaunchSteps::~RZLaunchSteps() = default;

void RZLaunchSteps::note(const char* what)
{
    // Static, so the steps already told are shared by all RZLaunchSteps objects: a second object
    // does not log the same step again.
    static QSet<QString> told;
    const QString key = QString::fromLatin1(what);
    if (told.contains(key))
        return;
    told.insert(key);
    MVLog("%@: skipped", key);
}

void RZLaunchSteps::startAnalytics(const QString&)
{
    MVLog("Usage analytics are recorded to the log; nothing is sent");
}
void RZLaunchSteps::recordAnalyticsEvent(const QString& name)
{
    RZCFavoritesServices::analytics()->recordEvent(name);
}
void RZLaunchSteps::setMinGetItemDelay(int seconds)
{
    RZCItemDetailsRetriever::sharedRZCItemDetailsRetriever()->setMinGetItemDelay(seconds);
}
void RZLaunchSteps::downloadDetailsAndGalleryImagesForItems(const QList<RZCItemPtr>& items)
{
    const auto retriever = RZCItemDetailsRetriever::sharedRZCItemDetailsRetriever();
    retriever->downloadDetailsForItems(items, false, false, false);
    retriever->downloadGalleryImagesForItems(items);
}
void RZLaunchSteps::saveSearchRequests()
{
    if (const auto store = m_delegate ? m_delegate->searchRequestManager() : nullptr)
        store->saveSearchRequestsToTheFilesystem();
}
// Gives one count per search in the store's unsorted order, zeros included: two searches with 3
// and 0 unread give {3, 0}. Without a delegate or store the list is empty.
QList<quint64> RZLaunchSteps::searchUnreadCounts()
{
    QList<quint64> counts;
    if (const auto store = m_delegate ? m_delegate->searchRequestManager() : nullptr)
        for (const RZCSearchRequestPtr& search : store->unsortedSearchRequests())
            counts.append(search->unreadCount());
    return counts;
}
void RZLaunchSteps::validateGloballyExcludedUserIDs()
{
    RZCEbayUserIDValidator::validateGloballyExcludedUserIDs();
}
void RZLaunchSteps::handleRemoteNotificationsForLaunch()
{
    if (!m_delegate)
        return;
    // The sound factory is installed before the launch notifications are handled, so that it is in
    // place should one of them need a sound.
    RZCAppNotifications::sharedRZCAppNotifications()->setAudioPlayerFactory(
        RZCSoundPlayer::sharedPushSoundFactory());
    RZRemoteNotificationAdapter::forDelegate(m_delegate)->handleRemoteNotificationsForApplicationDidFinishLaunching();
}
void RZLaunchSteps::registerForiCloudNotification()
{
    const auto accounts = m_delegate ? m_delegate->accountManager() : nullptr;
    // The cast lets an account manager of another class, or none at all, skip the registration.
    if (const auto manager = std::dynamic_pointer_cast<RZCAccountManager>(accounts))
        manager->registerForiCloudNotification();
}
void RZLaunchSteps::runCrossPromoteWindow()
{
    RZWebModule::runCrossPromoteSheetForWindow(m_delegate ? m_delegate->window() : nullptr);
}
void RZLaunchSteps::setupItemList(const std::shared_ptr<RZCFavoritesManager>&,
                                    const std::shared_ptr<RZCReadItemManager>&)
{
    note("item list (no main window)");
}
void RZLaunchSteps::setupSourceList(const std::shared_ptr<RZCFavoritesManager>&,
                                      const std::shared_ptr<RZCReadItemManager>&)
{
    note("source list (no main window)");
}
bool RZLaunchSteps::setupDetailView()
{
    // A window of another class counts as no main window. That case returns true, because false is
    // kept for a view that failed to load.
    auto* window = m_delegate ? qobject_cast<RZMainWindow*>(m_delegate->window()) : nullptr;
    if (!window) {
        note("detail pane (no main window)");
        return true;
    }
    m_detailPane = std::make_unique<RZItemDetailViewController>(nullptr, detailPagesView());
    if (!m_detailPane->view())
        return false;
    window->setDetailView(m_detailPane->view());
    // The covers get their pane before the item list services learn of them. The services receive
    // the address of a member, so this object must outlive their use of it.
    m_detailCovers.setPane(m_detailPane.get());
    if (RZCoreItemListServices* services = m_delegate->itemListServices())
        services->setDetailCovers(&m_detailCovers);
    return true;
}
void RZLaunchSteps::showItemInDetail(const RZCItemPtr& item, bool read)
{
    if (m_detailPane)
        m_detailPane->setItem(item, read, false, false);
    else
        note("detail pane: selected item");
}
void RZLaunchSteps::addGetUserOperationForAccountID(const QString& accountID)
{
    // Queued on the operation manager's queues; the answer updates the account.
    RZCOperationManager::sharedRZCOperationManager()->addGetUserOperationForAccountID(accountID);
}
