/*
 * Exercises the XML reader from two sides. The Reader tests pass whole documents, from memory, as
 * SOAP or from a file, and check the records that come out, including what is skipped or refused.
 * The Values tests call the mvxml functions on single texts and take a second reading of the same
 * text, with blanks around it, as the reference. Since two readings could agree on a wrong result,
 * fixed expected values are checked beside the comparisons. The helpers at the top wrap an item
 * body into an answer and compare numbers and dates more strictly than plain equality does.
 */
#include <xml-services/MVGeneratedObjectXMLParser.h>
#include <xml-services/MVXMLValues.h>
#include <xml-services/tests/TestRecords.h>

#include <QFile>
#include <QTimeZone>
#include <QTemporaryDir>
#include <bit>
#include <cstring>
#include <gtest/gtest.h>

namespace {

// The body goes in as it stands, so a caller has to escape markup itself and may pass several
// sibling elements. The root carries a default namespace, while several tests below write the same
// root without one, so both forms are read.
QByteArray answer(const QByteArray& itemBody)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<GetItemResponse xmlns=\"urn:quorvane:test\">"
           "<Ack>Success</Ack><Item>" +
           itemBody + "</Item></GetItemResponse>";
}

// Null stands both for an answer that could not be read and for one without an item, so callers
// assert the pointer before using it. The item outlives the response record, which goes out of
// scope on return.
std::shared_ptr<QTItemType> readItem(const QByteArray& itemBody)
{
    auto r = QTGetItemResponseType::requestWithXMLData(answer(itemBody));
    return r ? r->item() : nullptr;
}

// In spite of the name this is 12:34:56 UTC with zero milliseconds, so a test can add a fraction
// to it or compare whole seconds.
const QDateTime kNoon = QDateTime(QDate(2024, 5, 1), QTime(12, 34, 56), QTimeZone::utc());

// Blanks around a text send it down the general reading, which the direct
// readings of the common forms must match exactly.
QByteArray padded(const QByteArray& text)
{
    // Blanks go on both ends, so even an empty text arrives with two characters, and one that
    // already ends in a blank gets another.
    return " " + text + "\n";
}

// The row points at the field inside the same object. A copy would still point at the field of the
// object it was copied from, so build each one in place and keep it alive as long as its row is
// used.
struct NumberRow
{
    MVDeclaredField field;
    MVFieldRow row;
    // The scalar and the bool flag are set independently, which lets a test build mixed rows such
    // as an Int64 field that also takes boolean words.
    NumberRow(MVScalar scalar, bool isBool)
    {
        field.kind = MVFieldKind::Number;
        field.scalar = scalar;
        row.field = &field;
        row.isBool = isBool;
    }
};

// Same type, same validity and the same bits (a -0.0 is not a 0.0).
void expectSameValue(const QVariant& got, const QVariant& general)
{
    // A failed ASSERT leaves only this helper, not the calling test. Validity and type have to
    // agree first, because the branches below choose the comparison by the type of one side alone.
    ASSERT_EQ(got.isValid(), general.isValid());
    ASSERT_EQ(got.metaType(), general.metaType()) << got.metaType().name() << " vs " << general.metaType().name();
    // Compared by value, 0.0 and -0.0 would pass as equal and a NaN would differ even from itself.
    // Comparing the bits settles both cases.
    if (got.typeId() == QMetaType::Double)
        EXPECT_EQ(std::bit_cast<quint64>(got.toDouble()), std::bit_cast<quint64>(general.toDouble()))
            << got.toDouble() << " vs " << general.toDouble();
    else if (got.typeId() == QMetaType::Float)
        EXPECT_EQ(std::bit_cast<quint32>(got.toFloat()), std::bit_cast<quint32>(general.toFloat()));
    else
        EXPECT_EQ(got, general);
}

// The same date, down to the bytes Qt keeps for dates it holds inline
// (years far out are held in a block of their own, at another address).
void expectSameDate(const QDateTime& got, const QDateTime& general, bool inlineDates = true)
{
    // The checks go from single properties to the whole, so a failure names the part that differs.
    // Equality of two QDateTime values is about the instant, which is why the time spec and the
    // offset are compared on their own.
    EXPECT_EQ(got.isValid(), general.isValid());
    EXPECT_EQ(got.timeSpec(), general.timeSpec());
    EXPECT_EQ(got.offsetFromUtc(), general.offsetFromUtc());
    EXPECT_EQ(got.toMSecsSinceEpoch(), general.toMSecsSinceEpoch());
    EXPECT_EQ(got, general);
    EXPECT_EQ(got.toString(Qt::ISODateWithMs), general.toString(Qt::ISODateWithMs));
    EXPECT_EQ(got.toString(), general.toString());
    // The byte comparison below looks at the object itself and follows no pointer. At exactly one
    // pointer in size, the object is a single word without padding bytes that could differ at
    // random.
    static_assert(sizeof(QDateTime) == sizeof(void*));
    if (inlineDates) {
        EXPECT_EQ(std::memcmp(&got, &general, sizeof got), 0);
    }
}

