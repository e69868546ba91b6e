// Records hold only the fields that are present; what callers see of a
// record is the same whatever order its fields arrive or are set in.
#include <xml-services/tests/TestRecords.h>

#include <QTimeZone>
#include <algorithm>
#include <map>
#include <gtest/gtest.h>

namespace {

// Every field of QTItemType, each with a value of its own, as one answer's item.
const char* const kItemElements[] = {
    "<ItemID>42</ItemID>",
    "<Title>Lamp</Title>",
    "<Description>brass</Description>",
    "<Quantity>3</Quantity>",
    "<WatchCount>9000000000</WatchCount>",
    "<TimeLeft>P0DT1H2M3S</TimeLeft>",
    "<BestOfferEnabled>true</BestOfferEnabled>",
    "<NewLeadCount>4</NewLeadCount>",
    "<eBayNotes>note</eBayNotes>",
    "<StartPrice currencyID=\"EUR\">12.50</StartPrice>",
    "<Note productID=\"p\">n</Note>",
    "<StartTime>2024-05-01T12:34:56.000Z</StartTime>",
    "<VATPercent>19.5</VATPercent>",
    "<ExtensionID>18446744073709551615</ExtensionID>",
    "<ShipToLocations>US</ShipToLocations>",
    "<Category>c</Category>",
    "<ID>i</ID>",
    "<Counts>5</Counts>",
    "<Durations>PT1M</Durations>",
};
// An element's place in the array is also the row number of its field in the table of QTItemType,
// and the tests index both with the same number. A field added to the class needs its element at
// the same place here.
constexpr int kItemFields = int(std::size(kItemElements));

// A failed ASSERT in here returns from this helper and not from the test, so the caller goes on
// with its next check. Two values are large enough to expose a narrow type: 9000000000 does not
// fit 32 bits, and 18446744073709551615 does not fit a signed 64-bit number.
void expectFullItem(const QTItemType& item)
{
    EXPECT_EQ(item.itemID(), "42");
    EXPECT_EQ(item.title(), "Lamp");
    EXPECT_EQ(item.itemDescription(), "brass");
    EXPECT_EQ(item.quantity(), 3);
    EXPECT_EQ(item.watchCount(), 9000000000LL);
    // P0DT1H2M3S is held in seconds: 3600 + 120 + 3 = 3723.
    EXPECT_DOUBLE_EQ(item.timeLeft(), 3723);
    EXPECT_TRUE(item.bestOfferEnabled());
    EXPECT_EQ(item.theNewLeadCount(), 4);
    EXPECT_EQ(item.eBayNotes(), "note");
    ASSERT_TRUE(item.startPrice());
    EXPECT_EQ(item.startPrice()->currencyID(), "EUR");
    EXPECT_DOUBLE_EQ(item.startPrice()->contents(), 12.5);
    ASSERT_TRUE(item.note());
    EXPECT_EQ(item.note()->productID(), "p");
    EXPECT_EQ(item.note()->contents(), "n");
    EXPECT_EQ(item.startTime(), QDateTime(QDate(2024, 5, 1), QTime(12, 34, 56), QTimeZone::utc()));
    EXPECT_FLOAT_EQ(item.vATPercent(), 19.5f);
    EXPECT_EQ(item.extensionID(), 18446744073709551615ull);
    ASSERT_TRUE(item.shipToLocationss() && item.categorys() && item.iDs() && item.countss() && item.durationss());
    EXPECT_EQ(item.shipToLocationss()->items(), QList<QVariant>{"US"});
    EXPECT_EQ(item.categorys()->items(), QList<QVariant>{"c"});
    EXPECT_EQ(item.iDs()->items(), QList<QVariant>{"i"});
    // The two number lists differ in what they hold: 5 stays the text it was, while the duration
    // PT1M becomes 60 seconds as a double.
    EXPECT_EQ(item.countss()->items(), QList<QVariant>{"5"});
    EXPECT_EQ(item.durationss()->items(), QList<QVariant>{60.0});
    // Nineteen entries and no more: a field stored twice would raise the count even if its value
    // reads correctly.
    EXPECT_EQ(item.fieldStore().count(), kItemFields);
}

std::shared_ptr<QTGetItemResponseType> readItems(const QList<QByteArray>& items)
{
    QByteArray xml = "<GetItemResponse><Ack>Success</Ack>";
    for (const QByteArray& i : items)
        xml += "<Items>" + i + "</Items>";
    return QTGetItemResponseType::requestWithXMLData(xml + "</GetItemResponse>");
}

QByteArray join(const std::vector<int>& order)
{
    QByteArray out;
    for (int i : order)
        out += kItemElements[i];
    return out;
}

} // namespace

