// The document-tree reader against the event reader: the same answers give
// the same records, field by field.
#include <xml-services/MVGeneratedObject.h>
#include <xml-services/schema/Shopping.h>
#include <xml-services/tests/TestRecords.h>

#include <platform/Object.h>
#include <testing/LogCapture.h>

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

namespace {

QByteArray fixture(const char* name)
{
    QFile f(QStringLiteral(QV_TEST_SOURCE_DIR "/data/") + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "missing fixture " << name;
    return f.readAll();
}

QString describe(const QVariant& v);

// Every field that is present, in table order, with its value's type.
QString describe(const MVGeneratedObject& record)
{
    QString out = record.className() + QLatin1Char('{');
    for (const MVFieldRow* row : record.parsedProperties().rows) {
        // For a number the key is the field's refName. The plain key of an absent number answers 0
        // rather than an invalid value, so using it would list absent numbers as present and hide
        // a reader that lost one.
        const MVDeclaredField& f = *row->field;
        // A number as it is held, not its scalar view.
        const QString key =
            f.kind == MVFieldKind::Number && f.refName ? QString::fromLatin1(f.refName) : row->name;
        const QVariant v = record.valueForKey(key);
        // Absence shows as an invalid variant or as a null string. An empty string that is not
        // null stays in, printed as its type name with nothing after the colon, so empty text and
        // missing text can be told apart.
        if (!v.isValid() || (v.typeId() == QMetaType::QString && v.toString().isNull()))
            continue;
        out += row->name + QLatin1Char('=') + describe(v) + QLatin1Char(';');
    }
    return out + QLatin1Char('}');
}

QString describe(const QVariant& v)
{
    // The branch dereferences the pointer, so a null list must not enter it. An empty list prints
    // as [] and items keep their order, so a reader that reorders or drops repeated elements is
    // noticed.
    if (v.canConvert<MVArrayPtr>() && v.value<MVArrayPtr>()) {
        QString out = QStringLiteral("[");
        for (const QVariant& item : v.value<MVArrayPtr>()->items())
            out += describe(item) + QLatin1Char(',');
        return out + QLatin1Char(']');
    }
    if (const auto record = std::dynamic_pointer_cast<MVGeneratedObject>(qv::objectFromVariant(v)))
        return describe(*record);
    switch (v.typeId()) {
    case QMetaType::QDateTime:
        return QStringLiteral("date:") + v.toDateTime().toString(Qt::ISODateWithMs);
    case QMetaType::Double:
    case QMetaType::Float:
        // The type name goes in front, so a float 19.5 and a double 19.5 differ. Seventeen
        // significant digits are enough to tell any two finite doubles apart, and trailing zeros
        // go: 12.50 in the answer becomes double:12.5.
        return QString::fromLatin1(v.metaType().name()) + QLatin1Char(':') +
               QString::number(v.toDouble(), 'g', 17);
    default:
        return QString::fromLatin1(v.metaType().name()) + QLatin1Char(':') + v.toString();
    }
}

struct Answer
{
    const char* name;
    QByteArray data;
    const MVClassInfo& cls;
    // Something the record must hold, so that two empty records never pass.
    const char* holds;
};

QByteArray itemAnswer(const QByteArray& itemBody)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<GetItemResponse xmlns=\"urn:quorvane:test\">"
           "<Timestamp>2024-05-01T12:34:56.000Z</Timestamp><Ack>Success</Ack><Item>" +
           itemBody + "</Item></GetItemResponse>";
}

} // namespace

