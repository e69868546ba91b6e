/*
 * Answers a marketplace's calls from a fixed set of listings held in memory. The constructor fills
 * m_items; the answering methods look listings up there, merge them with what the DemoState passed
 * in says was bid, bought or watched, and return the response as UTF-8 bytes. placeOffer(),
 * watchList() and outbidDemoUser() write to that state, so a bid placed in one call shows in the
 * price of later ones. Listing times are offsets in seconds from the now that each call receives.
 * xmlValues() works the other way and reads values out of a request.
 */
#include "DemoCatalog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimeZone>
#include <algorithm>
#include <cmath>

namespace qv::demo {

namespace {

const QByteArray kTradingNamespace = "urn:ebay:apis:eBLBaseComponents";

// Escapes the markup characters, so "Lamps & Shades" becomes "Lamps &amp; Shades". Apply it once
// only; text that is already escaped would have its ampersands escaped again.
QString esc(const QString& text)
{
    return text.toHtmlEscaped();
}

// HTML goes in unescaped, since the section ends only at the first "]]>". That sequence within the
// text would cut the section short, so its last character is written as an entity. The XML reader
// leaves the entity alone and the HTML reader turns it back.
QString cdata(const QString& html)
{
    QString safe = html;
    safe.replace(QStringLiteral("]]>"), QStringLiteral("]]&gt;"));
    return QStringLiteral("<![CDATA[") + safe + QStringLiteral("]]>");
}

// "P2DT20H40M5S"; a listing that ended has "PT0S".
QString timeLeft(qint64 seconds)
{
    // Zero counts as ended, the same border as the endOffset <= 0 tests elsewhere.
    if (seconds <= 0)
        return QStringLiteral("PT0S");
    // Each remainder feeds the next smaller unit: 108097 seconds are 1 day and 21697 seconds, then
    // 6 hours and 97 seconds, then 1 minute and 37 seconds, which gives "P1DT6H1M37S".
    const qint64 d = seconds / 86400, h = seconds % 86400 / 3600, m = seconds % 3600 / 60, s = seconds % 60;
    return QStringLiteral("P%1DT%2H%3M%4S").arg(d).arg(h).arg(m).arg(s);
}

// Writes one price element. The attribute name is a parameter because findItems() needs it spelt
// currencyId. The four texts go to a single arg() call, which fills %1 in the opening and the
// closing tag alike.
QString amount(const QString& element, const QString& currency, double value, const QString& attribute = QStringLiteral("currencyID"))
{
    return QStringLiteral("<%1 %2=\"%3\">%4</%1>").arg(element, attribute, currency, DemoCatalog::money(value));
}

// n counts from 1 and may run past the last picture, because callers add an index to firstPicture.
// Taking 1 off before the modulo and adding it afterwards keeps the result between 1 and
// pictureCount(), so the picture after the last is number 1 again.
QString pictureURL(const QString& base, int n)
{
    return base + QString::number((n - 1) % DemoCatalog::pictureCount() + 1) + QStringLiteral(".png");
}

QString viewURL(const DemoItem& item)
{
    return QStringLiteral("http://127.0.0.1/itm/") + item.itemID;
}

// The response element is named after the call, so "GetItem" is wrapped in GetItemResponse. The
// body must be finished XML, since nothing is escaped here. The ack is Success unless the caller
// passes another word.
QByteArray tradingEnvelope(const QByteArray& call, const QDateTime& now, const QString& body,
                           const QByteArray& ack = "Success")
{
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<") + call + "Response xmlns=\"" +
           kTradingNamespace + "\"><Timestamp>" + DemoCatalog::stamp(now).toUtf8() + "</Timestamp><Ack>" + ack +
           "</Ack><Version>1131</Version><Build>E1131_DEMO</Build>" + body.toUtf8() + "</" + call + "Response>";
}

// The message serves as both short and long text and is escaped here, so callers pass it plain.
// The code goes in as given.
QString errorXML(const QString& code, const QString& message)
{
    return QStringLiteral("<Errors><ShortMessage>%1</ShortMessage><LongMessage>%1</LongMessage><ErrorCode>%2</ErrorCode>"
                          "<SeverityCode>Error</SeverityCode><ErrorClassification>RequestError</ErrorClassification></Errors>")
        .arg(esc(message), code);
}

// One row of the lamp table, which the constructor turns into a DemoItem. bin is the buy-it-now
// price, 0 for none, and endHours counts from now. Price and bids describe the listing before the
// demo user acts. In the table, bids appear on auctions only and variations on fixed-price rows
// only.
struct LampSpec
{
    const char* title;
    bool auction;
    const char* currency;
    double price;
    double bin;
    double shipping;
    int bids;
    qint64 endHours;
    const char* seller;
    const char* location;
    bool variations;
};

// The 24 results of the "vintage lamp" search.
const LampSpec kLamps[] = {
    {"Vintage Brass Desk Lamp with Green Glass Shade", true, "USD", 8.50, 0, 9.95, 4, 30, "attic_finds", "Dayton, Ohio", false},
    {"Vintage Mid Century Table Lamp, Walnut Base", true, "USD", 24.00, 60.00, 14.50, 7, 52, "modern_relics", "Austin, Texas", false},
    {"Vintage Art Deco Chrome Lamp, Working", false, "USD", 89.00, 0, 0, 0, 400, "deco_house", "Chicago, Illinois", false},
    {"Vintage Banker's Lamp, Emerald Shade", true, "USD", 11.00, 0, 12.00, 2, 5, "attic_finds", "Dayton, Ohio", false},
    {"Vintage Ceramic Lamp, Hand Painted Flowers", true, "EUR", 15.00, 0, 8.90, 3, 70, "flohmarkt_fund", "Leipzig, Germany", false},
    {"Vintage Industrial Clamp Lamp, Enamel", false, "USD", 45.00, 0, 7.50, 0, 600, "shop_salvage", "Detroit, Michigan", true},
    {"Vintage Tiffany Style Lamp, Stained Glass", true, "USD", 62.00, 0, 25.00, 11, 20, "glass_garden", "Portland, Oregon", false},
    {"Vintage Oil Lamp, Brass Burner and Chimney", true, "USD", 9.99, 0, 6.00, 1, 90, "prairie_goods", "Omaha, Nebraska", false},
    {"Vintage Swing Arm Wall Lamp, Pair", false, "EUR", 120.00, 0, 19.00, 0, 500, "lumiere_ancienne", "Lyon, France", false},
    {"Vintage Mushroom Lamp, Orange Glass", true, "EUR", 35.00, 0, 12.50, 6, 44, "flohmarkt_fund", "Leipzig, Germany", false},
    {"Vintage Lava Lamp, Blue and Silver", false, "USD", 29.95, 0, 0, 0, 300, "groovy_stuff", "Tampa, Florida", true},
    {"Vintage Piano Lamp, Brass", true, "USD", 6.00, 0, 8.00, 1, 28, "attic_finds", "Dayton, Ohio", false},
    {"Vintage Milk Glass Hurricane Lamp", true, "USD", 18.50, 0, 15.00, 5, 100, "prairie_goods", "Omaha, Nebraska", false},
    {"Vintage Gooseneck Desk Lamp, Black", false, "USD", 34.00, 0, 9.00, 0, 700, "shop_salvage", "Detroit, Michigan", false},
    {"Vintage Teak Floor Lamp, Danish", true, "EUR", 140.00, 220.00, 45.00, 9, 60, "nordisk_design", "Aarhus, Denmark", false},
    {"Vintage Bedside Lamp, Pleated Shade", true, "USD", 4.50, 0, 7.25, 0, 12, "modern_relics", "Austin, Texas", false},
    {"Vintage Railroad Lantern Lamp, Red Globe", true, "USD", 27.00, 0, 11.00, 8, 36, "iron_horse", "Altoona, Pennsylvania", false},
    {"Vintage Hollywood Regency Lamp, Gold", false, "USD", 75.00, 0, 30.00, 0, 800, "deco_house", "Chicago, Illinois", false},
    {"Vintage Opaline Glass Lamp, Pink", true, "EUR", 22.00, 0, 10.00, 2, 80, "lumiere_ancienne", "Lyon, France", false},
    {"Vintage Sewing Machine Lamp, Singer", true, "USD", 10.50, 0, 6.50, 3, 18, "prairie_goods", "Omaha, Nebraska", false},
    {"Vintage Space Age Lamp, White Globe", false, "USD", 54.00, 0, 16.00, 0, 650, "groovy_stuff", "Tampa, Florida", true},
    {"Vintage Cast Iron Lamp Base, Ornate", true, "USD", 12.00, 0, 14.00, 4, 48, "iron_horse", "Altoona, Pennsylvania", false},
    {"Vintage Owl Lamp, Ceramic", true, "USD", 7.00, 0, 0, 2, 26, "glass_garden", "Portland, Oregon", false},
    {"Vintage Mica Shade Lamp, Arts and Crafts", false, "USD", 98.00, 0, 21.00, 0, 900, "modern_relics", "Austin, Texas", false},
};

} // namespace

// Two decimals with a point, whatever the locale, because the result goes into XML: 8.5 gives
// "8.50".
QString DemoCatalog::money(double value)
{
    return QString::number(value, 'f', 2);
}

// The closing Z is literal text in the format but states UTC, so the date has to be converted
// first.
QString DemoCatalog::stamp(const QDateTime& date)
{
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"));
}

double DemoCatalog::minimumToBid(double price)
{
    const double increment = price < 1 ? 0.05 : price < 5 ? 0.25 : price < 25 ? 0.50 : price < 100 ? 1.00 : 2.50;
    return price + increment;
}

// Adds the My eBay listings first and the lamps after them. The order matters: one entry is
// patched by its index below, and search() and unsorted results follow the order of m_items.
DemoCatalog::DemoCatalog()
{
    auto add = [this](DemoItem item) { m_items.append(std::move(item)); };
    int picture = 1;
    // Builds a My eBay listing from the few values that differ. A negative endOffset makes a
    // listing that has ended, and the start always lies seven days before the end. Each listing
    // takes the next picture number but shows two pictures, so its second is the first of the
    // listing after it.
    auto myEbay = [&](const char* id, const char* title, DemoItem::Role role, bool auction, double price,
                      qint64 endOffset, const char* seller, int bids, const char* highBidder) {
        DemoItem i;
        i.itemID = QString::fromLatin1(id);
        i.title = QString::fromUtf8(title);
        i.role = role;
        i.auction = auction;
        i.price = price;
        i.endOffset = endOffset;
        i.startOffset = endOffset - 7 * 86400;
        i.seller = QString::fromLatin1(seller);
        i.bidCount = bids;
        i.highBidder = QString::fromLatin1(highBidder);
        i.shippingCost = 5.95;
        i.location = QStringLiteral("Portland, Oregon");
        i.firstPicture = picture++;
        i.pictures = 2;
        i.description = QStringLiteral("<div><p>%1, in good condition. See the pictures.</p></div>").arg(esc(i.title));
        add(i);
    };
    using R = DemoItem::Role;
    myEbay("310000000001", "Stoneware Mug, Hand Thrown", R::Watched, true, 14.00, 2 * 86400 + 5 * 3600, "clay_works", 3, "m***r");
    myEbay("310000000002", "Enamel Teapot, Cobalt Blue", R::Watched, false, 32.00, 9 * 86400, "kitchen_attic", 0, "");
    myEbay("310000000003", "Cast Iron Skillet, No. 8", R::Watched, true, 21.50, 4 * 86400, "iron_horse", 5, "s***k");
    myEbay("310000000004", "Copper Kettle, Whistling", R::Expired, true, 41.00, -2 * 3600, "kitchen_attic", 9, "k***e");
    myEbay("310000000005", "Mechanical Pocket Watch, Silver", R::BidWinning, true, 55.00, 26 * 3600, "time_keepers", 6, "demo_buyer");
    myEbay("310000000006", "Fountain Pen, Green Marble", R::BidOutbid, true, 38.00, 7 * 3600, "ink_well", 8, "p***n");
    myEbay("310000000007", "Record Player, Portable Case", R::Won, true, 64.00, -3 * 86400, "sound_shop", 12, "demo_buyer");
    myEbay("310000000008", "Film Camera, 35 mm Rangefinder", R::Lost, true, 120.00, -86400, "lens_loft", 15, "c***a");
    // Index 1 is the enamel teapot; a listing added in front of it would shift these settings to
    // another item. The quantity of 6 is two each of the three colours that variationsXML()
    // writes.
    m_items[1].currency = QStringLiteral("EUR");
    m_items[1].variations = true;
    m_items[1].quantity = 6;

    int n = 0;
    for (const LampSpec& s : kLamps) {
        ++n;
        DemoItem i;
        // Pads the running number to two digits, so lamp 5 becomes 320000000005 and the ID stays
        // at twelve digits up to lamp 99.
        i.itemID = QStringLiteral("3200000000%1").arg(n, 2, 10, QLatin1Char('0'));
        i.title = QString::fromUtf8(s.title);
        i.role = R::Lamp;
        i.auction = s.auction;
        i.currency = QString::fromLatin1(s.currency);
        i.price = s.price;
        i.buyItNowPrice = s.bin;
        i.shippingCost = s.shipping;
        i.bidCount = s.bids;
        // The extra 97 seconds per lamp give each one its own end time, even for equal hours: lamp
        // 1 ends after 30 * 3600 + 97 = 108097 seconds. An auction started 7 days before its end,
        // a fixed-price listing 30 days.
        i.endOffset = s.endHours * 3600 + n * 97;
        i.startOffset = i.endOffset - (s.auction ? 7 : 30) * 86400;
        i.seller = QString::fromLatin1(s.seller);
        // Left empty when there are no bids, which keeps the HighBidder element out of the
        // answers.
        i.highBidder = s.bids > 0 ? QStringLiteral("l***p") : QString();
        i.location = QString::fromUtf8(s.location);
        i.variations = s.variations;
        i.quantity = s.auction ? 1 : 5;
        i.firstPicture = n;
        i.pictures = 3;
        // Title and location are escaped here for the HTML of the description. cdata() later
        // carries that HTML into the XML without escaping it a second time.
        i.description = QStringLiteral("<div><h2>%1</h2><p>A lovely old lamp from an estate sale. Rewired, tested "
                                       "and working. Light wear consistent with age.</p><p>Ships from %2, "
                                       "packed with care.</p></div>")
                            .arg(esc(i.title), esc(i.location));
        add(i);
    }
}

// A linear search that returns a pointer into m_items, or null for an unknown ID. The pointer
// holds only as long as the list is not changed.
const DemoItem* DemoCatalog::item(const QString& itemID) const
{
    for (const DemoItem& i : m_items)
        if (i.itemID == itemID)
            return &i;
    return nullptr;
}

// A listing matches when its title contains every word, in any order and ignoring case. Parts of
// words match too, so "lam" is enough to find the lamps. Ended listings are included; findItems()
// drops them itself. The result keeps the catalogue's order.
QList<const DemoItem*> DemoCatalog::search(const QString& keywords) const
{
    const QStringList words = keywords.toLower().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    QList<const DemoItem*> found;
    // all_of() over no words is true, so without this return a blank search would match the whole
    // catalogue.
    if (words.isEmpty())
        return found;
    for (const DemoItem& i : m_items) {
        const QString title = i.title.toLower();
        if (std::all_of(words.begin(), words.end(), [&](const QString& w) { return title.contains(w); }))
            found.append(&i);
    }
    return found;
}

// The most the demo user is ready to pay: their bid in the state, else 5 above the price for the
// listing they are winning from the start (55.00 gives 60.00), else 0.
double DemoCatalog::demoMaximum(const DemoItem& item, const DemoState& state) const
{
    using R = DemoItem::Role;
    return state.bids.value(item.itemID, item.role == R::BidWinning ? item.price + 5 : 0);
}

// Works out the visible price from the maximums in the state; fixed prices do not move. With a bid
// from the demo user alone, an auction at 8.50 goes to 9.00 for a bid of 20.00, and the bid itself
// is the upper limit.
double DemoCatalog::currentPrice(const DemoItem& item, const DemoState& state) const
{
    if (!item.auction)
        return item.price;
    const auto rival = state.rivalBids.constFind(item.itemID);
    if (rival != state.rivalBids.constEnd()) {
        // Proxy bidding: one step above the lower of the two maximums.
        const double demo = demoMaximum(item, state);
        // With the demo user at 60.00 and the rival at 61.00 the rival leads, and the price is the
        // lower of 61.00 and 60.00 + 1.00, so 61.00. If the demo user then goes to 70.00, it is
        // the lower of 70.00 and 61.00 + 1.00, so 62.00.
        return demo > *rival ? std::min(demo, minimumToBid(*rival)) : std::min(*rival, minimumToBid(demo));
    }
    const auto bid = state.bids.constFind(item.itemID);
    if (bid == state.bids.constEnd())
        return item.price;
    // The demo user's bid raised the price one step above the old one.
    return std::min(*bid, minimumToBid(item.price));
}

// Has to agree with currentPrice() on who leads. The demo user needs a maximum above the rival's,
// so a tie goes to the rival. With no rival, a bid in the state is enough to lead, because
// placeOffer() stores a bid only if it reaches the minimum.
QString DemoCatalog::highBidder(const DemoItem& item, const DemoState& state) const
{
    const auto rival = state.rivalBids.constFind(item.itemID);
    if (rival != state.rivalBids.constEnd())
        return demoMaximum(item, state) > *rival ? kDemoUserID : kDemoRivalID;
    return state.bids.contains(item.itemID) ? kDemoUserID : item.highBidder;
}

// The demo user and the rival add one bid each at most, since the state holds a single maximum per
// listing for either of them. Raising a bid does not raise the count.
int DemoCatalog::bidCount(const DemoItem& item, const DemoState& state) const
{
    return item.bidCount + (state.bids.contains(item.itemID) ? 1 : 0) + (state.rivalBids.contains(item.itemID) ? 1 : 0);
}

// Lets the rival overtake the demo user on the running auction that ends soonest among those they
// lead. Returns that listing, or null if they lead none, in which case the state is unchanged.
// Afterwards highBidder() names the rival there, so a further call picks the next auction until
// the demo user bids higher again.
const DemoItem* DemoCatalog::outbidDemoUser(const QDateTime& now, DemoState& state) const
{
    Q_UNUSED(now);
    const DemoItem* first = nullptr;
    for (const DemoItem& i : m_items) {
        if (!i.auction || i.endOffset <= 0 || highBidder(i, state) != kDemoUserID)
            continue;
        // Strictly earlier, so of two auctions with the same end the first in the catalogue is
        // taken.
        if (!first || i.endOffset < first->endOffset)
            first = &i;
    }
    // The new maximum is one step above the demo user's, 61.00 against 60.00. It replaces any
    // earlier rival maximum, which is needed when the demo user has won the lead back.
    if (first)
        state.rivalBids.insert(first->itemID, minimumToBid(demoMaximum(*first, state)));
    return first;
}

// The account is fixed text; only the timestamp differs from call to call.
QByteArray DemoCatalog::getUser(const QDateTime& now) const
{
    return tradingEnvelope("GetUser", now,
                           QStringLiteral("<User><AboutMePage>false</AboutMePage><EIASToken>demo-eias-token</EIASToken>"
                                          "<Email>demo_buyer@example.com</Email><FeedbackScore>128</FeedbackScore>"
                                          "<PositiveFeedbackPercent>100.0</PositiveFeedbackPercent>"
                                          "<FeedbackRatingStar>Turquoise</FeedbackRatingStar><IDVerified>true</IDVerified>"
                                          "<eBayGoodStanding>true</eBayGoodStanding><NewUser>false</NewUser>"
                                          "<RegistrationDate>2012-05-04T10:00:00.000Z</RegistrationDate><Site>US</Site>"
                                          "<Status>Confirmed</Status><UserID>demo_buyer</UserID></User>"));
}

// Prices rise by 2 from colour to colour, so a listing at 32.00 offers Black at 32.00, White at
// 34.00 and Red at 36.00. The index is also the number sold at the start, out of 2 each: Black 0,
// White 1, Red 2. placeOffer() depends on the same colours in the same order and on the same key
// of item ID, slash and colour, so both places must change together.
QString DemoCatalog::variationsXML(const DemoItem& item, const DemoState& state) const
{
    // The same form in Trading and Shopping answers.
    QString x = QStringLiteral("<Variations>");
    const QStringList colours = {QStringLiteral("Black"), QStringLiteral("White"), QStringLiteral("Red")};
    for (int v = 0; v < colours.size(); ++v)
        x += QStringLiteral("<Variation><SKU>%1-%2</SKU>").arg(item.itemID, colours[v].toUpper()) +
             amount(QStringLiteral("StartPrice"), item.currency, item.price + v * 2) +
             QStringLiteral("<Quantity>2</Quantity><VariationSpecifics><NameValueList><Name>Color</Name>"
                            "<Value>%1</Value></NameValueList></VariationSpecifics><SellingStatus>"
                            "<QuantitySold>%2</QuantitySold></SellingStatus></Variation>")
                 .arg(colours[v])
                 .arg(v + state.variationPurchases.value(item.itemID + QLatin1Char('/') + colours[v]));
    // The colours are repeated here as fixed text, so a change to the list above needs one here as
    // well.
    x += QStringLiteral("<VariationSpecificsSet><NameValueList><Name>Color</Name><Value>Black</Value>"
                        "<Value>White</Value><Value>Red</Value></NameValueList></VariationSpecificsSet></Variations>");
    return x;
}

// Builds the Item element shared by GetItem and the My eBay lists. Price, high bidder and bid
// count go through the helpers that take the state into account; most of the rest comes straight
// from the catalogue entry. details adds description, condition and return policy, which the lists
// do without. The result has to begin with a plain Item tag, because getMyeBayBuying() searches
// for it to insert the bidding details.
QByteArray DemoCatalog::tradingItem(const QDateTime& now, const DemoItem& item, const DemoState& state,
                                    const QString& pictureBase, bool details) const
{
    const QDateTime end = now.addSecs(item.endOffset), start = now.addSecs(item.startOffset);
    const double price = currentPrice(item, state);
    const bool ended = item.endOffset <= 0;
    const QString high = highBidder(item, state);
    const int bids = bidCount(item, state);
    QString x = QStringLiteral("<Item>");
    if (item.buyItNowPrice > 0)
        x += amount(QStringLiteral("BuyItNowPrice"), item.currency, item.buyItNowPrice);
    // Country here, and shipping service and site further down, follow from the currency alone:
    // EUR gives the German values and anything else the US ones, whatever the location text says.
    x += QStringLiteral("<Country>%1</Country><Currency>%2</Currency>")
             .arg(item.currency == QLatin1String("EUR") ? QStringLiteral("DE") : QStringLiteral("US"), item.currency);
    if (details)
        x += QStringLiteral("<Description>") + cdata(item.description) + QStringLiteral("</Description>");
    x += QStringLiteral("<ItemID>%1</ItemID>").arg(item.itemID);
    // The buy-it-now price stays on offer while the listing runs.
    const bool binOffered = item.buyItNowPrice > 0;
    x += QStringLiteral("<ListingDetails>");
    if (binOffered)
        x += amount(QStringLiteral("ConvertedBuyItNowPrice"), item.currency, item.buyItNowPrice);
    x += QStringLiteral("<StartTime>%1</StartTime><EndTime>%2</EndTime><ViewItemURL>%3</ViewItemURL>")
             .arg(stamp(start), stamp(end), viewURL(item));
    // Written only for listings with a buy-it-now price. It turns to false at the end of the
    // listing, while the price itself stays in the answer.
    if (binOffered)
        x += QStringLiteral("<BuyItNowAvailable>%1</BuyItNowAvailable>").arg(ended ? QStringLiteral("false") : QStringLiteral("true"));
    x += QStringLiteral("<ViewItemURLForNaturalSearch>%1</ViewItemURLForNaturalSearch></ListingDetails>").arg(viewURL(item));
    x += QStringLiteral("<ListingType>%1</ListingType>")
             .arg(item.auction ? QStringLiteral("Chinese") : QStringLiteral("FixedPriceItem"));
    x += QStringLiteral("<Location>%1</Location><PaymentMethods>PayPal</PaymentMethods>").arg(esc(item.location));
    x += QStringLiteral("<PrimaryCategory><CategoryID>%1</CategoryID><CategoryName>%2</CategoryName></PrimaryCategory>")
             .arg(item.role == DemoItem::Role::Lamp ? QStringLiteral("112581") : QStringLiteral("20625"),
                  item.role == DemoItem::Role::Lamp ? QStringLiteral("Home &amp; Garden:Lamps, Lighting &amp; Ceiling Fans:Lamps")
                                                    : QStringLiteral("Collectibles:Kitchen &amp; Home"));
    x += QStringLiteral("<Quantity>%1</Quantity>").arg(item.quantity);
    // The score is computed from the length of the name, so a seller has the same one in each
    // answer: attic_finds has 11 characters, which gives 500 + 11 * 37 = 907. getMultipleItems()
    // and findItems() repeat the formula and have to keep in step.
    x += QStringLiteral("<Seller><FeedbackScore>%1</FeedbackScore><PositiveFeedbackPercent>99.7</PositiveFeedbackPercent>"
                        "<FeedbackRatingStar>Purple</FeedbackRatingStar><UserID>%2</UserID></Seller>")
             .arg(500 + item.seller.size() * 37)
             .arg(item.seller);
    x += QStringLiteral("<SellingStatus><BidCount>%1</BidCount>").arg(bids);
    // The step is recovered from minimumToBid(): at 55.00 that is 56.00 - 55.00 = 1.00.
    if (item.auction)
        x += amount(QStringLiteral("BidIncrement"), item.currency, minimumToBid(price) - price);
    // The converted price repeats the plain one in the item's own currency; no exchange rate is
    // applied.
    x += amount(QStringLiteral("ConvertedCurrentPrice"), item.currency, price) +
         amount(QStringLiteral("CurrentPrice"), item.currency, price);
    if (!high.isEmpty() && item.auction && bids > 0)
        x += QStringLiteral("<HighBidder><FeedbackScore>40</FeedbackScore><UserID>%1</UserID></HighBidder>").arg(high);
    if (item.auction)
        x += amount(QStringLiteral("MinimumToBid"), item.currency, minimumToBid(price));
    // A won auction counts as one piece sold once it has ended, and purchases held in the state
    // are added to that.
    x += QStringLiteral("<QuantitySold>%1</QuantitySold><ReserveMet>true</ReserveMet><ListingStatus>%2</ListingStatus>"
                        "</SellingStatus>")
             .arg((ended && item.role == DemoItem::Role::Won ? 1 : 0) + state.purchases.value(item.itemID))
             .arg(ended ? QStringLiteral("Completed") : QStringLiteral("Active"));
    x += QStringLiteral("<ShippingDetails><ShippingServiceOptions><ShippingService>%1</ShippingService>")
             .arg(item.currency == QLatin1String("EUR") ? QStringLiteral("DE_DHLPaket") : QStringLiteral("USPSPriority"));
    x += amount(QStringLiteral("ShippingServiceCost"), item.currency, item.shippingCost);
    x += QStringLiteral("<ShippingServicePriority>1</ShippingServicePriority><FreeShipping>%1</FreeShipping>"
                        "</ShippingServiceOptions><ShippingType>Flat</ShippingType></ShippingDetails>")
             .arg(item.shippingCost == 0 ? QStringLiteral("true") : QStringLiteral("false"));
    // The watch count grows with the catalogue's bids, so 4 bids give 3 + 4 * 2 = 11. Bids from
    // the state do not change it.
    x += QStringLiteral("<Site>%1</Site><TimeLeft>%2</TimeLeft><Title>%3</Title><WatchCount>%4</WatchCount>")
             .arg(item.currency == QLatin1String("EUR") ? QStringLiteral("Germany") : QStringLiteral("US"),
                  timeLeft(item.endOffset), esc(item.title))
             .arg(3 + item.bidCount * 2);
    // The gallery picture is the listing's first one, so the loop below writes it again as a
    // normal picture.
    x += QStringLiteral("<PictureDetails><GalleryURL>%1</GalleryURL>").arg(pictureURL(pictureBase, item.firstPicture));
    for (int p = 0; p < item.pictures; ++p)
        x += QStringLiteral("<PictureURL>%1</PictureURL>").arg(pictureURL(pictureBase, item.firstPicture + p));
    x += QStringLiteral("</PictureDetails>");
    if (item.variations)
        x += variationsXML(item, state);
    if (details)
        x += QStringLiteral("<ConditionID>3000</ConditionID><ConditionDisplayName>Used</ConditionDisplayName>"
                            "<ReturnPolicy><ReturnsAcceptedOption>ReturnsAccepted</ReturnsAcceptedOption>"
                            "<ReturnsWithinOption>Days_30</ReturnsWithinOption></ReturnPolicy>");
    x += QStringLiteral("</Item>");
    return x.toUtf8();
}

// Sorts the listings into the buyer's lists in a single pass, so each list follows the catalogue's
// order. A listing with a bid goes to the bid list and is then left out of the watch list. Won,
// bought and lost are decided separately, so a listing that has a bid and is then bought outright
// appears in both the bid and the won list.
QByteArray DemoCatalog::getMyeBayBuying(const QDateTime& now, const DemoState& state, const QString& pictureBase) const
{
    using R = DemoItem::Role;
    QString watch, bids, won, lost;
    int watchCount = 0, bidCount = 0, winning = 0, wonCount = 0;
    for (const DemoItem& i : m_items) {
        // state.unwatched has the last word. It is the only way to take off a listing that is
        // watched through its role, since the role itself is fixed. watchList() counts with the
        // same condition.
        const bool onWatchList = ((i.role == R::Watched || i.role == R::Expired) || state.watched.contains(i.itemID)) &&
                                 !state.unwatched.contains(i.itemID);
        const bool bidOn = i.role == R::BidWinning || i.role == R::BidOutbid || state.bids.contains(i.itemID);
        if (bidOn) {
            const bool isWinning = highBidder(i, state) == kDemoUserID;
            // A listing that starts out outbid has no bid in the state, and demoMaximum() would
            // give 0 for it. One below the current price is shown instead: 37.00 at a price of
            // 38.00.
            const double max = i.role == R::BidOutbid && !state.bids.contains(i.itemID) ? currentPrice(i, state) - 1
                                                                                        : demoMaximum(i, state);
            QByteArray item = tradingItem(now, i, state, pictureBase, false);
            // Inserts BiddingDetails as the first child by replacing the opening tag. Neither
            // ItemID nor the closing tag matches the searched text, so one place changes.
            item.replace("<Item>", QStringLiteral("<Item><BiddingDetails>%1%2<QuantityBid>1</QuantityBid>"
                                                  "<QuantityWon>0</QuantityWon><Winning>%3</Winning></BiddingDetails>")
                                       .arg(amount(QStringLiteral("ConvertedMaxBid"), i.currency, max),
                                            amount(QStringLiteral("MaxBid"), i.currency, max),
                                            isWinning ? QStringLiteral("true") : QStringLiteral("false"))
                                       .toUtf8());
            bids += QString::fromUtf8(item);
            ++bidCount;
            winning += isWinning ? 1 : 0;
        } else if (onWatchList) {
            watch += QString::fromUtf8(tradingItem(now, i, state, pictureBase, false));
            ++watchCount;
        }
        // The dates hang on the end of the listing: an auction that ended three days ago was
        // bought at that moment and paid for one hour later.
        if (i.role == R::Won) {
            won += QStringLiteral("<OrderTransaction><Transaction><Buyer><UserID>%1</UserID></Buyer>"
                                  "<CreatedDate>%2</CreatedDate>")
                       .arg(kDemoUserID, stamp(now.addSecs(i.endOffset)));
            won += QString::fromUtf8(tradingItem(now, i, state, pictureBase, false));
            won += QStringLiteral("<QuantityPurchased>1</QuantityPurchased><TransactionID>910000000007</TransactionID>"
                                  "<BuyerPaidStatus>PaidWithPayPal</BuyerPaidStatus><PaidTime>%1</PaidTime>"
                                  "<OrderLineItemID>%2-910000000007</OrderLineItemID></Transaction></OrderTransaction>")
                       .arg(stamp(now.addSecs(i.endOffset + 3600)), i.itemID);
            ++wonCount;
        }
        // Purchases are summed per listing, so several of them appear as one transaction with the
        // total as its quantity. The transaction ID comes from the function placeOffer() uses too,
        // so it is the one the buyer was given.
        if (const int bought = state.purchases.value(i.itemID); bought > 0) {
            // Bought now, not yet paid.
            const QString transaction = purchaseTransactionID(i.itemID);
            won += QStringLiteral("<OrderTransaction><Transaction><Buyer><UserID>%1</UserID></Buyer>"
                                  "<CreatedDate>%2</CreatedDate>")
                       .arg(kDemoUserID, stamp(now));
            won += QString::fromUtf8(tradingItem(now, i, state, pictureBase, false));
            won += QStringLiteral("<QuantityPurchased>%1</QuantityPurchased><TransactionID>%2</TransactionID>"
                                  "<BuyerPaidStatus>NotPaid</BuyerPaidStatus><OrderLineItemID>%3-%2</OrderLineItemID>"
                                  "</Transaction></OrderTransaction>")
                       .arg(bought)
                       .arg(transaction, i.itemID);
            ++wonCount;
        }
        if (i.role == R::Lost)
            lost += QString::fromUtf8(tradingItem(now, i, state, pictureBase, false));
    }
    // Wraps finished entries as a list that is complete on one page. The won list passes its own
    // array name because it holds transactions instead of plain items.
    auto list = [](const QString& name, const QString& items, int count, const QString& array = QStringLiteral("ItemArray")) {
        return QStringLiteral("<%1><%2>%3</%2><PaginationResult><TotalNumberOfPages>1</TotalNumberOfPages>"
                              "<TotalNumberOfEntries>%4</TotalNumberOfEntries></PaginationResult></%1>")
            .arg(name, array, items)
            .arg(count);
    };
    QString body = QStringLiteral("<BuyingSummary><BiddingCount>%1</BiddingCount><WinningCount>%2</WinningCount>"
                                  "<WonCount>%3</WonCount></BuyingSummary>")
                       .arg(bidCount)
                       .arg(winning)
                       .arg(wonCount);
    body += list(QStringLiteral("WatchList"), watch, watchCount);
    body += list(QStringLiteral("BidList"), bids, bidCount);
    body += list(QStringLiteral("WonList"), won, wonCount, QStringLiteral("OrderTransactionArray"));
    // The count is fixed at 1 because the constructor makes one listing with the role Lost.
    // Another one would need a counter like those of the other lists.
    body += list(QStringLiteral("LostList"), lost, 1);
    // A search saved on eBay's site: a sign-in offers to import it.
    body += QStringLiteral("<FavoriteSearches><TotalAvailable>1</TotalAvailable><FavoriteSearch>"
                           "<SearchName>%1</SearchName>"
                           "<SearchQuery>https://www.ebay.com/sch/i.html?_nkw=teapot&amp;_sacat=0</SearchQuery>"
                           "<QueryKeywords>teapot</QueryKeywords></FavoriteSearch></FavoriteSearches>")
                .arg(kDemoSavedSearchTitle);
    return tradingEnvelope("GetMyeBayBuying", now, body);
}

// An unknown ID is answered with a Failure and error code 17, not with an empty body. A known one
// is returned with all details, whether it is running or has ended.
QByteArray DemoCatalog::getItem(const QDateTime& now, const QString& itemID, const DemoState& state,
                                const QString& pictureBase) const
{
    const DemoItem* i = item(itemID);
    if (!i)
        return tradingEnvelope("GetItem", now, errorXML(QStringLiteral("17"),
                                                        QStringLiteral("This item cannot be accessed because the listing has been deleted or the item ID is wrong.")),
                               "Failure");
    return tradingEnvelope("GetItem", now, QString::fromUtf8(tradingItem(now, *i, state, pictureBase, true)));
}

// Makes up a bid history that fits the listing. The catalogue's bids come first, from oldest to
// newest, followed by one entry for the demo user and one for the rival if the state has bids of
// theirs.
QByteArray DemoCatalog::getAllBidders(const QDateTime& now, const QString& itemID, const DemoState& state) const
{
    const DemoItem* i = item(itemID);
    if (!i)
        return tradingFailure(now, "GetAllBidders", QStringLiteral("Invalid item ID."));
    QString offers;
    const double price = currentPrice(*i, state);
    // Bids climb in steps of 0.50 to the catalogue price, one hour apart: 14.00 with 3 bids gives
    // 13.00, 13.50 and 14.00, placed three, two and one hours ago. The last one carries the
    // listing's high bidder, the others get names such as "b***0". The catalogue price is used
    // because these bids come before those in the state.
    for (int b = 0; b < i->bidCount; ++b) {
        // The lower limit keeps a long history on a cheap listing from going down to zero or
        // below.
        const double bid = std::max(0.01, i->price - (i->bidCount - 1 - b) * 0.5);
        offers += QStringLiteral("<Offer><Action>Bid</Action><Currency>%1</Currency>%2<Quantity>1</Quantity>"
                                 "<TimeBid>%3</TimeBid><User><FeedbackScore>%4</FeedbackScore><UserID>%5</UserID></User></Offer>")
                      .arg(i->currency, amount(QStringLiteral("MaxBid"), i->currency, bid),
                           stamp(now.addSecs(-3600 * (i->bidCount - b))))
                      .arg(10 + b * 13)
                      .arg(b == i->bidCount - 1 && !i->highBidder.isEmpty() ? i->highBidder
                                                                            : QStringLiteral("b***%1").arg(b));
    }
    // The amount shown is the current price, not the maximum held in the state. The rival's entry
    // below does the same.
    if (state.bids.contains(itemID))
        offers += QStringLiteral("<Offer><Action>Bid</Action><Currency>%1</Currency>%2<Quantity>1</Quantity>"
                                 "<TimeBid>%3</TimeBid><User><FeedbackScore>128</FeedbackScore><UserID>%4</UserID></User></Offer>")
                      .arg(i->currency, amount(QStringLiteral("MaxBid"), i->currency, price), stamp(now), kDemoUserID);
    if (state.rivalBids.contains(itemID))
        offers += QStringLiteral("<Offer><Action>Bid</Action><Currency>%1</Currency>%2<Quantity>1</Quantity>"
                                 "<TimeBid>%3</TimeBid><User><FeedbackScore>57</FeedbackScore><UserID>%4</UserID></User></Offer>")
                      .arg(i->currency, amount(QStringLiteral("MaxBid"), i->currency, price), stamp(now), kDemoRivalID);
    QString body = QStringLiteral("<BidArray>%1</BidArray>").arg(offers);
    const QString high = highBidder(*i, state);
    if (!high.isEmpty())
        body += QStringLiteral("<HighBidder>%1</HighBidder>").arg(high);
    body += amount(QStringLiteral("HighestBid"), i->currency, price);
    body += QStringLiteral("<ListingStatus>%1</ListingStatus>")
                .arg(i->endOffset <= 0 ? QStringLiteral("Completed") : QStringLiteral("Active"));
    return tradingEnvelope("GetAllBidders", now, body);
}

// Derived from the item ID alone, so the answer to a purchase and the won list agree without the
// ID being stored: 320000000002 gives 920000000002. Repeated purchases of a listing share one ID.
QString DemoCatalog::purchaseTransactionID(const QString& itemID)
{
    return QStringLiteral("92") + itemID.right(10);
}

// Handles buying and bidding: the action "Purchase" buys, and any other is taken as a bid. The
// checks of each branch come before its first write, so a refused offer leaves the state as it
// was. Unknown and ended listings are refused before the action is looked at.
QByteArray DemoCatalog::placeOffer(const QDateTime& now, const QString& itemID, const QString& action,
                                   const QString& maxBid, int quantity, DemoState& state,
                                   const QString& variation) const
{
    const DemoItem* i = item(itemID);
    if (!i)
        return tradingFailure(now, "PlaceOffer", QStringLiteral("Invalid item ID."));
    if (i->endOffset <= 0)
        return tradingEnvelope("PlaceOffer", now, errorXML(QStringLiteral("12206"), QStringLiteral("This listing has ended.")),
                               "Failure");
    if (action == QLatin1String("Purchase")) {
        // An auction is bought at its buy-it-now price, which is 0 if it has none, and a
        // fixed-price listing at its normal price.
        const double binPrice = i->auction ? i->buyItNowPrice : i->price;
        const int left = i->quantity - state.purchases.value(itemID);
        if (binPrice <= 0)
            return tradingFailure(now, "PlaceOffer", QStringLiteral("This listing has no Buy It Now price."));
        // When all pieces are sold, left is 0 and no quantity passes. The auctions here have a
        // quantity of 1, so one can be bought outright only once.
        if (quantity < 1 || quantity > left)
            return tradingFailure(now, "PlaceOffer",
                                  QStringLiteral("The quantity must be between 1 and %1.").arg(std::max(left, 0)));
        // The demo's variations are its three colours, two of each, one to three sold.
        const QStringList colours = {QStringLiteral("Black"), QStringLiteral("White"), QStringLiteral("Red")};
        // The index doubles as the number already sold, as in variationsXML(). Before any purchase
        // 2 Black, 1 White and 0 Red can be bought. The colour has to match exactly; an empty or
        // unknown one gives index -1 and is refused. The limit for the whole listing was checked
        // above, so both must allow the quantity.
        if (i->variations) {
            const qsizetype v = colours.indexOf(variation);
            if (v < 0)
                return tradingFailure(now, "PlaceOffer", QStringLiteral("Choose one of the listing's variations."));
            const QString key = itemID + QLatin1Char('/') + variation;
            if (quantity > 2 - int(v) - state.variationPurchases.value(key))
                return tradingFailure(now, "PlaceOffer", QStringLiteral("Not that many left of %1.").arg(variation));
            state.variationPurchases[key] += quantity;
        }
        state.purchases[itemID] += quantity;
        // A bought listing leaves the watch list. Removing it from watched is not enough, because
        // some listings are watched through their role and need the unwatched entry.
        state.watched.remove(itemID);
        state.unwatched.insert(itemID);
        const QString transaction = purchaseTransactionID(itemID);
        return tradingEnvelope("PlaceOffer", now,
                               QStringLiteral("<SellingStatus>%1%2<HighBidder><UserID>%3</UserID></HighBidder>"
                                              "<QuantitySold>%4</QuantitySold></SellingStatus><TransactionID>%5</TransactionID>"
                                              "<OrderLineItemID>%6-%5</OrderLineItemID>")
                                   .arg(amount(QStringLiteral("ConvertedCurrentPrice"), i->currency, binPrice),
                                        amount(QStringLiteral("CurrentPrice"), i->currency, binPrice), kDemoUserID)
                                   .arg(state.purchases.value(itemID))
                                   .arg(transaction, itemID));
    }
    bool ok = false;
    const double bid = maxBid.toDouble(&ok);
    // Based on the current price, so bids already in the state raise the minimum.
    const double minimum = i->auction ? minimumToBid(currentPrice(*i, state)) : i->price;
    if (!i->auction)
        return tradingFailure(now, "PlaceOffer", QStringLiteral("Bids are not accepted on fixed price listings."));
    // The small tolerance lets through a bid equal to the minimum despite binary rounding. At a
    // price of 14.00 the minimum is 14.50, so 14.49 is refused. Text that is not a number gets the
    // same answer.
    if (!ok || bid + 1e-9 < minimum)
        return tradingEnvelope("PlaceOffer", now,
                               errorXML(QStringLiteral("10026"),
                                        QStringLiteral("Your bid must be at least %1 %2.").arg(i->currency, money(minimum))),
                               "Failure");
    // The bid has to be stored before the price is read again, because currentPrice() depends on
    // it. A first bid of 20.00 at 14.00 moves the price to 14.50 and the next minimum to 15.00.
    state.bids.insert(itemID, bid);
    const double price = currentPrice(*i, state);
    return tradingEnvelope("PlaceOffer", now,
                           QStringLiteral("<SellingStatus><BidCount>%1</BidCount>%2%3<HighBidder><UserID>%4</UserID>"
                                          "</HighBidder>%5<ReserveMet>true</ReserveMet></SellingStatus>")
                               .arg(i->bidCount + 1)
                               .arg(amount(QStringLiteral("ConvertedCurrentPrice"), i->currency, price),
                                    amount(QStringLiteral("CurrentPrice"), i->currency, price), kDemoUserID,
                                    amount(QStringLiteral("MinimumToBid"), i->currency, minimumToBid(price))));
}

// Adds for "AddToWatchList" and removes for any other call name. All IDs are checked before the
// first change, so one unknown ID refuses the whole list and leaves the state alone.
QByteArray DemoCatalog::watchList(const QDateTime& now, const QByteArray& call, const QStringList& itemIDs,
                                  DemoState& state) const
{
    for (const QString& id : itemIDs)
        if (!item(id))
            return tradingFailure(now, call, QStringLiteral("Invalid item ID."));
    const bool adding = call == "AddToWatchList";
    // Each change also clears the opposite set, so an ID is in one of them at most. An old
    // unwatched entry would otherwise keep a newly added listing hidden.
    for (const QString& id : itemIDs) {
        if (adding) {
            state.watched.insert(id);
            state.unwatched.remove(id);
        } else {
            state.watched.remove(id);
            state.unwatched.insert(id);
        }
    }
    // Counted over the catalogue rather than from the set, because listings can be watched by role
    // without being in the state. An untouched state gives 4: three listings with the role Watched
    // and one Expired.
    int count = 0;
    for (const DemoItem& i : m_items)
        if (((i.role == DemoItem::Role::Watched || i.role == DemoItem::Role::Expired) || state.watched.contains(i.itemID)) &&
            !state.unwatched.contains(i.itemID))
            ++count;
    return tradingEnvelope(call, now, QStringLiteral("<WatchListCount>%1</WatchListCount><WatchListMaximum>400</WatchListMaximum>").arg(count));
}

// Answers several IDs in the order they were asked for. An unknown ID adds an error and the loop
// goes on, so the other listings are still returned. An ID given twice is answered twice.
QByteArray DemoCatalog::getMultipleItems(const QDateTime& now, const QStringList& itemIDs, const DemoState& state,
                                         const QString& pictureBase, bool withVariations) const
{
    QString body, errors;
    for (const QString& id : itemIDs) {
        const DemoItem* i = item(id);
        if (!i) {
            errors += errorXML(QStringLiteral("10.12"), QStringLiteral("Item ID %1 is invalid, not activated, or no longer in our database.").arg(id));
            continue;
        }
        const double price = currentPrice(*i, state);
        const QString high = highBidder(*i, state);
        body += QStringLiteral("<Item>");
        if (i->buyItNowPrice > 0)
            body += QStringLiteral("<BuyItNowAvailable>%1</BuyItNowAvailable>")
                        .arg(i->endOffset > 0 ? QStringLiteral("true") : QStringLiteral("false")) +
                    amount(QStringLiteral("BuyItNowPrice"), i->currency, i->buyItNowPrice) +
                    amount(QStringLiteral("ConvertedBuyItNowPrice"), i->currency, i->buyItNowPrice);
        // The seven texts go through one arg() call, which fills all markers together, so percent
        // signs inside a description are not taken for markers.
        body += QStringLiteral("<Description>%1</Description><ItemID>%2</ItemID><EndTime>%3</EndTime>"
                               "<StartTime>%4</StartTime><ViewItemURLForNaturalSearch>%5</ViewItemURLForNaturalSearch>"
                               "<ListingType>%6</ListingType><Location>%7</Location>")
                    .arg(cdata(i->description), i->itemID, stamp(now.addSecs(i->endOffset)),
                         stamp(now.addSecs(i->startOffset)), viewURL(*i),
                         i->auction ? QStringLiteral("Chinese") : QStringLiteral("FixedPriceItem"), esc(i->location));
        body += QStringLiteral("<GalleryURL>%1</GalleryURL>").arg(pictureURL(pictureBase, i->firstPicture));
        for (int p = 0; p < i->pictures; ++p)
            body += QStringLiteral("<PictureURL>%1</PictureURL>").arg(pictureURL(pictureBase, i->firstPicture + p));
        body += QStringLiteral("<PrimaryCategoryID>112581</PrimaryCategoryID><Quantity>%1</Quantity>"
                               "<Seller><UserID>%2</UserID><FeedbackScore>%3</FeedbackScore>"
                               "<PositiveFeedbackPercent>99.7</PositiveFeedbackPercent></Seller><BidCount>%4</BidCount>")
                    .arg(i->quantity)
                    .arg(i->seller)
                    .arg(500 + i->seller.size() * 37)
                    .arg(bidCount(*i, state));
        body += amount(QStringLiteral("ConvertedCurrentPrice"), i->currency, price) +
                amount(QStringLiteral("CurrentPrice"), i->currency, price);
        if (!high.isEmpty() && i->auction)
            body += QStringLiteral("<HighBidder><UserID>%1</UserID><FeedbackScore>40</FeedbackScore></HighBidder>").arg(high);
        // Arguments belong to markers by number and not by place in the text: %5 stands second in
        // the template but takes the last argument.
        body += QStringLiteral("<ListingStatus>%1</ListingStatus><QuantitySold>%5</QuantitySold>"
                               "<ShipToLocations>Worldwide</ShipToLocations><Site>US</Site><TimeLeft>%2</TimeLeft>"
                               "<Title>%3</Title><ShippingCostSummary>%4<ShippingType>Flat</ShippingType>"
                               "</ShippingCostSummary>")
                    .arg(i->endOffset <= 0 ? QStringLiteral("Completed") : QStringLiteral("Active"),
                         timeLeft(i->endOffset), esc(i->title),
                         amount(QStringLiteral("ShippingServiceCost"), i->currency, i->shippingCost),
                         QString::number(state.purchases.value(id)));
        if (i->auction)
            body += amount(QStringLiteral("MinimumToBid"), i->currency, minimumToBid(price));
        body += QStringLiteral("<Country>%1</Country>")
                    .arg(i->currency == QLatin1String("EUR") ? QStringLiteral("DE") : QStringLiteral("US"));
        if (withVariations && i->variations)
            body += variationsXML(*i, state);
        body += QStringLiteral("</Item>");
    }
    // Success without errors, Failure if no listing was found, PartialFailure for a mix of both.
    // An empty ID list produces no errors and is therefore a Success.
    const QByteArray ack = errors.isEmpty() ? "Success" : body.isEmpty() ? "Failure" : "PartialFailure";
    return tradingEnvelope("GetMultipleItems", now, errors + body, ack);
}

// The cost is flat and fixed in the catalogue, so neither the state nor a destination is needed.
QByteArray DemoCatalog::getShippingCosts(const QDateTime& now, const QString& itemID) const
{
    const DemoItem* i = item(itemID);
    if (!i)
        return tradingFailure(now, "GetShippingCosts", QStringLiteral("Invalid item ID."));
    return tradingEnvelope("GetShippingCosts", now,
                           QStringLiteral("<ShippingCostSummary><ShippingServiceName>Standard</ShippingServiceName>%1"
                                          "<ShippingType>Flat</ShippingType></ShippingCostSummary>")
                               .arg(amount(QStringLiteral("ShippingServiceCost"), i->currency, i->shippingCost)));
}

// Searches, filters, sorts, cuts out one page and writes it. A call name other than the two tested
// here gets a successful answer without items. Ended listings and those of excluded sellers are
// dropped before anything is counted, so the page and entry totals describe what is left.
QByteArray DemoCatalog::findItems(const QDateTime& now, const QByteArray& call, const QString& keywords, int page,
                                  int entriesPerPage, const DemoState& state, const QString& pictureBase,
                                  const QString& sortOrder, const QStringList& excludedSellers) const
{
    QList<const DemoItem*> found;
    if (call == "findItemsAdvanced" || call == "findItemsByKeywords")
        for (const DemoItem* i : search(keywords))
            if (i->endOffset > 0 && !excludedSellers.contains(i->seller, Qt::CaseInsensitive))
                found.append(i);
    // Sorted before paging, as the service does; ties keep the catalogue's order.
    const auto by = [&](auto key, bool descending) {
        // Descending order swaps the operands instead of reversing the finished list; reversing
        // would turn round the order of equal entries.
        std::stable_sort(found.begin(), found.end(), [&](const DemoItem* a, const DemoItem* b) {
            return descending ? key(*b) < key(*a) : key(*a) < key(*b);
        });
    };
    // Prices are compared as plain numbers, with EUR and USD side by side and nothing converted.
    const auto price = [&](const DemoItem& i) { return currentPrice(i, state); };
    const auto total = [&](const DemoItem& i) { return currentPrice(i, state) + i.shippingCost; };
    const auto bids = [&](const DemoItem& i) { return i.bidCount + (state.bids.contains(i.itemID) ? 1 : 0); };
    // Offsets all count from the same now, so they sort like the times themselves, and a larger
    // start offset means a newer listing. An unknown sort order leaves the catalogue's order in
    // place.
    if (sortOrder == QLatin1String("EndTimeSoonest"))
        by([](const DemoItem& i) { return i.endOffset; }, false);
    else if (sortOrder == QLatin1String("StartTimeNewest"))
        by([](const DemoItem& i) { return i.startOffset; }, true);
    else if (sortOrder == QLatin1String("PricePlusShippingLowest"))
        by(total, false);
    else if (sortOrder == QLatin1String("PricePlusShippingHighest"))
        by(total, true);
    else if (sortOrder == QLatin1String("CurrentPriceHighest"))
        by(price, true);
    else if (sortOrder == QLatin1String("BidCountFewest"))
        by(bids, false);
    else if (sortOrder == QLatin1String("BidCountMost"))
        by(bids, true);
    // Zero or less selects 100 entries, which is also the upper limit.
    entriesPerPage = std::clamp(entriesPerPage <= 0 ? 100 : entriesPerPage, 1, 100);
    // Rounds up: 24 results at 10 per page give (24 + 9) / 10 = 3 pages. No results still count as
    // one page, which the clamp below needs, as its upper bound must not be under its lower one.
    const int pages = std::max<int>(1, int((found.size() + entriesPerPage - 1) / entriesPerPage));
    // A page past the end becomes the last one: page 9 of 3 is answered as page 3, which starts at
    // index 20 and holds the last 4 of 24 results.
    page = std::clamp(page <= 0 ? 1 : page, 1, pages);
    const auto slice = found.mid((page - 1) * entriesPerPage, entriesPerPage);
    QString items;
    for (const DemoItem* i : slice) {
        const double price = currentPrice(*i, state);
        const QString type = !i->auction ? QStringLiteral("FixedPrice")
                                         : i->buyItNowPrice > 0 ? QStringLiteral("AuctionWithBIN") : QStringLiteral("Auction");
        items += QStringLiteral("<item><itemId>%1</itemId><title>%2</title><globalId>EBAY-US</globalId>"
                                "<primaryCategory><categoryId>112581</categoryId><categoryName>Lamps</categoryName>"
                                "</primaryCategory><galleryURL>%3</galleryURL><viewItemURL>%4</viewItemURL>"
                                "<location>%5</location><country>%6</country>")
                     .arg(i->itemID, esc(i->title), pictureURL(pictureBase, i->firstPicture), viewURL(*i),
                          esc(i->location), i->currency == QLatin1String("EUR") ? QStringLiteral("DE") : QStringLiteral("US"));
        items += QStringLiteral("<sellerInfo><sellerUserName>%1</sellerUserName><feedbackScore>%2</feedbackScore>"
                                "<positiveFeedbackPercent>99.7</positiveFeedbackPercent></sellerInfo>")
                     .arg(i->seller)
                     .arg(500 + i->seller.size() * 37);
        // The search answer spells the currency attribute with a small d at the end, so it is
        // passed in each time instead of using the default of amount().
        items += QStringLiteral("<shippingInfo>%1<shippingType>%2</shippingType><shipToLocations>Worldwide</shipToLocations>"
                                "<handlingTime>2</handlingTime></shippingInfo>")
                     .arg(amount(QStringLiteral("shippingServiceCost"), i->currency, i->shippingCost, QStringLiteral("currencyId")),
                          i->shippingCost == 0 ? QStringLiteral("Free") : QStringLiteral("Flat"));
        items += QStringLiteral("<sellingStatus>%1%2<bidCount>%3</bidCount><sellingState>Active</sellingState>"
                                "<timeLeft>%4</timeLeft></sellingStatus>")
                     .arg(amount(QStringLiteral("currentPrice"), i->currency, price, QStringLiteral("currencyId")),
                          amount(QStringLiteral("convertedCurrentPrice"), i->currency, price, QStringLiteral("currencyId")))
                     .arg(bidCount(*i, state))
                     .arg(timeLeft(i->endOffset));
        // Unlike in tradingItem(), the end of the listing need not be tested, because ended ones
        // were filtered out above.
        items += QStringLiteral("<listingInfo><bestOfferEnabled>false</bestOfferEnabled><buyItNowAvailable>%1</buyItNowAvailable>")
                     .arg(i->buyItNowPrice > 0 ? QStringLiteral("true") : QStringLiteral("false"));
        if (i->buyItNowPrice > 0)
            items += amount(QStringLiteral("buyItNowPrice"), i->currency, i->buyItNowPrice, QStringLiteral("currencyId"));
        items += QStringLiteral("<startTime>%1</startTime><endTime>%2</endTime><listingType>%3</listingType>"
                                "<gift>false</gift><watchCount>%4</watchCount></listingInfo><returnsAccepted>true</returnsAccepted>"
                                "<condition><conditionId>3000</conditionId><conditionDisplayName>Used</conditionDisplayName>"
                                "</condition><isMultiVariationListing>%5</isMultiVariationListing>"
                                "<pictureURLLarge>%6</pictureURLLarge><topRatedListing>false</topRatedListing></item>")
                     .arg(stamp(now.addSecs(i->startOffset)), stamp(now.addSecs(i->endOffset)), type)
                     .arg(3 + i->bidCount * 2)
                     .arg(i->variations ? QStringLiteral("true") : QStringLiteral("false"),
                          pictureURL(pictureBase, i->firstPicture));
    }
    const QString name = QString::fromUtf8(call);
    // The count attribute is the size of this page, totalEntries that of the whole result. Each
    // chained arg() fills the lowest marker left and also scans text already inserted, so
    // catalogue texts must not contain a percent sign followed by a digit.
    const QString body =
        QStringLiteral("<%1Response xmlns=\"http://www.ebay.com/marketplace/search/v1/services\"><ack>Success</ack>"
                       "<version>1.13.0</version><timestamp>%2</timestamp><searchResult count=\"%3\">%4</searchResult>"
                       "<paginationOutput><pageNumber>%5</pageNumber><entriesPerPage>%6</entriesPerPage>"
                       "<totalPages>%7</totalPages><totalEntries>%8</totalEntries></paginationOutput>"
                       "<itemSearchURL>http://127.0.0.1/sch/i.html</itemSearchURL></%1Response>")
            .arg(name, stamp(now))
            .arg(slice.size())
            .arg(items)
            .arg(page)
            .arg(entriesPerPage)
            .arg(pages)
            .arg(found.size());
    // The search answer travels inside a SOAP body, so it is wrapped here and not by
    // tradingEnvelope().
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                             "<soapenv:Header/><soapenv:Body>") +
           body.toUtf8() + "</soapenv:Body></soapenv:Envelope>";
}

