/*
 * Pins the exact text that the writer makes from the test records, in the plain and the SOAP form.
 * Each test fills records through setters and compares the result with a literal, so a changed
 * space, line end or element order fails. The last test also parses the written request again, to
 * show that field text comes back as text and doesn't turn into elements.
 */
#include <xml-services/tests/TestRecords.h>

#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

// The time is given with an offset on purpose: the expected texts below all say 12:34:56, so a
// writer that printed the local clock time would fail.
QDateTime may1InBerlinSummer()
{
    // 14:34:56 at +02:00 is 12:34:56 GMT.
    return QDateTime(QDate(2024, 5, 1), QTime(14, 34, 56), QTimeZone(2 * 3600));
}

// The head stops right after the opening Body tag, and the tail closes Body and Envelope, so a
// test puts its record's element between them. The declaration differs from the plain form, which
// has single quotes and a lower-case utf-8.
const char* kEnvelopeHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            "<SOAP-ENV:Envelope xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"\n"
                            "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n"
                            "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\"\n"
                            "SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"\n"
                            "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">\n"
                            "<SOAP-ENV:Body>\n";
const char* kEnvelopeTail = "</SOAP-ENV:Body>\n</SOAP-ENV:Envelope>\n";

} // namespace

TEST(Writer, PlainRequestByteForByte)
{
    auto request = QTGetItemRequestType::getItemRequestType();
    // DetailLevel is set first but written last: the order of elements comes from the record, not
    // from the calls.
    request->addDetailLevel("ReturnAll");
    request->setItemID("123");
    request->setIncludeWatchCount(true);
    request->setTheNewUser(false); // a false Boolean is left out
    // The text already consists of CDATA sections with "]]" between them, a way to carry "]]>"
    // inside CDATA, and it's written unchanged. The last test shows that it reads back as "a]]>b".
    request->setKeywords("<![CDATA[a]]>]]<![CDATA[>b]]>");
    EXPECT_EQ(request->xmlRequest().toStdString(),
              "<?xml version='1.0' encoding='utf-8'?>\n"
              "<GetItemRequest xmlns=\"urn:quorvane:test\">\n"
              "<ItemID>123</ItemID>\n"
              "<IncludeWatchCount>1</IncludeWatchCount>\n"
              "<Keywords><![CDATA[a]]>]]<![CDATA[>b]]></Keywords>\n"
              "<DetailLevel>ReturnAll</DetailLevel>\n"
              "</GetItemRequest>\n");
}

TEST(Writer, NestedRecordsNumbersDatesAndAttributes)
{
    auto response = QTGetItemResponseType::getItemResponseType();
    response->setTimestamp(may1InBerlinSummer());
    auto item = QTItemType::itemType();
    item->setTitle("Tom & Jerry <b>");
    // QTItemType::requiredNumberElements in TestRecordsExtensions.cpp names Quantity, and that is
    // what keeps this zero in the output.
    item->setQuantity(0);   // required by the item: written as 0
    item->setWatchCount(0); // not required: left out
    auto price = QTAmountType::amountType();
    price->setCurrencyID("USD");
    price->setContents(12.5);
    item->setStartPrice(price);
    auto note = QTNoteType::noteType(); // attribute field without a value
    note->setContents("x");
    item->setNote(note);
    item->setStartTime(may1InBerlinSummer());
    item->addCategory("A");
    item->addCategory("B");
    response->setItem(item);
    // A record with attribute fields gets a space before the closing bracket even when none is
    // set, hence "<Note >". Simple content stays on one line, while a record with child elements
    // starts a new line after its tag.
    EXPECT_EQ(response->xmlRequest().toStdString(),
              "<?xml version='1.0' encoding='utf-8'?>\n"
              "<GetItemResponse xmlns=\"urn:quorvane:test\">\n"
              "<Timestamp>2024-05-01 12:34:56</Timestamp>\n"
              "<Item>\n"
              "<Title>Tom &amp; Jerry &lt;b&gt;</Title>\n"
              "<Quantity>0</Quantity>\n"
              "<StartPrice currencyID=\"USD\" >12.5</StartPrice>\n"
              "<Note >x</Note>\n"
              "<StartTime>2024-05-01 12:34:56</StartTime>\n"
              "<Category>A</Category>\n"
              "<Category>B</Category>\n"
              "</Item>\n"
              "</GetItemResponse>\n");

    // An absent required number is not written; an absent simple value writes 0.
    auto empty = QTItemType::itemType();
    empty->setStartPrice(QTAmountType::amountType());
    EXPECT_EQ(empty->xmlStringWithElementName("Item", false).toStdString(),
              "<Item>\n<StartPrice >0</StartPrice>\n</Item>\n");
    // With an empty name the record falls back to its own element name, here findThingsRequest.
    // The next check shows a question mark for QTErrorType.
    EXPECT_EQ(QTSearchRequest().xmlStringWithElementName({}, false).toStdString(),
              "<findThingsRequest>\n</findThingsRequest>\n");
    EXPECT_EQ(QTErrorType().xmlStringWithElementName({}, false).toStdString(), "<?>\n</?>\n");
}

