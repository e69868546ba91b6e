/*
 * Checks the field tables of the record classes: the rows a class yields, the names and types in
 * them, and the lookups and key-value access that go with them. Table rows are copied into plain
 * values that compare whole and print readably, so one expected vector pins content and order
 * together. Other tests go through the records themselves, asking by XML name, reading and writing
 * values by key, and creating records from class names. The last test works the XML names out
 * again from what the classes answer and compares them with the rows.
 */
#include <xml-services/tests/TestRecords.h>

#include <platform/Assert.h>

#include <gtest/gtest.h>

namespace {

// The defaulted operator== takes in a new member by itself, but rowsOf and the stream operator
// list the members by hand and have to be extended with it.
struct Row
{
    QString name, xmlName, type, multiType;
    bool multi = false, attribute = false, isBool = false;
    bool operator==(const Row&) const = default;
};

// Sits in the namespace of Row so that the test library finds it by argument-dependent lookup and
// prints rows as text when a comparison fails.
std::ostream& operator<<(std::ostream& os, const Row& r)
{
    return os << "{" << r.name.toStdString() << ", " << r.xmlName.toStdString() << ", " << r.type.toStdString() << ", "
              << r.multiType.toStdString() << ", multi " << r.multi << ", attr " << r.attribute << ", bool " << r.isBool
              << "}";
}

std::vector<Row> rowsOf(const MVGeneratedObject& o)
{
    std::vector<Row> out;
    for (const MVFieldRow* r : o.parsedProperties().rows)
        out.push_back({r->name, r->xmlName, r->type, r->multiType, r->multi, r->attribute, r->isBool});
    return out;
}

Row text(const char* n, const char* x) { return {n, x, "NSString", {}, false, false, false}; }
Row number(const char* n, const char* x, bool b = false) { return {n, x, "NSNumber", {}, false, false, b}; }
Row list(const char* n, const char* x, const char* item) { return {n, x, "NSMutableArray", item, true, false, false}; }

} // namespace

TEST(FieldTable, RowsFollowTheNamingRules)
{
    QTItemType item;
    // The rows show the naming rule and its exceptions. VATPercent becomes vATPercent, as just the
    // first letter is lowered. A list gains an s even if its name ends in one, so ShipToLocations
    // gives shipToLocationss. Description and NewLeadCount map to names that the rule does not
    // give, itemDescription and theNewLeadCount.
    const std::vector<Row> expected = {
        text("itemID", "ItemID"),
        text("title", "Title"),
        text("itemDescription", "Description"),
        number("quantity", "Quantity"),
        number("watchCount", "WatchCount"),
        number("timeLeft", "TimeLeft"),
        number("bestOfferEnabled", "BestOfferEnabled", true),
        number("theNewLeadCount", "NewLeadCount"),
        text("eBayNotes", "eBayNotes"),
        {"startPrice", "StartPrice", "QTAmountType", {}, false, false, false},
        {"note", "Note", "QTNoteType", {}, false, false, false},
        {"startTime", "StartTime", "NSDate", {}, false, false, false},
        number("vATPercent", "VATPercent"),
        number("extensionID", "ExtensionID"),
        list("shipToLocationss", "ShipToLocations", "NSString"),
        list("categorys", "Category", "NSString"),
        list("iDs", "ID", "NSString"),
        list("countss", "Counts", "NSNumber"),
        list("durationss", "Durations", "NSNumber"),
    };
    EXPECT_EQ(rowsOf(item), expected);
    EXPECT_TRUE(item.uppercaseFirstCharacter());
    // The class upper-cases first letters, which would turn eBayNotes into EBayNotes; the special
    // entry keeps the name as it is.
    EXPECT_EQ(item.specialXMLNames().value("eBayNotes"), "eBayNotes");
    EXPECT_EQ(item.specialXMLNames().value("theNewLeadCount"), "NewLeadCount");

    QTErrorType error;
    EXPECT_EQ(rowsOf(error).back(), list("errorParameterss", "ErrorParameters", "QTErrorParameterType"));
    QTAbstractResponseType response;
    EXPECT_EQ(rowsOf(response).back(), list("errorss", "Errors", "QTErrorType"));
    QTAbstractRequestType request;
    EXPECT_EQ(rowsOf(request)[1], list("detailLevels", "DetailLevel", "QTDetailLevelCodeType"));
}

