// The fee look-up of the listing calls' fee list and the largest picture of a
// picture upload answer.
#include <trading-records/schema/EBayRemainderRecords.h>

#include <gtest/gtest.h>

namespace {

// Both members are pointers so that a test row can tell a missing part from an empty one: a null
// pointer leaves the field of the record untouched, while an empty string still goes through the
// setter or creates the amount.
struct Fee
{
    const char* name;   // nullptr: an item without a name
    const char* amount; // nullptr: no amount; "": an amount without a value
};

// Builds a fee record from short literals, keeping the order of the items, which matters because
// the look-up is expected to stop at the first match. With makeList false the list is never set,
// so "no list" and "empty list" can be tested as two different states; the rows use false only
// without items.
std::shared_ptr<EBayFeesType> feesOf(std::initializer_list<Fee> items, bool makeList = true)
{
    auto fees = EBayFeesType::feesType();
    // The list is set even when there are no items, so that feesOf({}) yields a list of count 0
    // instead of a null one.
    if (makeList)
        fees->setFees(std::make_shared<MVArray>());
    for (const Fee& f : items) {
        auto fee = EBayFeeType::feeType();
        // Without this check a nameless item would get an empty name, and the row asking for a
        // null name would no longer cover an item whose name was never set.
        if (f.name)
            fee->setName(QString::fromUtf8(f.name));
        // Three cases come out of this block: null leaves the item without an amount record, ""
        // gives a record with a currency and no number, and "0.35" gives one holding 0.35.
        if (f.amount) {
            auto amount = EBayAmountType::amountType();
            amount->setCurrencyID("USD");
            if (*f.amount)
                amount->setContents(QByteArray(f.amount).toDouble());
            fee->setFee(amount);
        }
        fees->addFee(fee);
    }
    return fees;
}

} // namespace

TEST(RemainderExtensions, FeeLookUpByName)
{
    // A row states the found record and its number apart, because an amount can be found and still
    // hold no number. For "amount without a value" the expectation is amountFound true with an
    // empty optional.
    struct Row
    {
        const char* trace;
        std::shared_ptr<EBayFeesType> fees;
        QString name;
        bool amountFound;
        // An empty optional means no number, which must stay distinct from 0.0: the zero fee row
        // expects 0.0 and would fail on an empty optional.
        std::optional<double> value;
    } rows[] = {
        {"first of two with the name",
         feesOf({{"InsertionFee", "0.35"}, {"ListingFee", "1.5"}, {"ListingFee", "9"}}), "ListingFee", true,
         1.5},
        {"case differs", feesOf({{"listingFee", "1.5"}}), "ListingFee", false, std::nullopt},
        {"trailing blank", feesOf({{"ListingFee ", "1.5"}}), "ListingFee", false, std::nullopt},
        {"first match has no amount", feesOf({{"InsertionFee", nullptr}, {"InsertionFee", "0.35"}}),
         "InsertionFee", false, std::nullopt},
        {"amount without a value", feesOf({{"InsertionFee", ""}}), "InsertionFee", true, std::nullopt},
        {"a zero fee is a fee", feesOf({{"InsertionFee", "0"}}), "InsertionFee", true, 0.0},
        {"items without a name are passed over", feesOf({{nullptr, "2"}, {"BoldFee", "2.5"}}), "BoldFee",
         true, 2.5},
        {"no given name", feesOf({{nullptr, "2"}, {"", "3"}}), QString(), false, std::nullopt},
        {"empty list", feesOf({}), "ListingFee", false, std::nullopt},
        {"no list", feesOf({}, false), "ListingFee", false, std::nullopt},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.trace);
        // In "first match has no amount" the second InsertionFee holds 0.35, yet nothing may be
        // found here: the first item with the name decides, even when it has no amount.
        const auto amount = r.fees->feeAmountWithName(r.name);
        EXPECT_EQ(bool(amount), r.amountFound);
        EXPECT_EQ(r.fees->feeWithName(r.name), r.value);
        // The two named shortcuts take no argument, so they can be compared only in rows that ask
        // for their own name. There they must agree with the general look-up, including in the
        // rows where nothing is found.
        if (r.name == "ListingFee") {
            EXPECT_EQ(r.fees->listingFee(), r.value);
        }
        if (r.name == "InsertionFee") {
            EXPECT_EQ(r.fees->insertionFee(), r.value);
        }
    }
    // The found amount is the item's own record; the look-up changes nothing.
    auto fees = feesOf({{"ListingFee", "1.5"}});
    // The XML text serves as a snapshot of the whole record, so a look-up that added, dropped or
    // altered an item would show up as a different text afterwards.
    const QString before = fees->xmlStringWithElementName("Fees", false);
    // Comparing the two shared pointers tests identity, not equal contents, so a copy of the
    // amount would fail here.
    EXPECT_EQ(fees->feeAmountWithName("ListingFee"), fees->fees()->objectAt<EBayFeeType>(0)->fee());
    EXPECT_EQ(fees->xmlStringWithElementName("Fees", false), before);
}

