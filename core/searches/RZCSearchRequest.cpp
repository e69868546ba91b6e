/*
 * Holds the state of one search and reports each change. Kept values live in m_fields and in
 * atomics that change together with m_stamp, while run-time and display values (m_shown and the
 * plain atomics) leave the stamp alone. A setter stores first and emits its signal only when the
 * value really changed. Some setters drive others: a new site updates the price currency, and
 * crossed price bounds are exchanged through the main event loop. Copying goes through a keyed
 * archive, and key-value access goes through the Qt properties.
 */
#include "RZCSearchRequest.h"

#include "RZCCodedValues.h"
#include "RZCSiteDescriptionManager.h"

#include <MVKit/MVFormat.h>
#include <MVKit/MVLog.h>
#include <MVKit/MVStringExtensions.h>
#include <platform/Assert.h>
#include <platform/VariantKinds.h>
#include <platform/VariantSet.h>

#include <QCoreApplication>
#include <QMetaProperty>
#include <QThread>

#include <algorithm>
#include <array>
#include <utility>

namespace {

// Indexed by resultOrder(), which is a kept value: a saved search holds the position, not the
// text. Moving an entry changes the sort order of existing searches, so the positions must stay as
// they are.
constexpr std::array<const char*, 9> kSortOrders = {
    "EndTimeSoonest",
    "StartTimeNewest",
    "PricePlusShippingLowest",
    "PricePlusShippingHighest",
    "CurrentPriceHighest",
    "DistanceNearest",
    "BestMatch",
    "BidCountFewest",
    "BidCountMost",
};

// A price counts from this value up; below it there is no bound.
constexpr double kNoUpperBound = 0.001;

// A run-time value; the kept ones change with the search's stamp.
template <typename T> bool exchanged(std::atomic<T>& field, T value)
{
    // Write and comparison use one atomic exchange, so when two threads set the same new value,
    // just one of them sees a change and emits the signal.
    return field.exchange(value) != value;
}

// An optional number: a number, or nothing.
QVariant optionalNumber(const QVariant& value, const char* key)
{
    // An invalid variant passes through unchanged, as it stands for "no value"; it is not the same
    // as 0.
    if (!value.isValid() || qv::isNumberVariant(value))
        return value;
    MVLogError("RZCSearchRequest: %s is set to a %@, not a number; set to nothing", key,
               QString::fromLatin1(value.typeName()));
    // A value of the wrong kind clears the field; it is neither converted nor ignored in favour of
    // the old value.
    return {};
}

} // namespace

// Sets no field, unlike the default constructor, which gives the search an ID, both filters, a
// currency, a country and a sort order. Whoever uses it has to fill these in.
RZCSearchRequest::RZCSearchRequest(Empty)
{
    moveToMainThread();
}

RZCSearchRequest::RZCSearchRequest()
{
    moveToMainThread();
    auto filter = std::make_shared<RZCSearchFilter>();
    filter->setListedInLocatedInAvailableTo(RZCSearchFilter::kLocatedIn);
    m_fields.change(
        [&](Fields& f) {
            f.searchRequestID = UUID();
            f.searchFilter = filter;
            f.conditionFilter = std::make_shared<RZCConditionFilter>();
            return true;
        },
        m_stamp);
    // Runs after the callback above because it stores into m_fields itself, through the setters.
    // It reads siteID(), so the currency fits the site the search starts with.
    updatePriceRangeCurrency();
    // "ZZ" stands for no particular country: isRefined() treats it like an empty code.
    store(&Fields::countryCode, QStringLiteral("ZZ"));
    // Starting at the default order keeps a new search from counting as refined on account of its
    // sorting.
    m_resultOrder.exchange(defaultResultOrder(), m_stamp);
}

RZCSearchRequest::~RZCSearchRequest() = default;

// Takes ownership of the raw pointer. The last reference may be dropped on an operation's thread,
// so the deleter picks the way to delete. Without an application object it deletes at once, as no
// main event loop would carry out a deleteLater().
RZCSearchRequestPtr RZCSearchRequest::shared(RZCSearchRequest* search)
{
    return RZCSearchRequestPtr(search, [](RZCSearchRequest* s) {
        // A QObject is deleted on its own thread, where its queued calls run.
        if (QCoreApplication::instance() && QThread::currentThread() != s->thread())
            s->deleteLater();
        else
            delete s;
    });
}

