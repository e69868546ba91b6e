#pragma once

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <memory>

// An item as the operation manager reads and changes it: the few fields of
// the item record that the Shopping calls, the erroneous-item repair and the
// picture triggers touch. The item record implements it; the manager and the
// operations hold items only through it.
//
// Every member may be called from any thread (the record guards its fields);
// the manager changes items on the main thread only.
class RZCOperationItem
{
public:
    virtual ~RZCOperationItem();

    // The eBay item ID; empty when the item has none.
    virtual QString itemID() const = 0;
    // The listing's site ID as decimal text; empty when unknown.
    virtual QString site() const = 0;
    // Invalid while the item has no end time.
    virtual QDateTime endTime() const = 0;
    virtual void setEndTime(const QDateTime& endTime) = 0;
    // Set once the full details of a GetMultipleItems answer were applied.
    virtual void setGetSingleItemPerformed(bool performed) = 0;
    // The item's shipping summary is `available` (a postal code and a
    // currency are known).
    virtual bool shippingSummaryAvailable() const = 0;
};

using RZCOperationItemPtr = std::shared_ptr<RZCOperationItem>;
using RZCOperationItemList = QList<RZCOperationItemPtr>;

Q_DECLARE_METATYPE(RZCOperationItemList)

// The list as an operation's user-info value ("items") and back; a value of
// another type gives an empty list.
QVariant RZCOperationItemListVariant(const RZCOperationItemList& items);
RZCOperationItemList RZCOperationItemListFromVariant(const QVariant& value);