// The direct reading of a date text gives the general reading's result and instant.
testing::AssertionResult readsAsGeneral(const QByteArray& text)
{
    // Returning a result instead of asserting here lets the loops stop at the first bad text with
    // ASSERT_TRUE. The text is percent-encoded in the message so that bytes such as 0xFF stay
    // readable.
    QDateTime got, general;
    const auto gotResult = mvxml::parseDate(text, &got);
    const auto generalResult = mvxml::parseDate(padded(text), &general);
    // The two dates are compared whatever the result code is, so a text that is refused must leave
    // both outputs alike as well.
    if (gotResult != generalResult || got.isValid() != general.isValid() ||
        got.toMSecsSinceEpoch() != general.toMSecsSinceEpoch())
        return testing::AssertionFailure() << "'" << text.toPercentEncoding().constData() << "': " << int(gotResult)
                                           << " at " << got.toMSecsSinceEpoch() << " vs " << int(generalResult)
                                           << " at " << general.toMSecsSinceEpoch();
    return testing::AssertionSuccess();
}

} // namespace

TEST(Reader, NestedRecordsListsAndSimpleContent)
{
    // Errors, ShipToLocations and Counts repeat and must gather into lists in document order.
    // ErrorParameters and StartPrice carry an attribute as well as content, and the attribute
    // Other has no counterpart that the test looks for.
    auto r = QTGetItemResponseType::requestWithXMLData(
        "<GetItemResponse><Timestamp>2024-05-01T12:34:56.000Z</Timestamp><Ack>Success</Ack>"
        "<Errors><ShortMessage>m1</ShortMessage><ErrorParameters ParamID=\"7\" Other=\"x\"><Value>v</Value></ErrorParameters></Errors>"
        "<Errors><ShortMessage>m2</ShortMessage></Errors>"
        "<Item><ItemID>42</ItemID><StartPrice currencyID=\"EUR\">12.50</StartPrice>"
        "<ShipToLocations>US</ShipToLocations><ShipToLocations>DE</ShipToLocations><ShipToLocations>FR</ShipToLocations>"
        "<Counts>5</Counts><Counts>PT1M</Counts><Description>&lt;p&gt;hi</Description></Item></GetItemResponse>");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->ack(), "Success");
    EXPECT_EQ(r->timestamp(), kNoon);
    ASSERT_TRUE(r->errorss());
    ASSERT_EQ(r->errorss()->count(), 2);
    auto e1 = r->errorss()->objectAt<QTErrorType>(0);
    ASSERT_TRUE(e1);
    EXPECT_EQ(e1->shortMessage(), "m1");
    auto p = e1->errorParameterss()->objectAt<QTErrorParameterType>(0);
    EXPECT_EQ(p->paramID(), "7");
    EXPECT_EQ(p->value(), "v");
    // The second error has no parameters of its own. Its message shows that the reader came back
    // from the record nested in the first error and opened a new entry.
    EXPECT_EQ(r->errorss()->objectAt<QTErrorType>(1)->shortMessage(), "m2");

    auto item = r->item();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->itemID(), "42");
    EXPECT_EQ(item->itemDescription(), "<p>hi");
    ASSERT_TRUE(item->startPrice());
    EXPECT_EQ(item->startPrice()->currencyID(), "EUR");
    // The element's own text lands in contents, beside the currencyID taken from its attribute.
    EXPECT_DOUBLE_EQ(item->startPrice()->contents(), 12.5);
    ASSERT_TRUE(item->shipToLocationss());
    EXPECT_EQ(item->shipToLocationss()->items(), (QList<QVariant>{"US", "DE", "FR"}));
    // Number items stay text; a duration becomes its seconds.
    EXPECT_EQ(item->countss()->at(0), QVariant("5"));
    EXPECT_EQ(item->countss()->at(1), QVariant(60.0));
}

TEST(Reader, NulBytesAreIgnored)
{
    static const char raw[] = "<GetItemResponse><Ack>Succ\0ess</Ack>\0</GetItemResponse>";
    // The explicit length keeps the two embedded zero bytes and drops only the literal's own
    // terminator. Built from the bare pointer, the array would end at the first zero, after
    // "Succ".
    const QByteArray data(raw, sizeof(raw) - 1);
    // Guards the test data: one zero byte sits inside a text and the other between two tags, so
    // both places are covered.
    ASSERT_EQ(data.count('\0'), 2);
    auto r = QTGetItemResponseType::requestWithXMLData(data);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->ack(), "Success");
}

