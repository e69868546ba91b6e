#pragma once

#include "RZCConditionFilter.h"
#include "RZCEditStamp.h"
#include "RZCSearchFilter.h"

#include <MVKit/MVCollectionExtensions.h>
#include <platform/Coder.h>
#include <platform/Guarded.h>
#include <platform/Object.h>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <atomic>
#include <memory>

Q_DECLARE_METATYPE(RZCSearchFilterPtr)
Q_DECLARE_METATYPE(RZCConditionFilterPtr)

class RZCSearchRequest;
using RZCSearchRequestPtr = std::shared_ptr<RZCSearchRequest>;

// One saved search: what it asks the Finding service for, its title and ID,
// and a few values for display. The saved-search store owns the searches
// and files them; the cloud client sends them as JSON archives; the Finding
// request factory turns one into a request.
//
// Threads: searches are made and edited on the main thread (a search read
// from an archive on another thread moves itself there) and change signals
// are emitted on the editing thread. Finding operations read a search on
// their own threads while the user edits it: text, list, dictionary, number
// and filter fields are read and written whole under the search's lock, the
// scalars are atomic, so a reader sees the old or the new value of each
// field, never a torn one.
//
// The kept fields (those the saved-search file holds, the unread count
// among them) are written only together with the search's edit stamp, so
// the store can tell that nothing it writes changed without archiving it;
// the run-time values (running, progress, entries, old-match deletion) and
// the currency values derived from the site are not kept.
//
// Optional numbers (prices, bid counts, time-left mode and span) are
// QVariants holding a number or nothing.
class RZCSearchRequest : public QObject, public qv::Object, public qv::Coding, public MVKeyValueCoding
{
    Q_OBJECT
    Q_PROPERTY(bool searchInDescription READ searchInDescription WRITE setSearchInDescription NOTIFY
                   searchInDescriptionChanged)
    Q_PROPERTY(bool isRunning READ isRunning WRITE setIsRunning NOTIFY isRunningChanged)
    Q_PROPERTY(
        bool deleteOldMatches READ deleteOldMatches WRITE setDeleteOldMatches NOTIFY deleteOldMatchesChanged)
    Q_PROPERTY(bool hasMultipleCurrencies READ hasMultipleCurrencies WRITE setHasMultipleCurrencies NOTIFY
                   hasMultipleCurrenciesChanged)
    Q_PROPERTY(bool timeRemainingOnly READ timeRemainingOnly WRITE setTimeRemainingOnly NOTIFY
                   timeRemainingOnlyChanged)
    Q_PROPERTY(float progress READ progress WRITE setProgress NOTIFY progressChanged)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(
        QString searchRequestID READ searchRequestID WRITE setSearchRequestID NOTIFY searchRequestIDChanged)
    Q_PROPERTY(QString categoryIDString READ categoryIDString WRITE setCategoryIDString NOTIFY
                   categoryIDStringChanged)
    Q_PROPERTY(QVariantMap aspectSets READ aspectSets WRITE setAspectSets NOTIFY aspectSetsChanged)
    Q_PROPERTY(qint64 maxDistance READ maxDistance WRITE setMaxDistance NOTIFY maxDistanceChanged)
    Q_PROPERTY(QString locatedPostalCode READ locatedPostalCode WRITE setLocatedPostalCode NOTIFY
                   locatedPostalCodeChanged)
    Q_PROPERTY(QVariantList lastSelectedAuctionIDs READ lastSelectedAuctionIDs WRITE setLastSelectedAuctionIDs
                   NOTIFY lastSelectedAuctionIDsChanged)
    Q_PROPERTY(QVariant maxPrice READ maxPrice WRITE setMaxPrice NOTIFY maxPriceChanged)
    Q_PROPERTY(QVariant minPrice READ minPrice WRITE setMinPrice NOTIFY minPriceChanged)
    Q_PROPERTY(QString priceRangeCurrencyCode READ priceRangeCurrencyCode WRITE setPriceRangeCurrencyCode
                   NOTIFY priceRangeCurrencyCodeChanged)
    Q_PROPERTY(QString currencyName READ currencyName WRITE setCurrencyName NOTIFY currencyNameChanged)
    Q_PROPERTY(
        QStringList currencyNames READ currencyNames WRITE setCurrencyNames NOTIFY currencyNamesChanged)
    Q_PROPERTY(
        RZCSearchFilterPtr searchFilter READ searchFilter WRITE setSearchFilter NOTIFY searchFilterChanged)
    Q_PROPERTY(qint64 resultOrder READ resultOrder WRITE setResultOrder NOTIFY resultOrderChanged)
    Q_PROPERTY(quint64 maxItemCount READ maxItemCount WRITE setMaxItemCount NOTIFY maxItemCountChanged)
    Q_PROPERTY(qint64 siteID READ siteID WRITE setSiteID NOTIFY siteIDChanged)
    Q_PROPERTY(QVariantMap currencyCodesForNames READ currencyCodesForNames WRITE setCurrencyCodesForNames
                   NOTIFY currencyCodesForNamesChanged)
    Q_PROPERTY(RZCConditionFilterPtr conditionFilter READ conditionFilter WRITE setConditionFilter NOTIFY
                   conditionFilterChanged)
    Q_PROPERTY(QString countryCode READ countryCode WRITE setCountryCode NOTIFY countryCodeChanged)
    Q_PROPERTY(QVariant minBidCount READ minBidCount WRITE setMinBidCount NOTIFY minBidCountChanged)
    Q_PROPERTY(QVariant maxBidCount READ maxBidCount WRITE setMaxBidCount NOTIFY maxBidCountChanged)
    Q_PROPERTY(QVariant timeRemainingMode READ timeRemainingMode WRITE setTimeRemainingMode NOTIFY
                   timeRemainingModeChanged)
    Q_PROPERTY(QVariant secondsRemaining READ secondsRemaining WRITE setSecondsRemaining NOTIFY
                   secondsRemainingChanged)
    Q_PROPERTY(qint64 totalEntries READ totalEntries WRITE setTotalEntries NOTIFY totalEntriesChanged)
    Q_PROPERTY(QString identifier READ identifier WRITE setIdentifier NOTIFY identifierChanged)
    Q_PROPERTY(QString favoriteSearchQueryURL READ favoriteSearchQueryURL WRITE setFavoriteSearchQueryURL
                   NOTIFY favoriteSearchQueryURLChanged)
    Q_PROPERTY(quint64 unreadCount READ unreadCount WRITE setUnreadCount NOTIFY unreadCountChanged)
    Q_PROPERTY(
        QVariantMap cachedAspects READ cachedAspects WRITE setCachedAspects NOTIFY cachedAspectsChanged)
    // Derived.
    Q_PROPERTY(QString efSortOrder READ efSortOrder NOTIFY resultOrderChanged)
    Q_PROPERTY(bool totalEntriesRetrieved READ totalEntriesRetrieved NOTIFY totalEntriesChanged)
    Q_PROPERTY(QString totalEntriesString READ totalEntriesString NOTIFY totalEntriesChanged)
    Q_PROPERTY(bool isFindByCategoryRequest READ isFindByCategoryRequest NOTIFY queryChanged)
    Q_PROPERTY(bool isRefined READ isRefined)

public:
    // A new search with the creation defaults: a new upper-case UUID, no
    // aspect values, a plain filter with location mode 1, a condition filter
    // with nothing set, the currency of site 0, country "ZZ", order 6.
    RZCSearchRequest();
    // An empty search, every field empty, 0 or NO (what reading starts from).
    struct Empty
    {
    };
    explicit RZCSearchRequest(Empty);
    ~RZCSearchRequest() override;
    // Shared searches: the last reference may go on any thread (an
    // operation's); the search is then deleted on its own, the main, thread.
    static RZCSearchRequestPtr searchRequest();
    static QString staticClassName() { return QStringLiteral("RZCSearchRequest"); }

