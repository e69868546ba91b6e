// Hand-made eBay-details and category-features answers: every element and
// attribute is read into the records, and writing the records gives the same
// elements, attributes and values back.
#include <trading-records/schema/EBayRemainderRecords.h>

#include <QFile>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

namespace {

// QV_TEST_SOURCE_DIR must be a string literal macro, as it is joined to "/data/" at compile time.
// A file that cannot be opened records a failure but does not stop the test; the caller then gets
// empty bytes.
QByteArray fixture(const char* name)
{
    QFile f(QStringLiteral(QV_TEST_SOURCE_DIR "/data/") + QLatin1String(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

// The writer's forms of a Boolean and a date, so that an answer's "true" and
// "2026-03-01T10:00:00.000Z" compare with what the records write.
QString canonical(const QString& value)
{
    // Other text, "false" included, is compared as it stands.
    if (value == "true")
        return "1";
    // 2026-03-01T10:00:00.000Z becomes "2026-03-01 10:00:00". The fraction is optional and dropped
    // whatever its digits, so two times within the same second compare equal. Text without the
    // closing Z does not match and is returned unchanged.
    static const QRegularExpression date(R"(^(\d{4}-\d\d-\d\d)T(\d\d:\d\d:\d\d)(\.\d+)?Z$)");
    const auto m = date.match(value);
    return m.hasMatch() ? m.captured(1) + ' ' + m.captured(2) : value;
}

// Every leaf element and attribute as "path=value", sorted; the document
// element's name is left out (the writer names a record by its class).
QStringList leaves(const QByteArray& xml)
{
    QStringList out;
    // These three lists run in step, with one entry per open element: its name, its text so far,
    // and whether a child was seen. They are pushed together at a start tag and popped together at
    // the end tag.
    QStringList stack;
    QStringList texts;
    QList<bool> hasChildren;
    QXmlStreamReader r(xml);
    while (!r.atEnd()) {
        switch (r.readNext()) {
        case QXmlStreamReader::StartElement: {
            // Marks the parent, so it has to run before the new element's own entry is pushed. The
            // document element has no parent, hence the check for empty.
            if (!hasChildren.isEmpty())
                hasChildren.last() = true;
            // The document element stands as "/", and joining adds another slash, so an Ack
            // directly below it gives "//Ack=Success".
            stack << (stack.isEmpty() ? QStringLiteral("/") : r.name().toString());
            texts << QString();
            hasChildren << false;
            // Attributes are recorded at the start tag, so those of elements with children are
            // kept as well.
            for (const auto& a : r.attributes())
                if (a.name() != QLatin1String("xmlns"))
                    out << stack.join('/') + '@' + a.name().toString() + '=' +
                               canonical(a.value().toString());
            break;
        }
        case QXmlStreamReader::Characters:
            // Appended rather than assigned, because the reader may deliver one element's text in
            // several pieces.
            texts.last() += r.text().toString();
            break;
        case QXmlStreamReader::EndElement: {
            const QString text = texts.takeLast().trimmed();
            // takeLast also pops the entry when the element has children, which keeps the lists in
            // step. Such an element gives no line for its own text, usually just layout. An empty
            // leaf does give one, "path=".
            if (!hasChildren.takeLast())
                out << stack.join('/') + '=' + canonical(text);
            // Last, because the path joined above still needs this element's name.
            stack.removeLast();
            break;
        }
        default:
            break;
        }
    }
    // The loop also ends when the XML is malformed, so without this check a cut-off document would
    // pass for a short one.
    EXPECT_FALSE(r.hasError()) << r.errorString().toStdString();
    // Sorting takes element order out of the comparison; repeated lines stay in the list.
    out.sort();
    return out;
}

void expectWrittenBackUnchanged(const QByteArray& answer, const MVGeneratedObject& record)
{
    const QStringList original = leaves(answer);
    const QStringList written = leaves(record.xmlRequest().toUtf8());
    QStringList missing = original, extra = written;
    // removeOne takes out one match at a time, so repeats are counted: a line found twice in the
    // answer but written once leaves one entry in missing. The loop below does the same the other
    // way round.
    for (const QString& p : written)
        missing.removeOne(p);
    for (const QString& p : original)
        extra.removeOne(p);
    EXPECT_TRUE(missing.isEmpty()) << "lost: " << missing.join("\n  ").toStdString();
    EXPECT_TRUE(extra.isEmpty()) << "not in the answer: " << extra.join("\n  ").toStdString();
    // Two empty lists would agree, so the answer must yield at least 61 leaves for the comparison
    // to mean something.
    EXPECT_GT(original.size(), 60);
}

// Gives null for a missing list or an index past the end, so a test can assert on the result. The
// index must not be negative.
template <typename T> std::shared_ptr<T> at(const MVArrayPtr& list, qsizetype i)
{
    return list && i < list->count() ? list->objectAt<T>(i) : nullptr;
}

} // namespace

TEST(RemainderAnswers, GeteBayDetailsIsReadWithoutLoss)
{
    const QByteArray answer = fixture("GeteBayDetailsResponse.xml");
    // Filled in by the parser on failure, so the assertion can print why the answer was not read.
    qv::Error error;
    auto r = EBayGeteBayDetailsResponseType::requestWithXMLData(answer, &error);
    ASSERT_TRUE(r) << error.description().toStdString();
    EXPECT_EQ(r->ack(), "Success");
    EXPECT_EQ(r->updateTime(), QDateTime(QDate(2025, 11, 20), QTime(8, 0), Qt::UTC));

    ASSERT_TRUE(r->countryDetailss());
    ASSERT_EQ(r->countryDetailss()->count(), 2);
    EXPECT_EQ(at<EBayCountryDetailsType>(r->countryDetailss(), 0)->description_(), "Germany");
    EXPECT_EQ(at<EBayCountryDetailsType>(r->countryDetailss(), 1)->description_(), "Austria & surroundings");
    EXPECT_EQ(at<EBayDispatchTimeMaxDetailsType>(r->dispatchTimeMaxDetailss(), 0)->dispatchTimeMax(), 3);
    EXPECT_TRUE(at<EBayDispatchTimeMaxDetailsType>(r->dispatchTimeMaxDetailss(), 0)->extendedHandling());

    const auto service = at<EBayShippingServiceDetailsType>(r->shippingServiceDetailss(), 0);
    ASSERT_TRUE(service);
    EXPECT_EQ(service->shippingServiceID(), 7102);
    // serviceTypes and shippingPackages hold plain text, read with stringAt; lists of records go
    // through at<T>. Indexes start at zero, so 1 is the second entry.
    EXPECT_EQ(service->serviceTypes()->count(), 2);
    EXPECT_EQ(service->shippingPackages()->stringAt(1), "Parcel");
    EXPECT_EQ(at<EBayShippingServicePackageDetailsType>(service->shippingServicePackageDetailss(), 0)->name(),
              "Parcel");
    EXPECT_EQ(at<EBayAnnouncementMessageType>(service->deprecationDetailss(), 0)->messageType(),
              "ServiceUnavailable");

    EXPECT_EQ(at<EBayURLDetailsType>(r->uRLDetailss(), 1)->uRL(), "https://www.example.com/usr/");
    EXPECT_EQ(at<EBaySiteDetailsType>(r->siteDetailss(), 0)->siteID(), 77);
    EXPECT_EQ(at<EBayTaxJurisdictionType>(r->taxJurisdictions(), 0)->jurisdictionName(), "Bavaria");
    // Follows two levels of lists down to a third list of plain text.
    EXPECT_EQ(
        at<EBayUnitOfMeasurementType>(
            at<EBayUnitOfMeasurementDetailsType>(r->unitOfMeasurementDetailss(), 0)->unitOfMeasurements(), 0)
            ->alternateTexts()
            ->stringAt(1),
        "centimetre");

    const auto policy = r->returnPolicyDetails();
    ASSERT_TRUE(policy);
    // On this record description_() is a truth value, while on the refund entry below the getter
    // of the same name returns text.
    EXPECT_TRUE(policy->description_());
    EXPECT_TRUE(policy->eAN());
    EXPECT_EQ(at<EBayRefundDetailsType>(policy->refunds(), 0)->description_(), "Money back");
    EXPECT_EQ(at<EBayWarrantyDurationDetailsType>(policy->warrantyDurations(), 0)->warrantyDurationOption(),
              "Months_12");
    ASSERT_TRUE(r->internationalReturnPolicyDetails());
    // The policy record was read, but its description holds no valid value. descriptionRef() makes
    // that visible.
    EXPECT_FALSE(r->internationalReturnPolicyDetails()->descriptionRef().isValid());

    const auto start = at<EBayListingStartPriceDetailsType>(r->listingStartPriceDetailss(), 0);
    ASSERT_TRUE(start && start->startPrice());
    EXPECT_EQ(start->description(), "Minimum start price");
    // 1.0 and 40.0f are exact in binary, so plain equality is enough here.
    EXPECT_EQ(start->startPrice()->contents(), 1.0);
    EXPECT_EQ(start->minBuyItNowPricePercent(), 40.0f);

    const auto buyer = at<EBaySiteBuyerRequirementDetailsType>(r->buyerRequirementDetailss(), 0);
    // Checks the nested records together first, since the lines below go straight through them.
    ASSERT_TRUE(buyer && buyer->maximumBuyerPolicyViolations() && buyer->minimumFeedbackScore());
    EXPECT_EQ(buyer->maximumBuyerPolicyViolations()->numberOfPolicyViolations()->counts()->count(), 2);
    // This list holds plain numbers, converted by int64Value. Scores can be negative.
    EXPECT_EQ(MVGeneratedObject::int64Value(buyer->minimumFeedbackScore()->feedbackScores()->at(1)), -2);
    EXPECT_EQ(buyer->maximumItemRequirements()->maximumItemCounts()->count(), 2);
    EXPECT_EQ(at<EBayMaximumUnpaidItemStrikesDurationDetailsType>(
                  buyer->maximumUnpaidItemStrikesInfo()->maximumUnpaidItemStrikesDurations(), 0)
                  ->description(),
              "1 year");
    EXPECT_TRUE(buyer->verifiedUserRequirements()->verifiedUser());
    EXPECT_EQ(r->productDetails()->productIdentifierUnavailableText(), "Does not apply");

    // The checks above sample single fields; this compares the whole answer and so also catches a
    // field that no line above reads.
    expectWrittenBackUnchanged(answer, *r);
}

TEST(RemainderAnswers, GetCategoryFeaturesIsReadWithoutLoss)
{
    const QByteArray answer = fixture("GetCategoryFeaturesResponse.xml");
    qv::Error error;
    auto r = EBayGetCategoryFeaturesResponseType::requestWithXMLData(answer, &error);
    ASSERT_TRUE(r) << error.description().toStdString();
    EXPECT_EQ(r->categoryVersion(), "112");
    ASSERT_TRUE(r->categorys());
    ASSERT_EQ(r->categorys()->count(), 2);

    const auto first = at<EBayCategoryFeatureType>(r->categorys(), 0);
    // The category's own nested records come first, as the checks below use them without looking
    // again.
    ASSERT_TRUE(first && first->listingDurations() && first->conditionValues());
    EXPECT_EQ(first->categoryID(), "20625");
    EXPECT_EQ(at<EBayListingDurationReferenceType>(first->listingDurations(), 1)->type(), "FixedPriceItem");
    EXPECT_EQ(at<EBayListingDurationReferenceType>(first->listingDurations(), 1)->contents(), 2);
    EXPECT_TRUE(first->bestOfferEnabled());
    EXPECT_EQ(first->eBayMotorsProAdFormatEnabled(), "Enabled");
    EXPECT_EQ(first->eBayMotorsProPhoneCount(), 2);
    EXPECT_EQ(at<EBayConditionType>(first->conditionValues()->conditions(), 1)->iD(), 3000);
    EXPECT_EQ(first->paymentMethods()->stringAt(1), "MoneyXferAccepted");
    EXPECT_EQ(first->eANEnabled(), "Required");
    EXPECT_TRUE(first->kTypeSupported());
    EXPECT_EQ(first->maxFlatShippingCost()->contents(), 25.0);
    EXPECT_TRUE(at<EBayCategoryFeatureType>(r->categorys(), 1)->variationsEnabled());

    const auto defaults = r->siteDefaults();
    ASSERT_TRUE(defaults);
    EXPECT_TRUE(defaults->shippingTermsRequired());
    // 0.99 has no exact binary form, so this comparison allows for rounding.
    EXPECT_DOUBLE_EQ(defaults->minimumReservePrice(), 0.99);
    EXPECT_TRUE(defaults->eBayMotorsProContactByPhoneEnabled());
    EXPECT_EQ(defaults->classifiedAdPhoneCount(), 2);
    EXPECT_EQ(defaults->galleryFeaturedDurations()->durations()->stringAt(1), "Lifetime");
    EXPECT_TRUE(defaults->maxFlatShippingCostCBTExempt());
    ASSERT_TRUE(defaults->domesticReturnsAcceptedValues());
    EXPECT_EQ(defaults->domesticReturnsAcceptedValues()->domesticReturnsAccepteds()->stringAt(1),
              "ReturnsNotAccepted");
    EXPECT_EQ(defaults->internationalRefundMethodValues()->internationalRefundMethods()->stringAt(0),
              "MoneyBack");

    const auto definitions = r->featureDefinitions();
    ASSERT_TRUE(definitions && definitions->listingDurations());
    EXPECT_EQ(definitions->listingDurations()->version(), 3);
    const auto set =
        at<EBayListingDurationDefinitionType>(definitions->listingDurations()->listingDurations(), 0);
    ASSERT_TRUE(set);
    EXPECT_EQ(set->durationSetID(), 1);
    EXPECT_EQ(set->durations()->count(), 3);
    // Here the getters are tested for being there at all. eBayMotorsProPhoneCount() gave the
    // number 2 on a category, but under the definitions it stands for an element that is present,
    // and dutchBINEnabled() for one that is absent.
    EXPECT_TRUE(definitions->bestOfferEnabled());
    EXPECT_TRUE(definitions->classifiedAdContactByEmailEnabled());
    EXPECT_TRUE(definitions->eBayMotorsProPhoneCount());
    EXPECT_FALSE(definitions->dutchBINEnabled());
    EXPECT_EQ(definitions->domesticRefundMethodValues()->domesticRefundMethods()->stringAt(0), "MoneyBack");

    // Empty definition elements count as well: each gives a line "path=" and must be written back
    // to match.
    expectWrittenBackUnchanged(answer, *r);
}