// The general refusal, with error code 2. Cases that need another code call errorXML() directly.
QByteArray DemoCatalog::tradingFailure(const QDateTime& now, const QByteArray& call, const QString& message)
{
    return tradingEnvelope(call, now, errorXML(QStringLiteral("2"), message), "Failure");
}

QByteArray DemoCatalog::emptySuccess(const QDateTime& now, const QByteArray& call)
{
    return tradingEnvelope(call, now, QString());
}

// Returns a JSON array of two entries: the keyword exactly as given, then the suggestions.
// Matching uses the trimmed, lower-case form and only the start of a suggestion, so "Vintage L"
// gives the three that begin with "vintage lamp". A blank keyword gets an empty list; without the
// test it would match everything.
QByteArray DemoCatalog::suggestions(const QString& keyword) const
{
    QJsonArray words;
    const QString k = keyword.trimmed().toLower();
    if (!k.isEmpty())
        for (const QString& s : {QStringLiteral("vintage lamp"), QStringLiteral("vintage lamp shade"),
                                 QStringLiteral("vintage lamps for sale"), QStringLiteral("vintage desk lamp"),
                                 QStringLiteral("vintage camera"), QStringLiteral("vintage watch")})
            if (s.startsWith(k))
                words.append(s);
    return QJsonDocument(QJsonArray{keyword, words}).toJson(QJsonDocument::Compact);
}

