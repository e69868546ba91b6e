#include "RZShellStandIns.h"

#include <MVKit/MVLog.h>

#include <QSet>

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
void RZShellStandIns::setMinGetItemDelay(int)
{
    note("item detail retriever: minimum re-fetch delay");
}
void RZShellStandIns::downloadDetailsAndGalleryImagesForItems(const QList<RZCItemPtr>&)
{
    note("item detail retriever: favourites' details and pictures");
}
void RZShellStandIns::setupSearchRequestManager(const QString&)
{
    note("saved-search store");
}
void RZShellStandIns::saveSearchRequests()
{
    note("saved-search store: save");
}
QList<quint64> RZShellStandIns::searchUnreadCounts()
{
    note("saved-search store: unread counts");
    return {};
}
void RZShellStandIns::validateGloballyExcludedUserIDs()
{
    note("excluded-seller check");
}
void RZShellStandIns::handleRemoteNotificationsForLaunch()
{
    note("push notifications at launch");
}
void RZShellStandIns::registerForiCloudNotification()
{
    note("account manager: iCloud notification");
}
void RZShellStandIns::runCrossPromoteWindow()
{
    note("promotion window");
}
void RZShellStandIns::setupItemList(const std::shared_ptr<RZCFavoritesManager>&,
                                    const std::shared_ptr<RZCReadItemManager>&)
{
    note("item list");
}
void RZShellStandIns::setupSourceList(const std::shared_ptr<RZCFavoritesManager>&,
                                      const std::shared_ptr<RZCReadItemManager>&)
{
    note("source list");
}
bool RZShellStandIns::setupDetailView()
{
    note("detail pane");
    return true;
}
void RZShellStandIns::showItemInDetail(const RZCItemPtr&, bool)
{
    note("detail pane: selected item");
}
void RZShellStandIns::addGetUserOperationForAccountID(const QString&)
{
    note("GetUser at launch");
}
