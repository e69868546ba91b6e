// Conveniences of the call records: offers with their bid text, variation
// specifics, the leading bid of GetAllBidders and the watch-list error filter.
#include <trading-records/schema/EBayRecords.h>

#include <MVKit/MVFormat.h>

// Builds parts of requests with their fixed fields filled in and reads two kinds of answers. Both
// offer builders pass their price through setMaxBidValue(), so bids and purchases are rounded
// alike. On the answer side, highestOffer() searches the bidders' list and watchListErrors() sorts
// out the errors worth showing. Both hand out the answer's own records, not copies.
std::shared_ptr<EBayItemListCustomizationType>
EBayItemListCustomizationType::customizationTypeWithDuration(qint64 days, qint64 pageIndex, const QString& sortOrder)
{
    auto pagination = EBayPaginationType::paginationType();
    auto customization = EBayItemListCustomizationType::itemListCustomizationType();
    customization->setInclude(true);
    customization->setSort(sortOrder);
    customization->setDurationInDays(days);
    pagination->setEntriesPerPage(100);
    // Passed on unchanged, so callers must count pages the way the service does.
    pagination->setPageNumber(pageIndex);
    customization->setPagination(pagination);
    return customization;
}

std::shared_ptr<EBayItemListCustomizationType> EBayItemListCustomizationType::exclusion()
{
    auto c = itemListCustomizationType();
    c->setInclude(false);
    return c;
}

std::shared_ptr<EBayMyeBaySelectionType> EBayMyeBaySelectionType::exclusion()
{
    auto s = myeBaySelectionType();
    s->setInclude(false);
    return s;
}

// Going through text rounds the value to two decimals: 0.1 + 0.2 is sent as 0.30, without the
// stray digits of the double. The new amount carries no currency; the offer's own currency field
// holds it.
void EBayOfferType::setMaxBidValue(double value)
{
    setMaxBid(EBayAmountType::amountTypeWithStringContents(mvFormat("%.2f", value)));
}

std::shared_ptr<EBayOfferType> EBayOfferType::bidOffer(const QString& itemID, const QString& currency, double bid)
{
    auto offer = offerType();
    offer->setAction(QStringLiteral("Bid"));
    offer->setItemID(itemID);
    // A bid is for one item; only purchaseOffer() takes a quantity.
    offer->setQuantity(1);
    offer->setCurrency(currency);
    offer->setMaxBidValue(bid);
    return offer;
}

std::shared_ptr<EBayOfferType> EBayOfferType::purchaseOffer(const QString& itemID, qint64 quantity,
                                                           const QString& currency, double price)
{
    auto offer = offerType();
    offer->setAction(QStringLiteral("Purchase"));
    offer->setItemID(itemID);
    offer->setQuantity(quantity);
    offer->setCurrency(currency);
    // The purchase price travels in the same field as a bid's maximum.
    offer->setMaxBidValue(price);
    return offer;
}

// Expects a list of maps, each with a "name" text and a "values" list, such as name "Size" with
// values "M" and "L". An entry that is not a map still adds a list, with no name and no values.
std::shared_ptr<EBayNameValueListArrayType>
EBayNameValueListArrayType::variationSpecificsWithSpecifics(const QVariantList& specifics)
{
    auto array = nameValueListArrayType();
    for (const QVariant& entry : specifics) {
        const QVariantMap specific = entry.toMap();
        auto list = EBayNameValueListType::nameValueListType();
        list->setName(specific.value(QStringLiteral("name")).toString());
        for (const QVariant& value : specific.value(QStringLiteral("values")).toList())
            list->addValue(value.toString());
        array->addNameValueList(list);
    }
    return array;
}

std::shared_ptr<EBayOfferType> EBayGetAllBiddersResponseType::highestOffer(double* value) const
{
    std::shared_ptr<EBayOfferType> best;
    double bestValue = 0;
    const auto bids = bidArray();
    const MVArrayPtr offers = bids ? bids->offers() : MVArrayPtr();
    // offers is tested in the loop's condition, so an answer without bids skips the loop and gives
    // null.
    for (qsizetype i = 0; offers && i < offers->count(); ++i) {
        const auto offer = offers->objectAt<EBayOfferType>(i);
        if (!offer)
            continue;
        const auto user = offer->user();
        if (user && user->userAnonymized())
            continue;
        // An offer may carry either amount or both; the larger one counts, and a missing one
        // counts as 0.
        const double maxBid = offer->maxBid() ? offer->maxBid()->contents() : 0;
        const double myMaxBid = offer->myMaxBid() ? offer->myMaxBid()->contents() : 0;
        const double v = std::max(maxBid, myMaxBid);
        // The first usable offer is taken even at 0, and a later one must be strictly higher. With
        // 12, 12 and 15 the first offer leads until the third replaces it; with 12 and 12 the
        // first stays.
        if (!best || v > bestValue) {
            best = offer;
            bestValue = v;
        }
    }
    // value may be null; otherwise it is set in each case, to 0 when no offer was found.
    if (value)
        *value = best ? bestValue : 0;
    return best;
}

QList<std::shared_ptr<EBayErrorType>> EBayAddToWatchListResponseType::watchListErrors() const
{
    QList<std::shared_ptr<EBayErrorType>> collected;
    // An ack of "Success" ends the search even if the answer lists errors.
    if (ack() == QLatin1String("Success") || !errorss())
        return collected;
    for (qsizetype i = 0; i < errorss()->count(); ++i) {
        const auto error = errorss()->objectAt<EBayErrorType>(i);
        if (!error)
            continue;
        const QString& code = error->errorCode();
        // Already watched, too many and the like: nothing for the user to fix.
        if (code == QLatin1String("21000") || code == QLatin1String("20819") || code == QLatin1String("21003"))
            continue;
        if (code == QLatin1String("20821"))
            error->setSeverityCode(QStringLiteral("Error"));
        collected.append(error);
    }
    return collected;
}
