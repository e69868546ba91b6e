// The coding of a saved search: the same keys, in the same order, for the
// keyed archive of the saved-search file and for the cloud's JSON archive.
#include "RZCSearchRequest.h"

#include "RZCCodedValues.h"

#include <MVKit/MVLog.h>
#include <MVKit/MVStringExtensions.h>
#include <platform/Assert.h>
#include <platform/VariantKinds.h>

#include <QLocale>

#include <limits>

namespace {

// Names the class in the log lines about archived values that cannot be taken as they stand.
const QString kOwner = QStringLiteral("RZCSearchRequest");

// Looks at the type the variant holds, not at what it could convert to: an empty map passes, an
// invalid variant does not.
bool isDictionary(const QVariant& v)
{
    return v.metaType().id() == QMetaType::QVariantMap || v.metaType().id() == QMetaType::QVariantHash;
}

// Older files may hold a price as text; it is read as the number it spells
// and the text is kept for the store's repair.
QVariant decodePrice(qv::Coder& coder, const QString& key, QVariantMap& texts)
{
    // With "12.50" the price reads as 12.5 at once. With "12,50" the C locale finds no number, so
    // the price reads as nothing for now, and a later repair in a locale with a decimal comma
    // gives 12.5. In both cases the text is in texts under the price's key.
    const QVariant v = rzc::coded::any(coder, key);
    if (!v.isValid() || qv::isNumberVariant(v))
        return v;
    if (qv::isStringVariant(v)) {
        // Recorded before the parse, so that a text the C locale cannot read still reaches the
        // repair.
        texts.insert(key, v.toString());
        bool ok = false;
        const double price = QLocale::c().toDouble(v.toString().trimmed(), &ok);
        if (ok)
            return price;
    }
    // Reached by a text that spells no number as well as by other kinds of value.
    rzc::coded::logWrongKind(kOwner, key, v, QStringLiteral("number"));
    return {};
}

// Written as 64 bits; a value outside the positive 32-bit range is no
// distance the service takes.
qint64 decodeMaxDistance(qv::Coder& coder)
{
    // Both bounds are accepted: 0 and 2147483647 pass, while -1 and 2147483648 become 0, which
    // turns the proximity search off.
    const qint64 distance = coder.decodeInt64ForKey(QStringLiteral("maxDistance"));
    if (distance < 0 || distance > std::numeric_limits<qint32>::max()) {
        MVLogError("%@: the archived maxDistance %lld is out of range; read as 0", kOwner, distance);
        return 0;
    }
    return distance;
}

// Aspect name -> list of {"valueName", "count"} dictionaries.
QVariantMap decodeCachedAspects(qv::Coder& coder)
{
    const QString key = QStringLiteral("cachedAspects");
    // A value that does not convert to a map becomes an empty one, and the loop then has nothing
    // to do.
    const QVariantMap value = rzc::coded::dictionary(coder, key, kOwner).toMap();
    QVariantMap out;
    for (auto it = value.begin(); it != value.end(); ++it) {
        const QVariant& histogram = it.value();
        // A wrong value costs its own aspect only; the other aspects are still read.
        if (histogram.metaType().id() != QMetaType::QVariantList) {
            rzc::coded::logWrongKind(kOwner, key + QStringLiteral(" entry ") + it.key(), histogram,
                                     QStringLiteral("list"));
            continue;
        }
        QVariantList values;
        for (const QVariant& v : histogram.toList()) {
            // Values are checked one by one, so a bad one is logged and left out while its
            // neighbours stay.
            if (isDictionary(v))
                values.append(v.toMap());
            else
                rzc::coded::logWrongKind(kOwner, key + QStringLiteral(" value"), v,
                                         QStringLiteral("dictionary"));
        }
        // An aspect stays in the map even when none of its values could be used; its list is then
        // empty.
        out.insert(it.key(), values);
    }
    return out;
}

} // namespace

