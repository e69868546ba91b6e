#pragma once

#include <QList>
#include <QString>
#include <memory>

// An item of a find result as the result itself sees it: only its ID,
// which joins pages without repeats. The item record implements it; the
// views get the record back with a cast. Any thread.
class RZCFindResultItem
{
public:
    virtual ~RZCFindResultItem();
    // The eBay item ID; empty when the item has none.
    virtual QString itemID() const = 0;
};

using RZCFindResultItemPtr = std::shared_ptr<RZCFindResultItem>;
using RZCFindResultItemList = QList<RZCFindResultItemPtr>;
