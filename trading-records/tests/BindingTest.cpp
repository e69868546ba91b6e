// Which elements bind to which fields where the names depart from the rule.
#include <trading-records/schema/EBayRecords.h>

#include <gtest/gtest.h>

// Both halves feed the same record the same content, spelled once with a small e and once with a
// capital E. Matching is by exact case, so the capitalised twins must leave their fields unset
// without spoiling the rest of the record.
TEST(Binding, LowerCaseEBayChildrenBindAndCapitalisedOnesDoNot)
{
    auto lower = EBayCheckoutStatusType::requestWithXMLData(
        "<CheckoutStatus><eBayPaymentStatus>NoPaymentFailure</eBayPaymentStatus>"
        "<eBayPaymentMismatchDetails><MismatchType>Mismatch</MismatchType></eBayPaymentMismatchDetails>"
        "<Status>Complete</Status></CheckoutStatus>");
    // Parsing hands back a pointer, so it is asserted first: a failed parse ends the test here
    // instead of dereferencing null below.
    ASSERT_TRUE(lower);
    EXPECT_EQ(lower->eBayPaymentStatus(), "NoPaymentFailure");
    ASSERT_TRUE(lower->eBayPaymentMismatchDetails());
    EXPECT_EQ(lower->eBayPaymentMismatchDetails()->mismatchType(), "Mismatch");
    EXPECT_EQ(lower->status(), "Complete");

    auto upper = EBayCheckoutStatusType::requestWithXMLData(
        "<CheckoutStatus><EBayPaymentStatus>NoPaymentFailure</EBayPaymentStatus>"
        "<EBayPaymentMismatchDetails><MismatchType>Mismatch</MismatchType></EBayPaymentMismatchDetails>"
        "<Status>Complete</Status></CheckoutStatus>");
    ASSERT_TRUE(upper);
    // Null, not merely empty, is the sign that no element was bound to the field.
    EXPECT_TRUE(upper->eBayPaymentStatus().isNull());
    // The nested MismatchType is spelled correctly, but it is not reached because its parent
    // element was not recognised.
    EXPECT_FALSE(upper->eBayPaymentMismatchDetails());
    EXPECT_EQ(upper->status(), "Complete") << "the rest is still read";

    // Listing, user, order, transaction and credentials records.
    auto item = EBayItemType::requestWithXMLData(
        "<Item><eBayNotes>n</eBayNotes><eBayPlus>true</eBayPlus><eMailDeliveryAvailable>true</eMailDeliveryAvailable>"
        "<EBayPlusEligible>true</EBayPlusEligible></Item>");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->eBayNotes(), "n");
    EXPECT_TRUE(item->eBayPlus());
    EXPECT_TRUE(item->eMailDeliveryAvailable());
    // A plain flag getter reads false for an absent element too, as the order without the tax
    // element shows below. The raw value behind the Ref getter tells the two apart: it is invalid
    // unless something was bound.
    EXPECT_FALSE(item->eBayPlusEligibleRef().isValid());

    auto user = EBayUserType::requestWithXMLData(
        "<User><eBayGoodStanding>true</eBayGoodStanding><NewUser>true</NewUser><EBayWikiReadOnly>true</EBayWikiReadOnly></User>");
    ASSERT_TRUE(user);
    EXPECT_TRUE(user->eBayGoodStanding());
    // The element is NewUser, while the getter carries a "the" prefix. Only the C++ name differs;
    // the XML keeps its own.
    EXPECT_TRUE(user->theNewUser());
    EXPECT_FALSE(user->eBayWikiReadOnlyRef().isValid());

    auto order = EBayOrderType::requestWithXMLData("<Order><eBayCollectAndRemitTax>true</eBayCollectAndRemitTax></Order>");
    ASSERT_TRUE(order);
    EXPECT_TRUE(order->eBayCollectAndRemitTax());
    auto plainOrder = EBayOrderType::requestWithXMLData("<Order><OrderID>1</OrderID></Order>");
    ASSERT_TRUE(plainOrder);
    // Absent reads as false through the plain getter, so this alone cannot show whether the
    // element was sent.
    EXPECT_FALSE(plainOrder->eBayCollectAndRemitTax());

    auto pictures = EBayPictureURLsType::requestWithXMLData(
        "<PictureURLs><eBayPictureURL>https://i/1.jpg</eBayPictureURL><ExternalPictureURL>https://x/2.jpg</ExternalPictureURL></PictureURLs>");
    ASSERT_TRUE(pictures);
    EXPECT_EQ(pictures->eBayPictureURL(), "https://i/1.jpg");
    EXPECT_EQ(pictures->externalPictureURL(), "https://x/2.jpg");
    // Writing has to use the same small e as reading, otherwise a record could not read back its
    // own output.
    EXPECT_EQ(pictures->xmlStringWithElementName("PictureURLs", false).toStdString(),
              "<PictureURLs>\n<eBayPictureURL>https://i/1.jpg</eBayPictureURL>\n"
              "<ExternalPictureURL>https://x/2.jpg</ExternalPictureURL>\n</PictureURLs>\n");
}

