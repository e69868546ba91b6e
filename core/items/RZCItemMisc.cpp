// The item's display values beside time and price: seller, shipping,
// location, specifics, variations, links, offers and the account choice.

#include "RZCBestOfferStorage.h"
#include "RZCItem.h"
#include "RZCItemTexts.h"
#include "RZCProductStorage.h"

#include <MVKit/MVFormat.h>
#include <MVKit/MVLocalization.h>
#include <MVKit/MVLog.h>
#include <MVKit/MVStringExtensions.h>
#include <core/operations/RZCAccountManagerProtocol.h>
#include <core/operations/RZCoreBundle.h>
#include <platform/Clock.h>

#include <QSet>
#include <QUrl>

#include <algorithm>

// --- Seller, shipping, location, payment ---

QString RZCItem::humanReadableSellerRegistrationDate() const
{
    // Without a valid date the answer is a null string, so the formatter never sees an invalid
    // one.
    const QDateTime date = sellerRegistrationDate();
    return date.isValid() ? dateFormatter().stringFromDate(date) : QString();
}

QString RZCItem::sellerFeedbackRatingStarURL() const
{
    // The star names eBay gives; only these name a picture of ours, so a
    // text from an answer never reaches a file path.
    static const QSet<QString> stars = {
        QStringLiteral("Nil"),
        QStringLiteral("Yellow"),
        QStringLiteral("Blue"),
        QStringLiteral("Turquoise"),
        QStringLiteral("Purple"),
        QStringLiteral("Red"),
        QStringLiteral("Green"),
        QStringLiteral("YellowShooting"),
        QStringLiteral("TurquoiseShooting"),
        QStringLiteral("PurpleShooting"),
        QStringLiteral("RedShooting"),
        QStringLiteral("GreenShooting"),
        QStringLiteral("SilverShooting"),
    };
    // A seller without a star gets the picture for "Nil", while the text "None" below gives no
    // picture at all. "None" is tested before the set because it is an expected answer and needs
    // no log line.
    QString star = sellerFeedbackRatingStar();
    if (star.isEmpty())
        star = QStringLiteral("Nil");
    if (star == u"None")
        return QString();
    if (!stars.contains(star)) {
        MVLogDebug("no picture for the feedback star %@", star);
        return QString();
    }
    const auto bundle = RZCoreBundle();
    // The star becomes part of the resource name: "Red" asks the bundle for StarRed with the type
    // png. A missing bundle or picture gives a null string, not a URL to nothing.
    const QString path =
        bundle ? bundle->pathForResource(QStringLiteral("Star") + star, QStringLiteral("png")) : QString();
    return path.isEmpty() ? QString() : QUrl::fromLocalFile(path).toString();
}

QString RZCItem::humanReadableHandlingTime() const
{
    const qint64 days = handlingTime();
    // Only exactly 1 takes the singular, so 0 reads as "0 days". The word is translated on its own
    // and set after the number.
    return mvFormat("%ld %@", days,
                    MVLocalizedString(days == 1 ? QStringLiteral("day") : QStringLiteral("days")));
}

QString RZCItem::humanReadableEstimatedDeliveryDate() const
{
    const qint64 minimum = shippingSummary()->shippingTimeMin();
    // A minimum of -1 stands for no estimate, and it has to be caught before it enters the date
    // arithmetic as a day count.
    if (minimum == -1)
        return QString();
    const qint64 maximum = shippingSummary()->shippingTimeMax();
    // An item that can be bought now and has not expired ships from today; otherwise the time
    // counts from the end of the listing.
    const QDateTime base = hasBuyItNowPrice() && !isExpired() ? qv::now() : endTime();
    if (!base.isValid())
        return QString();
    const qint64 handling = handlingTime();
    // Handling days come on top of the shipping days. With handling 1 and shipping 2 to 5, the
    // range runs from base plus 3 days to base plus 6; an equal minimum and maximum give a single
    // date.
    const QDateTime earliest = base.addSecs((minimum + handling) * 86400);
    if (minimum == maximum)
        return dateFormatter().stringFromDate(earliest);
    const QDateTime latest = base.addSecs((maximum + handling) * 86400);
    return mvFormat(MVLocalizedString(QStringLiteral("Estimated between %@ and %@")),
                    dateFormatter().stringFromDate(earliest), dateFormatter().stringFromDate(latest));
}

