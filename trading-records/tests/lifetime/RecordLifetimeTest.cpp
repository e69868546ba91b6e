// Answers read into records and every handle dropped, in whatever order
// callers let go of them: nothing is used after it is freed (AddressSanitizer)
// and nothing is left behind (the leak check). This program runs with the leak
// checker on in the sanitizer build; the other test programs run without it.
#include <trading-records/schema/EBayRecords.h>
#include <xml-services/schema/Finding.h>

#include <QFile>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define QV_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define QV_LEAK_CHECK 1
#endif
#endif

namespace {

QByteArray fixture(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

QByteArray tradingFixture(const char* name)
{
    return fixture(QStringLiteral(QV_TEST_SOURCE_DIR "/data/") + QLatin1String(name));
}

// A GetMyeBayBuying answer of many listings: enough records for the reader
// to size records by those before them, and to grow lists past their first room.
QByteArray largeAnswer(int listings)
{
    QByteArray out = "<GetMyeBayBuyingResponse><Ack>Success</Ack><WatchList><ItemArray>";
    for (int i = 0; i < listings; ++i) {
        out += "<Item><ItemID>" + QByteArray::number(110000000000LL + i) + "</ItemID>";
        if (i % 3 == 0)
            out += "<SellingStatus><CurrentPrice currencyID=\"USD\">1.50</CurrentPrice><BidCount>2</BidCount>"
                   "<HighBidder><UserID>b***r</UserID></HighBidder></SellingStatus>";
        out += "<Title>Listing with a title long enough to need its own text no. " + QByteArray::number(i) + "</Title>";
        if (i % 5 == 0)
            out += "<PictureDetails><PictureURL>https://i.example.com/" + QByteArray::number(i) +
                   "_1.jpg</PictureURL><PictureURL>https://i.example.com/" + QByteArray::number(i) +
                   "_2.jpg</PictureURL></PictureDetails>";
        out += "</Item>";
    }
    return out + "</ItemArray></WatchList></GetMyeBayBuyingResponse>";
}

int leaksNow()
{
#ifdef QV_LEAK_CHECK
    return __lsan_do_recoverable_leak_check();
#else
    return 0;
#endif
}

} // namespace

TEST(RecordLifetime, ReadAnswersAndDropEveryHandle)
{
    std::shared_ptr<EBayItemType> keptItem;
    std::shared_ptr<EBayUserType> keptBidder;
    MVArrayPtr keptPictures;
    {
        auto r = EBayGetMyeBayBuyingResponseType::requestWithXMLData(largeAnswer(500));
        ASSERT_TRUE(r && r->watchList() && r->watchList()->itemArray());
        const MVArrayPtr& items = r->watchList()->itemArray()->items();
        ASSERT_EQ(items->count(), 500);
        keptItem = items->objectAt<EBayItemType>(300);
        keptBidder = items->objectAt<EBayItemType>(3)->sellingStatus()->highBidder();
        keptPictures = items->objectAt<EBayItemType>(10)->pictureDetails()->pictureURLs();
    }
    // The answer is gone; what callers kept of it lives on by itself.
    ASSERT_TRUE(keptItem && keptBidder && keptPictures);
    EXPECT_EQ(keptItem->itemID(), "110000000300");
    EXPECT_TRUE(keptItem->title().endsWith("no. 300"));
    EXPECT_DOUBLE_EQ(keptItem->sellingStatus()->currentPrice()->contents(), 1.5);
    EXPECT_EQ(keptBidder->userID(), "b***r");
    EXPECT_EQ(keptPictures->count(), 2);
    // Kept records can still be changed, and grow.
    keptItem->setSubTitle(keptItem->title());
    keptItem->setQuantity(2);
    EXPECT_EQ(keptItem->subTitle(), keptItem->title());
    keptItem.reset();
    keptBidder.reset();
    keptPictures.reset();

    // Realistic answers of three families, each dropped whole.
    for (const char* name : {"GetMyeBayBuyingResponse.xml", "GetItemResponse.xml"}) {
        SCOPED_TRACE(name);
        auto r = EBayGetMyeBayBuyingResponseType::requestWithXMLData(tradingFixture(name));
        ASSERT_TRUE(r);
        auto item = EBayGetItemResponseType::requestWithXMLData(tradingFixture(name));
        ASSERT_TRUE(item);
        const QString written = r->xmlRequest() + item->xmlRequest();
        EXPECT_FALSE(written.isEmpty());
    }
    auto found = EFFindItemsAdvancedResponse::requestWithSOAPData(
        fixture(QStringLiteral(QV_XML_SERVICES_TEST_DIR "/data/findItemsAdvancedResponse.xml")));
    ASSERT_TRUE(found && found->searchResult() && found->searchResult()->items());
    EXPECT_EQ(found->searchResult()->items()->count(), 2);
    found.reset();

    // An answer that breaks off: the records made so far are dropped with it.
    QByteArray broken = largeAnswer(50);
    broken.chop(40);
    EXPECT_FALSE(EBayGetMyeBayBuyingResponseType::requestWithXMLData(broken));

    // Records made field by field, one copied, then all dropped.
    {
        auto item = EBayItemType::itemType();
        item->setTitle(QStringLiteral("Lamp"));
        item->addPaymentMethods(QStringLiteral("PayPal"));
        auto status = EBaySellingStatusType::sellingStatusType();
        status->setBidCount(3);
        status->setCurrentPrice(EBayAmountType::amountTypeWithStringContents(QStringLiteral("2.50")));
        item->setSellingStatus(status);
        EBaySellingStatusType copy(*status);
        copy.setListingStatus(QStringLiteral("Completed"));
        EXPECT_EQ(copy.bidCount(), 3);
        EXPECT_TRUE(status->listingStatus().isNull());
    }

    EXPECT_EQ(leaksNow(), 0);
}

// The records of one answer share their memory, which goes when the last of
// them does, whichever thread lets go of it; texts outlive their records.
TEST(RecordLifetime, RecordsKeptAcrossThreadsAndTextsKeptAlone)
{
    std::vector<std::shared_ptr<EBayItemType>> kept;
    QString title;
    {
        auto r = EBayGetMyeBayBuyingResponseType::requestWithXMLData(largeAnswer(400));
        ASSERT_TRUE(r && r->watchList() && r->watchList()->itemArray());
        const MVArrayPtr& items = r->watchList()->itemArray()->items();
        ASSERT_EQ(items->count(), 400);
        for (int i = 0; i < 400; i += 7)
            kept.push_back(items->objectAt<EBayItemType>(i));
        title = items->objectAt<EBayItemType>(399)->title();
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&kept, t] {
            for (size_t i = size_t(t); i < kept.size(); i += 4) {
                EXPECT_EQ(kept[i]->itemID(), QString::number(110000000000LL + qint64(i) * 7));
                kept[i].reset();
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_TRUE(title.endsWith("no. 399"));
    title += QStringLiteral("!");
    EXPECT_TRUE(title.endsWith("no. 399!"));
    title.clear();
    EXPECT_EQ(leaksNow(), 0);
}
