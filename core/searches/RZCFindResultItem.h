#pragma once

#include <core/items/RZCItem.h>

#include <QList>

// A find result holds the item records themselves; pages join on their IDs.
using RZCFindResultItemPtr = RZCItemPtr;
using RZCFindResultItemList = QList<RZCItemPtr>;