TEST(RemainderExtensions, FeesReadFromAnAnswer)
{
    // The three fees cover a zero, a normal value and an amount element without text, this time
    // coming from the XML reader instead of the setters.
    auto read = EBayVerifyAddItemResponseType::requestWithXMLData(
        "<VerifyAddItemResponse xmlns=\"urn:ebay:apis:eBLBaseComponents\"><ItemID>0</ItemID><Fees>"
        "<Fee><Name>InsertionFee</Name><Fee currencyID=\"USD\">0.0</Fee></Fee>"
        "<Fee><Name>ListingFee</Name><Fee currencyID=\"USD\">0.35</Fee>"
        "<PromotionalDiscount currencyID=\"USD\">0.1</PromotionalDiscount></Fee>"
        "<Fee><Name>BoldFee</Name><Fee currencyID=\"USD\"></Fee></Fee></Fees></VerifyAddItemResponse>");
    ASSERT_TRUE(read && read->fees());
    // The text 0.0 has to arrive as a number; an empty optional would compare unequal to 0.0.
    EXPECT_EQ(read->fees()->insertionFee(), 0.0);
    EXPECT_EQ(read->fees()->listingFee(), 0.35);
    ASSERT_TRUE(read->fees()->feeAmountWithName("ListingFee"));
    EXPECT_EQ(read->fees()->feeAmountWithName("ListingFee")->currencyID(), "USD");
    // PromotionalDiscount is an element beside the fee, not the text of a Name element, so a
    // look-up by that word must find nothing although the word occurs in the answer.
    EXPECT_EQ(read->fees()->feeWithName("PromotionalDiscount"), std::nullopt);
}

TEST(RemainderExtensions, LargestPictureOfAnUpload)
{
    // Sizes are 64-bit because a row uses 100000 by 100000, an area of 10,000,000,000, which is
    // more than 32 bits can hold.
    struct Member
    {
        const char* url;
        qint64 height; // -1: unset
        qint64 width;
    };
    // The areas decide each row. In "strictly larger wins", a has 120,000, b 120,300 and c 100, so
    // b is expected; in the row before it both areas are 120,000 and the earlier member stays. An
    // area of 0 never wins, even when it is the only member.
    struct Row
    {
        const char* trace;
        bool details;
        bool list;
        std::vector<Member> members;
        QString expected; // null: none
    } rows[] = {
        {"equal areas keep the first", true, true, {{"a", 400, 300}, {"b", 300, 400}}, "a"},
        {"strictly larger wins", true, true, {{"a", 400, 300}, {"b", 401, 300}, {"c", 10, 10}}, "b"},
        {"one member of width 0", true, true, {{"a", 400, 0}}, QString()},
        {"unset sizes count as 0", true, true, {{"a", -1, 300}, {"b", 2, 2}}, "b"},
        {"every area 0", true, true, {{"a", 0, 0}, {"b", -1, -1}}, QString()},
        {"areas beyond 32 bits", true, true, {{"a", 70000, 70000}, {"b", 100000, 100000}}, "b"},
        {"no members", true, true, {}, QString()},
        {"no member list", true, false, {}, QString()},
        {"no picture details", false, false, {}, QString()},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.trace);
        auto answer = EBayUploadSiteHostedPicturesResponseType::uploadSiteHostedPicturesResponseType();
        // The two flags open the levels one by one: no details record, details without a list, and
        // an empty list are separate ways to end up without a picture.
        if (r.details) {
            auto details = EBaySiteHostedPictureDetailsType::siteHostedPictureDetailsType();
            if (r.list)
                details->setPictureSetMembers(std::make_shared<MVArray>());
            for (const Member& m : r.members) {
                auto member = EBayPictureSetMemberType::pictureSetMemberType();
                member->setMemberURL(QString::fromLatin1(m.url));
                // A negative size skips the setter, so the record holds no height at all instead
                // of a height of -1.
                if (m.height >= 0)
                    member->setPictureHeight(m.height);
                if (m.width >= 0)
                    member->setPictureWidth(m.width);
                details->addPictureSetMember(member);
            }
            answer->setSiteHostedPictureDetails(details);
        }
        const QString url = answer->URLOfLargestImage();
        // QString treats a null and an empty string as equal, so the comparison below could not
        // tell them apart; this line demands a null result when no picture qualifies.
        EXPECT_EQ(url.isNull(), r.expected.isNull());
        EXPECT_EQ(url, r.expected);
    }

    // The largest member stands in the middle: the areas are 9,216, then 1,920,000, then 120,000.
    // Taking the first or the last member would therefore fail, and so would returning FullURL,
    // which is a different address.
    auto read = EBayUploadSiteHostedPicturesResponseType::requestWithXMLData(
        "<UploadSiteHostedPicturesResponse xmlns=\"urn:ebay:apis:eBLBaseComponents\"><Ack>Success</Ack>"
        "<PictureSystemVersion>2</PictureSystemVersion><SiteHostedPictureDetails><PictureName>mug</"
        "PictureName>"
        "<FullURL>https://i.example.com/full.jpg</FullURL>"
        "<PictureSetMember><MemberURL>https://i.example.com/s.jpg</MemberURL><PictureHeight>96</"
        "PictureHeight>"
        "<PictureWidth>96</PictureWidth></PictureSetMember>"
        "<PictureSetMember><MemberURL>https://i.example.com/l.jpg</MemberURL><PictureHeight>1600</"
        "PictureHeight>"
        "<PictureWidth>1200</PictureWidth></PictureSetMember>"
        "<PictureSetMember><MemberURL>https://i.example.com/m.jpg</MemberURL><PictureHeight>400</"
        "PictureHeight>"
        "<PictureWidth>300</PictureWidth></PictureSetMember></SiteHostedPictureDetails>"
        "</UploadSiteHostedPicturesResponse>");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->pictureSystemVersion(), 2);
    EXPECT_EQ(read->URLOfLargestImage(), "https://i.example.com/l.jpg");
}