QString RZCItem::shippingString() const
{
    const RZCShippingSummaryPtr summary = shippingSummary();
    // Without a shipping-cost answer for the user's postcode, the cost the
    // listing itself names (its first domestic option) is the best known.
    if (!summary->available() && !summary->freightShipping() && !summary->offersLocalPickup() &&
        !defaultShippingCurrency().isEmpty()) {
        // Either sign is enough for "Free": the summary's type says so, or the listing's own cost
        // is 0. The currency tested above shows that the listing named a cost, so a 0 without a
        // currency does not read as free.
        if (summary->type() == RZCShippingSummary::ShippingTypeFree || defaultShippingCost() == 0)
            return MVLocalizedString(QStringLiteral("Free"));
        return humanReadableDefaultShippingCost();
    }
    return summary->humanReadableSummary();
}

bool RZCItem::usesCalculatedShipping() const
{
    const qint32 type = shippingSummary()->type();
    // One calculated leg, domestic or international, is enough, so both mixed types count as well.
    return type == RZCShippingSummary::ShippingTypeCalculated ||
           type == RZCShippingSummary::ShippingTypeFlatDomesticCalculatedInternational ||
           type == RZCShippingSummary::ShippingTypeCalculatedDomesticFlatInternational;
}

QString RZCItem::locationString() const
{
    // Each part brings its own punctuation and is left out when empty. Berlin, 10115 and Germany
    // give "Berlin (10115), Germany"; a country alone is returned without the comma.
    QString text;
    if (const QString place = location(); !place.isEmpty())
        text += place;
    if (const QString code = postalCode(); !code.isEmpty())
        text += mvFormat(" (%@)", code);
    const QString land = country();
    if (land.isEmpty())
        return text;
    return text.isEmpty() ? land : text + mvFormat(", %@", land);
}

QString RZCItem::localizedPaymentMethods() const
{
    const QString methods = paymentMethods();
    if (methods.isEmpty())
        return QString();
    QStringList names;
    // The stored text is a list of codes separated by a comma and a space. Each code is looked up
    // by itself in the manual table, then the names are joined with the same separator.
    for (const QString& code : methods.split(QStringLiteral(", ")))
        names.append(MVLocalizedString(code, kMVManualLocalizationTable));
    return names.join(QStringLiteral(", "));
}

// --- Specifics and variations ---

namespace {

QString specificName(const QVariant& entry)
{
    // An entry that is no map, or has no such key, gives an empty string instead of failing, so
    // the callers need not check the entry's shape.
    return entry.toMap().value(kRZCItemSpecificKey_name).toString();
}

QString specificValue(const QVariant& entry)
{
    return entry.toMap().value(kRZCItemSpecificKey_value).toString();
}

QString firstSpecificValue(const QVariantList& specifics, const QString& name)
{
    // If a name occurs more than once, the first entry wins. A name that is not found gives a null
    // string.
    for (const QVariant& entry : specifics)
        if (specificName(entry) == name)
            return specificValue(entry);
    return QString();
}

QVariantMap specificEntry(const QString& name, const QString& value)
{
    return {{kRZCItemSpecificKey_name, name}, {kRZCItemSpecificKey_value, value}};
}

} // namespace

bool RZCItem::hasSpecifics() const
{
    return !specifics().isEmpty();
}

QVariantList RZCItem::displaySpecifics() const
{
    const QVariantList all = specifics();
    if (!isMotorsCarsAndTrucksListing())
        return all;
    // The suffix test and the suffix added below use the same translated word, so a mileage that
    // already ends in it is not given a second one.
    const QString miles = MVLocalizedString(QStringLiteral("miles"));
    QVariantList shown;
    for (const QVariant& entry : all) {
        const QString name = specificName(entry);
        // The deposit entries are left out of the list; depositType and humanReadableDepositAmount
        // read them from the unfiltered specifics.
        if (name == u"Deposit amount" || name == u"Deposit type")
            continue;
        const QString value = specificValue(entry);
        // Only the first four characters of the year are shown, so "20150000" becomes "2015". A
        // mileage of "52000" becomes "52000 miles" where the word is not translated.
        if (name == u"Year")
            shown.append(specificEntry(name, value.left(4)));
        else if (name == u"Mileage" && !value.endsWith(miles))
            shown.append(specificEntry(name, value + mvFormat(" %@", miles)));
        else
            shown.append(entry);
    }
    return shown;
}