// Works from one copy of the locked fields, so the texts, numbers and lists written belong to one
// moment even if the user is editing. The atomic scalars are read one at a time and may be newer
// than that copy. The filters are copied as shared pointers, not as objects. Every key here has
// its counterpart in readFields() and has to be changed in both. The unread count is not written
// here; the store puts it in the search's entry.
void RZCSearchRequest::encodeWithCoder(qv::Coder& coder) const
{
    using rzc::coded::textOrAbsent;
    const Fields f = m_fields.get();
    coder.encodeObject(textOrAbsent(f.query), QStringLiteral("query"));
    coder.encodeObject(textOrAbsent(f.searchRequestID), QStringLiteral("searchRequestID"));
    coder.encodeObject(textOrAbsent(f.categoryIDString), QStringLiteral("categoryIDString"));
    coder.encodeBool(searchInDescription(), QStringLiteral("searchInDescription"));
    coder.encodeObject(f.lastSelectedAuctionIDs.isEmpty() ? QVariant() : QVariant(f.lastSelectedAuctionIDs),
                       QStringLiteral("lastSelectedAuctionIDs"));
    coder.encodeInteger(maxDistance(), QStringLiteral("maxDistance"));
    coder.encodeObject(textOrAbsent(f.locatedPostalCode), QStringLiteral("locatedPostalCode"));
    coder.encodeObject(f.maxPrice, QStringLiteral("maxPrice"));
    coder.encodeObject(f.minPrice, QStringLiteral("minPrice"));
    // The key differs from the property's name; readFields() uses the same one, and a change to
    // either side alone would lose the stored currency.
    coder.encodeObject(textOrAbsent(f.priceRangeCurrencyCode),
                       QStringLiteral("customPriceRangeCurrencyCode"));
    // Written even when empty, unlike lastSelectedAuctionIDs and cachedAspects.
    const QVariant aspectSets = f.aspectSets;
    coder.encodeObject(aspectSets, QStringLiteral("aspectSets"));
    QV_ASSERT_TEXT(isDictionary(aspectSets), QStringLiteral("aspectSets is not a dictionary!"));
    // A missing search filter is written as nothing and comes back as a plain filter, whereas a
    // missing condition filter stays missing.
    coder.encodeObject(f.searchFilter ? qv::objectVariant(f.searchFilter) : QVariant(),
                       QStringLiteral("searchFilter"));
    coder.encodeInteger(resultOrder(), QStringLiteral("resultOrder"));
    coder.encodeObject(f.conditionFilter ? qv::objectVariant(f.conditionFilter) : QVariant(),
                       QStringLiteral("conditionFilter"));
    coder.encodeObject(f.minBidCount, QStringLiteral("minBidCount"));
    coder.encodeObject(f.maxBidCount, QStringLiteral("maxBidCount"));
    coder.encodeObject(textOrAbsent(f.countryCode), QStringLiteral("countryCode"));
    coder.encodeObject(f.timeRemainingMode, QStringLiteral("timeRemainingMode"));
    coder.encodeObject(f.secondsRemaining, QStringLiteral("secondsRemaining"));
    coder.encodeBool(timeRemainingOnly(), QStringLiteral("timeRemainingOnly"));
    coder.encodeObject(textOrAbsent(f.title), QStringLiteral("title"));
    coder.encodeObject(textOrAbsent(f.identifier), QStringLiteral("identifier"));
    coder.encodeObject(textOrAbsent(f.favoriteSearchQueryURL), QStringLiteral("favoriteSearchQueryURL"));
    coder.encodeInteger(siteID(), QStringLiteral("siteID"));
    // The coder takes a signed integer, so the count is cast here and cast back to quint64 in
    // readFields().
    coder.encodeInteger(qint64(maxItemCount()), QStringLiteral("maxItemCount"));
    // None remembered yet: written as absent.
    const QVariant cachedAspects = f.cachedAspects.isEmpty() ? QVariant() : QVariant(f.cachedAspects);
    coder.encodeObject(cachedAspects, QStringLiteral("cachedAspects"));
    QV_ASSERT_TEXT(!cachedAspects.isValid() || isDictionary(cachedAspects),
                   QStringLiteral("expected cachedAspects to be NSDictionary, got: %1")
                       .arg(QString::fromLatin1(cachedAspects.typeName())));
}