TEST(FieldTable, AttributesAndLowerCaseClasses)
{
    QTErrorParameterType param;
    // The attribute rows come before the element row. productID needs a special name because the
    // rule for this class would ask for ProductID, while paramID follows the rule and becomes
    // ParamID.
    const std::vector<Row> paramRows = {
        {"paramID", "ParamID", "NSString", {}, false, true, false},
        {"productID", "productID", "NSString", {}, false, true, false},
        text("value", "Value"),
    };
    EXPECT_EQ(rowsOf(param), paramRows);
    EXPECT_EQ(param.specialXMLNames().value("productID"), "productID");
    EXPECT_EQ(param.attributeKeys(), (QHash<QString, QString>{{"ParamID", "paramID"}, {"productID", "productID"}}));
    EXPECT_EQ(param.attributeTypes().value("ParamID"), "NSString");
    EXPECT_EQ(param.elements(), (QHash<QString, QString>{{"Value", "value"}}));

    QTAspectValueHistogram histogram;
    EXPECT_FALSE(histogram.uppercaseFirstCharacter());
    const std::vector<Row> histogramRows = {{"valueName", "valueName", "NSString", {}, false, true, false},
                                            number("count", "count")};
    EXPECT_EQ(rowsOf(histogram), histogramRows);

    QTAmountType amount;
    EXPECT_TRUE(amount.hasSimpleContent());
    EXPECT_FALSE(amount.uppercaseFirstCharacter());
    ASSERT_NE(amount.parsedProperties().contents, nullptr);
    EXPECT_EQ(amount.parsedProperties().contents->name, "contents");

    // A class that declares only a list keeps its base's lower-case rule.
    QTSearchByCategoryRequest byCategory;
    EXPECT_FALSE(byCategory.uppercaseFirstCharacter());
    EXPECT_EQ(rowsOf(byCategory).back(), list("categoryIds", "categoryId", "NSString"));
    EXPECT_EQ(byCategory.elementName(), "findThingsByCategoryRequest");
    EXPECT_EQ(rowsOf(QTSearchRequest())[3], list("values", "value", "NSString"));
}

TEST(FieldTable, SuperclassRowsComeFirstAndAreShared)
{
    QTGetItemRequestType request;
    const auto& rows = request.parsedProperties().rows;
    const auto& baseRows = QTAbstractRequestType::staticClassInfo().table().rows;
    ASSERT_GT(rows.size(), baseRows.size());
    // The rows are pointers, so equality means the very same row objects and not just equal
    // content. The size check above keeps this loop, and the index of the first own row after it,
    // within bounds.
    for (size_t i = 0; i < baseRows.size(); ++i)
        EXPECT_EQ(rows[i], baseRows[i]);
    EXPECT_EQ(rows[baseRows.size()]->name, "itemID");
    EXPECT_EQ(rows.back()->name, "theNewUser");
    EXPECT_EQ(request.keyForElement("DetailLevel"), "detailLevels");
    EXPECT_EQ(request.elementName(), "GetItemRequest");
    EXPECT_EQ(request.xmlNamespace(), "urn:quorvane:test");
    EXPECT_EQ(request.specialXMLNames().value("outputSelectors"), "OutputSelector");
    EXPECT_EQ(request.preparsedMultiElementTypes().value("DetailLevel"), "QTDetailLevelCodeType");
}