TEST(Reader, UnknownElementsAreSkippedWhole)
{
    // The unknown element holds known names and another element with its own name. A skip that
    // ended at the first closing Unknown would read the following Ack as "Y" and bind the inner
    // Item, so the skip has to keep count of the depth.
    auto r = QTGetItemResponseType::requestWithXMLData(
        "<GetItemResponse><Ack>Success</Ack>"
        "<Unknown a=\"1\"><Ack>Failure</Ack><Unknown><Ack>X</Ack></Unknown><Ack>Y</Ack><Item><ItemID>9</ItemID></Item></Unknown>"
        "<Timestamp>2024-05-01 12:34:56</Timestamp></GetItemResponse>");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->ack(), "Success");
    EXPECT_FALSE(r->item());
    EXPECT_EQ(r->timestamp(), kNoon);

    // Markup inside a plain value is skipped; the value keeps its own text.
    auto item = readItem("<Title>a<b><Title>x</Title></b>c</Title><ItemID>1</ItemID>");
    ASSERT_TRUE(item);
    // The inner Title has the same name as the field being read, yet its "x" must not get in: "a"
    // and "c" join to "ac". The ItemID after it shows that reading goes on at the right level.
    EXPECT_EQ(item->title(), "ac");
    EXPECT_EQ(item->itemID(), "1");
}

