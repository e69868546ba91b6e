// The item's parts: variations from both services, the shipping summary,
// the return policy and the purchase transaction.
#include "ItemTestSupport.h"

#include <core/items/RZCItemTransaction.h>
#include <core/operations/RZCPreferencesManager.h>
#include <platform/UserDefaults.h>
#include <testing/TempHome.h>
#include <trading-records/schema/EBayRecords.h>
#include <xml-services/schema/Shopping.h>

#include <QDir>

using qv::test::ItemTest;
using qv::test::ScopedTranslation;
using qv::test::TestAccount;

namespace {

// One variation as both services write it; the lists without a name or
// without a value contribute nothing.
const QByteArray kVariation = R"(<Variation xmlns="urn:ebay:apis:eBLBaseComponents">
  <SKU>SKU-7</SKU>
  <StartPrice currencyID="EUR">19.99</StartPrice>
  <Quantity>25</Quantity>
  <VariationSpecifics>
    <NameValueList><Name>Size</Name><Value>M</Value></NameValueList>
    <NameValueList><Name>Colour</Name><Value>Red</Value><Value>Blue</Value></NameValueList>
    <NameValueList><Name>Material</Name></NameValueList>
    <NameValueList><Value>orphan</Value></NameValueList>
  </VariationSpecifics>
  <SellingStatus><QuantitySold>3</QuantitySold></SellingStatus>
</Variation>)";

// Builds one entry in the shape specifics() returns, so the comparison below checks the map keys
// as well as the order of the values.
QVariantMap specific(const QString& name, const QStringList& values)
{
    return {{"name", name}, {"values", values}};
}

} // namespace

// Reads the same XML through both record types and builds a variation from each, so a field that
// only one of the two constructors copies fails in its pass of the loop.
TEST_F(ItemTest, VariationsFromShoppingAndTradingRecordsAgree)
{
    const auto shopping = ESVariationType::requestWithXMLData(kVariation);
    const auto trading = EBayVariationType::requestWithXMLData(kVariation);
    ASSERT_TRUE(shopping);
    ASSERT_TRUE(trading);
    const RZCVariation fromShopping(*shopping);
    const RZCVariation fromTrading(*trading);
    for (const RZCVariation* v : {&fromShopping, &fromTrading}) {
        EXPECT_EQ(v->sku(), "SKU-7");
        EXPECT_EQ(v->quantity(), 25);
        EXPECT_EQ(v->quantitySold(), 3);
        // The quantity left is derived from the two numbers in the record: 25 listed minus 3 sold
        // gives 22.
        EXPECT_EQ(v->quantityLeft(), 22);
        EXPECT_FLOAT_EQ(v->price(), 19.99f);
        EXPECT_EQ(v->currencyCode(), "EUR");
        // Two of the four lists in the XML remain, in document order, and a name with several
        // values keeps them together as one entry.
        EXPECT_EQ(v->specifics(),
                  (QVariantList{specific("Size", {"M"}), specific("Colour", {"Red", "Blue"})}));
        EXPECT_TRUE(v->pictureURLs().isEmpty());
        // The separator follows each entry, the last one too, and values are joined by a comma
        // without a space. A caller that shows this text gets the trailing "; ".
        EXPECT_EQ(v->specificsString(), "Size: M; Colour: Red,Blue; ");
    }

    // A record without specifics or prices gives empty values.
    const auto bare = ESVariationType::requestWithXMLData("<Variation><SKU>x</SKU></Variation>");
    // The root element has no namespace here, and the parser must still return a record before it
    // is dereferenced below.
    ASSERT_TRUE(bare);
    const RZCVariation empty(*bare);
    EXPECT_TRUE(empty.specifics().isEmpty());
    EXPECT_EQ(empty.specificsString(), "");
    EXPECT_EQ(empty.price(), 0.0f);
}

