/*
 * Checks the answers that item and user records derive from their fields, along with the rules for
 * writing and parsing an item. Most tests start from a bare record and add one field at a time, so
 * each absent, empty and filled state gets its own expectation. The expiry test depends on a
 * TestClock that moves the time returned by qv::now(), and the user test on a fixed default
 * locale.
 */
#include <trading-records/schema/EBayRecords.h>

#include <platform/Clock.h>
#include <testing/TestClock.h>

#include <gtest/gtest.h>

namespace {

// With withName false the category has an ID but its name is never set, a different state from a
// name set to "".
std::shared_ptr<EBayItemType> itemInCategory(const QString& name, bool withName = true)
{
    auto item = EBayItemType::itemType();
    auto category = EBayCategoryType::categoryType();
    category->setCategoryID("6001");
    if (withName)
        category->setCategoryName(name);
    item->setPrimaryCategory(category);
    return item;
}

// Values are added one by one, so an empty list means addValue is never called and the record
// carries just its name.
std::shared_ptr<EBayNameValueListType> nameValues(const QString& name, const QStringList& values)
{
    auto list = EBayNameValueListType::nameValueListType();
    list->setName(name);
    for (const QString& v : values)
        list->addValue(v);
    return list;
}

} // namespace

TEST(Item, ContainsVariations)
{
    auto item = EBayItemType::itemType();
    EXPECT_FALSE(item->containsVariations());
    // Steps through a missing record, a record without a list, an empty list and a list with one
    // entry. A blank variation is enough for the last, as its content is not looked at.
    auto variations = EBayVariationsType::variationsType();
    item->setVariations(variations);
    EXPECT_FALSE(item->containsVariations());
    variations->setVariations(std::make_shared<MVArray>());
    EXPECT_FALSE(item->containsVariations()) << "an empty list";
    variations->addVariation(EBayVariationType::variationType());
    EXPECT_TRUE(item->containsVariations());
    // Never written, whatever its value.
    EXPECT_EQ(item->xmlStringWithElementName("Item", false).indexOf("ontainsVariations"), -1);
}

TEST(Item, IsExpiredOnceItsEndTimeHasPassed)
{
    // Must exist before qv::now() is read below, so that the end time and the later checks use the
    // same controlled clock.
    qv::test::TestClock clock;
    auto item = EBayItemType::itemType();
    EXPECT_FALSE(item->isExpired());
    auto details = EBayListingDetailsType::listingDetailsType();
    item->setListingDetails(details);
    EXPECT_FALSE(item->isExpired()) << "no end time";
    details->setEndTime(qv::now().addSecs(1));
    EXPECT_FALSE(item->isExpired());
    // Now equals the end time exactly. The comparison is strict, so the item expires a millisecond
    // later, at 1.001 seconds, and not at 1.
    clock.advance(1);
    EXPECT_FALSE(item->isExpired()) << "ends now";
    clock.advance(0.001);
    EXPECT_TRUE(item->isExpired());
}

