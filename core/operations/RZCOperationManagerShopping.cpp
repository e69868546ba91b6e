// The Shopping calls that touch items: GetMultipleItems with the item
// update on the main thread, GetShippingCosts, and the repair of items that
// eBay no longer serves.
#include "RZCOperationManager.h"

#include "RZCAppDelegate.h"
#include "RZCItemUpdaterSink.h"
#include "RZCOperationManagerSupport.h"
#include "RZCPreferencesManager.h"

#include <core/items/RZCItemEndTimeCache.h>

#include <MVKit/MVLog.h>
#include <platform/Assert.h>
#include <platform/Clock.h>
#include <platform/MainThread.h>
#include <xml-services/MVESConnector.h>
#include <xml-services/schema/Shopping.h>

#include <QSet>

namespace {

// Compared with the selector below, this one adds Description and Variations. Shipping costs are
// requested by both, whatever the caller's shipping flag says.
const QString kSelectorWithDescription =
    QStringLiteral("Details,Description,ShippingCosts,ItemSpecifics,Variations");
const QString kSelectorWithoutDescription = QStringLiteral("Details,ItemSpecifics,ShippingCosts");

// An erroneous item is assumed to have ended this long ago.
constexpr qint64 kErroneousItemAge = 7776000; // 90 days

// The item IDs an error parameter names: its value split at every character
// that is neither a letter nor a digit ("123", "123,456", "Item 123 ...").
// Whole IDs only: 123 is not named by "41234".
QSet<QString> itemIDsNamedIn(const QString& value)
{
    // "Item 123, 456" gives the set "Item", "123" and "456". Plain words do no harm, since callers
    // only test whether an item's ID is in the set. Repeated IDs collapse into one.
    QSet<QString> ids;
    QString current;
    for (const QChar c : value) {
        if (c.isLetterOrNumber()) {
            current.append(c);
        } else if (!current.isEmpty()) {
            ids.insert(current);
            current.clear();
        }
    }
    // A value that does not end in a separator still has its last run open here; for "123" this is
    // the only insert.
    if (!current.isEmpty())
        ids.insert(current);
    return ids;
}

} // namespace

// Sends one request for the whole list, queues an update on the main thread for each listing that
// matches an item, and leaves the items and requested IDs in the operation's user info. The list
// must hold no null items, since their fields are read without a check. Null is returned for an
// empty list or a missing connector.
RZCShoppingAPIBlockOperationPtr
RZCOperationManager::addGetMultipleItemsOperationForItems(const RZCOperationItemList& items,
                                                          bool userInitiated, const QString& context,
                                                          bool includeDescription, bool includeShipping)
{
    if (items.isEmpty())
        return nullptr;
    const auto connector = defaultESConnector();
    if (!connector) {
        MVLog("GetMultipleItems not queued: no Shopping connector");
        return nullptr;
    }
    // The first item's site is used for the whole request.
    connector->setSiteID(RZCIntegerValue(items.first()->site()));

    // The IDs are read here, on the caller's thread, once: the answer's
    // listings are matched against them.
    QStringList requestedIDs;
    QList<QPair<QString, RZCOperationItemPtr>> itemsByID;
    for (const RZCOperationItemPtr& item : items) {
        const QString itemID = item->itemID();
        // An item without an ID stays in this list but is not requested.
        itemsByID.append({itemID, item});
        if (!itemID.isEmpty())
            requestedIDs << itemID;
    }

    auto op = RZCShoppingAPIBlockOperation::operationWithESConnector(connector);
    op->setContext(context);
    op->setOperationBlock([this, items, itemsByID, requestedIDs, includeDescription,
                           includeShipping](const RZCShoppingAPIBlockOperationPtr& self) {
        auto request = ESGetMultipleItemsRequestType::getMultipleItemsRequestType();
        for (const QString& itemID : requestedIDs)
            request->addItemID(itemID);
        request->setIncludeSelector(includeDescription ? kSelectorWithDescription
                                                       : kSelectorWithoutDescription);
        // Set before the request, so the requested IDs are available even if the block returns
        // early. The later calls pass them again together with the items.
        self->setUserInfo({{kRZCOperationUserInfoRequestedItemIDsKey, requestedIDs}});
        qv::Error transportError;
        const QByteArray data =
            self->esConnector()->sendRequest(*request, QStringLiteral("GetMultipleItems"), &transportError);
        if (!self->validateReceivedXMLData(data, transportError))
            return;
        const auto response = ESGetMultipleItemsResponseType::requestWithXMLData(data);
        if (!response) {
            self->validateESResponse(nullptr, false); // the envelope of an unreadable answer
            return;
        }

        // A partial failure still carries usable listings, so it goes on to the item updates; the
        // errors in it are dealt with after the loop.
        const bool accepted = validateShoppingAPIAckInResponse(response.get(), false) ||
                              response->ack() == QLatin1String("PartialFailure");
        if (!accepted) {
            // For a refused answer the user info names only the items that were just given an end
            // time, not the whole list, and the response is left on the operation.
            const RZCOperationItemList erroneous = erroneousItemsFromItems(items, response);
            if (!erroneous.isEmpty())
                self->setUserInfo({{kRZCOperationUserInfoItemsKey, RZCOperationItemListVariant(erroneous)},
                                   {kRZCOperationUserInfoRequestedItemIDsKey, requestedIDs}});
            self->setResponse(response);
            return;
        }
        if (const MVArrayPtr& records = response->items()) {
            for (qsizetype i = 0; i < records->count(); ++i) {
                const auto record = records->objectAt<ESSimpleItemType>(i);
                if (!record)
                    continue;
                for (const auto& [itemID, found] : itemsByID) {
                    // Listings are matched by ID, not by position, so missing or reordered ones do
                    // not shift the others. The first item with the ID gets the listing.
                    if (itemID == record->itemID()) {
                        // A copy: clang 14 cannot capture a structured binding.
                        const auto item = found;
                        // The final false means the block does not wait, so the operation can
                        // finish before the item is updated. The captured item and record stay
                        // alive until then.
                        qv::runOnMainThread(
                            [this, item = item, record, includeDescription, includeShipping] {
                                updateItem(item, record, includeDescription, includeShipping);
                            },
                            false);
                        break;
                    }
                }
            }
        }
        // The returned list is not needed here.
        erroneousItemsFromItems(items, response); // for its end-time repairs
        self->setUserInfo({{kRZCOperationUserInfoItemsKey, RZCOperationItemListVariant(items)},
                           {kRZCOperationUserInfoRequestedItemIDsKey, requestedIDs}});
    });
    // The flag only chooses the kind of call the operation is queued under; the request itself is
    // the same.
    addOperation(op,
                 userInitiated ? RZCEbayCall::GetMultipleItemsUserInitiated : RZCEbayCall::GetMultipleItems);
    return op;
}