TEST(FieldStore, OnlyPresentFieldsTakeRoom)
{
    QTItemType item;
    EXPECT_EQ(item.fieldStore().count(), 0);
    // Reading absent fields, or setting them to nothing, adds nothing.
    EXPECT_TRUE(item.title().isNull());
    EXPECT_FALSE(item.quantityRef().isValid());
    EXPECT_EQ(item.quantity(), 0);
    EXPECT_FALSE(item.startPrice());
    EXPECT_FALSE(item.shipToLocationss());
    EXPECT_FALSE(item.startTime().isValid());
    // Null text, an invalid variant or date, and null pointers all mean that there is nothing to
    // store. If one of these setters made an entry, the count below would no longer be 0.
    item.setTitle(QString());
    item.setQuantityRef(QVariant());
    item.setStartPrice(nullptr);
    item.setStartTime(QDateTime());
    item.setShipToLocationss(nullptr);
    EXPECT_EQ(item.fieldStore().count(), 0);

    item.setTitle("Lamp");
    item.setQuantity(0); // a number set to 0 is present: "Ref" tells it apart from absent
    item.addCategory("c");
    // The title, the quantity and the category list. The list is made by the first addCategory and
    // counts as one entry however many items it has.
    EXPECT_EQ(item.fieldStore().count(), 3);
    EXPECT_TRUE(item.quantityRef().isValid());

    // An empty text is a value; clearing a present field keeps it absent to readers.
    item.setItemID("");
    EXPECT_FALSE(item.itemID().isNull());
    item.setTitle(QString());
    EXPECT_TRUE(item.title().isNull());
    // The count is not checked after clearing. What is fixed is that the getter gives a null
    // string and that the writer leaves the element out.
    EXPECT_FALSE(item.xmlStringWithElementName("Item", false).contains("<Title>"));
}

TEST(FieldStore, FieldsInAnyOrderReadTheSame)
{
    std::vector<int> inOrder(kItemFields);
    for (int i = 0; i < kItemFields; ++i)
        inOrder[i] = i;
    std::vector<int> reversed(inOrder.rbegin(), inOrder.rend());
    std::vector<int> interleaved;
    for (int i = 0; i < kItemFields; i += 2)
        interleaved.push_back(i);
    // The odd numbers follow downwards from the highest one: with 19 fields the start is 19 - 1 -
    // 1 = 17, and an even count of 18 would start at 17 too. With the even numbers going up first,
    // most neighbours in the table arrive far apart.
    for (int i = kItemFields - 1 - (kItemFields % 2 == 0 ? 0 : 1); i > 0; i -= 2)
        interleaved.push_back(i);
    std::vector<int> rotated = inOrder;
    // Fields 7 to 18 arrive first and 0 to 6 after them, so the last seven belong in front of the
    // twelve already there.
    std::rotate(rotated.begin(), rotated.begin() + 7, rotated.end());
    const std::pair<const char*, std::vector<int>> orders[] = {
        {"schema order", inOrder}, {"reversed", reversed}, {"interleaved", interleaved}, {"rotated", rotated}};
    for (const auto& [name, order] : orders) {
        SCOPED_TRACE(name);
        ASSERT_EQ(order.size(), size_t(kItemFields));
        // Read, and set field by field through the key-value access.
        auto r = readItems({join(order)});
        ASSERT_TRUE(r && r->itemss() && r->itemss()->count() == 1);
        expectFullItem(*r->itemss()->objectAt<QTItemType>(0));
        const auto read = r->itemss()->objectAt<QTItemType>(0);
        auto copy = QTItemType::itemType();
        for (int i : order) {
            const MVFieldRow* row = read->parsedProperties().rows[size_t(i)];
            // A list has one key. A number goes across under its refName, which carries the value
            // as it is held; under its plain name the scalar view would be read instead, and its
            // type could differ from the stored one.
            if (row->multi)
                copy->setValueForKey(row->name, read->valueForKey(row->name));
            else
                copy->setValueForKey(row->field->refName ? QString::fromLatin1(row->field->refName) : row->name,
                                     read->valueForKey(row->field->refName ? QString::fromLatin1(row->field->refName)
                                                                          : row->name));
        }
        expectFullItem(*copy);
        EXPECT_EQ(copy->xmlStringWithElementName("Item", false), read->xmlStringWithElementName("Item", false));
        // The store keeps its fields in table order whatever order they came in.
        const MVFieldStore& s = read->fieldStore();
        // Strictly rising indices prove two things at once: the entries are sorted, and no field
        // has two of them.
        for (int n = 1; n < s.count(); ++n)
            EXPECT_LT(s.indexAt(n - 1), s.indexAt(n));
    }
}