RZCSearchRequestPtr RZCSearchRequest::searchRequest()
{
    return shared(new RZCSearchRequest());
}

void RZCSearchRequest::moveToMainThread()
{
    // Queued work of the search (the deferred price exchange) runs on the
    // main event loop, also for a search read on an operation's thread.
    QCoreApplication* app = QCoreApplication::instance();
    // Qt lets an object be moved only from the thread it currently belongs to. The constructors
    // meet this, since a new object belongs to the thread that creates it. Without an application
    // object it stays there.
    if (app && thread() != app->thread())
        moveToThread(app->thread());
}

// Returns a copy, so no reference into the guarded fields leaves the callback. For the two filters
// only the pointer is copied: the caller gets the search's own filter object, and editing it edits
// the search.
template <typename T> T RZCSearchRequest::load(T Fields::*member) const
{
    return m_fields.read([&](const Fields& f) { return f.*member; });
}

template <typename T> T RZCSearchRequest::load(T Shown::*member) const
{
    return m_shown.with([&](const Shown& f) { return f.*member; });
}

// Returns whether the value changed; an equal value is left alone. Setters emit after this has
// returned, so a slot that reads the search again does not do so from inside the callback.
template <typename T> bool RZCSearchRequest::store(T Fields::*member, const T& value)
{
    return m_fields.change(
        [&](Fields& f) {
            if (RZCSameKeptValue(f.*member, value))
                return false;
            f.*member = value;
            return true;
        },
        m_stamp);
}

// Same contract as the store above but without m_stamp: a new display value, such as the currency
// names, does not make the search count as edited.
template <typename T> bool RZCSearchRequest::store(T Shown::*member, const T& value)
{
    return m_shown.with([&](Shown& f) {
        if (RZCSameKeptValue(f.*member, value))
            return false;
        f.*member = value;
        return true;
    });
}

// The filters can be edited in place without passing through a setter here, so their own stamps
// count too. With 7 for the search, 9 for its filter and 4 for its conditions the result is 9.
quint64 RZCSearchRequest::editStamp() const
{
    quint64 newest = m_stamp.stamp();
    // Both pointers are taken in one read, so they belong to the same state of the search, and the
    // shared pointers keep the filters alive while their stamps are read.
    const auto [filter, conditions] =
        m_fields.read([](const Fields& f) { return std::pair{f.searchFilter, f.conditionFilter}; });
    if (filter)
        newest = std::max(newest, filter->editStamp());
    if (conditions)
        newest = std::max(newest, conditions->editStamp());
    return newest;
}

// ------------------------------------------------------------- scalars

void RZCSearchRequest::setSearchInDescription(bool value)
{
    if (m_searchInDescription.exchange(value, m_stamp))
        emit searchInDescriptionChanged();
}

void RZCSearchRequest::setIsRunning(bool value)
{
    if (exchanged(m_isRunning, value))
        emit isRunningChanged();
}

void RZCSearchRequest::setDeleteOldMatches(bool value)
{
    if (exchanged(m_deleteOldMatches, value))
        emit deleteOldMatchesChanged();
}

void RZCSearchRequest::setHasMultipleCurrencies(bool value)
{
    if (exchanged(m_hasMultipleCurrencies, value))
        emit hasMultipleCurrenciesChanged();
}

void RZCSearchRequest::setTimeRemainingOnly(bool value)
{
    // An unchanged flag stops here, so a limit cleared while the flag is on is not filled in again
    // until the flag goes off and on.
    if (!m_timeRemainingOnly.exchange(value, m_stamp))
        return;
    // Turning the flag on without a limit sets one hour (3600 seconds). This comes before the
    // signal, so a listener to timeRemainingOnlyChanged already finds the limit. Turning it off
    // keeps the limit.
    if (value && !secondsRemaining().isValid())
        setSecondsRemaining(qint64(3600));
    emit timeRemainingOnlyChanged();
}

void RZCSearchRequest::setProgress(float value)
{
    if (exchanged(m_progress, value))
        emit progressChanged();
}