    static qint64 defaultResultOrder() { return 6; }

    bool searchInDescription() const { return m_searchInDescription.load(); }
    void setSearchInDescription(bool value);
    bool isRunning() const { return m_isRunning.load(); }
    void setIsRunning(bool value);
    bool deleteOldMatches() const { return m_deleteOldMatches.load(); }
    void setDeleteOldMatches(bool value);
    bool hasMultipleCurrencies() const { return m_hasMultipleCurrencies.load(); }
    void setHasMultipleCurrencies(bool value);
    bool timeRemainingOnly() const { return m_timeRemainingOnly.load(); }
    // Turning it on without a span sets secondsRemaining to 3600.
    void setTimeRemainingOnly(bool value);
    float progress() const { return m_progress.load(); }
    void setProgress(float value);
    QString title() const;
    void setTitle(const QString& value);
    // Keywords; null or empty means a search by category only.
    QString query() const;
    void setQuery(const QString& value);
    QString searchRequestID() const;
    void setSearchRequestID(const QString& value);
    // "-1" means all categories.
    QString categoryIDString() const;
    void setCategoryIDString(const QString& value);
    // Aspect name -> qv::VariantSet of value names (lists given here become sets).
    QVariantMap aspectSets() const;
    void setAspectSets(const QVariantMap& value);
    // In the site's distance unit; 0: no proximity search.
    qint64 maxDistance() const { return m_maxDistance.load(); }
    void setMaxDistance(qint64 value);
    QString locatedPostalCode() const;
    void setLocatedPostalCode(const QString& value);
    QVariantList lastSelectedAuctionIDs() const;
    void setLastSelectedAuctionIDs(const QVariantList& value);
    // Setting one bound keeps the two ordered: when the new maximum (above
    // 0.001) lies below the minimum, the minimum becomes the new maximum at
    // once and the maximum the old minimum on the next turn of the main
    // event loop; setMinPrice() likewise. Anything but a number is nothing.
    QVariant maxPrice() const;
    void setMaxPrice(const QVariant& value);
    QVariant minPrice() const;
    void setMinPrice(const QVariant& value);
    QString priceRangeCurrencyCode() const;
    void setPriceRangeCurrencyCode(const QString& value);
    QString currencyName() const;
    void setCurrencyName(const QString& value);
    QStringList currencyNames() const;
    void setCurrencyNames(const QStringList& value);
    RZCSearchFilterPtr searchFilter() const;
    void setSearchFilter(const RZCSearchFilterPtr& value);
    qint64 resultOrder() const { return m_resultOrder.load(); }
    void setResultOrder(qint64 value);
    void setResultOrderNumber(const QVariant& number) { setResultOrder(number.toLongLong()); }
    quint64 maxItemCount() const { return m_maxItemCount.load(); }
    void setMaxItemCount(quint64 value);
    qint64 siteID() const { return m_siteID.load(); }
    // A different site also takes the currency values of its site.
    void setSiteID(qint64 value);
    QVariantMap currencyCodesForNames() const;
    void setCurrencyCodesForNames(const QVariantMap& value);
    RZCConditionFilterPtr conditionFilter() const;
    void setConditionFilter(const RZCConditionFilterPtr& value);
    // Two-letter ISO code of the location filter; "ZZ" means any country.
    QString countryCode() const;
    void setCountryCode(const QString& value);
    QVariant minBidCount() const;
    void setMinBidCount(const QVariant& value);
    QVariant maxBidCount() const;
    void setMaxBidCount(const QVariant& value);
    // 0: ending before now + secondsRemaining; 1: ending after it.
    QVariant timeRemainingMode() const;
    void setTimeRemainingMode(const QVariant& value);
    QVariant secondsRemaining() const;
    void setSecondsRemaining(const QVariant& value);
    qint64 totalEntries() const { return m_totalEntries.load(); }
    void setTotalEntries(qint64 value);
    QString identifier() const;
    void setIdentifier(const QString& value);
    QString favoriteSearchQueryURL() const;
    void setFavoriteSearchQueryURL(const QString& value);
    quint64 unreadCount() const { return m_unreadCount.load(); }
    void setUnreadCount(quint64 value);
    // Aspect name -> list of {"valueName": text, "count": number}.
    QVariantMap cachedAspects() const;
    void setCachedAspects(const QVariantMap& value);
    // The prices an older archive held as text ("minPrice", "maxPrice" ->
    // the text), kept until the saved-search store repairs them in the
    // user's locale; meanwhile the price reads as the C-locale number.
    QVariantMap archivedPriceTexts() const;
    void clearArchivedPriceTexts();

