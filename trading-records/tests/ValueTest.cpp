/*
 * Checks how amounts, measures and plain numbers pass between text, records and request XML.
 * Amounts are made from text or read from a small answer, then compared as number, as request text
 * and as display text. Request text keeps a decimal point and two digits under any locale tried
 * here, whereas display text follows the default locale. The locale is state shared by the whole
 * process, so the tests that change it do so through a guard object.
 */
#include <trading-records/schema/EBayRecords.h>

#include <QLocale>
#include <gtest/gtest.h>

namespace {

// Runs a test body under another default locale and restores the old one.
struct LocaleScope
{
    // A default-constructed QLocale is a copy of the current default. Members are initialised
    // before the constructor body runs, so this holds the old locale by the time setDefault
    // replaces it, and the destructor can restore it on an early return too.
    QLocale saved;
    explicit LocaleScope(const QLocale& l) { QLocale::setDefault(l); }
    ~LocaleScope() { QLocale::setDefault(saved); }
};

// The element must be a HighestBid, since that is the field handed back. The result is null when
// the answer cannot be read or carries no such element.
std::shared_ptr<EBayAmountType> readAmount(const QByteArray& element)
{
    auto r = EBayGetAllBiddersResponseType::requestWithXMLData(
        "<?xml version=\"1.0\"?><GetAllBiddersResponse xmlns=\"urn:ebay:apis:eBLBaseComponents\">" + element +
        "</GetAllBiddersResponse>");
    return r ? r->highestBid() : nullptr;
}

} // namespace

TEST(Values, AmountFromTextAndItsRequestText)
{
    // Reading stops at the first character that cannot belong to the number, so "1e3xyz" gives
    // 1000 and "abc" gives 0. Writing rounds to two digits: -3.456 becomes -3.46.
    struct Case {
        const char* text; // nullptr: no text
        double contents;
        const char* written;
    } cases[] = {{"12.5", 12.5, "12.50"}, {"abc", 0, "0.00"}, {"  7", 7, "7.00"}, {"-3.456", -3.456, "-3.46"},
                 {"1234567.891", 1234567.891, "1234567.89"}, {"1e3xyz", 1000, "1000.00"}, {nullptr, 0, "0.00"}};
    for (const Case& c : cases) {
        auto a = EBayAmountType::amountTypeWithStringContents(c.text ? QString(c.text) : QString());
        EXPECT_DOUBLE_EQ(a->contents(), c.contents) << (c.text ? c.text : "(none)");
        EXPECT_EQ(a->stringContents().value_or(""), c.written);
        // Both "abc" and no text count as 0 and write 0.00, but only the missing text leaves the
        // field unset.
        EXPECT_EQ(a->contentsRef().isValid(), c.text != nullptr);
        EXPECT_TRUE(a->currencyID().isNull());
    }
}

TEST(Values, AmountTextIgnoresADecimalCommaLocale)
{
    LocaleScope german(QLocale(QLocale::German, QLocale::Germany));
    auto a = EBayAmountType::amountTypeWithStringContents("1234.5");
    EXPECT_EQ(a->stringContents().value_or(""), "1234.50");
    a->setCurrencyID("EUR");
    EXPECT_EQ(a->xmlStringWithElementName("MaxBid", false).toStdString(),
              "<MaxBid currencyID=\"EUR\" >1234.50</MaxBid>\n");
    // The display text does follow the locale.
    auto plain = EBayAmountType::amountTypeWithStringContents("1234.5");
    // Without a currency the number gets the decimal comma but no grouping. With EUR it is grouped
    // as 1.234,50 and carries the euro sign, whose place and spacing belong to the locale data, so
    // only parts are compared.
    EXPECT_EQ(plain->formattedValue(), "1234,50");
    const QString euros = a->formattedValue();
    EXPECT_TRUE(euros.contains("1.234,50")) << euros.toStdString();
    EXPECT_TRUE(euros.contains(QChar(0x20AC))) << euros.toStdString();
}

