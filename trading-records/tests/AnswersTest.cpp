// Realistic answers read into records: nothing is skipped, and the fields the
// application reads hold what the answer said.
#include <trading-records/schema/EBayRecords.h>

#include <QFile>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

namespace {

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. A missing file
// therefore fails the test by name but still returns empty data, and the test goes on.
QByteArray fixture(const char* name)
{
    QFile f(QStringLiteral(QV_TEST_SOURCE_DIR "/data/") + QLatin1String(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

// Every element and attribute of a document by its path, sorted; leaves whose
// value the writer leaves out (a zero or a false) are not counted.
QStringList paths(const QByteArray& xml)
{
    QStringList out;
    // The two lists grow and shrink together: stack holds the names of the open elements, texts
    // the character data gathered for each of them.
    QStringList stack;
    QStringList texts;
    QXmlStreamReader r(xml);
    while (!r.atEnd()) {
        switch (r.readNext()) {
        case QXmlStreamReader::StartElement: {
            stack << r.name().toString();
            texts << QString();
            const QString path = stack.join('/');
            // Attributes are listed as "path@name" whatever their value; only element text is
            // tested for zero or false.
            for (const auto& a : r.attributes())
                out << path + '@' + a.name().toString();
            break;
        }
        // The reader may deliver one text in several pieces, so they are joined. Text outside the
        // root has no open element and is skipped.
        case QXmlStreamReader::Characters:
            if (!texts.isEmpty())
                texts.last() += r.text().toString().trimmed();
            break;
        case QXmlStreamReader::EndElement: {
            // An element with children usually has only white space of its own, which trims to
            // nothing, so it is counted. The comparison is exact: "0" is left out, but "0.0" would
            // be counted.
            const QString t = texts.takeLast();
            if (t != "0" && t != "false")
                out << stack.join('/');
            stack.removeLast();
            break;
        }
        default:
            break;
        }
    }
    // A parse error also ends the loop, so without this check a broken document would pass as a
    // short list of paths.
    EXPECT_FALSE(r.hasError()) << r.errorString().toStdString();
    out.sort();
    return out;
}

// Writes the record back to XML and compares the paths in both directions. This shows that
// elements and attributes survive with the right count, not that their values are right; the tests
// check selected values themselves.
void expectNothingLost(const QByteArray& answer, const MVGeneratedObject& record)
{
    const QStringList original = paths(answer);
    const QStringList written = paths(record.xmlRequest().toUtf8());
    QStringList missing = original, extra = written;
    // removeOne() takes away a single match, so repeated elements are compared by number. Three
    // pictures in the answer and two written back leave one path in missing.
    for (const QString& p : written)
        missing.removeOne(p);
    for (const QString& p : original)
        extra.removeOne(p);
    EXPECT_TRUE(missing.isEmpty()) << "not read: " << missing.join(", ").toStdString();
    EXPECT_TRUE(extra.isEmpty()) << "not in the answer: " << extra.join(", ").toStdString();
    // Keeps the comparison from passing on nothing: two empty lists would also show no difference.
    EXPECT_GT(original.size(), 100);
}

// A null list or an index past the end gives a null pointer instead of a bad access. A negative
// index is not caught. Results used without an ASSERT rely on the fixture holding that entry.
template <typename T> std::shared_ptr<T> at(const MVArrayPtr& list, qsizetype i)
{
    return list && i < list->count() ? list->objectAt<T>(i) : nullptr;
}

} // namespace

TEST(Answers, GetItemWithVariationsPicturesShippingAndReturnPolicy)
{
    const QByteArray answer = fixture("GetItemResponse.xml");
    qv::Error error;
    auto r = EBayGetItemResponseType::requestWithXMLData(answer, &error);
    // Stops the test here, since everything below dereferences the record.
    ASSERT_TRUE(r) << error.domain().toStdString();
    expectNothingLost(answer, *r);

    EXPECT_EQ(r->ack(), "Success");
    EXPECT_FALSE(r->hasError());
    auto item = r->item();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->itemID(), "110554433221");
    EXPECT_EQ(item->title(), "Stoneware Mug, hand-thrown");
    EXPECT_EQ(item->subTitle(), "Glazed in ocean blue");
    EXPECT_TRUE(item->itemDescription().startsWith("<div><p>Hand-thrown"));
    EXPECT_EQ(item->quantity(), 5);
    // Larger than 32 bits can hold: 4294967300 is 4 more than 2 to the power of 32, so a narrower
    // field would read 4.
    EXPECT_EQ(item->watchCount(), 4294967300LL);
    EXPECT_EQ(item->hitCount(), 311);
    EXPECT_TRUE(item->autoPay());
    EXPECT_DOUBLE_EQ(item->startPrice()->contents(), 19.99);
    EXPECT_EQ(item->buyItNowPrice()->currencyID(), "USD");
    EXPECT_EQ(item->listingDetails()->endTime(), QDateTime::fromString("2026-12-21T18:00:00Z", Qt::ISODate));
    EXPECT_TRUE(item->listingDetails()->buyItNowAvailable());
    EXPECT_EQ(item->primaryCategory()->categoryID(), "20667");
    EXPECT_FALSE(item->isMotorsCarsAndTrucksListing());
    EXPECT_EQ(item->bestOfferDetails()->bestOfferStatus(), "Pending");
    EXPECT_TRUE(item->bestOfferDetails()->theNewBestOffer());
    EXPECT_EQ(item->seller()->userID(), "clay_works");
    // 99.6 has no exact binary form, so the comparison allows for rounding. The 12.5 checked
    // further down is exact and can be compared with EXPECT_EQ.
    EXPECT_FLOAT_EQ(item->seller()->positiveFeedbackPercent(), 99.6f);
    EXPECT_TRUE(item->seller()->sellerInfo()->topRatedSeller());
    EXPECT_TRUE(item->seller()->eBayGoodStanding());
    EXPECT_EQ(item->sellingStatus()->highBidder()->userID(), "b***r");
    EXPECT_EQ(item->sellingStatus()->suggestedBidValues()->bidValues()->count(), 2);
    // This ID also exceeds 32 bits, as does the payment profile ID below.
    EXPECT_EQ(item->storefront()->storeCategoryID(), 5000000001LL);
    // Compares the whole list, so the order and number of the values count as well as the values.
    EXPECT_EQ(item->paymentMethodss()->items(), (QList<QVariant>{"PayPal", "CreditCard"}));

    auto shipping = item->shippingDetails();
    ASSERT_TRUE(shipping);
    EXPECT_EQ(shipping->paymentInstructions(), "Please pay within 3 days.");
    EXPECT_EQ(shipping->excludeShipToLocations()->items(), (QList<QVariant>{"Alaska/Hawaii", "PO Box"}));
    EXPECT_EQ(shipping->shippingServiceOptionss()->count(), 2);
    EXPECT_DOUBLE_EQ(at<EBayShippingServiceOptionsType>(shipping->shippingServiceOptionss(), 0)->shippingServiceCost()->contents(), 5.95);
    EXPECT_EQ(at<EBayInternationalShippingServiceOptionsType>(shipping->internationalShippingServiceOptions(), 0)
                  ->shipToLocations()->count(), 2);
    // at() also returns null when the list of profiles is missing, so the ASSERT covers both an
    // absent list and an empty one.
    auto profile = at<EBayDiscountProfileType>(shipping->flatShippingDiscount()->discountProfiles(), 0);
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->eachAdditionalPercentOff(), 12.5f);
    EXPECT_EQ(profile->weightOff()->unit(), "lbs");
    EXPECT_FLOAT_EQ(shipping->salesTax()->salesTaxPercent(), 8.25f);

    auto pictures = item->pictureDetails();
    ASSERT_TRUE(pictures);
    EXPECT_EQ(pictures->pictureURLs()->count(), 3);
    EXPECT_EQ(at<EBayPictureURLsType>(pictures->extendedPictureDetails()->pictureURLss(), 0)->eBayPictureURL(),
              "https://i.example.com/e/1.jpg");

    auto policy = item->returnPolicy();
    ASSERT_TRUE(policy);
    EXPECT_EQ(policy->returnsAcceptedOption(), "ReturnsAccepted");
    EXPECT_EQ(policy->policyDescription(), "Unused items in their box within 30 days.");
    EXPECT_TRUE(policy->extendedHolidayReturns());

    EXPECT_TRUE(item->containsVariations());
    auto variations = item->variations();
    // The count is asserted first because the entries are dereferenced below without further
    // checks.
    ASSERT_EQ(variations->variations()->count(), 2);
    auto small = at<EBayVariationType>(variations->variations(), 0);
    EXPECT_EQ(small->sKU(), "MUG-BLUE-S");
    EXPECT_EQ(small->quantity(), 3);
    EXPECT_EQ(small->sellingStatus()->quantitySold(), 1);
    EXPECT_EQ(small->watchCount(), 6);
    // Index 1 is the second name and value pair of the variation, so this also shows that the
    // pairs keep their order.
    auto color = at<EBayNameValueListType>(small->variationSpecifics()->nameValueLists(), 1);
    EXPECT_EQ(color->name(), "Color");
    EXPECT_EQ(color->values()->items(), QList<QVariant>{"Blue"});
    auto set = at<EBayPicturesType>(variations->picturess(), 0);
    ASSERT_TRUE(set);
    EXPECT_EQ(set->variationSpecificName(), "Size");
    auto large = at<EBayVariationSpecificPictureSetType>(set->variationSpecificPictureSets(), 1);
    EXPECT_EQ(large->variationSpecificValue(), "Large");
    EXPECT_EQ(large->pictureURLs()->items(), QList<QVariant>{"https://i.example.com/v/l1.jpg"});
    EXPECT_EQ(large->externalPictureURLs()->count(), 1);
    EXPECT_EQ(at<EBayNameValueListType>(variations->variationSpecificsSet()->nameValueLists(), 0)->values()->count(), 2);

    // The contents of this measure are text, hence the comparison with "4" and not with a number.
    EXPECT_EQ(item->shippingPackageDetails()->weightMinor()->contents(), "4");
    EXPECT_EQ(item->sellerProfiles()->sellerPaymentProfile()->paymentProfileID(), 5000000003LL);
    EXPECT_DOUBLE_EQ(item->unitInfo()->unitQuantity(), 12.5);
    EXPECT_TRUE(item->digitalGoodInfo()->digitalDelivery());
    EXPECT_EQ(item->buyerRequirementDetails()->maximumUnpaidItemStrikesInfo()->count(), 2);
    EXPECT_EQ(at<EBayItemCompatibilityType>(item->itemCompatibilityList()->compatibilitys(), 0)->compatibilityNotes(),
              "Fits all");
    EXPECT_TRUE(item->eBayPlus());
}

TEST(Answers, GetMyeBayBuyingWithAllFiveLists)
{
    const QByteArray answer = fixture("GetMyeBayBuyingResponse.xml");
    auto r = EBayGetMyeBayBuyingResponseType::requestWithXMLData(answer);
    ASSERT_TRUE(r);
    expectNothingLost(answer, *r);

    EXPECT_EQ(r->ack(), "Warning");
    // A warning counts as an error for hasError(), although the answer was read in full. Code that
    // must tell a warning from a failure has to look at the severity.
    EXPECT_TRUE(r->hasError());
    EXPECT_EQ(r->firstErrorSeverityCode(), "Warning");
    EXPECT_EQ(r->firstErrorCode(), "21917");

    auto watch = r->watchList();
    ASSERT_TRUE(watch);
    EXPECT_EQ(watch->itemArray()->items()->count(), 2);
    EXPECT_EQ(watch->paginationResult()->totalNumberOfPages(), 1);
    auto first = at<EBayItemType>(watch->itemArray()->items(), 0);
    EXPECT_EQ(first->eBayNotes(), "gift for Ann");
    // The remaining time is held in seconds: 2 days, 20 hours and 40 minutes make 172800 + 72000 +
    // 2400 = 247200.
    EXPECT_DOUBLE_EQ(first->timeLeft(), 2 * 86400 + 20 * 3600 + 40 * 60);
    EXPECT_TRUE(at<EBayItemType>(watch->itemArray()->items(), 1)->containsVariations());

    auto bid = at<EBayItemType>(r->bidList()->itemArray()->items(), 0);
    EXPECT_DOUBLE_EQ(bid->biddingDetails()->maxBid()->contents(), 30);
    EXPECT_TRUE(bid->biddingDetails()->winning());
    EXPECT_EQ(at<EBayItemType>(r->bestOfferList()->itemArray()->items(), 0)->bestOfferDetails()->bestOfferStatus(),
              "Pending");
    EXPECT_EQ(at<EBayItemType>(r->lostList()->itemArray()->items(), 0)->title(), "Jug");

    auto won = r->wonList();
    ASSERT_TRUE(won);
    // The total comes from the answer and not from the entries present: this page holds two
    // entries while three pages are reported. The paging classes rely on this number to go on.
    EXPECT_EQ(won->paginationResult()->totalNumberOfPages(), 3);
    auto entries = won->orderTransactionArray()->orderTransactions();
    ASSERT_EQ(entries->count(), 2);
    auto single = at<EBayOrderTransactionType>(entries, 0)->transaction();
    ASSERT_TRUE(single);
    EXPECT_EQ(single->buyer()->email(), "me@example.com");
    EXPECT_EQ(single->quantityPurchased(), 1);
    EXPECT_EQ(single->feedbackLeft()->commentType(), "Positive");
    EXPECT_EQ(single->item()->title(), "Plate set");
    auto order = at<EBayOrderTransactionType>(entries, 1);
    // An entry of this list can hold an order in place of a single transaction. The transaction is
    // then null, so readers must test which of the two is there.
    EXPECT_FALSE(order->transaction());
    ASSERT_TRUE(order->order());
    // The purchases of a combined order sit one level deeper, in the order's own transaction
    // array.
    EXPECT_EQ(order->order()->transactionArray()->transactions()->count(), 2);
    EXPECT_EQ(at<EBayTransactionType>(order->order()->transactionArray()->transactions(), 1)->quantityPurchased(), 2);

    auto search = at<EBayMyeBayFavoriteSearchType>(r->favoriteSearches()->favoriteSearchs(), 0);
    ASSERT_TRUE(search);
    EXPECT_EQ(search->searchName(), "Stoneware");
    EXPECT_EQ(search->itemSort(), "EndTime");
    EXPECT_EQ(search->sortOrder(), "Ascending");
    EXPECT_EQ(search->postalCode(), "97201");
    EXPECT_EQ(search->searchFlags()->items(), (QList<QVariant>{"Charity", "Free shipping"}));
    // Here the count is taken from the list directly, without an item array in between as in the
    // watch list.
    EXPECT_EQ(r->secondChanceOffers()->count(), 1);
    EXPECT_EQ(r->buyingSummary()->wonDurationInDays(), 60);
}

TEST(Answers, BrokenAnswersGiveNoRecord)
{
    qv::Error error;
    // The XML breaks off inside open elements. The result is a null record with the error filled
    // in, not a record holding the part that could be read.
    EXPECT_FALSE(EBayGetItemResponseType::requestWithXMLData("<GetItemResponse><Item>", &error));
    EXPECT_TRUE(error.isValid());
    // Empty input gives no record either, and the call works without an error argument.
    EXPECT_FALSE(EBayGetItemResponseType::requestWithXMLData(QByteArray()));
}