// These fields have C++ names that differ from their element or attribute names, so each case
// shows which XML name feeds which getter.
TEST(Binding, NamesSetApart)
{
    auto line = EBayLineItemType::requestWithXMLData("<LineItem><Description>Blue mug</Description></LineItem>");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->itemDescription(), "Blue mug");

    // Both spellings are present with different texts, so a lookup by the field's own name would
    // show up as "no". The field takes "30 days" from Description, and PolicyDescription is
    // ignored.
    auto policy = EBayReturnPolicyType::requestWithXMLData(
        "<ReturnPolicy><Description>30 days</Description><PolicyDescription>no</PolicyDescription>"
        "<ReturnsAcceptedOption>ReturnsAccepted</ReturnsAcceptedOption></ReturnPolicy>");
    ASSERT_TRUE(policy);
    EXPECT_EQ(policy->policyDescription(), "30 days");
    // Output follows the record's own field order, not the input's: Description came first but is
    // written last. The ignored PolicyDescription does not come back out.
    EXPECT_EQ(policy->xmlStringWithElementName("ReturnPolicy", false).toStdString(),
              "<ReturnPolicy>\n<ReturnsAcceptedOption>ReturnsAccepted</ReturnsAcceptedOption>\n"
              "<Description>30 days</Description>\n</ReturnPolicy>\n");

    auto modify = EBayModifyNameType::requestWithXMLData("<ModifyName><Name>Colour</Name><NewName>Color</NewName></ModifyName>");
    ASSERT_TRUE(modify);
    EXPECT_EQ(modify->theNewName(), "Color");

    auto offers = EBayBestOfferDetailsType::requestWithXMLData("<BestOfferDetails><NewBestOffer>true</NewBestOffer></BestOfferDetails>");
    ASSERT_TRUE(offers);
    EXPECT_TRUE(offers->theNewBestOffer());

    // XML attributes bind like child elements here, and the repeated Attribute elements gather in
    // one list. The first is an empty tag with just an ID and must still produce an entry.
    auto set = EBayAttributeSetType::requestWithXMLData(
        "<AttributeSet attributeSetID=\"3\" attributeSetVersion=\"1.0\"><Attribute attributeID=\"10\"/>"
        "<Attribute attributeID=\"11\" attributeLabel=\"Size\"><Value><ValueLiteral>M</ValueLiteral></Value></Attribute></AttributeSet>");
    ASSERT_TRUE(set);
    EXPECT_EQ(set->attributeSetID(), 3);
    EXPECT_EQ(set->attributeSetVersion(), "1.0");
    // The count is asserted before any indexing, so a short list stops the test rather than being
    // read past its end.
    ASSERT_EQ(set->attributes()->count(), 2);
    EXPECT_EQ(set->attributes()->objectAt<EBayAttributeType>(0)->attributeID(), 10);
    auto second = set->attributes()->objectAt<EBayAttributeType>(1);
    EXPECT_EQ(second->attributeLabel(), "Size");
    EXPECT_EQ(second->values()->objectAt<EBayValType>(0)->valueLiteral(), "M");

    auto label = EBayLabelType::requestWithXMLData("<Label visible=\"false\"><Name>Colour</Name></Label>");
    ASSERT_TRUE(label);
    // The getter would give false for a missing attribute as well, so validity is checked first to
    // prove that visible="false" was really read.
    EXPECT_TRUE(label->visibleRef().isValid());
    EXPECT_FALSE(label->visible());
    EXPECT_EQ(label->name(), "Colour");

    auto charity = EBayCharityAffiliationsType::requestWithXMLData(
        "<CharityAffiliations><CharityID type=\"Community\">42</CharityID></CharityAffiliations>");
    ASSERT_TRUE(charity);
    // CharityID carries both text and an attribute, so it cannot be a bare string in the list.
    // Each entry is a record with the text in contents() and the attribute in type().
    auto id = charity->charityIDs()->objectAt<EBayCharityIDType>(0);
    ASSERT_TRUE(id);
    EXPECT_EQ(id->contents(), "42");
    EXPECT_EQ(id->type(), "Community");
}

