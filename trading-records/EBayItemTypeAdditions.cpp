// The listing's hand-written operations: variations, expiry, the numbers the
// writer keeps at zero, and the Motors title rules.
#include <trading-records/schema/EBayRecords.h>

#include <platform/Clock.h>

// Answers questions about a listing from its nested records. Each of these may be missing, which
// counts as "no" or "no value" and not as a failure.
bool EBayItemType::containsVariations() const
{
    const auto v = variations();
    return v && v->variations() && v->variations()->count() > 0;
}

// A listing without a valid end time never counts as expired.
bool EBayItemType::isExpired() const
{
    const auto details = listingDetails();
    if (!details || !details->endTime().isValid())
        return false;
    return details->endTime() < qv::now();
}

// Quantity leaves the list when it is to be kept out of the XML, or the writer would still put a
// zero there.
std::optional<QStringList> EBayItemType::requiredNumberElements() const
{
    if (excludeQuantityFromXML())
        return QStringList{QStringLiteral("DispatchTimeMax")};
    return QStringList{QStringLiteral("DispatchTimeMax"), QStringLiteral("Quantity")};
}

bool EBayItemType::isMotorsCarsAndTrucksListing() const
{
    const auto category = primaryCategory();
    if (!category)
        return false;
    const QString& name = category->categoryName();
    // The closing colon demands a subcategory: the bare "eBay Motors:Cars & Trucks" does not
    // match.
    return name.startsWith(QLatin1String("eBay Motors:Cars & Trucks:")) ||
           name.startsWith(QLatin1String("eBay Motors:Motorcycles:"));
}

std::optional<QString> EBayItemType::displayTitleFromMotorsListing() const
{
    const auto specifics = itemSpecifics();
    if (!specifics || !specifics->nameValueLists())
        return std::nullopt;
    const MVArrayPtr& lists = specifics->nameValueLists();
    for (qsizetype i = 0; i < lists->count(); ++i) {
        const auto list = lists->objectAt<EBayNameValueListType>(i);
        if (!list || list->name() != QLatin1String("SubTitle"))
            continue;
        // The first "SubTitle" decides; if it is empty, later ones are not tried.
        if (!list->values() || list->values()->isEmpty())
            return std::nullopt;
        return title() + QLatin1Char(' ') + list->values()->stringAt(0);
    }
    return std::nullopt;
}