// Collects the locked fields in a local copy and puts them in place in one step, so a reader of
// the search sees none of them half read. The atomic scalars are stored as they are decoded. No
// change signal is emitted from here.
void RZCSearchRequest::readFields(qv::Coder& coder)
{
    using namespace rzc::coded;
    Fields f;
    QVariantMap priceTexts;
    f.query = string(coder, QStringLiteral("query"), kOwner);
    f.searchRequestID = string(coder, QStringLiteral("searchRequestID"), kOwner);
    // Tests for null, not for empty: an ID that was read as an empty, non-null text is kept.
    if (f.searchRequestID.isNull())
        f.searchRequestID = UUID();
    f.categoryIDString = string(coder, QStringLiteral("categoryIDString"), kOwner);
    m_searchInDescription.exchange(coder.decodeBoolForKey(QStringLiteral("searchInDescription")), m_stamp);
    f.lastSelectedAuctionIDs = list(coder, QStringLiteral("lastSelectedAuctionIDs"), kOwner).toList();
    m_maxDistance.exchange(decodeMaxDistance(coder), m_stamp);
    f.locatedPostalCode = string(coder, QStringLiteral("locatedPostalCode"), kOwner);
    f.maxPrice = decodePrice(coder, QStringLiteral("maxPrice"), priceTexts);
    f.minPrice = decodePrice(coder, QStringLiteral("minPrice"), priceTexts);
    f.priceRangeCurrencyCode = string(coder, QStringLiteral("customPriceRangeCurrencyCode"), kOwner);
    // The qualified name is needed: inside this class a plain aspectSets would find the getter
    // before the decoding function.
    f.aspectSets =
        rzc::coded::aspectSets(dictionary(coder, QStringLiteral("aspectSets"), kOwner).toMap(), kOwner);
    f.searchFilter = object<RZCSearchFilter>(coder, QStringLiteral("searchFilter"), kOwner);
    // After reading, the search has a search filter whatever the archive held.
    if (!f.searchFilter)
        f.searchFilter = std::make_shared<RZCSearchFilter>();
    // Not checked against the sort table; efSortOrder() copes with an index outside it.
    m_resultOrder.exchange(coder.decodeIntegerForKey(QStringLiteral("resultOrder")), m_stamp);
    f.conditionFilter = object<RZCConditionFilter>(coder, QStringLiteral("conditionFilter"), kOwner);
    f.minBidCount = number(coder, QStringLiteral("minBidCount"), kOwner);
    f.maxBidCount = number(coder, QStringLiteral("maxBidCount"), kOwner);
    f.countryCode = string(coder, QStringLiteral("countryCode"), kOwner);
    f.timeRemainingMode = number(coder, QStringLiteral("timeRemainingMode"), kOwner);
    f.secondsRemaining = number(coder, QStringLiteral("secondsRemaining"), kOwner);
    m_timeRemainingOnly.exchange(coder.decodeBoolForKey(QStringLiteral("timeRemainingOnly")), m_stamp);
    f.title = string(coder, QStringLiteral("title"), kOwner);
    f.identifier = string(coder, QStringLiteral("identifier"), kOwner);
    f.favoriteSearchQueryURL = string(coder, QStringLiteral("favoriteSearchQueryURL"), kOwner);
    m_siteID.exchange(coder.decodeIntegerForKey(QStringLiteral("siteID")), m_stamp);
    m_maxItemCount.exchange(quint64(coder.decodeIntegerForKey(QStringLiteral("maxItemCount"))), m_stamp);
    f.cachedAspects = decodeCachedAspects(coder);
    // f is moved from here, so nothing below may use it. Returning true reports a change to the
    // guarded fields, together with the stamp.
    m_fields.change(
        [&](Fields& fields) {
            fields = std::move(f);
            return true;
        },
        m_stamp);
    // Replaces the texts even when there are none. The store's correctSearchRequest() takes them
    // from here and clears them.
    m_shown.with([&](Shown& shown) { shown.archivedPriceTexts = priceTexts; });
}

qv::ObjectPtr RZCSearchRequest::initWithCoder(qv::Coder& coder)
{
    // Starting from Empty rather than from the creation defaults lets an absent key read as
    // nothing: an archive without a country gives no country, not "ZZ". The search ID and the
    // search filter are the exceptions readFields() fills in.
    const RZCSearchRequestPtr search = shared(new RZCSearchRequest(Empty{}));
    search->readFields(coder);
    return search;
}
