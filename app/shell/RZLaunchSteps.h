#pragma once

#include <app/detail/RZItemDetailServices.h>
#include <core/items/RZCItem.h>

#include <QList>
#include <QString>
#include <memory>

class RZAppDelegate;
class RZCFavoritesManager;
class RZCReadItemManager;
class RZItemDetailSecondaryView;
class RZItemDetailViewController;

// The launch and run-time steps the delegate hands on to the program's
// pieces: the details retriever, the saved-search store's save and unread
// counts, GetUser, the account manager's iCloud notice, the excluded-seller
// check, push notifications, the promotion window, the detail pane and the
// analytics client (which records to the log and sends nothing). Tests
// record them through a subclass. Without a main window the item list, the
// source list and the detail pane have no place and are skipped (logged once).
class RZLaunchSteps
{
public:
    RZLaunchSteps();
    virtual ~RZLaunchSteps();

    // Usage analytics: the client records to the log and sends nothing (the
    // delegate installs it as the core's sink). The secret is never logged.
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
    // Where the detail pane shows its pages: null for the web view (tests
    // that need no pages give a view of their own, kept until the end).
    virtual RZItemDetailSecondaryView* detailPagesView() { return nullptr; }
    // "<what>: skipped", once per step.
    void note(const char* what);
    // The delegate these steps belong to (set by it).
    RZAppDelegate* delegate() const { return m_delegate; }

private:
    friend class RZAppDelegate;
    RZAppDelegate* m_delegate = nullptr;
    std::unique_ptr<RZItemDetailViewController> m_detailPane;
    RZItemDetailPaneCovers m_detailCovers;
};