TEST(Reader, BooleanWords)
{
    const std::pair<const char*, std::optional<bool>> cases[] = {
        {"True", true}, {"YES", true}, {"1", true}, {"false", false}, {"No", false}, {"0", false}, {"maybe", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        auto item = readItem(QByteArray("<BestOfferEnabled>") + text + "</BestOfferEnabled>");
        ASSERT_TRUE(item);
        // A word that is no boolean leaves the stored value invalid, while the plain getter still
        // answers false. Only the Ref getter tells "maybe" from a real "No", hence the two checks.
        EXPECT_EQ(item->bestOfferEnabledRef().isValid(), expected.has_value());
        EXPECT_EQ(item->bestOfferEnabled(), expected.value_or(false));
    }
}

TEST(Reader, NumbersAndDurations)
{
    // Seconds are summed over the units: P0DT1H2M3S is 3600 + 120 + 3 = 3723 and P2DT3H is 172800
    // + 10800 = 183600. The last four texts lack a number, lack the T before hours or are no
    // duration, and the field then reads as 0 while the item itself survives.
    const std::pair<const char*, double> durations[] = {
        {"P0DT1H2M3S", 3723}, {"PT5M", 300},  {"P1D", 86400}, {"PT1.5S", 1.5}, {"P2DT3H", 183600},
        {"P1W", 604800},      {"-PT1M", -60}, {"PT0S", 0},    {"P", 0},        {"PT", 0},
        {"P1H", 0},           {"garbage", 0},
    };
    for (const auto& [text, seconds] : durations) {
        SCOPED_TRACE(text);
        auto item = readItem(QByteArray("<TimeLeft>") + text + "</TimeLeft>");
        ASSERT_TRUE(item);
        EXPECT_DOUBLE_EQ(item->timeLeft(), seconds);
    }
    auto item = readItem("<Quantity>12.5</Quantity><WatchCount>abc</WatchCount><VATPercent>7.5</VATPercent>"
                         "<ExtensionID>18446744073709551615</ExtensionID>");
    ASSERT_TRUE(item);
    // A fraction in an integer field is cut off, not rounded up: 12.5 gives 12.
    EXPECT_EQ(item->quantity(), 12);
    // Unlike an unknown boolean word, a text that is no number still stores a valid value, which
    // is 0.
    EXPECT_TRUE(item->watchCountRef().isValid());
    EXPECT_EQ(item->watchCount(), 0);
    EXPECT_FLOAT_EQ(item->vATPercent(), 7.5f);
    // This is 2 to the power of 64 minus 1, the largest unsigned 64-bit value. A detour through a
    // signed integer or a double could not hold it exactly.
    EXPECT_EQ(item->extensionID(), 18446744073709551615ull);
}

TEST(Reader, DatesHonourTheirZone)
{
    // All of these name the same second. 14:34:56 at +02:00 and 07:34:56 at -0500 both come to
    // 12:34:56 UTC, a text without a zone counts as UTC, and what follows a complete date is
    // ignored.
    const char* same[] = {"2024-05-01T12:34:56.000Z", "2024-05-01 12:34:56", "2024-05-01T14:34:56+02:00",
                          "2024-05-01T07:34:56-0500", "2024-05-01T13:34:56+01", "2024-05-01T12:34:56Z",
                          "2024-05-01T12:34:56", " 2024-05-01T12:34:56.000Z\n", "2024-05-01T12:34:56,25Z",
                          "2024-05-01T12:34:56.000Zjunk"};
    for (const char* text : same) {
        SCOPED_TRACE(text);
        auto item = readItem(QByteArray("<StartTime>") + text + "</StartTime>");
        ASSERT_TRUE(item);
        // Dividing by 1000 drops the milliseconds, since the text with ",25" lies 250 ms after the
        // others.
        EXPECT_EQ(item->startTime().toMSecsSinceEpoch() / 1000, kNoon.toMSecsSinceEpoch() / 1000);
    }
    auto precise = readItem("<StartTime>2024-05-01T12:34:56.789Z</StartTime>");
    ASSERT_TRUE(precise);
    EXPECT_EQ(precise->startTime(), kNoon.addMSecs(789));
    // Wrong layout, days and months that do not exist, hour 24, year 0, a letter among the digits
    // and an empty text. Each leaves the date invalid without costing the rest of the item, as the
    // ItemID behind it shows.
    for (const char* bad : {"01/05/2024", "2024-02-30T00:00:00Z", "", "2024-13-01T12:34:56.000Z",
                            "2024-05-01T24:00:00Z", "0000-05-01T12:34:56Z", "2024-05-0xT12:34:56Z"}) {
        SCOPED_TRACE(bad);
        auto item = readItem(QByteArray("<StartTime>") + bad + "</StartTime><ItemID>1</ItemID>");
        ASSERT_TRUE(item);
        EXPECT_FALSE(item->startTime().isValid());
        EXPECT_EQ(item->itemID(), "1");
    }
}

// Texts of one answer share the reader's blocks: each must still read as
// its own value, whatever its length and characters, and outlive the answer.
TEST(Reader, TextsAreValuesOfTheirOwn)
{
    QList<QByteArray> texts;
    for (int i = 0; i < 3000; ++i) {
        switch (i % 6) {
        case 0: texts << "US"; break;
        case 1: texts << "a text longer than sixteen characters no. " + QByteArray::number(i); break;
        case 2: texts << "Gr\xC3\xBC\xC3\x9F" + QByteArray::number(i); break;               // not ASCII early
        // The first literal is exactly sixteen characters, so the first character beyond ASCII
        // comes only after sixteen plain ones.
        case 3: texts << "sixteen ASCII ch" "ars, then \xE2\x82\xAC " + QByteArray::number(i); break; // late
        // In this case i is even, so the lengths run over the odd numbers from 15 to 53 and fall
        // on both sides of sixteen.
        case 4: texts << QByteArray(15 + i % 40, 'x'); break;
        case 5: texts << QByteArray(); break;
        }
    }
    texts << QByteArray(5000, 'L'); // longer than a block takes
    QByteArray body;
    for (const QByteArray& t : texts)
        body += "<ShipToLocations>" + t + "</ShipToLocations>";
    auto item = readItem(body + "<Title>kept title</Title><ItemID>kept id</ItemID>");
    ASSERT_TRUE(item && item->shipToLocationss());
    const QList<QVariant>& read = item->shipToLocationss()->items();
    // Empty elements count as entries too. If they were dropped, the sizes would differ and the
    // index loop below would compare the wrong pairs.
    ASSERT_EQ(read.size(), texts.size());
    for (qsizetype i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(i);
        const QString text = read.at(i).toString();
        EXPECT_EQ(text, QString::fromUtf8(texts.at(i)));
        EXPECT_FALSE(text.isNull()); // an empty element is an empty text
        // Code that takes constData relies on a zero right behind the text, even when other texts
        // lie in the same block. The index is one past the last character on purpose.
        EXPECT_EQ(text.constData()[text.size()], QChar(0));
    }
    // Kept texts live on without the answer and change alone.
    QString title = item->title();
    const QString id = item->itemID();
    const QString first = read.at(1).toString();
    // The list behind the reference named read belongs to the item, so it must not be touched
    // after this line. That is why the title, the id and the first text are copied out before.
    item.reset();
    // Both an append and a write in place are tried. If the title grew where it lies, " and more"
    // could run over a neighbouring text, which the checks of id and first would show.
    title.append(QStringLiteral(" and more"));
    title[0] = QLatin1Char('K');
    EXPECT_EQ(title, "Kept title and more");
    EXPECT_EQ(id, "kept id");
    EXPECT_EQ(first, "a text longer than sixteen characters no. 1");
}

// A caller that appends to a text read late in a long answer gets a copy
// about the size of that text, not of the answer's texts before it.
TEST(Reader, AKeptTextGrowsByItsOwnSize)
{
    QByteArray body;
    for (int i = 0; i < 2000; ++i)
        body += "<ShipToLocations>location number " + QByteArray::number(i) + "</ShipToLocations>";
    auto item = readItem(body + "<Title>the last text of the answer</Title>");
    ASSERT_TRUE(item);
    QString title = item->title();
    title += QLatin1Char('!');
    EXPECT_EQ(title, "the last text of the answer!");
    // The title has 28 characters, and the 2000 texts before it have 38,890 together. The limit
    // leaves room for Qt to reserve spare space, but not for a copy of all that came before.
    EXPECT_LT(title.capacity(), 1024);
}

TEST(Reader, TextAndCDataAreReadWholeInOrder)
{
    auto item = readItem("<Title><![CDATA[a]]>]]<![CDATA[>b]]></Title>"
                         "<ItemID>x<![CDATA[<y>]]>z</ItemID>");
    ASSERT_TRUE(item);
    // The pieces are "a" from the first CDATA section, "]]" as plain text and ">b" from the
    // second. Joined they give the very mark that ends a CDATA section, which must come through as
    // text.
    EXPECT_EQ(item->title(), "a]]>b");
    EXPECT_EQ(item->itemID(), "x<y>z");
}

TEST(Reader, SoapAnswers)
{
    // The header uses the same names, ack and timestamp, as fields of the response. Only the
    // content of the body may fill the record, so the Failure and the 1999 date must leave no
    // trace.
    const QByteArray soap = "<?xml version=\"1.0\"?><soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                            "<soapenv:Header><ack>Failure</ack><timestamp>1999-01-01T00:00:00Z</timestamp></soapenv:Header>"
                            "<soapenv:Body><findThingsResponse xmlns=\"urn:quorvane:test\"><ack>Success</ack>"
                            "<aspect valueName=\"Color\"><count>3</count></aspect><aspect valueName=\"Size\"/>"
                            "</findThingsResponse></soapenv:Body></soapenv:Envelope>";
    auto r = QTSearchResponse::requestWithSOAPData(soap);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->ack(), "Success");
    EXPECT_FALSE(r->timestamp().isValid());
    ASSERT_TRUE(r->aspects());
    ASSERT_EQ(r->aspects()->count(), 2);
    EXPECT_EQ(r->aspects()->objectAt<QTAspectValueHistogram>(0)->count(), 3);
    // The second aspect is an empty tag with nothing but an attribute, and it still makes a list
    // entry.
    EXPECT_EQ(r->aspects()->objectAt<QTAspectValueHistogram>(1)->valueName(), "Size");

    const QByteArray fault = "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
                             "<soap:Fault><faultcode>soap:Server</faultcode><faultstring>boom</faultstring>"
                             "</soap:Fault></soap:Body></soap:Envelope>";
    auto f = QTSearchResponse::requestWithSOAPData(fault);
    // A fault gives a record and not null, so a record alone does not mean success. Callers have
    // to look at its fields.
    ASSERT_TRUE(f);
    // The fault binds to the root record; none of its children are known.
    EXPECT_TRUE(f->ack().isNull());
    EXPECT_FALSE(f->aspects());
    EXPECT_FALSE(f->timestamp().isValid());
}