TEST(Values, FormattedValueUnderEnglish)
{
    LocaleScope english(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(EBayAmountType::amountTypeWithStringContents("1234.5")->formattedValue(), "1234.50");
    EXPECT_EQ(EBayAmountType::amountTypeWithStringContents("-2")->formattedValue(), "-2.00");
    auto dollars = EBayAmountType::amountTypeWithStringContents("1234.5");
    dollars->setCurrencyID("USD");
    EXPECT_EQ(dollars->formattedValue(), "$1,234.50");
}

TEST(Values, ZeroAmountAndMeasuresWriteTheirText)
{
    auto usd = EBayAmountType::zeroAmountWithCurrencyID("USD");
    EXPECT_TRUE(usd->contentsRef().isValid());
    EXPECT_EQ(usd->xmlStringWithElementName("Price", false).toStdString(),
              "<Price currencyID=\"USD\" >0.00</Price>\n");
    // A null currency leaves the attribute out and does not write it empty.
    auto bare = EBayAmountType::zeroAmountWithCurrencyID(QString());
    EXPECT_EQ(bare->xmlStringWithElementName("Price", false).toStdString(), "<Price >0.00</Price>\n");

    EXPECT_EQ(EBayMeasureType::measureTypeWithFloatContents(1.5f, "lbs", "English")->contents(), "1.50");
    // The measure's contents are text. Null contents are written as 0, and the null last argument
    // adds no attribute.
    auto m = EBayMeasureType::measureTypeWithContents(QString(), "in", QString());
    EXPECT_EQ(m->xmlStringWithElementName("PackageDepth", false).toStdString(),
              "<PackageDepth unit=\"in\" >0</PackageDepth>\n");
    EXPECT_EQ(EBayAddressAttributeType::addressAttributeType()->xmlStringWithElementName("AddressAttribute", false)
                  .toStdString(),
              "<AddressAttribute >0</AddressAttribute>\n");
    // The constructors of the extension make a plain amount also when asked of a derived class.
    EXPECT_EQ(EBayRefundLineType::amountTypeWithStringContents("1")->className(), "EBayAmountType");
}

TEST(Values, ReadingAmounts)
{
    auto empty = readAmount("<HighestBid currencyID=\"EUR\"></HighestBid>");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->contentsRef().isValid()) << "an empty element is a present 0";
    EXPECT_DOUBLE_EQ(empty->contents(), 0);
    EXPECT_EQ(empty->currencyID(), "EUR");

    auto selfClosed = readAmount("<HighestBid currencyID=\"GBP\"/>");
    ASSERT_TRUE(selfClosed);
    EXPECT_TRUE(selfClosed->contentsRef().isValid());
    EXPECT_DOUBLE_EQ(selfClosed->contents(), 0);

    auto spaced = readAmount("<HighestBid currencyID=\"USD\">  3.75</HighestBid>");
    ASSERT_TRUE(spaced);
    EXPECT_DOUBLE_EQ(spaced->contents(), 3.75);

    // The refund line has a type of its own beside the currency and contents of an amount, and all
    // three must be filled from one element.
    auto refund = EBayRefundLineArrayType::requestWithXMLData(
        "<RefundLineArray><RefundLine type=\"PurchasePrice\" currencyID=\"USD\">12.50</RefundLine></RefundLineArray>");
    ASSERT_TRUE(refund);
    auto line = refund->refundLines()->objectAt<EBayRefundLineType>(0);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->type(), "PurchasePrice");
    EXPECT_EQ(line->currencyID(), "USD");
    EXPECT_DOUBLE_EQ(line->contents(), 12.5);
}

TEST(Values, NumbersBeyond32BitsAndSinglePrecision)
{
    // The numbers are chosen to break when cut to 32 bits: 8589934597 is 2^33 + 5 and 4294967301
    // is 2^32 + 5, so both would become 5. 2147483650 is 2^31 + 2 and would turn negative. The
    // parent ID is the largest signed 64-bit value, which a double cannot hold exactly.
    auto t = EBayOrderTransactionType::requestWithXMLData(
        "<OrderTransaction><Order><OrderLineItemCount>8589934597</OrderLineItemCount></Order>"
        "<Transaction><Item><WatchCount>4294967301</WatchCount><RelistParentID>9223372036854775807</RelistParentID>"
        "<SellingStatus><BidderCount>2147483650</BidderCount></SellingStatus></Item></Transaction>"
        "</OrderTransaction>");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->order()->orderLineItemCount(), 8589934597LL);
    auto item = t->transaction()->item();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->watchCount(), 4294967301LL);
    EXPECT_EQ(item->relistParentID(), 9223372036854775807LL);
    EXPECT_EQ(item->sellingStatus()->bidderCount(), 2147483650LL);

    auto p = EBayDiscountProfileType::requestWithXMLData(
        "<DiscountProfile><EachAdditionalPercentOff>12.5</EachAdditionalPercentOff></DiscountProfile>");
    ASSERT_TRUE(p);
    // 12.5 has an exact binary form, so comparing floats for equality is sound here.
    EXPECT_EQ(p->eachAdditionalPercentOff(), 12.5f);
    auto c = EBayCharityType::requestWithXMLData("<Charity><DonationPercent>12.5</DonationPercent></Charity>");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->donationPercent(), 12.5f);
}