TEST_F(ItemTest, VariationTexts)
{
    // Without the exact setting a remainder above 10 is hidden: 25 - 3 = 22 and 11 - 0 = 11 both
    // give "More than 10", while 10 - 0 is shown as it is. With the setting, 22 is shown.
    const struct
    {
        qint64 quantity, sold;
        bool exact;
        QString text;
    } rows[] = {
        {25, 3, false, "More than 10 available"},
        {25, 3, true, "22 available"},
        {11, 0, false, "More than 10 available"},
        {10, 0, false, "10 available"},
        {1, 1, false, "0 available"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        // The default is shared state that the variation reads when it makes its text, so each row
        // sets it, true or false, and does not inherit the value of the row before.
        qv::UserDefaults::standard().setBool(row.exact, "showExactQuantity");
        RZCVariation v;
        v.setQuantity(row.quantity);
        v.setQuantitySold(row.sold);
        EXPECT_EQ(v.itemsAvailableString(), row.text);
    }
    RZCVariation v;
    v.setPrice(19.99f);
    v.setCurrencyCode("USD");
    // The text is for the whole quantity, not for one piece: 3 times 19.99 is 59.97.
    EXPECT_EQ(v.humanReadableBuyItNowPriceWithCurrencyStringAndQuantity(3), "$59.97");
}

TEST_F(ItemTest, ShippingSummaryTexts)
{
    const auto prefs = RZCPreferencesManager::sharedInstance();
    // The rows fix the order of the choices. With a postal code and a currency the cost is shown,
    // and a cost of 0 then reads "Free". Otherwise freight comes before local pickup, as the third
    // row has both, and "--" is left when nothing applies. A cost of 0 without a currency counts
    // as unknown, not as free.
    const struct
    {
        const char* name;
        QString postalCode;
        QString currency;
        double cost;
        qint32 type;
        bool pickup;
        QString summary;
    } rows[] = {
        {"known cost", "10115", "EUR", 4.9, 1, false, QString::fromUtf8("€4.90 (To 10115, Germany)")},
        {"known, free", "10115", "EUR", 0, 1, false, "Free"},
        {"no postal code, freight", "", "EUR", 4.9, 3, true, "Freight - See description"},
        {"no cost, local pickup", "10115", "", 0, 1, true, "Local Pickup"},
        {"nothing known", "", "", 0, 1, false, "--"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The destination in the summary comes from these shared preferences, not from the summary
        // object, so they must be set before the text is asked for.
        prefs->setDefaultPostalCode(row.postalCode);
        prefs->setDefaultCountryAbb("DE");
        RZCShippingSummary s;
        s.setCurrency(row.currency);
        s.setCost(row.cost);
        s.setType(row.type);
        s.setOffersLocalPickup(row.pickup);
        EXPECT_EQ(s.humanReadableSummary(), row.summary);
    }

    RZCShippingSummary s;
    // No currency is set on this summary, so the cost is a plain number with two decimals and no
    // symbol or grouping.
    s.setCost(1234.5);
    s.setShipToLocations({"US", "DE", "Worldwide"});
    // Country codes are matched without regard to case, as "fr" gives France. Names that are not
    // country codes, such as "Americas", pass through unchanged.
    s.setExcludedShipToLocations({"Americas", "fr"});
    EXPECT_EQ(s.humanReadableCost(), "1234.50");
    EXPECT_EQ(s.humanReadableShipToLocations(), "United States, Germany, Worldwide");
    EXPECT_EQ(s.humanReadableExcludedShipToLocations(), "Americas, France");
    EXPECT_FALSE(s.freightShipping());
    s.setType(RZCShippingSummary::ShippingTypeFreight);
    EXPECT_TRUE(s.freightShipping());

    // Only the locale changes here, not the summary, so the texts must be made on each call. A
    // text cached from the lines above would still show the decimal point and the English names.
    useLocale("de_DE");
    EXPECT_EQ(s.humanReadableCost(), "1234,50");
    EXPECT_EQ(s.humanReadableShipToLocations(), "Vereinigte Staaten, Deutschland, Worldwide");
    // The last row of the loop left the postal code empty, so it is set again. The country is
    // still the "DE" that the loop stored.
    prefs->setDefaultPostalCode("10115");
    // Only the word "To" comes from the translation table. The country name follows the locale, as
    // the expectation before it shows without any translation.
    ScopedTranslation german({{"To", "Nach"}});
    EXPECT_EQ(s.humanReadableDestinationString(), "Nach 10115, Deutschland");
}

// The policy is a plain holder that returns its texts unchanged, so this test does without the
// fixture.
TEST(ItemReturnPolicy, HoldsItsTexts)
{
    RZCReturnPolicy policy;
    policy.setPolicyDescription("30 days");
    policy.setReturnsAccepted("ReturnsAccepted");
    EXPECT_EQ(policy.policyDescription(), "30 days");
    EXPECT_EQ(policy.returnsAccepted(), "ReturnsAccepted");
}

// --- Transactions ---

TEST_F(ItemTest, TransactionStorageKeys)
{
    // A key is the item ID, a dash and the escaped transaction ID. The percent sign must be
    // escaped before the dash: "4%-6" becomes "4%25-6" and then "4%25%2D6". The other order would
    // escape the percent sign of "%2D" a second time. Without either ID there is no key.
    const struct
    {
        const char* name;
        QString itemID, storageKey, transactionID;
        QString key, itemIDAfter;
    } rows[] = {
        {"item and transaction", "123", "", "456", "123-456", "123"},
        {"item ID from a stored key", "", "123-456", "456", "123-456", "123"},
        {"a dash in the transaction ID", "123", "", "45-6", "123-45%2D6", "123"},
        {"a percent sign too", "123", "", "4%-6", "123-4%25%2D6", "123"},
        {"no transaction ID", "123", "", "", QString(), "123"},
        {"no item ID", "", "", "456", QString(), ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto t = std::make_shared<RZCItemTransaction>();
        t->setItemID(row.itemID);
        // In the second row this is the only source of the item ID: the part of "123-456" before
        // the dash is read back as "123".
        t->setStorageKey(row.storageKey);
        t->setTransactionID(row.transactionID);
        // A null and an empty QString compare equal, so for the last two rows this accepts either.
        EXPECT_EQ(t->storageKey(), row.key);
        EXPECT_EQ(t->itemID(), row.itemIDAfter);
        // A key made here splits back into its item ID.
        if (!row.key.isNull()) {
            EXPECT_EQ(RZCItem::itemIDFromStorageKey(t->storageKey()), row.itemIDAfter);
            // The one dash is the separator. RZCItemStorage::itemIDFromStorageKey asserts on a key
            // with two, which is why a dash inside the transaction ID has to be escaped.
            EXPECT_EQ(t->storageKey().count(u'-'), 1);
        }
    }
}

TEST_F(ItemTest, TransactionCodesAndTexts)
{
    EXPECT_EQ(RZCItemTransaction::paidStatusForCode("PaidWithPayPal"), 3);
    EXPECT_EQ(RZCItemTransaction::paidStatusForCode("PaidCOD"), 16);
    // A code that is known but has no status of its own gives 0, the same as a text that is not in
    // the table, so callers cannot tell the two apart.
    EXPECT_EQ(RZCItemTransaction::paidStatusForCode("CustomCode"), 0);
    EXPECT_EQ(RZCItemTransaction::paidStatusForCode("whatever"), 0);
    EXPECT_EQ(RZCItemTransaction::commentTypeForCode("Negative"), 3);
    EXPECT_EQ(RZCItemTransaction::commentTypeForCode("IndependentlyWithdrawn"), 5);
    EXPECT_EQ(RZCItemTransaction::commentTypeForCode(""), 0);

    // Types 4 and 5 are different codes with one text. Numbers outside the table, above or below
    // it, fall back to "none" and do not fail.
    const struct
    {
        qint32 code;
        QString text;
    } comments[] = {{0, "none"},      {1, "positive"},  {2, "neutral"}, {3, "negative"},
                    {4, "withdrawn"}, {5, "withdrawn"}, {6, "none"},    {-1, "none"}};
    for (const auto& row : comments) {
        SCOPED_TRACE(row.code);
        EXPECT_EQ(RZCItemTransaction::commentStringForCommentType(row.code), row.text);
    }

    RZCItemTransaction t;
    t.setFeedbackLeft(RZCItemTransaction::CommentTypePositive);
    t.setFeedbackReceived(RZCItemTransaction::CommentTypeNeutral);
    EXPECT_EQ(t.humanReadableFeedbackLeft(), "positive");
    EXPECT_EQ(t.humanReadableFeedbackReceived(), "neutral");
    // A transaction counts as unpaid until a paid status is set, so a record that brings no status
    // shows as not paid.
    EXPECT_TRUE(t.buyerHasNotPaid());
    t.setBuyerPaidStatusEnum(RZCItemTransaction::PaidStatusPaidWithPayPal);
    EXPECT_FALSE(t.buyerHasNotPaid());
    // The item's own title is not set in this test, so the display title has to come from the
    // transaction title.
    t.setTransactionTitle("Old title");
    EXPECT_EQ(t.displayTitle(), "Old title");

    t.setTotalPrice(12.5f);
    t.setTotalPriceCurrency("USD");
    EXPECT_EQ(t.humanReadableTotalPriceString(), "$12.50");
    // The fee's currency, not its amount, tells whether shipping is known. Without a currency the
    // text is empty, with a currency and a fee of 0 it is "Free", and with 3.5 it is "$3.50".
    EXPECT_FALSE(t.hasShipping());
    EXPECT_EQ(t.humanReadableShippingString(), "");
    t.setShippingFeeCurrency("USD");
    EXPECT_TRUE(t.hasShipping());
    EXPECT_EQ(t.humanReadableShippingString(), "Free");
    t.setShippingFee(3.5f);
    EXPECT_EQ(t.humanReadableShippingString(), "$3.50");

    // The time is given in UTC and shown in local time: 9:30 becomes 10:30, so the test relies on
    // a zone one hour ahead of UTC on that day. The character before "AM" is a narrow no-break
    // space, not an ordinary one.
    t.setTransactionDate(QDateTime(QDate(2026, 2, 14), QTime(9, 30), Qt::UTC));
    EXPECT_EQ(t.humanReadableTransactionTimeString(), QString::fromUtf8("Feb 14, 2026, 10:30:00\u202fAM"));
}

TEST_F(ItemTest, TransactionIsWonByTheSignedInBuyer)
{
    // The answer is worked out on each call from the buyer ID and the accounts known at that
    // moment. The same object changes from false to true when the account arrives, and back when
    // the buyer changes.
    RZCItemTransaction t;
    t.setBuyerID("alice");
    EXPECT_FALSE(t.isWon());
    provider->addAccount(TestAccount::oauth("acc-A", "alice", "token"));
    EXPECT_TRUE(t.isWon());
    t.setBuyerID("bob");
    EXPECT_FALSE(t.isWon());
}

TEST_F(ItemTest, CheckoutURLFromOurTemplate)
{
    EXPECT_EQ(RZCItemTransaction::checkoutURLForItemID("123", "456"),
              "https://checkout.ebay.com/ws/eBayISAPI.dll?XO&itemId=123&transId=456");
    // The IDs come from answers: they cannot add a parameter.
    EXPECT_EQ(RZCItemTransaction::checkoutURLForItemID("123&x=1", "4 5"),
              "https://checkout.ebay.com/ws/eBayISAPI.dll?XO&itemId=123%26x%3D1&transId=4%205");
    // The member form must build the same URL from the object's own two IDs as the static form
    // does from its arguments.
    RZCItemTransaction t;
    t.setItemID("9");
    t.setTransactionID("8");
    EXPECT_EQ(t.checkoutURL(), "https://checkout.ebay.com/ws/eBayISAPI.dll?XO&itemId=9&transId=8");
}

TEST_F(ItemTest, CheckoutURLWithoutTemplateIsNull)
{
    // Resources without our URL table.
    QTemporaryDir empty;
    // The bundle folder exists but holds nothing, so the lookup gets as far as the bundle and then
    // finds no table.
    ASSERT_TRUE(QDir(empty.path()).mkpath("RZCoreResources.bundle"));
    const QByteArray saved = qgetenv("QUORVANE_RESOURCES");
    // The checks from here to the restore use EXPECT and not ASSERT, because a failed ASSERT
    // returns from the test at once and would leave the variable pointing at the empty folder for
    // later tests.
    qputenv("QUORVANE_RESOURCES", empty.path().toUtf8());
    EXPECT_TRUE(RZCItemTransaction::checkoutURLForItemID("123", "456").isNull());
    auto item = makeItem();
    item->setSellerID("seller");
    item->setItemID("1");
    // The item has a seller and an ID, so the absent table is what makes this URL null too.
    EXPECT_TRUE(item->askQuestionsURL().isNull());
    qputenv("QUORVANE_RESOURCES", saved);
    // The template is found again after the restore, so a failed lookup must not be remembered.
    EXPECT_FALSE(RZCItemTransaction::checkoutURLForItemID("123", "456").isNull());
}