TEST(Reader, BrokenAnswersGiveNoRecordAndNeverCrash)
{
    qv::Error error;
    // The Ack is complete here and only the root is left open, yet no partly filled record is
    // handed out.
    EXPECT_FALSE(QTGetItemResponseType::requestWithXMLData("<GetItemResponse><Ack>x</Ack>", &error));
    EXPECT_EQ(error.domain(), "com.tessarine.libxmlparser");
    EXPECT_FALSE(error.localizedDescription().isEmpty());
    EXPECT_FALSE(QTGetItemResponseType::requestWithXMLData(QByteArray()));
    EXPECT_FALSE(QTGetItemResponseType::requestWithXMLData("not xml"));
    EXPECT_FALSE(QTGetItemResponseType::requestWithXMLData("<a></b>"));

    // The body mixes an attribute, a CDATA section and several elements, so that the cuts below
    // fall inside each kind of markup.
    const QByteArray full = answer("<ItemID>1</ItemID><StartPrice currencyID=\"USD\">1</StartPrice>"
                                   "<Title><![CDATA[x]]></Title><Category>A</Category>");
    ASSERT_TRUE(QTGetItemResponseType::requestWithXMLData(full));
    // The loop runs from the empty input up to the text that lacks just its final character. The
    // complete answer was asserted above, so a failure to read comes from the cut alone.
    for (qsizetype n = 0; n < full.size(); ++n)
        EXPECT_FALSE(QTGetItemResponseType::requestWithXMLData(full.left(n))) << n;
}

TEST(Reader, EntitiesAreNeitherExpandedNorLoaded)
{
    QTemporaryDir dir;
    QFile secret(dir.filePath("secret.txt"));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("SECRET");
    secret.close();
    // The entity points at a file that really exists and can be read, since a missing one would
    // let the test pass even if entities were loaded.
    const QByteArray external = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"file://" +
                                secret.fileName().toUtf8() + "\">]><GetItemResponse><Ack>&x;</Ack></GetItemResponse>";
    auto r = QTGetItemResponseType::requestWithXMLData(external);
    // Refusing the document and reading it without the file's content are both accepted.
    EXPECT_TRUE(!r || !r->ack().contains("SECRET"));

    // Each level repeats the one below ten times: a has 10 characters, b would grow to 100 and c
    // to 1000. An Ack holding any of it means that the entity was expanded.
    const QByteArray laughs = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\">"
                              "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>"
                              "<GetItemResponse><Ack>&c;</Ack></GetItemResponse>";
    auto l = QTGetItemResponseType::requestWithXMLData(laughs);
    EXPECT_TRUE(!l || l->ack().isEmpty());

    // The predefined entities and character references still read.
    auto ok = QTGetItemResponseType::requestWithXMLData("<GetItemResponse><Ack>a&amp;b&#65;</Ack></GetItemResponse>");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->ack(), "a&bA");
}