// Collects the trimmed text of each element with this name, in document order and with or without
// a namespace prefix. An element that contains child elements does not match, so this reads only
// the innermost values of a request. If there are none, the list is empty.
QStringList xmlValues(const QByteArray& xml, const QString& element)
{
    // The program's requests wrap user texts (keywords, aspect names) in
    // CDATA sections: those are taken as they stand, the rest unescaped.
    static const QRegularExpression cdata(QStringLiteral("<!\\[CDATA\\[([\\s\\S]*?)\\]\\]>"));
    // The ampersand is replaced last, so that only one level of escaping is undone: "&amp;lt;"
    // becomes "&lt;" and goes no further.
    const auto unescape = [](QString v) {
        v.replace(QStringLiteral("&lt;"), QStringLiteral("<")).replace(QStringLiteral("&gt;"), QStringLiteral(">"));
        v.replace(QStringLiteral("&quot;"), QStringLiteral("\"")).replace(QStringLiteral("&apos;"), QStringLiteral("'"));
        return v.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    };
    QStringList values;
    // The content may be anything but an opening angle bracket, or whole CDATA sections, inside
    // which that bracket is allowed. The element name is escaped so that it is matched literally.
    const QRegularExpression re(
        QStringLiteral("<(?:\\w+:)?%1(?:\\s[^>]*)?>((?:[^<]|<!\\[CDATA\\[[\\s\\S]*?\\]\\]>)*)</(?:\\w+:)?%1>")
            .arg(QRegularExpression::escape(element)));
    auto it = re.globalMatch(QString::fromUtf8(xml));
    while (it.hasNext()) {
        const QString raw = it.next().captured(1);
        QString v;
        qsizetype at = 0;
        auto section = cdata.globalMatch(raw);
        // at marks where the previous section ended. The text before a section is unescaped and
        // the section's content copied unchanged. What follows the last section is added after the
        // loop, which is the whole text if there was no section.
        while (section.hasNext()) {
            const auto m = section.next();
            v += unescape(raw.mid(at, m.capturedStart() - at)) + m.captured(1);
            at = m.capturedEnd();
        }
        values.append((v + unescape(raw.mid(at))).trimmed());
    }
    return values;
}

} // namespace qv::demo
