#pragma once

#include "RZCSearchRequest.h"

#include <QVariant>
#include <QVariantMap>
#include <memory>

class RZCSynchronizer;

// Helpers of the saved-search store's two files; not for other callers.
namespace RZCSearchManagerSupport {

// A dictionary value: what an entry must be.
bool isEntry(const QVariant& value);
bool isDeleted(const QVariantMap& entry);
// The entry's "searchreq", null when it holds none.
RZCSearchRequestPtr searchOf(const QVariantMap& entry);
// The provider's cloud client; null without provider or client.
std::shared_ptr<RZCSynchronizer> synchronizer();

} // namespace RZCSearchManagerSupport