// The expected content is worked out with standard maps first, then the same order is played into
// a store that has one of three kinds of memory. Count, units and content must come out alike each
// time, so where the entries live makes no difference to readers.
TEST(FieldStore, FillingInAnyOrderKeepsOneSortedEntryPerField)
{
    // A reader fills a record field by field in the order the answer has:
    // fields out of index order, near their place or far from it, and met
    // again (the last value wins; a list met again is the list made first).
    // Fields i % 3: 0 texts, 1 numbers, 2 lists.
    const std::pair<const char*, std::vector<int>> orders[] = {
        {"index order", {0, 1, 2, 3, 4, 5, 6, 7}},
        {"pairs swapped", {1, 0, 3, 2, 5, 4, 7, 6, 9, 8}},
        {"reversed, further back than a few", {19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
        {"shuffled with repeats", {5, 2, 9, 2, 0, 7, 5, 11, 3, 9, 1, 0, 11, 4}},
        {"a list between others", {2, 4, 2, 7, 2, 3, 4}},
        {"one field again and again", {6, 6, 6, 6}},
    };
    // Room: none (grown while filling), the record's own room for all of
    // them, or room for two fields that runs out midway.
    enum class Room { None, Enough, Short };
    for (const auto& [name, order] : orders) {
        for (Room room : {Room::None, Room::Enough, Room::Short}) {
            SCOPED_TRACE(::testing::Message() << name << ", room " << int(room));
            std::map<int, QVariant> expected; // texts and numbers
            std::map<int, QList<QVariant>> lists;
            // The position k is also the value, so each value names the fill that wrote it. For
            // the order 2, 4, 2, 7, 2, 3, 4 the list 2 becomes 0, 2, 4, number 4 ends as 6, number
            // 7 as 3 and text 3 as t5.
            for (size_t k = 0; k < order.size(); ++k) {
                const int i = order[k];
                if (i % 3 == 0)
                    expected[i] = QStringLiteral("t%1").arg(k);
                else if (i % 3 == 1)
                    expected[i] = QVariant(qlonglong(k));
                else
                    lists[i].append(QVariant(qlonglong(k)));
            }
            // Counts distinct fields, not fills: that same order has seven fills but four fields.
            // The units are likewise added once per field.
            const int fields = int(expected.size() + lists.size());
            int units = 0;
            for (const auto& [i, v] : expected)
                units += i % 3 == 0 ? MVFieldStore::unitsOf<QString>() : MVFieldStore::unitsOf<QVariant>();
            units += int(lists.size()) * MVFieldStore::unitsOf<MVArrayPtr>();

            // The 64-bit elements give the block its alignment, and / 8 + 1 turns bytes into
            // enough whole elements. The larger of two sizes is taken because an order with a
            // single field could need less than the short room of two fields and three units. The
            // block is declared before the store that adopts it, so it is destroyed after it.
            std::vector<std::uint64_t> memory(std::max(MVFieldStore::bytesFor(fields, units), MVFieldStore::bytesFor(2, 3)) / 8 + 1);
            MVFieldStore s;
            if (room == Room::Enough)
                s.adopt(memory.data(), fields, units);
            else if (room == Room::Short)
                s.adopt(memory.data(), 2, 3);
            std::map<int, MVArray*> made;
            for (size_t k = 0; k < order.size(); ++k) {
                const auto i = std::uint16_t(order[k]);
                if (i % 3 == 0) {
                    s.fill(i, QStringLiteral("t%1").arg(k));
                } else if (i % 3 == 1) {
                    s.fill(i, QVariant(qlonglong(k)));
                } else {
                    // A null slot means that the list is met for the first time and has to be made
                    // here. On a later meeting the slot must hand back the same list; a store that
                    // opened a second entry would show a null pointer again and trip the check
                    // inside.
                    MVArrayPtr& l = s.fillSlot<MVArrayPtr>(i);
                    if (!l) {
                        EXPECT_FALSE(made.count(i)) << "a second list for field " << i;
                        l = std::make_shared<MVArray>();
                        made[i] = l.get();
                    }
                    EXPECT_EQ(l.get(), made[i]);
                    l->append(QVariant(qlonglong(k)));
                }
            }
            // Filling ends here, before anything is read. The pair gives the fields and units
            // used, and must not depend on the room or on repeats.
            EXPECT_EQ(s.endFill(), std::make_pair(fields, units));

            auto expectFilled = [&](const MVFieldStore& store) {
                ASSERT_EQ(store.count(), fields);
                std::vector<int> indices;
                for (int n = 0; n < store.count(); ++n) {
                    indices.push_back(store.indexAt(n));
                    const MVFieldKind kinds[] = {MVFieldKind::Text, MVFieldKind::Number, MVFieldKind::List};
                    EXPECT_EQ(store.kindAt(n), kinds[store.indexAt(n) % 3]);
                    EXPECT_EQ(store.valueAt(n), store.find(store.indexAt(n), store.kindAt(n)));
                }
                // Built in rising order, so equality with the stored indices proves sorting as
                // well as completeness. The bound of 20 covers the highest index in the orders,
                // 19; an order with a higher one needs a higher bound.
                std::vector<int> wanted;
                for (int i = 0; i < 20; ++i)
                    if (expected.count(i) || lists.count(i))
                        wanted.push_back(i);
                EXPECT_EQ(indices, wanted);
                for (int i = 0; i < 20; ++i) {
                    SCOPED_TRACE(i);
                    const auto index = std::uint16_t(i);
                    if (i % 3 == 0)
                        EXPECT_EQ(store.get<QString>(index) ? QVariant(*store.get<QString>(index)) : QVariant(),
                                  expected.count(i) ? expected[i] : QVariant());
                    else if (i % 3 == 1)
                        EXPECT_EQ(store.get<QVariant>(index) ? *store.get<QVariant>(index) : QVariant(),
                                  expected.count(i) ? expected[i] : QVariant());
                    else if (lists.count(i))
                        EXPECT_TRUE(store.get<MVArrayPtr>(index) && (*store.get<MVArrayPtr>(index))->items() == lists[i]);
                    else
                        EXPECT_FALSE(store.get<MVArrayPtr>(index));
                    // Asked with another kind, a field is absent.
                    EXPECT_FALSE(store.get<QDateTime>(index));
                }
            };
            expectFilled(s);
            MVFieldStore copy(s);
            expectFilled(copy);
            // Set again after the fill, a field keeps its one entry.
            const auto again = std::uint16_t(*std::find_if(order.begin(), order.end(), [](int i) { return i % 3 == 0; }));
            // The field set again is the first text field of the order, one whose index is
            // divisible by 3; an order without one would dereference the end iterator. slot must
            // return the entry that exists, as the unchanged count shows.
            copy.slot<QString>(again) = QStringLiteral("late");
            EXPECT_EQ(*copy.get<QString>(again), "late");
            EXPECT_EQ(copy.count(), fields);
        }
    }
}

TEST(FieldStore, ListItemsOfEveryShapeInOneAnswer)
{
    // A reader gives each new record the room the last one in its field
    // took: a full item after a bare one, and the other way round, must
    // both come out whole, also with repeated single elements (the last wins).
    const QByteArray full = join({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18});
    const QByteArray bare = "<Title>only</Title>";
    const QByteArray repeated = "<Title>first</Title><ShipToLocations>US</ShipToLocations><Title>second</Title>"
                                "<ShipToLocations>DE</ShipToLocations>";
    // The sequence covers the changes of size: bare to full, full to bare, full to full, and full
    // to the one with repeated elements.
    auto r = readItems({bare, full, bare, full, full, repeated, bare});
    ASSERT_TRUE(r && r->itemss());
    ASSERT_EQ(r->itemss()->count(), 7);
    for (int i : {1, 3, 4}) {
        SCOPED_TRACE(i);
        expectFullItem(*r->itemss()->objectAt<QTItemType>(i));
    }
    for (int i : {0, 2, 6}) {
        SCOPED_TRACE(i);
        const auto item = r->itemss()->objectAt<QTItemType>(i);
        EXPECT_EQ(item->title(), "only");
        // Items 2 and 6 follow larger records; a count of 1 shows that room sized after those does
        // not appear as fields.
        EXPECT_EQ(item->fieldStore().count(), 1);
    }
    const auto item = r->itemss()->objectAt<QTItemType>(5);
    EXPECT_EQ(item->title(), "second");
    EXPECT_EQ(item->shipToLocationss()->items(), (QList<QVariant>{"US", "DE"}));
    EXPECT_EQ(item->fieldStore().count(), 2);
}

TEST(FieldStore, ReferencesStayValidWhileARecordGrows)
{
    auto item = QTItemType::itemType();
    item->setTitle("Lamp");
    // Held as references, not copies, and read again once the record has grown to twelve fields.
    // For the list, the comma operator adds an item first, so the pointer referred to is that of a
    // list already present.
    const QString& title = item->title();
    const MVArrayPtr& ids = (item->addID("a"), item->iDs());
    // Setting a field from another of the same record, while the record must grow.
    item->setItemID(item->title());
    item->setEBayNotes(item->itemID());
    for (int i = 0; i < 5; ++i)
        item->addCategory(title);
    item->setQuantity(1);
    item->setWatchCount(2);
    item->setStartTime(QDateTime::fromSecsSinceEpoch(0, QTimeZone::utc()));
    item->setStartPrice(QTAmountType::amountType());
    item->setNote(QTNoteType::noteType());
    item->setVATPercent(1);
    item->setExtensionID(3);
    EXPECT_EQ(title, "Lamp");
    ASSERT_TRUE(ids);
    EXPECT_EQ(ids->items(), QList<QVariant>{"a"});
    EXPECT_EQ(item->itemID(), "Lamp");
    EXPECT_EQ(item->eBayNotes(), "Lamp");
    EXPECT_EQ(item->categorys()->count(), 5);
    EXPECT_EQ(item->fieldStore().count(), 12);
    // A field set again holds the new value.
    item->setTitle("Desk lamp");
    EXPECT_EQ(item->title(), "Desk lamp");
    EXPECT_EQ(item->valueForKey("title"), QVariant("Desk lamp"));
}

TEST(FieldStore, CopiesAreRecordsOfTheirOwn)
{
    auto r = readItems({join({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18})});
    ASSERT_TRUE(r);
    const auto read = r->itemss()->objectAt<QTItemType>(0);
    QTItemType copy(*read);
    expectFullItem(copy);
    copy.setTitle("Other");
    copy.setQuantity(7);
    // Title and quantity changed in the copy alone, so each record has its own store even though
    // both began with equal entries.
    EXPECT_EQ(read->title(), "Lamp");
    EXPECT_EQ(read->quantity(), 3);
    QTItemType assigned;
    // Given an ID of its own first, so that the assignment has something to replace: x must give
    // way to 42.
    assigned.setItemID("x");
    assigned = copy;
    EXPECT_EQ(assigned.title(), "Other");
    EXPECT_EQ(assigned.itemID(), "42");
    // As with any member-wise copy, lists and nested records stay shared.
    EXPECT_EQ(copy.categorys().get(), read->categorys().get());
    EXPECT_EQ(copy.startPrice().get(), read->startPrice().get());
}
