/*
 * Checks helpers for lists, maps and key-value access, along with calls bound by method name and
 * the sorting of records by key. The same helpers are run on plain maps, on objects with Qt
 * properties and on shared records answering through the kit's interface, since each kind reads
 * and writes its values by another route. The test classes count their writes or calls, so a test
 * can see whether something happened and not just its result. Tables of cases hold the rules on
 * equality, missing values and limits.
 */
#include <MVKit/MVCollectionExtensions.h>
#include <MVKit/MVInvocation.h>
#include <MVKit/MVManagedObjectExtensions.h>

#include <platform/Object.h>

#include <QDateTime>
#include <QMutex>
#include <QTimeZone>

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <thread>

namespace {

// Builds one record for the search tests. An invalid argument leaves its key out entirely, and the
// seller is a nested map so that the key path "seller.userID" has something to walk through.
QVariantMap item(const QVariant& id, const QVariant& seller = QVariant())
{
    QVariantMap m;
    if (id.isValid())
        m.insert("itemID", id);
    if (seller.isValid())
        m.insert("seller", QVariantMap{{"userID", seller}});
    return m;
}

// Reduces a split to the lengths of its parts, which keeps the case table readable.
QList<int> sizes(const QList<QVariantList>& lists)
{
    QList<int> out;
    for (const auto& l : lists)
        out.append(int(l.size()));
    return out;
}

// Holds 0 to n-1, so each value is also its original index and shows where an element ended up.
QVariantList range(int n)
{
    QVariantList l;
    for (int i = 0; i < n; ++i)
        l.append(i);
    return l;
}

// A record answering key-value access through the kit's interface.
class Record : public qv::Object, public MVKeyValueCoding
{
public:
    explicit Record(QVariantMap values = {}) : m_values(std::move(values)) {}
    QVariant valueForKey(const QString& key) const override { return m_values.value(key); }
    // Counts the write even if the value stays the same, and treats an invalid value as removal of
    // the key.
    void setValueForKey(const QVariant& value, const QString& key) override
    {
        ++sets;
        if (value.isValid())
            m_values.insert(key, value);
        else
            m_values.remove(key);
    }
    // Lets a test tell a skipped write from one that stored an equal value.
    int sets = 0;

private:
    QVariantMap m_values;
};

// Reached through its Qt property. The setter deliberately has no equality check of its own, so
// writes shows whether the caller avoided a needless write.
class Model : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString title READ title WRITE setTitle)
public:
    QString title() const { return m_title; }
    void setTitle(const QString& t)
    {
        ++writes;
        m_title = t;
    }
    int writes = 0;

private:
    QString m_title;
};

// Offers the kinds of methods a bound call must handle: with a result, const, without arguments,
// and overloaded. The two scale versions store different numbers, so last tells which one ran.
class Calculator : public QObject
{
    Q_OBJECT
public:
    Q_INVOKABLE int add(int a, int b) { return a + b; }
    Q_INVOKABLE QString greet(const QString& name) const { return QStringLiteral("Hello ") + name; }
    Q_INVOKABLE void reset() { ++resets; }
    Q_INVOKABLE void scale(int factor) { last = factor; }
    Q_INVOKABLE void scale(double factor) { last = int(factor * 10); }
    int resets = 0;
    int last = 0;
};

} // namespace