// Repeated sibling elements without a wrapper collect into one list in document order. Plain
// values are compared through items(), records through typed objectAt().
TEST(Binding, ListsAndTheirItemTypes)
{
    auto category = EBayCategoryType::requestWithXMLData(
        "<Category><CategoryID>9</CategoryID><CategoryParentID>1</CategoryParentID><CategoryParentID>2</CategoryParentID>"
        "<CategoryParentID>3</CategoryParentID><B2BVATEnabled>true</B2BVATEnabled><LSD>true</LSD></Category>");
    ASSERT_TRUE(category);
    EXPECT_EQ(category->categoryParentIDs()->items(), (QList<QVariant>{"1", "2", "3"}));
    // A list that received no element is a null pointer, so callers must test it before asking for
    // items().
    EXPECT_FALSE(category->categoryParentNames()) << "absent, not empty";
    EXPECT_TRUE(category->b2BVATEnabled());
    EXPECT_TRUE(category->lSD());

    auto pickup = EBayPickupDetailsType::requestWithXMLData(
        "<PickupDetails><PickupOptions><PickupMethod>InStorePickup</PickupMethod></PickupOptions>"
        "<PickupOptions><PickupMethod>PickUpDropOff</PickupMethod></PickupOptions></PickupDetails>");
    ASSERT_TRUE(pickup);
    // The element name already ends in s, and the list getter still adds its own, hence the double
    // s.
    ASSERT_EQ(pickup->pickupOptionss()->count(), 2);
    EXPECT_EQ(pickup->pickupOptionss()->objectAt<EBayPickupOptionsType>(1)->pickupMethod(), "PickUpDropOff");

    auto consent = EBayRecoupmentPolicyConsentType::requestWithXMLData(
        "<RecoupmentPolicyConsent><Site>US</Site><Site>UK</Site></RecoupmentPolicyConsent>");
    ASSERT_TRUE(consent);
    EXPECT_EQ(consent->sites()->items(), (QList<QVariant>{"US", "UK"}));

    auto user = EBayUserType::requestWithXMLData(
        "<User><UserSubscription>FileExchange</UserSubscription><UserSubscription>SellingManagerPro</UserSubscription></User>");
    ASSERT_TRUE(user);
    EXPECT_EQ(user->userSubscriptions()->items(), (QList<QVariant>{"FileExchange", "SellingManagerPro"}));

    auto promoted = EBayPromotedItemType::requestWithXMLData("<PromotedItem><TimeLeft>P1DT2H3M4S</TimeLeft></PromotedItem>");
    ASSERT_TRUE(promoted);
    // The duration is turned into seconds: 1 day is 86400, 2 hours 7200, 3 minutes 180, plus 4,
    // which makes 93784.
    EXPECT_DOUBLE_EQ(promoted->timeLeft(), 93784);

    auto variation = EBayVariationType::requestWithXMLData("<Variation><Quantity>5</Quantity></Variation>");
    ASSERT_TRUE(variation);
    // The raw value is still the text that was read; the typed getter converts it to a number.
    EXPECT_EQ(variation->quantityRef(), QVariant("5"));
    EXPECT_EQ(variation->quantity(), 5);
}