TEST(FieldTable, Lookups)
{
    QTItemType item;
    EXPECT_EQ(item.keyForElement("Description"), "itemDescription");
    EXPECT_TRUE(item.keyForElement("Nope").isNull());
    EXPECT_EQ(item.classnameForElement("StartPrice"), "QTAmountType");
    EXPECT_EQ(item.classnameForElement("ShipToLocations"), "NSString");
    EXPECT_TRUE(item.classnameForElement("Nope").isNull());
    EXPECT_TRUE(item.elementIsMulti("Category"));
    EXPECT_FALSE(item.elementIsMulti("Title"));
    // An unknown element gets the same answer as a single one, so false does not tell whether the
    // element exists; keyForElement does, with a null string for an unknown name.
    EXPECT_FALSE(item.elementIsMulti("Nope"));
    EXPECT_TRUE(item.isBooleanElement("BestOfferEnabled"));
    EXPECT_FALSE(item.isBooleanElement("Quantity"));
    EXPECT_EQ(item.booleanElements(), QStringList{"BestOfferEnabled"});
    EXPECT_EQ(item.multiElements().value("ID"), "iDs");
    EXPECT_EQ(item.multiElementsTypes().value("Counts"), "NSNumber");
    EXPECT_EQ(item.elementTypes().value("StartTime"), "NSDate");
    // Lists are kept out of elements() and are found through multiElements() instead.
    EXPECT_FALSE(item.elements().contains("Category"));
}

TEST(FieldTable, ScalarViewsAndKeyValueAccess)
{
    auto item = QTItemType::itemType();
    EXPECT_FALSE(item->quantityRef().isValid());
    EXPECT_EQ(item->quantity(), 0);
    EXPECT_FALSE(item->bestOfferEnabled());
    item->setQuantity(7);
    EXPECT_EQ(item->quantityRef().toLongLong(), 7);
    EXPECT_EQ(item->valueForKey("quantity").toLongLong(), 7);
    EXPECT_EQ(item->valueForKey("quantityRef").toLongLong(), 7);
    // The same absent field seen through both keys: the plain one gives 0, the Ref one an invalid
    // variant.
    EXPECT_EQ(item->valueForKey("watchCount").toLongLong(), 0);
    EXPECT_FALSE(item->valueForKey("watchCountRef").isValid());

    // Text stored in a number gives its leading number, in the view's type.
    item->setValueForKey("quantity", QStringLiteral("12.5"));
    EXPECT_EQ(item->quantity(), 12);
    item->setValueForKey("vATPercent", QStringLiteral("12.5"));
    EXPECT_FLOAT_EQ(item->vATPercent(), 12.5f);
    item->setValueForKey("watchCount", QStringLiteral("abc"));
    EXPECT_EQ(item->watchCount(), 0);
    // The largest unsigned 64-bit number has to be read as an integer. Going through a double
    // would round it up to 2 to the power of 64, which no longer fits the type.
    item->setValueForKey("extensionID", QStringLiteral("18446744073709551615"));
    EXPECT_EQ(item->extensionID(), 18446744073709551615ull);

    item->setValueForKey("title", QStringLiteral("Lamp"));
    EXPECT_EQ(item->title(), "Lamp");
    auto price = QTAmountType::amountType();
    price->setContents(3.5);
    item->setValueForKey("startPrice", qv::objectVariant(price));
    EXPECT_EQ(item->startPrice(), price);
    EXPECT_EQ(qv::objectCast<QTAmountType>(item->valueForKey("startPrice")), price);

    // No list exists yet: the first insert has to make it, and the second adds behind the first
    // item.
    item->insertObject(QStringLiteral("US"), "shipToLocationss", true);
    item->insertObject(QStringLiteral("DE"), "shipToLocationss", true);
    ASSERT_TRUE(item->shipToLocationss());
    EXPECT_EQ(item->shipToLocationss()->count(), 2);
    EXPECT_EQ(item->shipToLocationss()->stringAt(1), "DE");
    EXPECT_FALSE(item->valueForKey("nope").isValid());

    // Lists are shared, not copied.
    QTGetItemResponseType a, b;
    a.addErrors(QTErrorType::errorType());
    b.setErrorss(a.errorss());
    EXPECT_EQ(a.errorss().get(), b.errorss().get());
}