// Copies one listing into its item. It must run on the main thread, which is why the
// GetMultipleItems block posts it there instead of calling it directly.
void RZCOperationManager::updateItem(const RZCOperationItemPtr& item,
                                     const std::shared_ptr<ESSimpleItemType>& record, bool includeDescription,
                                     bool includeShipping)
{
    QV_ASSERT_MAIN_THREAD();
    if (!item || !record)
        return;
    const auto updater = itemUpdater();
    // Set ahead of the updater test, so the item is marked even when there is no updater to copy
    // the data.
    item->setGetSingleItemPerformed(true);
    if (updater) {
        // A listing without a gallery address leaves the item's present image alone.
        if (!record->galleryURL().isEmpty())
            updater->updateGalleryImageForItem(item, record->galleryURL());
        updater->updateImagesInForItem(item, record);
        // Without the flag the request did not select the description, so the record has none to
        // copy.
        if (includeDescription)
            updater->updateDescriptionForItem(item, record);
        updater->moveAttributesFromEBayItemType(record, item, QString(), QString(), false);
    }
    // The shipping flag takes effect here: a separate request for one piece follows if the item
    // has no summary yet. It does not depend on the updater, hence the second updater test below.
    if (includeShipping && !item->shippingSummaryAvailable())
        addGetShippingCostsOperationForItem(item, 1);
    if (updater) {
        updater->updateConditionForItem(item, record);
        updater->updateConditionDescriptionForItem(item, record);
    }
}

// Asks for the shipping costs of one item to the user's default destination. The postal code,
// country and item ID are read now, on the caller's thread, so a later change of the preferences
// does not affect an operation already queued.
RZCShoppingAPIBlockOperationPtr
RZCOperationManager::addGetShippingCostsOperationForItem(const RZCOperationItemPtr& item, qint64 quantity)
{
    QV_ASSERT_PARAM(item, "item");
    const auto connector = defaultESConnector();
    if (!connector) {
        MVLog("GetShippingCosts not queued: no Shopping connector");
        return nullptr;
    }
    connector->setSiteID(RZCIntegerValue(item->site()));
    const RZCAppDelegatePtr services = RZCAppDelegate();
    RZCPreferencesManagerPtr preferences = services ? services->preferencesManager() : nullptr;
    // Falls back to the shared preferences when there is no app delegate or it has none to offer.
    // If that gives nothing either, postal code and country are sent empty.
    if (!preferences)
        preferences = RZCPreferencesManager::sharedInstance();
    const QString postalCode = preferences ? preferences->defaultPostalCode() : QString();
    const QString countryCode = preferences ? preferences->defaultCountryAbb() : QString();
    const QString itemID = item->itemID();

    auto op = RZCShoppingAPIBlockOperation::operationWithESConnector(connector);
    op->setContext(kRZCGetShippingCostsRequestContext);
    op->setOperationBlock([this, item, itemID, postalCode, countryCode,
                           quantity](const RZCShoppingAPIBlockOperationPtr& self) {
        // A cancelled operation leaves before it contacts eBay.
        if (self->isCancelled())
            return;
        auto request = ESGetShippingCostsRequestType::getShippingCostsRequestType();
        request->setItemID(itemID);
        request->setDestinationPostalCode(postalCode);
        request->setDestinationCountryCode(countryCode);
        request->setIncludeDetails(true);
        request->setQuantitySold(quantity);
        qv::Error transportError;
        const QByteArray data =
            self->esConnector()->sendRequest(*request, QStringLiteral("GetShippingCosts"), &transportError);
        if (!self->validateReceivedXMLData(data, transportError))
            return;
        const auto response = ESGetShippingCostsResponseType::requestWithXMLData(data);
        // Checked like every Shopping answer: a failure leaves its
        // envelope and never reaches the shipping summary.
        const bool accepted = self->validateESResponse(response, false);
        // Only costs for a single piece are written to the item. A request for 3 pieces leaves the
        // item's summary as it was, and its result is found in the user info alone.
        if (accepted && quantity == 1) {
            qv::runOnMainThread(
                [this, item, response] {
                    if (const auto updater = itemUpdater())
                        updater->updateShippingForItem(item, response);
                },
                false);
        }
        // This is also reached after a refused answer, so a response in the user info does not
        // mean it was accepted. Only cancellation or unusable data skips it.
        self->setUserInfo({{kRZCOperationUserInfoItemIDKey, itemID},
                           {kRZCOperationUserInfoResponseKey, qv::objectVariant(response)}});
    });
    addOperation(op, RZCEbayCall::GetShippingCosts);
    return op;
}