// Setting a field to zero or false does not by itself get it written. Some fields are written as 0
// and others are left out, and each record below pairs the two kinds where it can.
TEST(Binding, NumbersWrittenAtZeroWhereRecordsAskForThem)
{
    // One row of the table: a record, the element name to write it under and the exact text
    // expected. The shared base pointer lets records of different types sit in one array.
    struct Case {
        MVGeneratedObjectPtr record;
        const char* element;
        const char* expected;
    };
    auto offer = EBayBestOfferDetailsType::bestOfferDetailsType();
    offer->setBestOfferEnabled(false);
    offer->setBestOfferCount(0);
    auto product = EBayProductListingDetailsType::productListingDetailsType();
    product->setUseStockPhotoURLAsGallery(false);
    product->setReturnSearchResultOnDuplicates(false);
    auto variation = EBayVariationType::variationType();
    // Both quantities are set to zero, but only Quantity appears in the expected text;
    // UnitsAvailable is dropped.
    variation->setQuantity(0);
    variation->setUnitsAvailable(0);
    auto vat = EBayVATDetailsType::vATDetailsType();
    vat->setVATPercent(0);
    auto shipping = EBayShippingDetailsType::shippingDetailsType();
    shipping->setGlobalShipping(false);
    shipping->setInsuranceWanted(false);
    // The last row is a record with nothing set. It writes just its tags, which shows that the
    // zero in the first row comes from the setter and not from a default.
    const Case cases[] = {
        {offer, "BestOfferDetails", "<BestOfferDetails>\n<BestOfferEnabled>0</BestOfferEnabled>\n</BestOfferDetails>\n"},
        {product, "ProductListingDetails",
         "<ProductListingDetails>\n<UseStockPhotoURLAsGallery>0</UseStockPhotoURLAsGallery>\n</ProductListingDetails>\n"},
        {variation, "Variation", "<Variation>\n<Quantity>0</Quantity>\n</Variation>\n"},
        {vat, "VATDetails", "<VATDetails>\n<VATPercent>0</VATPercent>\n</VATDetails>\n"},
        {shipping, "ShippingDetails", "<ShippingDetails>\n<GlobalShipping>0</GlobalShipping>\n</ShippingDetails>\n"},
        {EBayBestOfferDetailsType::bestOfferDetailsType(), "BestOfferDetails", "<BestOfferDetails>\n</BestOfferDetails>\n"},
    };
    // A mismatch does not stop the loop, so the other rows are still checked; the element name in
    // the message points to the row.
    for (const Case& c : cases)
        EXPECT_EQ(c.record->xmlStringWithElementName(c.element, false).toStdString(), c.expected) << c.element;
}

TEST(Binding, IncludeOfNoReachesTheWire)
{
    // Exclusions must say so: an empty element would not exclude anything.
    EXPECT_EQ(EBayItemListCustomizationType::exclusion()->xmlStringWithElementName("WonList", false).toStdString(),
              "<WonList>\n<Include>0</Include>\n</WonList>\n");
    // The second selection type has its own exclusion() and must give the same form, because the
    // paging requests mix both kinds.
    EXPECT_EQ(EBayMyeBaySelectionType::exclusion()->xmlStringWithElementName("FavoriteSellers", false).toStdString(),
              "<FavoriteSellers>\n<Include>0</Include>\n</FavoriteSellers>\n");
    // Never set: not written.
    EXPECT_EQ(EBayItemListCustomizationType::itemListCustomizationType()->xmlStringWithElementName("WonList", false)
                  .toStdString(),
              "<WonList>\n</WonList>\n");

    // The arguments are duration, page and sort order. Include 1 and the 100 entries per page are
    // filled in by the factory itself.
    auto page2 = EBayItemListCustomizationType::customizationTypeWithDuration(60, 2, "EndTimeDescending");
    EXPECT_EQ(page2->xmlStringWithElementName("WonList", false).toStdString(),
              "<WonList>\n<Include>1</Include>\n<Sort>EndTimeDescending</Sort>\n<DurationInDays>60</DurationInDays>\n"
              "<Pagination>\n<EntriesPerPage>100</EntriesPerPage>\n<PageNumber>2</PageNumber>\n</Pagination>\n</WonList>\n");
    // A duration of 0 means no limit is sent: DurationInDays is left out altogether, unlike
    // Include, which is written even at 0.
    auto running = EBayItemListCustomizationType::customizationTypeWithDuration(0, 1, "EndTime");
    EXPECT_EQ(running->xmlStringWithElementName("WatchList", false).toStdString(),
              "<WatchList>\n<Include>1</Include>\n<Sort>EndTime</Sort>\n"
              "<Pagination>\n<EntriesPerPage>100</EntriesPerPage>\n<PageNumber>1</PageNumber>\n</Pagination>\n</WatchList>\n");
}
