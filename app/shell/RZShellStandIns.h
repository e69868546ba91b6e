#pragma once

#include <core/items/RZCItem.h>

#include <QList>
#include <QString>
#include <memory>

class RZCFavoritesManager;
class RZCReadItemManager;

// The launch and run-time steps whose owners are not built into the program
// yet (saved-search store, item list, source list, detail pane, push, the
// promotion window, the detail retriever, excluded-seller check, GetUser
// queueing, analytics). Each default logs that it stands in; the issue that
// builds the real piece overrides it (or replaces the call in
// RZAppDelegate). Tests record through a subclass.
class RZShellStandIns
{
public:
    virtual ~RZShellStandIns();

    // Usage analytics: a sink that only logs; nothing is sent. The secret is
    // never logged.
    virtual void startAnalytics(const QString& secret);
    virtual void recordAnalyticsEvent(const QString& name);

    virtual void setMinGetItemDelay(int seconds);
    virtual void downloadDetailsAndGalleryImagesForItems(const QList<RZCItemPtr>& items);

    // Saved searches: load from the data folder, save, their unread counts.
    virtual void setupSearchRequestManager(const QString& documentsDirectory);
    virtual void saveSearchRequests();
    virtual QList<quint64> searchUnreadCounts();

    virtual void validateGloballyExcludedUserIDs();
    virtual void handleRemoteNotificationsForLaunch();
    virtual void registerForiCloudNotification();
    // Application-modal; returns when the user closed it.
    virtual void runCrossPromoteWindow();

    virtual void setupItemList(const std::shared_ptr<RZCFavoritesManager>& favorites,
                               const std::shared_ptr<RZCReadItemManager>& readItems);
    virtual void setupSourceList(const std::shared_ptr<RZCFavoritesManager>& favorites,
                                 const std::shared_ptr<RZCReadItemManager>& readItems);
    // False when the pane's view does not load.
    virtual bool setupDetailView();
    virtual void showItemInDetail(const RZCItemPtr& item, bool read);

    virtual void addGetUserOperationForAccountID(const QString& accountID);

protected:
    // "<what> stands in until it is built", once per step.
    void note(const char* what);
};