TEST(Writer, SoapRequestByteForByte)
{
    auto request = QTSearchRequest::searchRequest();
    request->setKeywords("harry potter");
    request->setPageNumber(2);
    // As in the plain form, the false Boolean leaves no trace in the output. Text fields carry a
    // type attribute here, while the number doesn't.
    request->setSortDescending(false);
    request->addValue("a");
    request->addValue("b");
    EXPECT_EQ(request->soapRequest().toStdString(), std::string(kEnvelopeHead) +
                                                        "<findThingsRequest xmlns=\"urn:quorvane:test\">\n"
                                                        "<keywords type=\"xs:string\">harry potter</keywords>\n"
                                                        "<pageNumber>2</pageNumber>\n"
                                                        "<value type=\"xs:string\">a</value>\n"
                                                        "<value type=\"xs:string\">b</value>\n"
                                                        "</findThingsRequest>\n" +
                                                        kEnvelopeTail);

    // Every record element carries the namespace; dates as in the plain form.
    auto response = QTSearchResponse::searchResponse();
    response->setTimestamp(may1InBerlinSummer());
    auto h = QTAspectValueHistogram::aspectValueHistogram();
    h->setValueName("Color");
    h->setCount(3);
    response->addAspect(h);
    // This call writes only the element, without the envelope. valueName is an attribute, so it
    // lands in the start tag, and count becomes a child element.
    EXPECT_EQ(response->soapXmlStringWithElementName({}, false).toStdString(),
              "<findThingsResponse xmlns=\"urn:quorvane:test\">\n"
              "<timestamp>2024-05-01 12:34:56</timestamp>\n"
              "<aspect valueName=\"Color\" xmlns=\"urn:quorvane:test\">\n"
              "<count>3</count>\n"
              "</aspect>\n"
              "</findThingsResponse>\n");
    // Passing true puts a Version element first, directly after the start tag with no line end
    // between them.
    EXPECT_EQ(h->soapXmlStringWithElementName("aspect", true).toStdString(),
              "<aspect valueName=\"Color\" xmlns=\"urn:quorvane:test\">"
              "<Version xmlns=\"urn:ebay:apis:eBLBaseComponents\" xsi:type=\"xsd:string\">56.0</Version>\n"
              "<count>3</count>\n"
              "</aspect>\n");
}

TEST(Writer, OutsideTextCannotChangeTheStructure)
{
    struct Case
    {
        const char* held;
        const char* written;
        const char* readBack;
    };
    // Markup is escaped unless the text both begins and ends with a complete CDATA section. Then
    // the sections stay and only the text between them is escaped, so <Evil/> reads back as
    // characters. In "<![CDATA[x]]>y" the trailing y makes the whole text plain, and the markers
    // themselves come back. The carriage return is written as &#13; because an XML parser turns a
    // literal CR LF into a single LF.
    const Case cases[] = {
        {"1</ItemID><Admin>1</Admin><ItemID>", "1&lt;/ItemID&gt;&lt;Admin&gt;1&lt;/Admin&gt;&lt;ItemID&gt;",
         "1</ItemID><Admin>1</Admin><ItemID>"},
        {"a & b\r\n", "a &amp; b&#13;\n", "a & b\r\n"},
        {"<![CDATA[unclosed", "&lt;![CDATA[unclosed", "<![CDATA[unclosed"},
        {"<![CDATA[a]]><Evil/><![CDATA[b]]>", "<![CDATA[a]]>&lt;Evil/&gt;<![CDATA[b]]>", "a<Evil/>b"},
        {"<![CDATA[x]]>y", "&lt;![CDATA[x]]&gt;y", "<![CDATA[x]]>y"},
        {"<![CDATA[a]]>]]<![CDATA[>b]]>", "<![CDATA[a]]>]]<![CDATA[>b]]>", "a]]>b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.held);
        auto request = QTGetItemRequestType::getItemRequestType();
        request->setKeywords(QString::fromUtf8(c.held));
        const QString xml = request->xmlRequest();
        EXPECT_TRUE(xml.contains(QStringLiteral("<Keywords>%1</Keywords>").arg(QString::fromUtf8(c.written)))) << xml.toStdString();
        auto back = QTGetItemRequestType::requestWithXMLData(xml.toUtf8());
        ASSERT_TRUE(back);
        EXPECT_EQ(back->keywords(), QString::fromUtf8(c.readBack));
        // Only the keywords were set, so an item ID here would mean that part of the text had been
        // read as an element, as the first row would cause if it were written as it is.
        EXPECT_TRUE(back->itemID().isNull());
    }

    // In an attribute the quote has to be escaped as well; otherwise it would end the value and
    // the rest would be read as a second attribute.
    auto param = QTErrorParameterType::errorParameterType();
    param->setParamID("a\" evil=\"1");
    param->setValue("v");
    EXPECT_EQ(param->xmlStringWithElementName("P", false).toStdString(),
              "<P ParamID=\"a&quot; evil=&quot;1\" >\n<Value>v</Value>\n</P>\n");
}