TEST(Item, MotorsCategoryPrefixes)
{
    // The closing colon belongs to the prefix: "eBay Motors:Cars & Trucks:" matches with nothing
    // after it, while the same text without the colon does not. Case matters too.
    struct Case {
        const char* name;
        bool motors;
    } cases[] = {
        {"eBay Motors:Cars & Trucks:Ford:Mustang", true},
        {"eBay Motors:Motorcycles:Honda", true},
        {"eBay Motors:Cars & Trucks:", true},
        {"eBay Motors:Motorcycles:", true},
        {"eBay Motors:Cars & Trucks", false},
        {"eBay Motors:Parts & Accessories:Car & Truck Parts", false},
        {"ebay motors:cars & trucks:Ford", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(itemInCategory(c.name)->isMotorsCarsAndTrucksListing(), c.motors) << c.name;
    // A category without a name and an item without a category must both answer false.
    EXPECT_FALSE(itemInCategory("", false)->isMotorsCarsAndTrucksListing());
    EXPECT_FALSE(EBayItemType::itemType()->isMotorsCarsAndTrucksListing());
}

TEST(Item, MotorsDisplayTitle)
{
    auto item = EBayItemType::itemType();
    item->setTitle("1967 Ford Mustang");
    // A title alone gives no display title; without a SubTitle there is nothing to return.
    EXPECT_FALSE(item->displayTitleFromMotorsListing());
    auto specifics = EBayNameValueListArrayType::nameValueListArrayType();
    specifics->addNameValueList(nameValues("Make", {"Ford"}));
    // The first value of the first SubTitle list is joined to the title with a space. Lists of
    // other names, such as Make, are passed over, and later values and lists are ignored.
    specifics->addNameValueList(nameValues("SubTitle", {"Fastback, restored", "ignored"}));
    specifics->addNameValueList(nameValues("SubTitle", {"second list"}));
    item->setItemSpecifics(specifics);
    EXPECT_EQ(item->displayTitleFromMotorsListing().value_or("none"), "1967 Ford Mustang Fastback, restored");

    auto empty = EBayNameValueListArrayType::nameValueListArrayType();
    // An empty first SubTitle list ends the search, so "later" in the second is not used.
    empty->addNameValueList(nameValues("SubTitle", {}));
    empty->addNameValueList(nameValues("SubTitle", {"later"}));
    item->setItemSpecifics(empty);
    EXPECT_FALSE(item->displayTitleFromMotorsListing()) << "the first SubTitle list decides";

    auto cased = EBayNameValueListArrayType::nameValueListArrayType();
    // The name is matched by case: "Subtitle" is not "SubTitle".
    cased->addNameValueList(nameValues("Subtitle", {"x"}));
    item->setItemSpecifics(cased);
    EXPECT_FALSE(item->displayTitleFromMotorsListing());
}

TEST(Item, QuantityWritingRules)
{
    auto item = EBayItemType::itemType();
    EXPECT_EQ(item->xmlStringWithElementName("Item", false).toStdString(), "<Item>\n</Item>\n")
        << "numbers never set are never written";
    // An explicit zero is written for Quantity and DispatchTimeMax but left out for LotSize.
    item->setQuantity(0);
    item->setDispatchTimeMax(0);
    item->setLotSize(0);
    EXPECT_EQ(item->xmlStringWithElementName("Item", false).toStdString(),
              "<Item>\n<Quantity>0</Quantity>\n<DispatchTimeMax>0</DispatchTimeMax>\n</Item>\n");
    EXPECT_FALSE(item->excludeQuantityFromXML());
    item->setExcludeQuantityFromXML(true);
    EXPECT_TRUE(item->excludeQuantityFromXML());
    EXPECT_EQ(item->xmlStringWithElementName("Item", false).toStdString(),
              "<Item>\n<DispatchTimeMax>0</DispatchTimeMax>\n</Item>\n");
    // The exclude flag is still on, yet 3 is written: the flag held back the zero quantity above,
    // not this one.
    item->setQuantity(3);
    EXPECT_EQ(item->xmlStringWithElementName("Item", false).toStdString(),
              "<Item>\n<Quantity>3</Quantity>\n<DispatchTimeMax>0</DispatchTimeMax>\n</Item>\n");
    // The flag belongs to its instance only.
    EXPECT_FALSE(EBayItemType::itemType()->excludeQuantityFromXML());
}

TEST(Item, ParsedNamesOfTheListing)
{
    // Covers elements whose getter has another name, such as Description with itemDescription(),
    // and escaped markup that must come back decoded.
    auto item = EBayItemType::requestWithXMLData(
        "<Item><Description>&lt;p&gt;Nice&lt;/p&gt;</Description><NewLeadCount>4</NewLeadCount><eBayNotes>n</eBayNotes>"
        "<PaymentMethods>PayPal</PaymentMethods><PaymentMethods>CreditCard</PaymentMethods>"
        "<TimeLeft>PT1H2M3S</TimeLeft><WatchCount>12</WatchCount><AutoPay>true</AutoPay></Item>");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->itemDescription(), "<p>Nice</p>");
    EXPECT_EQ(item->theNewLeadCount(), 4);
    EXPECT_EQ(item->eBayNotes(), "n");
    EXPECT_EQ(item->paymentMethodss()->items(), (QList<QVariant>{"PayPal", "CreditCard"}));
    // PT1H2M3S is 3600 + 120 + 3 = 3723 seconds.
    EXPECT_DOUBLE_EQ(item->timeLeft(), 3723);
    EXPECT_EQ(item->watchCount(), 12);
    EXPECT_TRUE(item->autoPay());
    EXPECT_FALSE(item->listingDetails()) << "no empty records for absent elements";
    EXPECT_FALSE(item->variations());
    EXPECT_FALSE(item->returnPolicy());
}

TEST(Item, UserDisplayString)
{
    // The default locale applies to the whole process. Fixing it keeps number text that follows it
    // the same on every machine.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    auto user = EBayUserType::userType();
    user->setUserID("sam");
    EXPECT_EQ(user->displayString(), "sam");
    user->setFeedbackPrivate(true);
    EXPECT_EQ(user->displayString(), "sam (private)");
    // The user is still private here, but a score that is set takes the place of "(private)".
    user->setFeedbackScore(12);
    EXPECT_EQ(user->displayString(), "sam (12)");
    // A score of zero is shown like any other, and 99.0 is printed without decimals.
    user->setFeedbackScore(0);
    user->setPositiveFeedbackPercent(99.0f);
    EXPECT_EQ(user->displayString(), "sam (0, 99%)");
}