    // The Finding sort order of resultOrder ("EndTimeSoonest" for an index
    // outside the table).
    QString efSortOrder() const;
    bool totalEntriesRetrieved() const { return totalEntries() != 0; }
    // totalEntries as "%ld" when retrieved, else null.
    QString totalEntriesString() const;
    bool isFindByCategoryRequest() const { return query().isEmpty(); }
    // Whether anything narrows the search beyond keywords and category.
    bool isRefined() const;

    // The currency values of the search's site: its one currency, or with
    // several the names to choose from and the stored code kept when the
    // site lists it (else the first currency). A site without currencies
    // changes nothing.
    void updatePriceRangeCurrency();

    // Copies what decides the matches of another search (query, category,
    // filters, location, prices, bids, time left, order, aspect values,
    // site); not its title, ID, country, currency, item count, cached
    // aspects or run-time values.
    void takeValuesAffectingMatchesFromRequest(const RZCSearchRequest& other);

    // A deep copy through a keyed archive (its filter an advanced one), with
    // the same ID and the run-time values isRunning, deleteOldMatches,
    // progress and totalEntries; unread count 0, no derived currency values.
    RZCSearchRequestPtr copy() const;

    // The newest stamp (RZCEditStamp) of the search's kept fields and of
    // its filters'.
    quint64 editStamp() const;

