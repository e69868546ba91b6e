#pragma once

#include <app/detail/RZItemDetailServices.h>
#include <core/items/RZCItem.h>

#include <QList>
#include <QString>
#include <memory>

class RZAppDelegate;
class RZCFavoritesManager;
class RZCReadItemManager;
class RZItemDetailViewController;

// The launch and run-time steps the delegate hands on, so tests can record
// them through a subclass. Where the real piece exists the default does the
// real work (the details retriever, the saved-search store's save and unread
// counts, GetUser, the account manager's iCloud notice, the excluded-seller
// check, push notifications, the promotion window); the rest stand in and
// log once that they do (detail pane, analytics; the item and source lists
// only when the delegate has no main window to put them in).
class RZShellStandIns
{
public:
    RZShellStandIns();
    virtual ~RZShellStandIns();

    // Usage analytics: a sink that only logs; nothing is sent. The secret is
    // never logged.
    virtual void startAnalytics(const QString& secret);
    virtual void recordAnalyticsEvent(const QString& name);

    virtual void setMinGetItemDelay(int seconds);
    virtual void downloadDetailsAndGalleryImagesForItems(const QList<RZCItemPtr>& items);

    // The saved-search store's save and its searches' unread counts.
    virtual void saveSearchRequests();
    virtual QList<quint64> searchUnreadCounts();

    virtual void validateGloballyExcludedUserIDs();
    virtual void handleRemoteNotificationsForLaunch();
    virtual void registerForiCloudNotification();
    // Application-modal; returns when the user closed it.
    virtual void runCrossPromoteWindow();

    // Without a main window: nothing to show the lists in.
    virtual void setupItemList(const std::shared_ptr<RZCFavoritesManager>& favorites,
                               const std::shared_ptr<RZCReadItemManager>& readItems);
    virtual void setupSourceList(const std::shared_ptr<RZCFavoritesManager>& favorites,
                                 const std::shared_ptr<RZCReadItemManager>& readItems);
    // False when the pane's view does not load. With a main window the
    // pane goes into its right-hand place and the item list's covers reach
    // it; without one nothing is made.
    virtual bool setupDetailView();
    virtual void showItemInDetail(const RZCItemPtr& item, bool read);
    // The pane, once made.
    RZItemDetailViewController* detailViewController() const { return m_detailPane.get(); }

    virtual void addGetUserOperationForAccountID(const QString& accountID);

protected:
    // "<what> stands in until it is built", once per step.
    void note(const char* what);
    // The delegate these steps belong to (set by it).
    RZAppDelegate* delegate() const { return m_delegate; }

private:
    friend class RZAppDelegate;
    RZAppDelegate* m_delegate = nullptr;
    std::unique_ptr<RZItemDetailViewController> m_detailPane;
    RZItemDetailPaneCovers m_detailCovers;
};