TEST(DocumentReader, ReadsTheSameRecordsAsTheEventReader)
{
    // Two worked values: the CDATA part a<b followed by both references gives the title a<b & cA,
    // and ParamID="7" stays text, so it shows as QString:7. Some fields carry text that does not
    // suit them, such as x for NewLeadCount or "not a date" for StartTime; there the readers just
    // have to agree on the outcome.
    const Answer answers[] = {
        {"GetMultipleItems, partial failure", fixture("GetMultipleItemsPartialFailure.xml"),
         ESGetMultipleItemsResponseType::staticClassInfo(), "ESSimpleItemType{"},
        {"GetShippingCosts", fixture("GetShippingCostsResponse.xml"),
         ESGetShippingCostsResponseType::staticClassInfo(), "currencyID="},
        {"GetCategoryInfo", fixture("GetCategoryInfoResponse.xml"),
         ESGetCategoryInfoResponseType::staticClassInfo(), "ESCategoryType{"},
        {"FindProducts", fixture("FindProductsResponse.xml"), ESFindProductsResponseType::staticClassInfo(),
         "ESCatalogProductType{"},
        {"GetUserProfile failure", fixture("GetUserProfileFailure.xml"),
         ESGetUserProfileResponseType::staticClassInfo(), "ESErrorType{"},
        {"attributes, simple content, lists and numbers",
         itemAnswer("<ItemID>42</ItemID><StartPrice currencyID=\"EUR\">12.50</StartPrice><Note "
                    "productID=\"p\">n</Note>"
                    "<Quantity>3</Quantity><WatchCount>-7</WatchCount><VATPercent>19.5</VATPercent>"
                    "<ExtensionID>18446744073709551615</ExtensionID><TimeLeft>P1DT2H3M4S</TimeLeft>"
                    "<BestOfferEnabled>true</BestOfferEnabled><NewLeadCount>x</NewLeadCount>"
                    "<ShipToLocations>US</ShipToLocations><ShipToLocations>DE</ShipToLocations>"
                    "<Counts>5</Counts><Counts>PT1M</Counts><Durations>PT2H</Durations>"
                    "<StartTime>2024-05-01 10:00:00</StartTime>"),
         QTGetItemResponseType::staticClassInfo(), "contents=double:12.5"},
        {"texts: CDATA, entities, blanks and markup inside a value",
         itemAnswer("<Title><![CDATA[a<b]]> &amp; c&#65;</Title><Description>  two\n lines </Description>"
                    "<eBayNotes>x<b>bold</b>y</eBayNotes><Category>A</Category><Category></Category>"),
         QTGetItemResponseType::staticClassInfo(), "a<b & cA"},
        {"unknown elements and errors",
         "<GetItemResponse><Ack>Failure</Ack><Unknown><Item><ItemID>1</ItemID></Item></Unknown>"
         "<Errors><ShortMessage>m1</ShortMessage><ErrorParameters ParamID=\"7\" productID=\"q\" Other=\"x\">"
         "<Value>v</Value></ErrorParameters><UserDisplayHint>0</UserDisplayHint></Errors>"
         "<Errors><ShortMessage>m2</ShortMessage></Errors><Items><ItemID>a</ItemID></Items>"
         "<Items><ItemID>b</ItemID><StartTime>not a date</StartTime></Items></GetItemResponse>",
         QTGetItemResponseType::staticClassInfo(), "paramID=QString:7"},
    };
    for (const Answer& a : answers) {
        SCOPED_TRACE(a.name);
        const MVGeneratedObjectPtr events = a.cls.create();
        // This call uses the event reader, the one below with true the document reader. Each fills
        // a new record of the same class, so nothing read by one can show up in the other. A
        // failed read ends the test, as nothing would be left to compare.
        ASSERT_TRUE(events->initWithXMLRequestData(a.data));
        const MVGeneratedObjectPtr tree = a.cls.create();
        qv::Error error;
        ASSERT_TRUE(tree->initWithXMLRequestData(a.data, true, &error))
            << error.localizedDescription().toStdString();
        const QString expected = describe(*events);
        EXPECT_TRUE(expected.contains(QLatin1String(a.holds))) << expected.toStdString();
        EXPECT_EQ(describe(*tree).toStdString(), expected.toStdString());
        // The writer sees the same record too.
        EXPECT_EQ(tree->xmlRequest().toStdString(), events->xmlRequest().toStdString());
    }
}