TEST(MVCollectionExtensions, ArraySplits)
{
    struct Case
    {
        int count;
        qint64 n;
        // Element i goes to part i modulo n, so 7 into 3 gives 3, 2 and 2. There are no empty
        // parts: 2 into 5 yields two lists, and an empty list yields none.
        QList<int> roundRobin;
        // Each part takes count / n elements and the last one also the remainder. 10 into 4 gives
        // 2, 2, 2 and 4.
        QList<int> contiguous;
    } cases[] = {
        {7, 3, {3, 2, 2}, {2, 2, 3}},
        {6, 3, {2, 2, 2}, {2, 2, 2}},
        {2, 5, {1, 1}, {1, 1}},
        {1, 1, {1}, {1}},
        {0, 3, {}, {}},
        {10, 4, {3, 3, 2, 2}, {2, 2, 2, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " into " << c.n);
        const QVariantList list = range(c.count);
        EXPECT_EQ(sizes(splitIntoSubarrays(list, c.n)), c.roundRobin);
        EXPECT_EQ(sizes(splitIntoContinousSubarrays(list, c.n)), c.contiguous);
    }
    // Sizes alone would not show the dealing order: 0, 3 and 6 land in the first part, 2 and 5 in
    // the third.
    const auto rr = splitIntoSubarrays(range(7), 3);
    EXPECT_EQ(rr[0], (QVariantList{0, 3, 6}));
    EXPECT_EQ(rr[2], (QVariantList{2, 5}));
    const auto runs = splitIntoContinousSubarrays(range(7), 3);
    EXPECT_EQ(runs[2], (QVariantList{4, 5, 6}));
    // Typed lists split the same way.
    EXPECT_EQ(splitIntoSubarrays(QStringList{"a", "b", "c"}, 2), (QList<QStringList>{{"a", "c"}, {"b"}}));

    for (qint64 bad : {qint64(0), qint64(-1)}) {
        // Naming the template instances gives both functions one pointer type, so a single loop
        // can test them.
        for (auto split : {splitIntoSubarrays<QVariantList>, splitIntoContinousSubarrays<QVariantList>}) {
            try {
                split(range(3), bad);
                ADD_FAILURE() << "no assertion for " << bad;
            } catch (const qv::AssertionFailure& e) {
                EXPECT_STREQ(e.what(), "number of subarrays has to be greater than zero");
            }
        }
    }
}

TEST(MVCollectionExtensions, BooleanParsing)
{
    // Recognised texts are paired with the opposite default, so the result cannot come from the
    // default. Unrecognised ones such as "01", "y" or " yes" with its leading blank return the
    // default. Empty and null texts give false even when the default is true.
    struct Case
    {
        QString text;
        bool defaultBool;
        bool result;
    } cases[] = {
        {"1", false, true},   {"0", true, false},    {"YES", false, true},  {"yes", false, true},
        {"True", false, true}, {"NO", true, false},   {"false", true, false}, {"2", true, true},
        {"2", false, false},   {"", true, false},     {QString(), true, false}, {"01", true, true},
        {" yes", false, false}, {"y", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text.toStdString() << "\" default " << c.defaultBool);
        EXPECT_EQ(numberWithBoolByInterpretingString(c.text, c.defaultBool), c.result);
    }
    // Without a default argument, unrecognised text counts as false.
    EXPECT_FALSE(numberWithBoolByInterpretingString("maybe"));
    EXPECT_TRUE(numberWithBoolByInterpretingString("TRUE"));
}

TEST(MVCollectionExtensions, ChangeValueForKeyWasChanged)
{
    // A fixed instant. Shown at an offset of 3600 seconds it has another clock time but must still
    // compare as equal.
    const QDateTime t(QDate(2026, 12, 19), QTime(1, 2, 3), Qt::UTC);
    struct Case
    {
        const char* name;
        QVariant current; // invalid: no entry
        QVariant newValue;
        // Numbers are equal by value across kinds, so 1 and 1.0 are no change, but a number and
        // its text are different values.
        bool changes;
    } cases[] = {
        {"equal string", "abc", "abc", false},
        {"different string", "abc", "abd", true},
        {"none where a value exists", "abc", QVariant(), true},
        {"both missing", QVariant(), QVariant(), false},
        {"value where none exists", QVariant(), "abc", true},
        {"int and double of one value", 1, 1.0, false},
        {"number against numeric text", 1, "1", true},
        {"numeric text against number", "1", 1, true},
        {"same instant", t, t.toOffsetFromUtc(3600), false},
        {"later instant", t, t.addSecs(1), true},
        {"equal list", QVariantList{1, 2}, QVariantList{1, 2}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Runs each case with the flag clear and already set, since callers pass one flag through
        // several changes and read it at the end.
        for (bool flagBefore : {false, true}) {
            QVariantMap receiver;
            if (c.current.isValid())
                receiver.insert("k", c.current);
            bool flag = flagBefore;
            changeValue(receiver, c.newValue, "k", &flag);
            EXPECT_EQ(flag, flagBefore || c.changes); // set, never cleared
            // After a change to "none" the key has to be gone, not present with an invalid value;
            // the contains check below tells the two apart.
            const QVariant expected = c.changes ? c.newValue : c.current;
            EXPECT_EQ(receiver.value("k"), expected);
            EXPECT_EQ(receiver.contains("k"), expected.isValid());
        }
    }
}

// Setting "A" twice must reach the setter once. The flag stays true after the second call because
// an unchanged value does not clear it.
TEST(MVCollectionExtensions, ChangeValueOnObjectsWritesOnlyChanges)
{
    Model model;
    bool flag = false;
    changeValue(&model, QString("A"), "title", &flag);
    changeValue(&model, QString("A"), "title", &flag);
    EXPECT_TRUE(flag);
    EXPECT_EQ(model.title(), "A");
    EXPECT_EQ(model.writes, 1);

    auto record = std::make_shared<Record>(QVariantMap{{"price", 5}});
    flag = false;
    changeValue(record, 5, "price", &flag);
    EXPECT_FALSE(flag);
    EXPECT_EQ(record->sets, 0);
    // The flag is optional; a null pointer is accepted and the value is still written.
    changeValue(record, 6, "price", nullptr);
    EXPECT_EQ(record->valueForKey("price"), 6);
}

TEST(MVCollectionExtensions, SearchingArraysByValueForKey)
{
    // Two records share the id "2", at indexes 1 and 3, so first and last matches differ. The one
    // at index 2 has no id.
    const QVariantList items{item("1", "ann"), item("2", "bob"), item(QVariant(), "ann"), item("2", "cy")};
    EXPECT_EQ(objectsWithValueForKey(items, "itemID", "2"), (QVariantList{items[1], items[3]}));
    EXPECT_EQ(firstObjectWithValueForKey(items, "itemID", "2"), items[1]);
    EXPECT_EQ(lastObjectWithValueForKey(items, "itemID", "2"), items[3]);
    EXPECT_EQ(indexOfFirstObjectWithValueForKey(items, "itemID", "2"), 1);
    EXPECT_EQ(firstObjectWithValueForKeyPath(items, "seller.userID", "ann"), items[0]);
    // No match gives an invalid variant rather than an assertion.
    EXPECT_EQ(lastObjectWithValueForKey(items, "itemID", "9"), QVariant());
    // A missing value equals nothing, not even a missing compared value.
    EXPECT_EQ(indexOfFirstObjectWithValueForKey(items, "itemID", QVariant()), kMVNotFound);
    EXPECT_EQ(indexOfFirstObjectWithValueForKey(QVariantList(), "itemID", "1"), kMVNotFound);
    // The marker for "not found" is the largest qint64, not -1, so a test for a negative index
    // would miss it.
    EXPECT_EQ(kMVNotFound, std::numeric_limits<qint64>::max());
    // Text and number are different values.
    EXPECT_EQ(firstObjectWithValueForKey(items, "itemID", 2), QVariant());

    // Typed records answer through their own accessor and come back typed.
    QList<std::shared_ptr<Record>> records{std::make_shared<Record>(QVariantMap{{"code", 21}}),
                                           std::make_shared<Record>(QVariantMap{{"code", 37}})};
    EXPECT_EQ(firstObjectWithValueForKey(records, "code", 37), records[1]);
    // For a list of shared pointers, "nothing found" is a null pointer.
    EXPECT_EQ(firstObjectWithValueForKey(records, "code", 99), nullptr);
    // Objects inside variants too.
    const QVariantList wrapped{qv::objectVariant(records[0]), qv::objectVariant(records[1])};
    EXPECT_EQ(indexOfFirstObjectWithValueForKey(wrapped, "code", 37), 1);
}

TEST(MVCollectionExtensions, MergingAndComparingValues)
{
    const QVariantList items{item("1"), item(QVariant()), item("1"), QVariantMap{{"itemID", QVariantList{"a", "b"}}}};
    // The record without an id is skipped, the duplicate "1" stays, and a value that is itself a
    // list is added as one element instead of being flattened.
    EXPECT_EQ(arrayByMergingObjectValuesForKey(items, "itemID"), (QVariantList{"1", "1", QVariantList{"a", "b"}}));

    struct Case
    {
        const char* name;
        QVariantList list;
        QStringList keys;
        // A missing value equals only another missing one, wherever in the list it occurs. With no
        // keys or no objects there is nothing to differ, so the answer is true.
        bool equal;
    } cases[] = {
        {"all lack the value", {item(QVariant()), item(QVariant())}, {"itemID"}, true},
        {"one lacks it", {item("1"), item(QVariant())}, {"itemID"}, false},
        {"first lacks it", {item(QVariant()), item("1")}, {"itemID"}, false},
        {"same values", {item("1", "ann"), item("1", "ann")}, {"itemID", "seller.userID"}, true},
        {"key path differs", {item("1", "ann"), item("1", "bob")}, {"itemID", "seller.userID"}, false},
        {"no keys", {item("1"), item("2")}, {}, true},
        {"empty list", {}, {"itemID"}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(allObjectsHaveEqualValuesForKeys(c.list, c.keys), c.equal) << c.name;

    // Order does not matter, and an empty list is contained in any other. Values are compared with
    // their kind, so 1 does not match "1".
    EXPECT_TRUE(containsAllObjectsFromArray(QVariantList{1, "a", 2.5}, QVariantList{"a", 1}));
    EXPECT_TRUE(containsAllObjectsFromArray(QVariantList{1}, QVariantList{}));
    EXPECT_FALSE(containsAllObjectsFromArray(QVariantList{1, "a"}, QVariantList{"b"}));
    EXPECT_FALSE(containsAllObjectsFromArray(QVariantList{1}, QVariantList{"1"}));

    QVariantList editable{item("1"), item("2")};
    // Changes the list in place: "itemID" is overwritten and "read" added in each element.
    setObjectValuesForKeysWithDictionary(editable, {{"read", true}, {"itemID", "x"}});
    EXPECT_EQ(editable, (QVariantList{QVariantMap{{"itemID", "x"}, {"read", true}},
                                      QVariantMap{{"itemID", "x"}, {"read", true}}}));

    // The placeholder fills the gap of a missing key, so results stay aligned with the order of
    // the requested keys.
    const QVariantList values = valuesForKeysInArray(item("7", "ann"), {"itemID", "missing"}, "<undefined>");
    EXPECT_EQ(values, (QVariantList{"7", "<undefined>"}));
    EXPECT_EQ(valuesForKeyPathsInArray(item("7", "ann"), {"seller.userID", "seller.none"}, 0),
              (QVariantList{"ann", 0}));
}

// Sorting the keys makes the string independent of how the map was filled. Values are
// percent-encoded, so "&" and "=" inside one cannot be taken for delimiters. A blank becomes %20
// and a real plus %2B, which keeps the two distinct.
TEST(MVCollectionExtensions, DictionariesAndTheSortedParameterString)
{
    struct Case
    {
        QVariantMap map;
        QString query;
    } cases[] = {
        {{{"b", "2"}, {"a", "x y"}}, "a=x%20y&b=2"},
        {{}, ""},
        {{{"q", "a&b=c"}, {"Z", "+"}}, "Z=%2B&q=a%26b%3Dc"}, // "Z" sorts before "q"
    };
    for (const auto& c : cases)
        EXPECT_EQ(sortedURLParameterString(c.map), c.query);

    const QVariantMap headers{{"X-API-Date", "d"}};
    // Returns a changed copy, both when adding a key and when replacing one; the size check on
    // headers confirms that the source stays as it was.
    const QVariantMap set = dictionaryBySettingObject(headers, "digest", "X-API-Digest");
    EXPECT_EQ(set, (QVariantMap{{"X-API-Date", "d"}, {"X-API-Digest", "digest"}}));
    EXPECT_EQ(dictionaryBySettingObject(set, "e", "X-API-Date").value("X-API-Date"), "e");
    EXPECT_EQ(headers.size(), 1);

    QVariantMap m{{"a", 1}};
    // The existing "a" keeps its 1, and only the absent "b" is added.
    setObjectForKeyIfNotExistant(m, 2, "a");
    setObjectForKeyIfNotExistant(m, 3, "b");
    EXPECT_EQ(m, (QVariantMap{{"a", 1}, {"b", 3}}));
}

// A change deep inside the copy must not show in the original.
TEST(MVCollectionExtensions, DeepMutableCopies)
{
    const QVariantMap inner{{"x", 1}};
    const QVariantList original{QVariantList{inner, "s"}, inner, 5};
    QVariantList copy = qzMakeMutableArrayDeep(original);
    EXPECT_EQ(copy, original);
    // toList() and toMap() return values, not references, so the edited inner map has to be put
    // back level by level to reach the copy.
    auto nested = copy[0].toList();
    auto nestedMap = nested[0].toMap();
    nestedMap["x"] = 2;
    nested[0] = nestedMap;
    copy[0] = nested;
    EXPECT_EQ(original[0].toList()[0].toMap().value("x"), 1);

    const QVariantMap dict{{"list", QVariantList{inner}}, {"map", inner}, {"n", 1}};
    EXPECT_EQ(qzMakeMutableDictionaryDeep(dict), dict);
}

TEST(MVCollectionExtensions, SortingByIntValue)
{
    const QVariantList values{"10", 2, "3abc", 1.9, "x", " -4"};
    // Mixed kinds are ordered by their integer reading: " -4" is read past its blank, "x" counts
    // as 0, "3abc" as 3, and 1.9 comes before 2.
    EXPECT_EQ(sortedArrayByIntValue(values), (QVariantList{" -4", "x", 1.9, 2, "3abc", "10"}));
    // As plain text "101" would come before "3"; by number it is last.
    EXPECT_EQ(sortedArrayByIntValue(QStringList{"77", "101", "0", "3"}), (QStringList{"0", "3", "77", "101"}));
    // Letter case does not decide the order here; by character code "C" would come first.
    EXPECT_EQ(sortedArrayByLocalizedStringValue({"b", "C", "a"}), (QStringList{"a", "b", "C"}));
    EXPECT_EQ(localizedComponentsJoinedByString({"Active", "Ended"}, ", "), "Active, Ended");
    EXPECT_EQ(localizedComponentsFromTable({"Active"}, "ManualLocalizable", "/"), "Active");
}

// The answer holds only for the moment of the call. To find out, the function may take the lock
// briefly but must give it back.
TEST(MVCollectionExtensions, IsLockedIsASnapshot)
{
    std::mutex m;
    EXPECT_FALSE(isLocked(m));
    EXPECT_TRUE(m.try_lock()); // isLocked released what it took
    // Asked from another thread, because trying a std::mutex that the calling thread already owns
    // is undefined behaviour. The join keeps the lock held until the answer is in.
    std::thread([&] { EXPECT_TRUE(isLocked(m)); }).join();
    m.unlock();

    QMutex q;
    EXPECT_FALSE(isLocked(q));
    q.lock();
    std::thread([&] { EXPECT_TRUE(isLocked(q)); }).join();
    q.unlock();
}

TEST(MVCollectionExtensions, FirstNodeForXPath)
{
    const QByteArray xml = "<r><e id=\"1\">a</e><e id=\"2\">b</e></r>";
    xmlDocPtr doc = xmlReadMemory(xml.constData(), int(xml.size()), "x.xml", nullptr, XML_PARSE_NONET);
    ASSERT_TRUE(doc);
    xmlNodePtr root = xmlDocGetRootElement(doc);
    // The expression is evaluated relative to the given node, so "e" means a child of the root.
    xmlNodePtr second = firstNodeForXPath(root, "e[@id='2']");
    ASSERT_TRUE(second);
    EXPECT_STREQ(reinterpret_cast<const char*>(second->children->content), "b");
    EXPECT_EQ(firstNodeForXPath(root, "missing"), nullptr);
    qv::Error error;
    // A malformed expression gives null just like one without a match; the optional error object
    // reports the cause.
    EXPECT_EQ(firstNodeForXPath(root, "e[", &error), nullptr);
    EXPECT_TRUE(error.isValid());
    // The nodes found belong to the document, so it may be freed only after their last use.
    xmlFreeDoc(doc);
}


// Follows one bound call from empty to complete: it refuses to run until each parameter is set, in
// whatever order they come.
TEST(MVInvocation, ABoundCallTakesItsArgumentsOneByOne)
{
    Calculator calc;
    MVInvocation add = MVInvocation::invocationWithTarget(&calc, "add");
    ASSERT_TRUE(add.isValid());
    EXPECT_EQ(add.target(), &calc);
    // The bare name was resolved to the full signature, which is possible because only one method
    // is called "add".
    EXPECT_EQ(add.selector(), QByteArray("add(int,int)"));
    EXPECT_EQ(add.numberOfArguments(), 2);
    // Ready to fill: nothing is set, so nothing can be called yet.
    EXPECT_FALSE(add.invoke());
    // Positions count from 0, so this fills the first parameter and leaves the second open.
    EXPECT_TRUE(add.setArgument(2, 0));
    EXPECT_FALSE(add.invoke());
    EXPECT_TRUE(add.setArgument(QStringLiteral("40"), 1)); // converted to the parameter's type
    EXPECT_EQ(add.argument(1), QVariant(40));
    ASSERT_TRUE(add.invoke());
    EXPECT_EQ(add.returnValue(), QVariant(42));
    // Position 2 lies beyond the two parameters, and in the next line an object pointer cannot be
    // converted to int. Both are refused by the return value.
    EXPECT_FALSE(add.setArgument(1, 2));
    EXPECT_FALSE(add.setArgument(QVariant::fromValue(&calc), 0));

    MVInvocation greet = MVInvocation::invocationWithTarget(&calc, "greet(QString)");
    ASSERT_TRUE(greet.setArgument(QStringLiteral("Ann"), 0));
    ASSERT_TRUE(greet.invoke());
    EXPECT_EQ(greet.returnValue().toString(), QStringLiteral("Hello Ann"));

    MVInvocation reset = MVInvocation::invocationWithTarget(&calc, "reset");
    // The same invocation can run more than once. A void method leaves the return value invalid.
    ASSERT_TRUE(reset.invoke());
    ASSERT_TRUE(reset.invoke());
    EXPECT_EQ(calc.resets, 2);
    EXPECT_FALSE(reset.returnValue().isValid());
}

// A failed lookup gives an invalid invocation instead of an assertion, so callers have to check
// isValid().
TEST(MVInvocation, UnknownAmbiguousOrGoneTargetsAreNotCalled)
{
    Calculator calc;
    EXPECT_FALSE(MVInvocation::invocationWithTarget(&calc, "subtract").isValid());
    EXPECT_FALSE(MVInvocation::invocationWithTarget(nullptr, "add").isValid());
    EXPECT_FALSE(MVInvocation::invocationWithTarget(&calc, "scale").isValid()); // two overloads
    // The full signature selects the overload. With 1.5 the double version stores 15, a value that
    // the int version would not produce from this factor.
    MVInvocation scale = MVInvocation::invocationWithTarget(&calc, "scale(double)");
    ASSERT_TRUE(scale.setArgument(1.5, 0));
    ASSERT_TRUE(scale.invoke());
    EXPECT_EQ(calc.last, 15);

    // Allocated by hand so that it can be deleted between binding and calling. The invocation has
    // to notice this and refuse.
    auto* gone = new Calculator;
    MVInvocation call = MVInvocation::invocationWithTarget(gone, "reset");
    delete gone;
    EXPECT_FALSE(call.invoke());
}

TEST(MVManagedObjectExtensions, ObjectsSortByTheValueTheyAnswerForTheKey)
{
    // The "end" values are offsets from this instant, which makes the expected order -5, 0 and 30
    // seconds, after the record that has none.
    const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1000, QTimeZone::utc());
    const QList<QVariantMap> objects = {
        {{"title", "pear"}, {"price", 3}, {"end", t0.addSecs(30)}},
        {{"title", "Apple"}, {"price", 1.5}, {"end", t0}},
        {{"title", "fig"}},
        {{"title", "apple"}, {"price", qint64(10)}, {"end", t0.addSecs(-5)}},
    };
    // Turns a sorted list into its titles, which differ at least in case and so identify each
    // record.
    const auto titles = [](const QList<QVariantMap>& list) {
        QStringList out;
        for (const QVariantMap& m : list)
            out.append(m.value("title").toString());
        return out;
    };
    // Numbers by value whatever their kind, a missing value first.
    EXPECT_EQ(titles(sortObjects(objects, QStringLiteral("price"))), QStringList({"fig", "Apple", "pear", "apple"}));
    EXPECT_EQ(titles(sortObjects(objects, QStringLiteral("end"))), QStringList({"fig", "apple", "Apple", "pear"}));
    EXPECT_EQ(titles(sortObjects(objects, QStringLiteral("title"))), QStringList({"Apple", "apple", "fig", "pear"}));

    // Objects answering through the kit's interface, held by reference.
    QList<std::shared_ptr<Record>> records = {std::make_shared<Record>(QVariantMap{{"n", 2}}),
                                              std::make_shared<Record>(QVariantMap{{"n", 1}})};
    const auto sorted = sortObjects(records, QStringLiteral("n"));
    // Compares pointers: sorting rearranges the shared references and does not copy the records.
    EXPECT_EQ(sorted.first(), records.last());
}

// The fetch callback knows only the entity name. Picking the related records and sorting them is
// left to the function under test.
TEST(MVManagedObjectExtensions, RelatedObjectsOfAnEntityComeSortedFromTheFetch)
{
    const QList<QVariantMap> bids = {
        {{"item", "A"}, {"amount", 5}},
        {{"item", "B"}, {"amount", 1}},
        {{"item", "A"}, {"amount", 9}},
        {{"item", "A"}, {"amount", 7}},
    };
    // Records the requested entity names, which proves one fetch per call.
    QStringList asked;
    // Returns all bids, also the one for item "B", so a missing filter would show up as an extra
    // amount of 1. An unknown entity gives nullopt and plays a failed fetch.
    const MVEntityFetch<QVariantMap> fetch = [&](const QString& entity) -> std::optional<QList<QVariantMap>> {
        asked.append(entity);
        if (entity == QStringLiteral("Bid"))
            return bids;
        return std::nullopt;
    };
    const auto amounts = [](const QList<QVariantMap>& list) {
        QList<int> out;
        for (const QVariantMap& m : list)
            out.append(m.value("amount").toInt());
        return out;
    };
    // The bids for "A" come from the fetch as 5, 9, 7, so the result shows that they were sorted.
    // The boolean selects ascending order.
    EXPECT_EQ(amounts(objectsSortedByKey(QVariant("A"), "amount", true, "Bid", "item", fetch)), QList<int>({5, 7, 9}));
    EXPECT_EQ(amounts(objectsSortedByKey(QVariant("A"), "amount", false, "Bid", "item", fetch)), QList<int>({9, 7, 5}));
    EXPECT_TRUE(objectsSortedByKey(QVariant("A"), "amount", true, "Offer", "item", fetch).isEmpty()); // failed fetch
    EXPECT_EQ(asked, QStringList({"Bid", "Bid", "Offer"}));

    // One null name per case. The message has to point to the parameter that is missing.
    const struct {
        QString sortKey, entity, inverse;
        const char* message;
    } cases[] = {
        {QString(), "Bid", "item", "Invalid parameter not satisfying: nil != sortKey"},
        {"amount", QString(), "item", "Invalid parameter not satisfying: nil != entityName"},
        {"amount", "Bid", QString(), "Invalid parameter not satisfying: nil != inInverse"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            objectsSortedByKey(QVariant("A"), c.sortKey, true, c.entity, c.inverse, fetch);
            ADD_FAILURE() << "no assertion";
        } catch (const qv::AssertionFailure& e) {
            EXPECT_EQ(e.text(), QString::fromLatin1(c.message));
        }
    }
}

#include "MVCollectionExtensionsTest.moc"