    // Properties by name. Setting nothing for "maxDistance" sets 0; for any
    // other scalar, or an unknown key, it is a programming error.
    QVariant valueForKey(const QString& key) const override;
    void setValueForKey(const QVariant& value, const QString& key) override;

    QString className() const override { return staticClassName(); }
    QString description() const override;
    void encodeWithCoder(qv::Coder& coder) const override;
    static qv::ObjectPtr initWithCoder(qv::Coder& coder);

signals:
    void searchInDescriptionChanged();
    void isRunningChanged();
    void deleteOldMatchesChanged();
    void hasMultipleCurrenciesChanged();
    void timeRemainingOnlyChanged();
    void progressChanged();
    void titleChanged();
    void queryChanged();
    void searchRequestIDChanged();
    void categoryIDStringChanged();
    void aspectSetsChanged();
    void maxDistanceChanged();
    void locatedPostalCodeChanged();
    void lastSelectedAuctionIDsChanged();
    void maxPriceChanged();
    void minPriceChanged();
    void priceRangeCurrencyCodeChanged();
    void currencyNameChanged();
    void currencyNamesChanged();
    void searchFilterChanged();
    void resultOrderChanged();
    void maxItemCountChanged();
    void siteIDChanged();
    void currencyCodesForNamesChanged();
    void conditionFilterChanged();
    void countryCodeChanged();
    void minBidCountChanged();
    void maxBidCountChanged();
    void timeRemainingModeChanged();
    void secondsRemainingChanged();
    void totalEntriesChanged();
    void identifierChanged();
    void favoriteSearchQueryURLChanged();
    void unreadCountChanged();
    void cachedAspectsChanged();

private:
    // The kept fields read and written whole under the search's lock.
    struct Fields
    {
        QString title, query, searchRequestID, categoryIDString, locatedPostalCode, priceRangeCurrencyCode,
            countryCode, identifier, favoriteSearchQueryURL;
        QVariantMap aspectSets, cachedAspects;
        QVariantList lastSelectedAuctionIDs;
        QVariant maxPrice, minPrice, minBidCount, maxBidCount, timeRemainingMode, secondsRemaining;
        RZCSearchFilterPtr searchFilter;
        RZCConditionFilterPtr conditionFilter;
    };
    // The ones not kept, under their own lock: the site's currencies and
    // the price texts of an older archive until the store repairs them.
    struct Shown
    {
        QString currencyName;
        QStringList currencyNames;
        QVariantMap currencyCodesForNames, archivedPriceTexts;
    };

    void moveToMainThread();
    static RZCSearchRequestPtr shared(RZCSearchRequest* search);
    template <typename T> T load(T Fields::*member) const;
    template <typename T> T load(T Shown::*member) const;
    // Stores the value; true when it differs from the old one (a kept
    // field's change stamps the search).
    template <typename T> bool store(T Fields::*member, const T& value);
    template <typename T> bool store(T Shown::*member, const T& value);
    void readFields(qv::Coder& coder);

    RZCEditStamp m_stamp;
    RZCKeptAtomic<bool> m_searchInDescription;
    std::atomic<bool> m_isRunning{false};
    std::atomic<bool> m_deleteOldMatches{false};
    std::atomic<bool> m_hasMultipleCurrencies{false};
    RZCKeptAtomic<bool> m_timeRemainingOnly;
    std::atomic<float> m_progress{0};
    RZCKeptAtomic<qint64> m_maxDistance;
    RZCKeptAtomic<qint64> m_resultOrder;
    RZCKeptAtomic<quint64> m_maxItemCount;
    RZCKeptAtomic<qint64> m_siteID;
    std::atomic<qint64> m_totalEntries{0};
    RZCKeptAtomic<quint64> m_unreadCount;
    RZCKeptGuarded<Fields> m_fields;
    qv::Guarded<Shown> m_shown;
};