TEST(DocumentReader, FailuresGiveNoRecordAndTheirLogLines)
{
    struct Failure
    {
        const char* name;
        QByteArray data;
        const MVClassInfo& cls;
        const char* logged;
    };
    // The first two answers fail in the parser, so their log lines carry an error text. The last
    // two are well-formed but lack an element of the wanted name at the root, and their log lines
    // quote the request instead. Each text is matched as a substring, so what follows it is free.
    const Failure failures[] = {
        {"not well-formed", "<GetItemResponse><Ack>x</Ack>", QTGetItemResponseType::staticClassInfo(),
         "QTGetItemResponseType: failed to init with error: "},
        {"empty", QByteArray(), QTGetItemResponseType::staticClassInfo(),
         "QTGetItemResponseType: failed to init with error: Document is empty\nXML request: "},
        // The event reader takes any root; the document's element is looked up by name.
        {"another call's answer", fixture("GetUserProfileFailure.xml"),
         ESGetMultipleItemsResponseType::staticClassInfo(),
         "ESGetMultipleItemsResponseType: failed to init with XML request <?xml"},
        {"the element below the root", "<Envelope><GetItemResponse><Ack>x</Ack></GetItemResponse></Envelope>",
         QTGetItemResponseType::staticClassInfo(),
         "QTGetItemResponseType: failed to init with XML request <Envelope>"},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.name);
        qv::Error error;
        // Starts as true so that the check for false can pass only if the call really ran and
        // returned false.
        bool read = true;
        const std::string log =
            qv::test::loggedBy([&] { read = f.cls.create()->initWithXMLRequestData(f.data, true, &error); });
        EXPECT_FALSE(read);
        EXPECT_EQ(error.domain(), "com.tessarine.libxmlparser");
        EXPECT_NE(log.find(f.logged), std::string::npos) << log;
    }
    // Every cut of a good answer fails, never crashes.
    const QByteArray full = itemAnswer("<ItemID>1</ItemID><StartPrice currencyID=\"USD\">1</StartPrice>"
                                       "<Title><![CDATA[x]]></Title><Category>A</Category>");
    // The whole answer must be readable first: if it were bad in itself, each shorter piece would
    // fail for that reason and the loop would show nothing.
    ASSERT_TRUE(QTGetItemResponseType::staticClassInfo().create()->initWithXMLRequestData(full, true));
    // Lengths run from 0, an empty document, to one byte short, where just the last > is gone.
    // Cuts also fall inside the declaration, the attribute value and the CDATA section.
    for (qsizetype n = 0; n < full.size(); ++n)
        EXPECT_FALSE(
            QTGetItemResponseType::staticClassInfo().create()->initWithXMLRequestData(full.left(n), true))
            << n;
}

// Two outcomes pass for each document: the read is refused, or it succeeds and Ack shows neither
// the file's content nor the expanded letters.
TEST(DocumentReader, EntitiesAreNeitherExpandedNorLoaded)
{
    QTemporaryDir dir;
    QFile secret(dir.filePath("secret.txt"));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("SECRET");
    // Closing flushes the text to disk. If it were still buffered, a parser that did open the file
    // could find it empty and the test would pass wrongly.
    secret.close();
    // The first document names the file as an external entity, the second as the external DTD. The
    // third nests entities: a is 10 letters, b is ten times a and c ten times b, so full expansion
    // gives 1000 letters, and even a single a would show up as aaa.
    const QByteArray documents[] = {
        "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"file://" + secret.fileName().toUtf8() +
            "\">]><GetItemResponse><Ack>&x;</Ack></GetItemResponse>",
        "<?xml version=\"1.0\"?><!DOCTYPE r SYSTEM \"file://" + secret.fileName().toUtf8() +
            "\"><GetItemResponse><Ack>&x;</Ack></GetItemResponse>",
        "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\">"
        "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>"
        "<GetItemResponse><Ack>&c;</Ack></GetItemResponse>",
    };
    for (const QByteArray& d : documents) {
        SCOPED_TRACE(d.toStdString());
        const auto r = std::static_pointer_cast<QTGetItemResponseType>(
            QTGetItemResponseType::staticClassInfo().create());
        if (r->initWithXMLRequestData(d, true)) {
            EXPECT_FALSE(r->ack().contains(QLatin1String("SECRET")));
            EXPECT_FALSE(r->ack().contains(QLatin1String("aaa")));
        }
    }
}