TEST(Reader, FileParser)
{
    QTemporaryDir dir;
    const QString good = dir.filePath("good.xml");
    QFile f(good);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(answer("<ItemID>5</ItemID><StartPrice currencyID=\"USD\">2.25</StartPrice><Title><![CDATA[a<b]]></Title>"
                   "<Category>A</Category><Category>B</Category><Unknown><ItemID>6</ItemID></Unknown><Note/>"));
    // Closing writes out what QFile still buffers, so the parser that opens the path next sees the
    // whole document.
    f.close();
    // Here the caller makes an empty record first and the parser fills it, reporting success as a
    // bool instead of handing back a new record.
    auto r = QTGetItemResponseType::getItemResponseType();
    ASSERT_TRUE(r->initWithFileAtPath(good));
    EXPECT_EQ(r->ack(), "Success");
    ASSERT_TRUE(r->item());
    // The unknown element later in the file holds an ItemID of 6, which must not replace the 5.
    EXPECT_EQ(r->item()->itemID(), "5");
    EXPECT_EQ(r->item()->title(), "a<b");
    EXPECT_DOUBLE_EQ(r->item()->startPrice()->contents(), 2.25);
    EXPECT_EQ(r->item()->categorys()->count(), 2);
    EXPECT_TRUE(r->item()->note());

    const QString bad = dir.filePath("bad.xml");
    QFile b(bad);
    ASSERT_TRUE(b.open(QIODevice::WriteOnly));
    // Each line break counts: the closing tag that does not match stands on the third line, and
    // the message checked below must end with that number.
    b.write("<GetItemResponse>\n<Ack>x</Ack>\n</Wrong>\n");
    b.close();
    qv::Error error;
    EXPECT_FALSE(QTGetItemResponseType::getItemResponseType()->initWithFileAtPath(bad, &error));
    EXPECT_EQ(error.domain(), "com.tessarine.libxmlparser");
    EXPECT_TRUE(error.localizedDescription().endsWith("(line 3)")) << error.localizedDescription().toStdString();
    EXPECT_FALSE(QTGetItemResponseType::getItemResponseType()->initWithFileAtPath(dir.filePath("missing.xml")));
}

TEST(Reader, RemovingNulCharacters)
{
    // The length of 4 is needed because a literal given without one would end at its first zero
    // byte.
    EXPECT_EQ(MVdataByRemovingNilCharacters(QByteArray("a\0b\0", 4)), QByteArray("ab"));
    EXPECT_EQ(MVdataByRemovingNilCharacters(QByteArray()), QByteArray());
}

TEST(Values, DirectNumbersMatchTheGeneralReading)
{
    // The integers surround the limits of signed and unsigned 64-bit values and the step from 15
    // to 16 digits, and the decimals vary the number of places. Durations, boolean words and
    // malformed texts are there because both readings must also agree on what they make of those.
    const char* numbers[] = {
        "0", "7", "-7", "-0", "0012", "123456789012345", "-12345678901234", "1234567890123456", "-123456789012345",
        "9223372036854775807", "9223372036854775808", "-9223372036854775809", "99999999999999999999",
        "18446744073709551615", "18446744073709551616", "+5", "+-5", " 5", "5 ", "-", "--1", "", "12a", "a12",
        "99.60", "0.0", "-0.0", ".5", "-.5", "5.", ".", "-.", "1.2.3", "0.1", "0.12", "0.123", "0.1234",
        "0.12345", "0.123456", "0.000001", "3.14159265358979", "12345678901234.5", "1234567890123.45", "1e5",
        "1E5", "12.5e1", "12.5E-1", "+1.5", "1.5\t", "1,5", "inf", "nan", "0x10", "P2DT20H40M", "-P1D", "PT1.5S",
        "P", "abc", "true", "false", "1", "yes", "TRUE", " true", "2",
    };
    const MVScalar scalars[] = {MVScalar::Int64, MVScalar::UInt64, MVScalar::Double, MVScalar::Float,
                                MVScalar::None, MVScalar::Bool};
    // Each scalar is tried with and without the bool flag, also in pairings that a real field may
    // not use, giving twelve rows for each text.
    for (MVScalar scalar : scalars) {
        for (bool isBool : {false, true}) {
            NumberRow n(scalar, isBool);
            for (const char* text : numbers) {
                SCOPED_TRACE(testing::Message() << "scalar " << int(scalar) << (isBool ? " bool '" : " '") << text << "'");
                expectSameValue(mvxml::numberValue(text, n.row), mvxml::convertText(padded(text), n.row, false));
            }
        }
    }
    // The types the reader has always stored.
    NumberRow i(MVScalar::Int64, false), u(MVScalar::UInt64, false), d(MVScalar::Double, false),
        f(MVScalar::Float, false), b(MVScalar::None, true);
    EXPECT_EQ(mvxml::numberValue("-42", i.row).typeId(), QMetaType::LongLong);
    EXPECT_EQ(mvxml::numberValue("42", u.row).typeId(), QMetaType::ULongLong);
    EXPECT_EQ(mvxml::numberValue("18446744073709551615", u.row).toULongLong(), 18446744073709551615ull);
    EXPECT_EQ(mvxml::numberValue("99.60", d.row).typeId(), QMetaType::Double);
    // Exact equality is intended: the result has to be the very double that the compiler makes of
    // 99.6, so an error in the last bit would show.
    EXPECT_EQ(mvxml::numberValue("99.60", d.row).toDouble(), 99.6);
    EXPECT_EQ(mvxml::numberValue("7.5", f.row).typeId(), QMetaType::Float);
    EXPECT_EQ(mvxml::numberValue("true", b.row).typeId(), QMetaType::Bool);
    EXPECT_EQ(mvxml::numberValue("P2DT20H40M", i.row).typeId(), QMetaType::Double);
    // 172800 + 72000 + 2400 = 247200 seconds, returned as a double even though the field is an
    // Int64.
    EXPECT_EQ(mvxml::numberValue("P2DT20H40M", i.row).toDouble(), 2 * 86400 + 20 * 3600 + 40 * 60);
    EXPECT_FALSE(mvxml::numberValue("maybe", b.row).isValid());
}