void RZCSearchRequest::setMaxDistance(qint64 value)
{
    if (m_maxDistance.exchange(value, m_stamp))
        emit maxDistanceChanged();
}

void RZCSearchRequest::setResultOrder(qint64 value)
{
    // The range is not checked here; efSortOrder() deals with positions outside the table.
    if (m_resultOrder.exchange(value, m_stamp))
        emit resultOrderChanged();
}

void RZCSearchRequest::setMaxItemCount(quint64 value)
{
    if (m_maxItemCount.exchange(value, m_stamp))
        emit maxItemCountChanged();
}

void RZCSearchRequest::setSiteID(qint64 value)
{
    if (!m_siteID.exchange(value, m_stamp))
        return;
    // The price bounds go in the currency of the search's own site.
    updatePriceRangeCurrency();
    // Emitted last, so a listener that reads the currency gets the result of the update for the
    // new site.
    emit siteIDChanged();
}

void RZCSearchRequest::setTotalEntries(qint64 value)
{
    if (exchanged(m_totalEntries, value))
        emit totalEntriesChanged();
}

void RZCSearchRequest::setUnreadCount(quint64 value)
{
    // The unread count is a kept value, so changing it stamps the search; totalEntries above is a
    // run-time value and does not.
    if (m_unreadCount.exchange(value, m_stamp))
        emit unreadCountChanged();
}

// ------------------------------------------------------- object fields

#define RZC_OBJECT_FIELD(Type, getter, setter, member)                                                       \
    Type RZCSearchRequest::getter() const                                                                    \
    {                                                                                                        \
        return load(&Fields::member);                                                                        \
    }                                                                                                        \
    void RZCSearchRequest::setter(const Type& value)                                                         \
    {                                                                                                        \
        if (store(&Fields::member, value))                                                                   \
            emit getter##Changed();                                                                          \
    }

// The signal's name is built from the getter's: a field with the getter title needs a signal
// titleChanged. All fields in this list are kept, so each change stamps the search.
RZC_OBJECT_FIELD(QString, title, setTitle, title)
RZC_OBJECT_FIELD(QString, query, setQuery, query)
RZC_OBJECT_FIELD(QString, searchRequestID, setSearchRequestID, searchRequestID)
RZC_OBJECT_FIELD(QString, categoryIDString, setCategoryIDString, categoryIDString)
RZC_OBJECT_FIELD(QString, locatedPostalCode, setLocatedPostalCode, locatedPostalCode)
RZC_OBJECT_FIELD(QVariantList, lastSelectedAuctionIDs, setLastSelectedAuctionIDs, lastSelectedAuctionIDs)
RZC_OBJECT_FIELD(QString, priceRangeCurrencyCode, setPriceRangeCurrencyCode, priceRangeCurrencyCode)
RZC_OBJECT_FIELD(RZCSearchFilterPtr, searchFilter, setSearchFilter, searchFilter)
RZC_OBJECT_FIELD(RZCConditionFilterPtr, conditionFilter, setConditionFilter, conditionFilter)
RZC_OBJECT_FIELD(QString, countryCode, setCountryCode, countryCode)
RZC_OBJECT_FIELD(QString, identifier, setIdentifier, identifier)
RZC_OBJECT_FIELD(QString, favoriteSearchQueryURL, setFavoriteSearchQueryURL, favoriteSearchQueryURL)
RZC_OBJECT_FIELD(QVariantMap, cachedAspects, setCachedAspects, cachedAspects)
#undef RZC_OBJECT_FIELD

#define RZC_SHOWN_FIELD(Type, getter, setter, member)                                                        \
    Type RZCSearchRequest::getter() const                                                                    \
    {                                                                                                        \
        return load(&Shown::member);                                                                         \
    }                                                                                                        \
    void RZCSearchRequest::setter(const Type& value)                                                         \
    {                                                                                                        \
        if (store(&Shown::member, value))                                                                    \
            emit getter##Changed();                                                                          \
    }

