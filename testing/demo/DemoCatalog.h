#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <mutex>
#include <optional>

namespace qv::demo {

// The demo account's eBay user.
inline const QString kDemoUserID = QStringLiteral("demo_buyer");
// The search My eBay lists as saved on the site (the words "teapot").
inline const QString kDemoSavedSearchTitle = QStringLiteral("Teapots");
// The other bidder who outbids the demo account.
inline const QString kDemoRivalID = QStringLiteral("r***l");

// One listing of the demo's catalogue. Times are offsets in seconds from the
// moment an answer is made, so the listings never run out.
struct DemoItem
{
    enum class Role { Watched, Expired, BidWinning, BidOutbid, Won, Lost, Lamp };

    QString itemID;
    QString title;
    Role role = Role::Lamp;
    bool auction = true; // else fixed price
    bool variations = false;
    QString currency = QStringLiteral("USD");
    double price = 0;          // current price (start price of fixed price)
    double buyItNowPrice = 0;  // 0: none
    double shippingCost = 0;   // 0: free shipping
    int bidCount = 0;
    qint64 startOffset = -3 * 86400;
    qint64 endOffset = 86400;
    QString seller;
    QString highBidder; // auctions with bids
    QString location;
    int quantity = 1;
    int pictures = 1; // pictures "<n>.png" from firstPicture on
    int firstPicture = 1;
    QString description;
};

// What the demo's requests changed (bids and the watch list), shared by the
// servers' threads.
struct DemoState
{
    mutable std::mutex mutex;
    QMap<QString, double> bids; // item ID -> the demo user's maximum bid
    QSet<QString> watched;      // item IDs on the watch list
    QSet<QString> unwatched;    // item IDs taken off the watch list
    QMap<QString, double> rivalBids; // item ID -> the rival's maximum bid
    QMap<QString, int> purchases; // item ID -> pieces the demo user bought
    QMap<QString, int> variationPurchases; // "<item ID>/<colour>" -> pieces bought of it
};

// The catalogue: about thirty listings (My eBay's lists and the 24 results
// of the "vintage lamp" search) and their answers in the three services'
// XML, pictures under pictureBase ("http://127.0.0.1:<port>/pictures/").
class DemoCatalog
{
public:
    DemoCatalog();

    const QList<DemoItem>& items() const { return m_items; }
    const DemoItem* item(const QString& itemID) const;
    // The listings whose titles hold every word of the keywords (case
    // insensitive); "lamp" finds the 24 lamps.
    QList<const DemoItem*> search(const QString& keywords) const;
    static int pictureCount() { return 8; }

    // Answers, made at now.
    QByteArray getUser(const QDateTime& now) const;
    QByteArray getMyeBayBuying(const QDateTime& now, const DemoState& state, const QString& pictureBase) const;
    QByteArray getItem(const QDateTime& now, const QString& itemID, const DemoState& state,
                       const QString& pictureBase) const;
    QByteArray getAllBidders(const QDateTime& now, const QString& itemID, const DemoState& state) const;
    // A bid ("Bid") is kept when it is at least the minimum; a purchase
    // ("Purchase") of a listing with a buy-it-now price is kept as bought
    // (the item leaves the watch list and joins the won list).
    // variation: the colour named in the request's VariationSpecifics;
    // a listing with variations is bought only with one of them.
    QByteArray placeOffer(const QDateTime& now, const QString& itemID, const QString& action, const QString& maxBid,
                          int quantity, DemoState& state, const QString& variation = QString()) const;
    QByteArray watchList(const QDateTime& now, const QByteArray& call, const QStringList& itemIDs,
                         DemoState& state) const;
    // withVariations: the request's IncludeSelector names "Variations".
    QByteArray getMultipleItems(const QDateTime& now, const QStringList& itemIDs, const DemoState& state,
                                const QString& pictureBase, bool withVariations = false) const;
    QByteArray getShippingCosts(const QDateTime& now, const QString& itemID) const;
    // sortOrder as Finding takes it ("EndTimeSoonest", "StartTimeNewest",
    // "PricePlusShippingLowest", "PricePlusShippingHighest",
    // "CurrentPriceHighest", "BidCountFewest", "BidCountMost"); any other,
    // "BestMatch" among them, keeps the catalogue's order. The listings of
    // excludedSellers (user IDs, any case) are left out, as the service's
    // ExcludeSeller filter does.
    QByteArray findItems(const QDateTime& now, const QByteArray& call, const QString& keywords, int page,
                         int entriesPerPage, const DemoState& state, const QString& pictureBase,
                         const QString& sortOrder = QString(), const QStringList& excludedSellers = {}) const;
    // A call the demo does not know: Ack Failure with an error naming it.
    static QByteArray tradingFailure(const QDateTime& now, const QByteArray& call, const QString& message);
    // A Trading or Shopping call answered with success and nothing else.
    static QByteArray emptySuccess(const QDateTime& now, const QByteArray& call);
    // The suggestions service's answer ["keyword", [suggestions]].
    QByteArray suggestions(const QString& keyword) const;

    // The current price, high bidder and bid count with the demo user's and
    // the rival's bids.
    double currentPrice(const DemoItem& item, const DemoState& state) const;
    QString highBidder(const DemoItem& item, const DemoState& state) const;
    int bidCount(const DemoItem& item, const DemoState& state) const;
    // The demo user's maximum bid on the item (0: none).
    double demoMaximum(const DemoItem& item, const DemoState& state) const;
    // The rival outbids the demo user on the running auction it leads that
    // ends first, and that item is returned; none when it leads none.
    const DemoItem* outbidDemoUser(const QDateTime& now, DemoState& state) const;
    static double minimumToBid(double price);
    static QString money(double amount);
    static QString stamp(const QDateTime& date);
    // The transaction of the demo user's purchase of the item.
    static QString purchaseTransactionID(const QString& itemID);

private:
    QString variationsXML(const DemoItem& item, const DemoState& state) const;
    QByteArray tradingItem(const QDateTime& now, const DemoItem& item, const DemoState& state,
                           const QString& pictureBase, bool details) const;
    QList<DemoItem> m_items;
};

// Values of the first elements of that name in an XML text (no nesting of
// the same name).
QStringList xmlValues(const QByteArray& xml, const QString& element);

} // namespace qv::demo