TEST(Values, DirectDurationsMatchTheGeneralReading)
{
    // Besides plain forms there are units out of order or repeated, a T with nothing behind it,
    // numbers without a unit, units without a number, lower case, and counts of 15 and 16 digits.
    const char* durations[] = {
        "P2DT20H40M", "PT5M", "P1D", "PT0S", "-PT0S", "-P1D", "P1Y2M3W4DT5H6M7S", "P1W", "P0D", "P01D", "PT60M",
        "P123456789012345D", "P1234567890123456D", "PT999999999999999S", "P", "PT", "-P", "-", "P1DT", "PT1H1H",
        "P1M1Y", "P1D1D", "PT1D", "P1H", "PT1Y", "PT1.5S", "P1.5D", "P1DT2H ", "P-1D", "PTT1H", "P1DT1HT", "P1D2",
        "P1e5D", "P1E5D", "PD", "P1", "p1d", "P1d", "P 1D", "P1DT2H3M4S", "PT2H3M4S", "PT3M4S", "PT4S", "PT1M2H",
        "P1Y1W", "P1W1M", "12", "",
    };
    for (const char* text : durations) {
        SCOPED_TRACE(text);
        const auto got = mvxml::parseDuration(text);
        const auto general = mvxml::parseDuration(padded(text));
        ASSERT_EQ(got.has_value(), general.has_value());
        // The value exists only if both readings accepted the text. Bits are compared because
        // -PT0S gives -0.0, which would equal 0.0.
        if (got) {
            EXPECT_EQ(std::bit_cast<quint64>(*got), std::bit_cast<quint64>(*general));
        }
    }
    // A year counts as 365 days and a month as 30, so the date part is 365 + 60 + 21 + 4 = 450
    // days. With 5 hours that makes 10805 hours, and the total is 38,898,367 seconds.
    EXPECT_EQ(mvxml::parseDuration("P1Y2M3W4DT5H6M7S"), ((365 + 60 + 21 + 4) * 24 + 5) * 3600.0 + 6 * 60 + 7);
    EXPECT_TRUE(std::signbit(*mvxml::parseDuration("-PT0S")));
    EXPECT_FALSE(mvxml::parseDuration("P1DT"));
}

