/*
 * Defines a defaulted destructor and holds no other code.
 */
#include "RZCFindResultItem.h"

RZCFindResultItem::~RZCFindResultItem() = default;