RZC_SHOWN_FIELD(QString, currencyName, setCurrencyName, currencyName)
RZC_SHOWN_FIELD(QStringList, currencyNames, setCurrencyNames, currencyNames)
RZC_SHOWN_FIELD(QVariantMap, currencyCodesForNames, setCurrencyCodesForNames, currencyCodesForNames)
#undef RZC_SHOWN_FIELD

QVariantMap RZCSearchRequest::archivedPriceTexts() const
{
    return load(&Shown::archivedPriceTexts);
}

void RZCSearchRequest::clearArchivedPriceTexts()
{
    // Neither stamps the search nor emits a signal.
    store(&Shown::archivedPriceTexts, QVariantMap());
}

#define RZC_NUMBER_FIELD(getter, setter, member)                                                             \
    QVariant RZCSearchRequest::getter() const                                                                \
    {                                                                                                        \
        return load(&Fields::member);                                                                        \
    }                                                                                                        \
    void RZCSearchRequest::setter(const QVariant& value)                                                     \
    {                                                                                                        \
        if (store(&Fields::member, optionalNumber(value, #member)))                                          \
            emit getter##Changed();                                                                          \
    }

// These fields are variants so that "not set" differs from 0. The value is checked before it is
// compared, so setting a wrong kind on an empty field changes nothing and emits nothing.
RZC_NUMBER_FIELD(minBidCount, setMinBidCount, minBidCount)
RZC_NUMBER_FIELD(maxBidCount, setMaxBidCount, maxBidCount)
RZC_NUMBER_FIELD(timeRemainingMode, setTimeRemainingMode, timeRemainingMode)
RZC_NUMBER_FIELD(secondsRemaining, setSecondsRemaining, secondsRemaining)
#undef RZC_NUMBER_FIELD

QVariantMap RZCSearchRequest::aspectSets() const
{
    return load(&Fields::aspectSets);
}

void RZCSearchRequest::setAspectSets(const QVariantMap& value)
{
    // The comparison uses the converted sets, not the value as given, so an input that converts to
    // what is already stored emits nothing.
    if (store(&Fields::aspectSets, rzc::coded::aspectSets(value, staticClassName())))
        emit aspectSetsChanged();
}

// --------------------------------------------------------------- prices

QVariant RZCSearchRequest::maxPrice() const
{
    return load(&Fields::maxPrice);
}

QVariant RZCSearchRequest::minPrice() const
{
    return load(&Fields::minPrice);
}

// A maximum below the minimum ends up as an exchange of the two. With a minimum of 10, setting 5
// stores 5 as maximum, lowers the minimum to 5 and queues a call that sets the maximum to 10,
// giving 5 to 10. Until that call runs, both bounds are 5.
void RZCSearchRequest::setMaxPrice(const QVariant& value)
{
    const QVariant newMax = optionalNumber(value, "maxPrice");
    if (!store(&Fields::maxPrice, newMax))
        return;
    emit maxPriceChanged();
    const QVariant oldMin = minPrice();
    // A maximum of 0 means no upper bound, so 0 with a minimum of 10 is left as it is.
    if (newMax.isValid() && newMax.toDouble() > kNoUpperBound && oldMin.isValid() &&
        oldMin.toDouble() > newMax.toDouble()) {
        if (store(&Fields::minPrice, newMax))
            emit minPriceChanged();
        // The search is the context object of the queued call, so Qt drops the call if the search
        // is destroyed first and the captured pointer is not used.
        QMetaObject::invokeMethod(
            this, [this, oldMin] { setMaxPrice(oldMin); }, Qt::QueuedConnection);
    }
}

// The mirror image of setMaxPrice(): with a maximum of 20, setting 30 raises the maximum to 30 and
// queues a minimum of 20, giving 20 to 30.
void RZCSearchRequest::setMinPrice(const QVariant& value)
{
    const QVariant newMin = optionalNumber(value, "minPrice");
    if (!store(&Fields::minPrice, newMin))
        return;
    emit minPriceChanged();
    const QVariant oldMax = maxPrice();
    if (oldMax.isValid() && oldMax.toDouble() > kNoUpperBound && newMin.isValid() &&
        newMin.toDouble() > oldMax.toDouble()) {
        if (store(&Fields::maxPrice, newMin))
            emit maxPriceChanged();
        QMetaObject::invokeMethod(
            this, [this, oldMax] { setMinPrice(oldMax); }, Qt::QueuedConnection);
    }
}

void RZCSearchRequest::updatePriceRangeCurrency()
{
    const QVariantList currencies =
        RZCSiteDescriptionManager::sharedRZCSiteDescriptionManager().currenciesForSiteID(siteID());
    // A site without known currencies keeps the currency values the search already has.
    if (currencies.isEmpty())
        return;
    // An entry that is not a map or lacks the key yields an empty text.
    const auto code = [](const QVariant& c) {
        return c.toMap().value(QStringLiteral("CurrencyCode")).toString();
    };
    const auto name = [](const QVariant& c) {
        return c.toMap().value(QStringLiteral("CurrencyName")).toString();
    };
    if (currencies.size() == 1) {
        setHasMultipleCurrencies(false);
        setCurrencyName(name(currencies.first()));
        setPriceRangeCurrencyCode(code(currencies.first()));
        setCurrencyNames({name(currencies.first())});
        return;
    }
    setHasMultipleCurrencies(true);
    QStringList names;
    QVariantMap codesForNames;
    for (const QVariant& c : currencies) {
        names.append(name(c));
        codesForNames.insert(name(c), code(c));
    }
    // The list keeps the order in which the site gives its currencies; the map is sorted by name,
    // so it serves only to look up a code.
    setCurrencyNames(names);
    setCurrencyCodesForNames(codesForNames);
    const QString current = priceRangeCurrencyCode();
    // A code the new site also offers is kept and only its name is refreshed: with USD set and a
    // site listing CAD and USD, USD stays.
    for (const QVariant& c : currencies) {
        if (code(c) == current) {
            setCurrencyName(name(c));
            return;
        }
    }
    setPriceRangeCurrencyCode(code(currencies.first()));
    setCurrencyName(name(currencies.first()));
    setCurrencyNames({name(currencies.first())});
}

// -------------------------------------------------------------- derived

QString RZCSearchRequest::efSortOrder() const
{
    const qint64 order = resultOrder();
    // A negative position, or one of 9 and above, falls back to "EndTimeSoonest"; 2 gives
    // "PricePlusShippingLowest".
    if (order < 0 || order >= qint64(kSortOrders.size()))
        return QString::fromLatin1(kSortOrders[0]);
    return QString::fromLatin1(kSortOrders[size_t(order)]);
}

QString RZCSearchRequest::totalEntriesString() const
{
    // The null text separates "no count yet" from a count of 0.
    return totalEntriesRetrieved() ? mvFormat("%ld", totalEntries()) : QString();
}

// Looks at sorting, conditions, prices, filter, country and distance. Query, category, bid counts,
// time limit and aspects do not make a search refined.
bool RZCSearchRequest::isRefined() const
{
    if (resultOrder() != defaultResultOrder())
        return true;
    if (const auto conditions = conditionFilter(); conditions && conditions->isRefined())
        return true;
    // The thresholds at which the request factory sends a price filter.
    const auto priceBound = [](const QVariant& p) { return p.isValid() && double(p.toFloat()) > 0.01; };
    // The comparison goes through float, and the float nearest to 0.01 lies just below the double
    // 0.01. A price of exactly 0.01 therefore does not count, while 0.02 does.
    if (priceBound(minPrice()) || priceBound(maxPrice()))
        return true;
    if (const auto filter = searchFilter(); filter && filter->isRefined())
        return true;
    const QString country = countryCode();
    if (!country.isEmpty() && country != QLatin1String("ZZ"))
        return true;
    // A distance needs a postal code to measure from; either one alone does not count.
    return maxDistance() > 0 && !locatedPostalCode().isEmpty();
}

// ------------------------------------------------------------ copying

void RZCSearchRequest::takeValuesAffectingMatchesFromRequest(const RZCSearchRequest& other)
{
    // Everything goes through the setters, so listeners hear of each value that differs and the
    // search is stamped for the kept ones.
    setQuery(other.query());
    setCategoryIDString(other.categoryIDString());
    setSearchInDescription(other.searchInDescription());
    const auto filter = other.searchFilter();
    // Sharing the pointer would let an edit in one search change the other, so the filter is
    // copied; a missing filter stays missing.
    setSearchFilter(filter ? filter->copy() : nullptr);
    const auto conditions = other.conditionFilter();
    setConditionFilter(conditions ? conditions->copy() : nullptr);
    setLocatedPostalCode(other.locatedPostalCode());
    setMaxDistance(other.maxDistance());
    setMaxPrice(other.maxPrice());
    setMinPrice(other.minPrice());
    setMinBidCount(other.minBidCount());
    setMaxBidCount(other.maxBidCount());
    setTimeRemainingMode(other.timeRemainingMode());
    setTimeRemainingOnly(other.timeRemainingOnly());
    // Must follow the flag: turning the flag on may have filled in 3600, and this replaces it with
    // the other search's limit, even when that is nothing.
    setSecondsRemaining(other.secondsRemaining());
    setResultOrder(other.resultOrder());
    // Value types: the copy shares nothing with the other search.
    setAspectSets(other.aspectSets());
    // A different site also updates the price currency, through setSiteID().
    setSiteID(other.siteID());
}

RZCSearchRequestPtr RZCSearchRequest::copy() const
{
    // The cast gives null when the archive does not yield a search, which the assertion below
    // catches.
    auto copied = qv::objectCast<RZCSearchRequest>(rzc::coded::keyedArchiveCopy(*this));
    QV_ASSERT_TEXT(copied != nullptr,
                   QStringLiteral("RZCSearchRequest %1 could not be copied").arg(searchRequestID()));
    // These run-time values are carried over by hand, written straight into the atomics, so the
    // copy emits no signals and its stamp does not move.
    copied->m_isRunning.store(isRunning());
    copied->m_deleteOldMatches.store(deleteOldMatches());
    copied->m_progress.store(progress());
    copied->m_totalEntries.store(totalEntries());
    return copied;
}

// ------------------------------------------------------ key-value access

QVariant RZCSearchRequest::valueForKey(const QString& key) const
{
    // The keys are the names of the Qt properties, so renaming a property also changes the key
    // that callers must use. An unknown key is a programming error.
    const QMetaObject* meta = metaObject();
    const int index = meta->indexOfProperty(key.toLatin1().constData());
    if (index < 0)
        qv::raiseAssertion(QStringLiteral("RZCSearchRequest has no key %1").arg(key));
    return meta->property(index).read(this);
}

void RZCSearchRequest::setValueForKey(const QVariant& value, const QString& key)
{
    const QMetaObject* meta = metaObject();
    const int index = meta->indexOfProperty(key.toLatin1().constData());
    if (index < 0 || !meta->property(index).isWritable())
        qv::raiseAssertion(QStringLiteral("RZCSearchRequest has no settable key %1").arg(key));
    const QMetaProperty property = meta->property(index);
    if (!value.isValid()) {
        // The one scalar that accepts nothing: an emptied distance means 0, which isRefined()
        // reads as no distance limit.
        if (key == QLatin1String("maxDistance")) {
            setMaxDistance(0);
            return;
        }
        const int type = property.metaType().id();
        // Qt writes a default value when a property is given an invalid variant, so without this
        // check nothing would silently become false or 0. Texts, lists and the optional numbers
        // are let through, and for them it clears the field.
        const bool scalar = type == QMetaType::Bool || type == QMetaType::Float ||
                            type == QMetaType::LongLong || type == QMetaType::ULongLong;
        if (scalar)
            qv::raiseAssertion(
                QStringLiteral("RZCSearchRequest: could not set nothing as the value of the key %1")
                    .arg(key));
    }
    // Qt converts the value to the property's type where it can, and the write fails where it
    // cannot. The optional numbers are variant properties that take anything here; their setters
    // do the checking.
    if (!property.write(this, value))
        qv::raiseAssertion(QStringLiteral("RZCSearchRequest: the key %1 cannot take a %2")
                               .arg(key, QString::fromLatin1(value.typeName())));
}

QString RZCSearchRequest::description() const
{
    // Both texts go into one arg() call, which replaces them in a single pass, so a title that
    // itself contains "%1" is printed unchanged.
    return QStringLiteral("<RZCSearchRequest %1 \"%2\">").arg(searchRequestID(), title());
}