TEST(Values, DirectDatesMatchTheGeneralReading)
{
    // Covers fractions of up to seven digits, leap days under the rules for 4, 100 and 400 years,
    // seconds 60 and 61, offsets and bytes beyond ASCII. The split literals end a hex escape
    // before a digit that it would otherwise take in.
    const char* dates[] = {
        "2026-12-11T18:00:00.000Z", "2026-12-11T18:00:00Z", "2026-12-11T18:00:00", "2026-12-11 18:00:00",
        "2026-12-11T18:00:00.5Z", "2026-12-11T18:00:00.05Z", "2026-12-11T18:00:00.789Z", "2026-12-11T18:00:00.7891Z",
        "2026-12-11T18:00:00.78912Z", "2026-12-11T18:00:00.789123Z", "2026-12-11T18:00:00.7891234Z",
        "2026-12-11T18:00:00.Z", "2026-12-11T18:00:00.", "2026-12-11T18:00:00.999", "2024-02-29T12:00:00.000Z",
        "2023-02-29T12:00:00.000Z", "1900-02-29T00:00:00Z", "2000-02-29T00:00:00Z", "2100-02-29T00:00:00Z",
        "2024-04-31T00:00:00Z", "2024-12-31T23:59:59.999Z", "0001-01-01T00:00:00.000Z", "9999-12-31T23:59:59.999Z",
        "1969-12-31T23:59:59.999Z", "1970-01-01T00:00:00.000Z", "2026-12-31T23:59:60Z", "2026-12-31T23:59:61Z",
        "0000-01-01T00:00:00Z", "2026-00-11T18:00:00Z", "2026-13-11T18:00:00Z", "2026-12-00T18:00:00Z",
        "2026-12-32T18:00:00Z", "2026-12-11T24:00:00Z", "2026-12-11T23:60:00Z", "2026-12-11T18:00:00.000Zjunk",
        "2026-12-11T18:00:00.000ZZ", "2026-12-11T18:00:00.000z", "2026-12-11T18:00:00+02:00",
        "2026-12-11T18:00:00.000-0500", "2026-12-11T18:00:00,250Z", "2026-1a-11T18:00:00Z", "2026/12/11T18:00:00Z",
        "2026-12-11X18:00:00Z", "2026-12-11T18-00:00Z", "2026-12-11T18:00-00Z", "2026-12-11T18:00:0aZ",
        "2026-12-11T18:00:00.00aZ", "2026-12-11T1:00:00Z", "20261-12-11T18:00:00Z", "-2026-12-11T18:00:00Z",
        "\xff" "026-12-11T18:00:00Z", "2\xff" "26-12-11T18:00:00Z", "2026-12-11T18:00:\xfa" "0Z",
        "2026-12-11T\x3a" "0:00:00Z",
        "2026-12-11T18:00:00 ", "2026-12-11", "",
    };
    for (const char* text : dates) {
        SCOPED_TRACE(text);
        QDateTime got, general;
        const auto gotResult = mvxml::parseDate(text, &got);
        // The result codes have to agree for refused texts too, so both readings must give the
        // same kind of refusal. The dates are compared only after an Ok.
        ASSERT_EQ(gotResult, mvxml::parseDate(padded(text), &general));
        if (gotResult == mvxml::DateResult::Ok) {
            expectSameDate(got, general);
        }
    }
    // Every year's days around February and its ends.
    for (int year = 1; year <= 9999; ++year)
        for (const char* day : {"01-01T00:00:00.000Z", "02-28T23:59:59.999Z", "02-29T12:00:00Z", "03-01T00:00:00.001Z",
                                "12-31T23:59:60.5Z"})
            ASSERT_TRUE(readsAsGeneral(QByteArray::number(year).rightJustified(4, '0') + "-" + day));
    // Every month's first and last days in common, leap and century years.
    for (int year : {1, 4, 100, 400, 1969, 1970, 2000, 2023, 2024, 2100, 9999})
        for (int month = 1; month <= 12; ++month)
            for (int day : {1, 28, 29, 30, 31})
                ASSERT_TRUE(readsAsGeneral(QString::asprintf("%04d-%02d-%02dT12:00:00Z", year, month, day).toLatin1()));
    // A wrong character at any place of the form, whichever bits it has.
    const QByteArray form = "2026-12-11T18:00:00.000Z";
    for (int at = 0; at < form.size(); ++at) {
        // The slash and the colon stand directly before 0 and after 9 in ASCII, so a digit check
        // that is off by one would let them through. Some replacements leave the character as it
        // was, and then both readings simply have to accept the text.
        for (char wrong : {'a', '/', ':', '-', 'T', ' ', '0', char(0xFF), char(0xFA), char(0x3A), char(0x2F)}) {
            // A fresh copy for each try keeps the damage to one place at a time.
            QByteArray text = form;
            text[at] = wrong;
            ASSERT_TRUE(readsAsGeneral(text));
        }
    }
    // What Qt makes of the same instant, near and far beyond the years of an answer.
    for (const char* text : {"2026-12-11T18:00:00.000Z", "0001-01-01T00:00:00Z", "9999-12-31T23:59:59.999Z",
                             "2000000-01-01T00:00:00Z", "123456789-01-01T00:00:00Z"}) {
        SCOPED_TRACE(text);
        QDateTime got;
        ASSERT_EQ(mvxml::parseDate(text, &got), mvxml::DateResult::Ok);
        // The reference here is a date Qt builds from the same milliseconds, not a second reading.
        // Beyond year 9999 the bytes are left out of the comparison, as the two objects may hold
        // pointers to separate blocks.
        expectSameDate(got, QDateTime::fromMSecsSinceEpoch(got.toMSecsSinceEpoch(), Qt::UTC),
                       got.date().year() <= 9999);
    }
    // Past what milliseconds since 1970 count, a year is no date, not a wrapped one.
    for (const char* text : {"300000000-01-01T00:00:00Z", "999999999-12-31T23:59:59Z"}) {
        SCOPED_TRACE(text);
        QDateTime got;
        // A signed 64-bit count of milliseconds reaches about 292 million years, so year 123456789
        // above still fits while 300000000 does not.
        EXPECT_EQ(mvxml::parseDate(text, &got), mvxml::DateResult::Unrepresentable);
    }
    QDateTime eBay;
    ASSERT_EQ(mvxml::parseDate("2026-12-11T18:00:00.250Z", &eBay), mvxml::DateResult::Ok);
    // The expected date is put together from its parts, so this check depends on neither reading
    // and also fixes ".250" as 250 milliseconds.
    EXPECT_EQ(eBay, QDateTime(QDate(2026, 12, 11), QTime(18, 0, 0, 250), QTimeZone::utc()));
}