// Replaces the pending shipping requests rather than adding to them: what is still in the queue is
// cancelled, including requests for items not in this list. Null items and items that already have
// a summary are skipped.
void RZCOperationManager::addGetShippingCostsOperationsForItems(const RZCOperationItemList& items)
{
    m_shippingCost.cancelAllOperations();
    for (const RZCOperationItemPtr& item : items) {
        if (item && !item->shippingSummaryAvailable())
            addGetShippingCostsOperationForItem(item, 1);
    }
}

// Gives an end time to the items that eBay's errors name and returns those items. The calling
// thread waits for the main thread on the way, so it must not hold a lock that the main thread may
// need. A null response or one without errors returns an empty list.
RZCOperationItemList
RZCOperationManager::erroneousItemsFromItems(const RZCOperationItemList& items,
                                             const std::shared_ptr<ESAbstractResponseType>& response)
{
    RZCOperationItemList result;
    if (!response || !response->errorss() || response->errorss()->isEmpty())
        return result;
    // Computed once, so the items of one answer that need the fallback share the same end time.
    const QDateTime fallbackEnd = qv::now().addSecs(-kErroneousItemAge);
    const MVArrayPtr& errors = response->errorss();
    for (qsizetype e = 0; e < errors->count(); ++e) {
        const auto error = errors->objectAt<ESErrorType>(e);
        if (!error)
            continue;
        const QString& code = error->errorCode();
        // Only these two codes lead to a repair. Any other code leaves the items alone and is
        // logged, unless the answer as a whole is just a warning.
        if (code != QLatin1String("10.12") && code != QLatin1String("10.15")) {
            if (response->ack() != QLatin1String("Warning")) {
                MVLog("ERROR: got unexpected response \"%@\" in %@", response->ack(), response->className());
                MVLog("error (%@): %@", code, error->longMessage());
            }
            continue;
        }
        const MVArrayPtr& parameters = error->errorParameterss();
        if (!parameters)
            continue;
        for (qsizetype p = 0; p < parameters->count(); ++p) {
            const auto parameter = parameters->objectAt<ESErrorParameterType>(p);
            if (!parameter)
                continue;
            const QSet<QString> named = itemIDsNamedIn(parameter->value());
            RZCOperationItemList selected;
            for (const RZCOperationItemPtr& item : items) {
                // Items that already have a valid end time are left as they are. For "123,456",
                // where only 456 has an end time, just 123 is selected. The last test keeps an
                // item that is listed twice from being taken twice.
                if (item && !item->endTime().isValid() && named.contains(item->itemID()) &&
                    !selected.contains(item))
                    selected << item;
            }
            if (selected.isEmpty())
                continue;
            // The end time is set before the next parameter is looked at, so
            // an item is selected once.
            qv::runOnMainThread(
                [&selected, &fallbackEnd] {
                    // The block uses the caller's local variables by reference; that works only
                    // because the call waits for it to finish, as the final true requests.
                    const RZCAppDelegatePtr services = RZCAppDelegate();
                    const auto cache = services ? services->itemEndTimeCache() : nullptr;
                    for (const RZCOperationItemPtr& item : selected) {
                        const QString itemID = item->itemID();
                        QDateTime end = cache ? cache->endTimeForItemWithID(itemID) : QDateTime();
                        if (!end.isValid()) {
                            end = fallbackEnd;
                            // The assumed end goes into the cache too, so a later repair of the
                            // same ID can find this time instead of computing a newer one.
                            if (cache)
                                cache->setEndTime(fallbackEnd, itemID);
                        }
                        // From here on the item has a valid end time, which keeps it out of the
                        // selection for later parameters and errors and the result free of
                        // duplicates.
                        item->setEndTime(end);
                    }
                },
                true);
            result += selected;
        }
    }
    return result;
}
