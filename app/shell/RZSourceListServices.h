#pragma once

#include <core/searches/RZCFindingAPIBlockOperation.h>
#include <core/searches/RZCSearchRequest.h>
#include <platform/Operation.h>

#include <QList>
#include <QString>
#include <memory>

// Names the saved-search store posts and reads. Kept here until the store
// itself declares them; the texts are the store's.
inline const QString kRZCSynchronizerLocalSearchRequestChanged =
    QStringLiteral("kRZCSynchronizerLocalSearchRequestChanged");
inline const QString kRZCSearchRequestUIDsNewKey = QStringLiteral("kRZCSearchRequestUIDsNewKey");
inline const QString kRZCSearchRequestUIDsChangedKey = QStringLiteral("kRZCSearchRequestUIDsChangedKey");
inline const QString kRZCSearchRequestUIDsDeletedKey = QStringLiteral("kRZCSearchRequestUIDsDeletedKey");
inline const QString kRZCSearchRequestUIDsAllKey = QStringLiteral("kRZCSearchRequestUIDsAllKey");
inline const QString kRZCSearchNeedsSaveNotification = QStringLiteral("kSearchNeedsSaveNotification");

// What the source list uses of the saved-search store. Main thread only.
// The program adapts the core's store to it; tests use
// testing/shell/TestSourceListServices.
class RZSourceListSearchStore
{
public:
    virtual ~RZSourceListSearchStore() = default;
    // The live searches, in no particular order.
    virtual QList<RZCSearchRequestPtr> unsortedSearchRequests() const = 0;
    // The live searches by title.
    virtual QList<RZCSearchRequestPtr> searchRequestsAlphabeticallySorted() const = 0;
    // Null for an unknown ID (a tombstone's search may still be answered).
    virtual RZCSearchRequestPtr searchRequestForSearchRequestID(const QString& searchRequestID) const = 0;
    virtual bool existsAndIsNotDeletedForSearchRequestID(const QString& searchRequestID) const = 0;
    // Turns the search into a tombstone and posts the change notice.
    virtual void removeSearchRequest(const RZCSearchRequestPtr& search) = 0;
    virtual bool saveSearchRequestsToTheFilesystem() = 0;
};

// The operations the refresh cycle asks for. Main thread only; the
// operations run on the operation manager's queues and announce themselves
// with the operation notifications.
class RZSourceListOperations
{
public:
    virtual ~RZSourceListOperations() = default;
    // itemsOnFirstPage 0: the search's own page size. Null when nothing was
    // queued (the sandbox queues no search).
    virtual RZCFindingAPIBlockOperationPtr addFindingAPIOperationWithSearchRequest(
        const RZCSearchRequestPtr& search, int itemsOnFirstPage, const RZCFindingAPIContext& context) = 0;
    virtual qv::OperationPtr addGetItemOperationForItemID(const QString& itemID, bool userInitiated,
                                                          const QString& accountID) = 0;
};