QString RZCItem::depositType() const
{
    return firstSpecificValue(specifics(), QStringLiteral("Deposit type"));
}

QString RZCItem::humanReadableDepositAmount() const
{
    const QString type = depositType();
    // An empty type or "0" means that no deposit is asked, whatever the amount entry says.
    if (type.isEmpty() || type == u"0")
        return QString();
    QString amount = firstSpecificValue(specifics(), QStringLiteral("Deposit amount"));
    // toFloat reads a dot as the decimal sign, so "200,50" is turned into "200.50" first.
    amount.replace(u',', u'.');
    bool ok = false;
    const float value = amount.trimmed().toFloat(&ok);
    // Written as a negation so that NaN is refused together with zero and negative amounts.
    if (!ok || !(value > 0))
        return QString();
    return numberFormatterForCurrency(currency()).stringFromNumber(value);
}

bool RZCItem::hasVariations() const
{
    // Both lists are needed: the variations themselves and the specifics that describe the choices
    // between them.
    return !variations().isEmpty() && !variationSpecifics().isEmpty();
}

bool RZCItem::allVariationsHaveSamePrice() const
{
    // The set keeps one entry for each distinct price: 5, 5 and 5 leave one, 5 and 6 leave two.
    // Without variations it stays empty and the answer is false.
    QSet<float> prices;
    for (const RZCVariationPtr& variation : variations())
        if (variation)
            prices.insert(variation->price());
    return prices.size() == 1;
}

RZCVariationList RZCItem::allVariationsMatchingName(const QString& name, const QString& value) const
{
    RZCVariationList matching;
    if (name.isNull() || value.isNull())
        return matching;
    for (const RZCVariationPtr& variation : variations()) {
        if (!variation)
            continue;
        for (const QVariant& entry : variation->specifics()) {
            const QVariantMap map = entry.toMap();
            const QStringList values = map.value(QStringLiteral("values")).toStringList();
            // Only a specific with exactly one value can match; an entry that lists several does
            // not pick out a single variation.
            if (map.value(QStringLiteral("name")).toString() == name && values.size() == 1 &&
                values.first() == value) {
                matching.append(variation);
                // Leaving the inner loop here keeps a variation from being added twice when two of
                // its entries match.
                break;
            }
        }
    }
    return matching;
}

RZCVariationPtr RZCItem::variationForSelectedSpecifics(const QVariantMap& selection) const
{
    for (const RZCVariationPtr& variation : variations()) {
        if (!variation)
            continue;
        // Each single-valued specific of the variation must be chosen with the same value. A
        // variation with Size M and Color Red is rejected for a selection of Size M alone, while
        // names in the selection that the variation lacks are ignored. The first variation that
        // passes is returned.
        bool matched = false;
        bool rejected = false;
        for (const QVariant& entry : variation->specifics()) {
            const QVariantMap map = entry.toMap();
            const QString name = map.value(QStringLiteral("name")).toString();
            const QStringList values = map.value(QStringLiteral("values")).toStringList();
            if (values.size() != 1) {
                MVLog("variationForSelectedSpecifics: multiple values for %@: %@", name, values);
                // An entry with no single value neither matches nor rejects. A variation made up
                // only of such entries leaves matched false and is not returned, which is why
                // rejected alone would not do.
                continue;
            }
            const auto chosen = selection.constFind(name);
            if (chosen == selection.constEnd() || chosen->toString() != values.first()) {
                rejected = true;
                break;
            }
            matched = true;
        }
        if (matched && !rejected)
            return variation;
    }
    return nullptr;
}

QString RZCItem::itemsAvailableString() const
{
    return RZCItemTexts::itemsAvailable(quantityLeft());
}

// --- Links, offers, bidders ---

QString RZCItem::productDescription() const
{
    const QString product = productID();
    if (product.isEmpty())
        return QString();
    return RZCProductStorage::sharedRZCProductStorage()->descriptionForProductWithID(product,
                                                                                     site().toLongLong());
}

QString RZCItem::askQuestionsURL() const
{
    const QString format = ebayURLForKey(QStringLiteral("askQuestionsURL"));
    if (format.isEmpty())
        return QString();
    // The IDs come from eBay's answers: escaped, they stay query values.
    return mvFormat(format, stringByAddingURLQueryValuePercentEscapes(sellerID()),
                    stringByAddingURLQueryValuePercentEscapes(itemID()));
}