TEST(FieldTable, RegistryAndBase)
{
    const MVClassInfo* info = MVGeneratedObject::classNamed("QTItemType");
    ASSERT_NE(info, nullptr);
    // Addresses are compared: the lookup by name must give the one class info that the class
    // itself uses, not a second one with equal content.
    EXPECT_EQ(info, &QTItemType::staticClassInfo());
    auto made = MVGeneratedObject::createObject("QTGetItemResponseType");
    ASSERT_TRUE(made);
    EXPECT_EQ(made->className(), "QTGetItemResponseType");
    EXPECT_TRUE(made->classInfo().isSubclassOf(QTAbstractResponseType::staticClassInfo()));
    // The name serves as the item type of detailLevels, yet no record can be created from it, and
    // the answer is null rather than an assertion.
    EXPECT_EQ(MVGeneratedObject::createObject("QTDetailLevelCodeType"), nullptr);

    // Derives from the base without supplying a table, so asking for one reaches the base's
    // assertion. If nothing is thrown, FAIL reports it and leaves the test.
    struct Bare : MVGeneratedObject
    {
    };
    Bare bare;
    try {
        bare.parsedProperties();
        FAIL() << "no assertion";
    } catch (const qv::AssertionFailure& e) {
        EXPECT_STREQ(e.what(), "implement in subclasses");
    }
}

// The generator writes each row's XML name; the hooks a class answers must
// still give that name by the table rules (special names, else the field name
// with its first letter upper-cased when the class does so, a list losing one "s").
TEST(FieldTable, WrittenXmlNamesAgreeWithTheHooks)
{
    // The records are created by name, so a misspelt entry stops at the null check below. A new
    // record class is covered only once its name is added here.
    const char* classes[] = {"QTAmountType",          "QTNoteType",           "QTErrorParameterType",
                             "QTErrorType",           "QTAbstractRequestType", "QTAbstractResponseType",
                             "QTItemType",            "QTGetItemRequestType", "QTGetItemResponseType",
                             "QTAspectValueHistogram", "QTSearchRequest",      "QTSearchByCategoryRequest",
                             "QTSearchResponse"};
    for (const char* name : classes) {
        SCOPED_TRACE(name);
        const MVGeneratedObjectPtr o = MVGeneratedObject::createObject(QString::fromLatin1(name));
        ASSERT_TRUE(o);
        const auto special = o->specialXMLNames();
        const auto preparsed = o->preparsedMultiElementTypes();
        const auto attributes = o->attributeNames();
        for (const MVFieldRow* r : o->parsedProperties().rows) {
            SCOPED_TRACE(r->name.toStdString());
            // Traced through the steps, itemID becomes ItemID, and categorys becomes Categorys and
            // then Category; errorParameterss loses one s and keeps the other. A special name is
            // taken as it stands, so neither step touches it. The first character is indexed
            // directly, which needs a name that is not empty.
            QString byRule = r->name;
            if (special.contains(r->name)) {
                byRule = special.value(r->name);
            } else {
                if (o->uppercaseFirstCharacter())
                    byRule[0] = byRule[0].toUpper();
                if (r->multi && byRule.endsWith('s'))
                    byRule.chop(1);
            }
            EXPECT_EQ(r->xmlName, byRule);
            EXPECT_EQ(r->attribute, attributes.contains(r->name));
            if (r->multi) {
                // The item type is looked up by the XML name and not by the field name, so a row
                // whose XML name is wrong can fail here too.
                EXPECT_EQ(r->multiType, preparsed.value(r->xmlName));
            }
        }
    }
}