bool RZCItem::buySideBestOfferPending() const
{
    return bestOfferStatus() == u"Pending";
}

bool RZCItem::buySideCounterOfferPending() const
{
    return bestOfferStatus() == u"Countered";
}

QList<std::shared_ptr<EBayBestOfferType>> RZCItem::sellSidePendingBestOffers() const
{
    return RZCBestOfferStorage::sharedRZCBestOfferStorage()->pendingBestOffersForItemWithID(itemID());
}

bool RZCItem::hasSellSidePendingBestOffers() const
{
    return !sellSidePendingBestOffers().isEmpty();
}

bool RZCItem::signedInUsernameIsEqualToUsername(const QString& username)
{
    // QString compares null and empty as equal, so an item with no high bidder could otherwise
    // match an account whose user name is empty.
    if (username.isNull())
        return false;
    const auto accounts = RZCItemTexts::accountManager();
    return accounts && accounts->isSignedIn() && accounts->username() == username;
}

bool RZCItem::isBeingWon() const
{
    return signedInUsernameIsEqualToUsername(highBidderID());
}

bool RZCItem::isBeingWonByUsername(const QString& username) const
{
    // Unlike isBeingWon, this asks nothing of the account manager; the name is compared whether or
    // not that user is signed in.
    return !username.isNull() && highBidderID() == username;
}

bool RZCItem::isBeingSold() const
{
    return signedInUsernameIsEqualToUsername(sellerID());
}

bool RZCItem::isBeingSoldByUsername(const QString& username) const
{
    return !username.isNull() && sellerID() == username;
}

// --- Account choice ---

QString RZCItem::preferredAccountID() const
{
    const auto accounts = RZCItemTexts::accountManager();
    if (!accounts || !accounts->isSignedIn())
        return QString();
    const QString defaultID = accounts->defaultAccountID();
    QStringList bidding = maximumBidAccountIDs();
    // The default account is preferred when it has a maximum bid on this item, and also when no
    // account has one.
    if (bidding.isEmpty() || bidding.contains(defaultID))
        return defaultID;
    // Sorting makes the choice independent of the order in which the IDs arrive. They sort as
    // text: with the default "3" and bids from "7" and "5" the answer is "5", but "10" would come
    // before "9".
    std::sort(bidding.begin(), bidding.end());
    return bidding.first();
}

float RZCItem::maximumBidForPreferredAccount() const
{
    const QString id = preferredAccountID();
    return id.isEmpty() ? 0.0f : maximumBidForAccountID(id);
}

QStringList RZCItem::preferredAccountIDs() const
{
    const QStringList bidding = maximumBidAccountIDs();
    if (!bidding.isEmpty())
        return bidding;
    // The default account is only a fallback for an item without maximum bids; with no manager or
    // no default the list is empty.
    const auto accounts = RZCItemTexts::accountManager();
    const QString defaultID = accounts ? accounts->defaultAccountID() : QString();
    return defaultID.isEmpty() ? QStringList() : QStringList{defaultID};
}

float RZCItem::highestMaximumBid() const
{
    // Starting at 0 makes 0 the answer when there is no account to ask.
    float highest = 0;
    for (const QString& id : preferredAccountIDs())
        highest = std::max(highest, maximumBidForAccountID(id));
    return highest;
}

QString RZCItem::accountIDForHighBidderID(const QString& ebayUserID) const
{
    if (ebayUserID.isNull())
        return QString();
    const auto accounts = RZCItemTexts::accountManager();
    if (!accounts)
        return QString();
    // Only accounts with a maximum bid on this item are searched, so a signed-in user who is the
    // high bidder but has no such bid recorded here is not found.
    for (const QString& id : maximumBidAccountIDs())
        if (accounts->ebayUserIDForAccountID(id) == ebayUserID)
            return id;
    return QString();
}

std::shared_ptr<RZCAccount> RZCItem::accountForHighBidderID(const QString& ebayUserID) const
{
    const QString id = accountIDForHighBidderID(ebayUserID);
    const auto accounts = RZCItemTexts::accountManager();
    return id.isEmpty() || !accounts ? nullptr : accounts->accountWithID(id);
}
