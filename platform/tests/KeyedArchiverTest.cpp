/*
 * Checks how object graphs become keyed archives and come back, and how store files built on them
 * are written, skipped or refused. The test classes write themselves through encodeWithCoder and
 * are rebuilt by static make functions, which registerTestClasses must hand to KeyedUnarchiver
 * before an archive with such objects is read. The written layout is examined with libplist
 * instead of the program's own reader, so that a mistake shared by writer and reader cannot hide.
 * The file tests work in a temporary home and compare bytes, times and write counts before and
 * after.
 */
#include <platform/KeyedArchiver.h>
#include <platform/PropertyList.h>
#include <platform/StoreFile.h>
#include <testing/PropertyListSamples.h>
#include <testing/TempHome.h>

#include <QDateTime>
#include <QDir>
#include <QPoint>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <plist/plist.h>

#include <memory>

using namespace qv;

namespace {

// A self-coding class as the stores' records are.
class Person : public Object, public Coding
{
public:
    QString name;
    int age = 0;
    double score = 0;
    bool vip = false;
    // Archived under the key "friend". It may point to an object that others in the graph refer to
    // as well.
    ObjectPtr buddy;
    QVariant note;
    // Tells a key that is present with nil from a key that is missing; the note itself is invalid
    // when nil was stored.
    bool hadNote = false;

    void encodeWithCoder(Coder& c) const override
    {
        c.encodeObject(name, QStringLiteral("name"));
        c.encodeInt(age, QStringLiteral("age"));
        c.encodeDouble(score, QStringLiteral("score"));
        c.encodeBool(vip, QStringLiteral("vip"));
        // An empty pointer is still encoded, as a reference to the archive's null entry, so the
        // key is there in each written Person.
        c.encodeObject(objectVariant(buddy), QStringLiteral("friend"));
        c.encodeObject(note, QStringLiteral("note"));
    }
    // Reads the same keys that encodeWithCoder writes. The two must change together, since a
    // renamed key would no longer be found under its old name.
    static ObjectPtr make(Coder& c)
    {
        auto p = std::make_shared<Person>();
        p->name = c.decodeStringForKey(QStringLiteral("name"));
        p->age = c.decodeIntForKey(QStringLiteral("age"));
        p->score = c.decodeDoubleForKey(QStringLiteral("score"));
        p->vip = c.decodeBoolForKey(QStringLiteral("vip"));
        p->buddy = objectFromVariant(c.decodeObjectForKey(QStringLiteral("friend")));
        p->note = c.decodeObjectForKey(QStringLiteral("note"));
        p->hadNote = c.containsValueForKey(QStringLiteral("note"));
        return p;
    }
};

// Written under its old class name, read as NewFilter.
class OldFilter : public Object, public Coding
{
public:
    QString keywords;
    // There is no make function, and the class is not registered, so its archives can be read only
    // by mapping the name to another class. The key matches NewFilter's, which lets that mapping
    // carry the value over.
    void encodeWithCoder(Coder& c) const override { c.encodeObject(keywords, QStringLiteral("keywords")); }
};

class NewFilter : public Object, public Coding
{
public:
    QString keywords;
    void encodeWithCoder(Coder& c) const override { c.encodeObject(keywords, QStringLiteral("keywords")); }
    static ObjectPtr make(Coder& c)
    {
        auto f = std::make_shared<NewFilter>();
        f->keywords = c.decodeStringForKey(QStringLiteral("keywords"));
        return f;
    }
};

// Refers to itself; the reader must refuse it, not recurse.
class Loop : public Object, public Coding
{
public:
    // Weak, because a shared pointer to itself would keep the object alive forever.
    std::weak_ptr<Object> self;
    void encodeWithCoder(Coder& c) const override { c.encodeObject(objectVariant(self.lock()), QStringLiteral("self")); }
    // Decoding "self" leads back to the object being made right now, before there is a result to
    // hand out. That is the cycle the reader has to notice.
    static ObjectPtr make(Coder& c)
    {
        c.decodeObjectForKey(QStringLiteral("self"));
        return std::make_shared<Loop>();
    }
};

// The names are matched against the class names found in an archive. OldFilter stays out on
// purpose: ReadsOneClassAsAnother needs it to be unknown.
void registerTestClasses()
{
    KeyedUnarchiver::registerClass(QStringLiteral("Person"), &Person::make);
    KeyedUnarchiver::registerClass(QStringLiteral("NewFilter"), &NewFilter::make);
    KeyedUnarchiver::registerClass(QStringLiteral("Loop"), &Loop::make);
}

// plist_free releases a whole tree, so just the root is owned this way. Nodes taken out of the
// tree are borrowed and must not be freed or used after the root is gone.
struct PlistFree
{
    void operator()(void* p) const { plist_free(static_cast<plist_t>(p)); }
};
using Plist = std::unique_ptr<void, PlistFree>;

// On unreadable data the root stays null and the result is empty, so callers check it before use.
Plist parseBinary(const QByteArray& data)
{
    plist_t root = nullptr;
    plist_from_bin(data.constData(), uint32_t(data.size()), &root);
    return Plist(root);
}

// A missing node or one of another type gives a marker text instead of a crash, so a comparison
// fails with a readable message.
std::string stringOf(plist_t node)
{
    if (!node || plist_get_node_type(node) != PLIST_STRING)
        return "<not a string>";
    char* s = nullptr;
    // libplist hands out an allocated copy, which is freed once it is in the std::string.
    plist_get_string_val(node, &s);
    std::string r = s ? s : "";
    free(s);
    return r;
}

// Records a failure for a node that is no reference and then returns 0, the number of the "$null"
// entry, so the caller can go on.
uint64_t uidOf(plist_t node)
{
    EXPECT_TRUE(node && plist_get_node_type(node) == PLIST_UID);
    uint64_t v = 0;
    if (node && plist_get_node_type(node) == PLIST_UID)
        plist_get_uid_val(node, &v);
    return v;
}

std::vector<std::string> stringsOf(plist_t array)
{
    std::vector<std::string> r;
    // The null check sits in the loop condition, so a missing array gives an empty list.
    for (uint32_t i = 0; array && i < plist_array_get_size(array); ++i)
        r.push_back(stringOf(plist_array_get_item(array, i)));
    return r;
}

// An unreadable file and an empty one both give an empty array; tests that compare contents rely
// on the file being there.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The fixture is kept as XML so that it can be read and edited, and is turned into the binary form
// here. If either conversion fails the result is empty, which the caller's check for the
// "bplist00" header catches.
QByteArray handmadeFixture()
{
    const QByteArray xml = readFile(QStringLiteral(QV_TEST_SOURCE_DIR "/data/handmade-keyed-archive.plist"));
    plist_t root = nullptr;
    plist_from_xml(xml.constData(), uint32_t(xml.size()), &root);
    // Takes ownership at once, so the tree is freed on return whether or not it could be written
    // out.
    Plist holder(root);
    char* bin = nullptr;
    uint32_t len = 0;
    if (root)
        plist_to_bin(root, &bin, &len);
    // Copies the bytes before libplist's buffer is freed below.
    QByteArray out(bin ? bin : "", qsizetype(len));
    free(bin);
    return out;
}

} // namespace

TEST(KeyedArchiver, WritesTheKeyedArchiveLayout)
{
    auto ada = std::make_shared<Person>();
    ada->name = QStringLiteral("Ada");
    ada->age = 36;
    // The half second shows whether fractions of a second survive.
    const QDateTime when(QDate(2025, 1, 1), QTime(0, 0, 0, 500), Qt::UTC);
    const QVariantMap root{{QStringLiteral("owner"), objectVariant(ada)},
                           {QStringLiteral("backup"), objectVariant(ada)},
                           {QStringLiteral("when"), when},
                           {QStringLiteral("count"), 7}};
    Error error;
    const QByteArray data = KeyedArchiver::archivedDataWithRootObject(root, &error);
    ASSERT_FALSE(error) << error.description().toStdString();
    ASSERT_TRUE(data.startsWith("bplist00"));

    // Owns the tree that the nodes below point into, so it must live to the end of the test.
    Plist doc = parseBinary(data);
    ASSERT_TRUE(doc);
    plist_t top = doc.get();
    ASSERT_EQ(plist_get_node_type(top), PLIST_DICT);
    // The four entries are "$archiver", "$version", "$objects" and "$top".
    EXPECT_EQ(plist_dict_get_size(top), 4u);
    EXPECT_EQ(stringOf(plist_dict_get_item(top, "$archiver")), "NSKeyedArchiver");
    uint64_t version = 0;
    plist_get_uint_val(plist_dict_get_item(top, "$version"), &version);
    EXPECT_EQ(version, 100000u);
    plist_t objects = plist_dict_get_item(top, "$objects");
    ASSERT_TRUE(objects && plist_get_node_type(objects) == PLIST_ARRAY);
    // Entry 0 is reserved for null, so a reference with the number 0 means nil.
    EXPECT_EQ(stringOf(plist_array_get_item(objects, 0)), "$null");
    plist_t topDict = plist_dict_get_item(top, "$top");
    ASSERT_TRUE(topDict && plist_get_node_type(topDict) == PLIST_DICT);
    EXPECT_EQ(plist_dict_get_size(topDict), 1u);

    // Objects refer to each other by their position in "$objects"; this turns such a number into
    // the entry.
    auto object = [&](uint64_t uid) { return plist_array_get_item(objects, uint32_t(uid)); };
    auto classOf = [&](plist_t o) { return object(uidOf(plist_dict_get_item(o, "$class"))); };

    // The way in: "$top" holds a reference under "root", and that leads to the archived
    // dictionary.
    plist_t dict = object(uidOf(plist_dict_get_item(topDict, "root")));
    ASSERT_TRUE(dict && plist_get_node_type(dict) == PLIST_DICT);
    plist_t dictClass = classOf(dict);
    EXPECT_EQ(stringOf(plist_dict_get_item(dictClass, "$classname")), "NSDictionary");
    EXPECT_EQ(stringsOf(plist_dict_get_item(dictClass, "$classes")),
              (std::vector<std::string>{"NSDictionary", "NSObject"}));

    plist_t keys = plist_dict_get_item(dict, "NS.keys");
    plist_t values = plist_dict_get_item(dict, "NS.objects");
    ASSERT_EQ(plist_array_get_size(keys), 4u);
    ASSERT_EQ(plist_array_get_size(values), 4u);
    // Keys and values are two parallel arrays of references. Mapping each key's text to its
    // value's number frees the checks from the order of entries and lets equal numbers prove that
    // an object is shared.
    std::map<std::string, uint64_t> byKey;
    for (uint32_t i = 0; i < 4; ++i)
        byKey[stringOf(object(uidOf(plist_array_get_item(keys, i))))] = uidOf(plist_array_get_item(values, i));

    // The object referenced twice is written once.
    EXPECT_EQ(byKey.at("owner"), byKey.at("backup"));
    plist_t person = object(byKey.at("owner"));
    EXPECT_EQ(stringOf(plist_dict_get_item(classOf(person), "$classname")), "Person");
    EXPECT_EQ(stringsOf(plist_dict_get_item(classOf(person), "$classes")),
              (std::vector<std::string>{"Person", "NSObject"}));
    // A string is an entry of its own and reached by reference, while the age below sits in the
    // record itself.
    EXPECT_EQ(stringOf(object(uidOf(plist_dict_get_item(person, "name")))), "Ada");
    uint64_t age = 0;
    plist_get_uint_val(plist_dict_get_item(person, "age"), &age);
    EXPECT_EQ(age, 36u);
    // Starts as 1, the opposite of what is expected, so a read that stores nothing cannot pass.
    uint8_t vip = 1;
    plist_get_bool_val(plist_dict_get_item(person, "vip"), &vip);
    EXPECT_EQ(vip, 0);
    // nil is a reference to "$null".
    EXPECT_EQ(uidOf(plist_dict_get_item(person, "friend")), 0u);
    EXPECT_EQ(uidOf(plist_dict_get_item(person, "note")), 0u);

    // Numbers are inline, dates are NSDate objects with seconds since 2001.
    EXPECT_EQ(plist_get_node_type(object(byKey.at("count"))), PLIST_UINT);
    plist_t date = object(byKey.at("when"));
    EXPECT_EQ(stringOf(plist_dict_get_item(classOf(date), "$classname")), "NSDate");
    double t = 0;
    plist_get_real_val(plist_dict_get_item(date, "NS.time"), &t);
    // From 2001 to 2025 are 24 years with 6 leap days, so 8,766 days of 86,400 seconds, or
    // 757,382,400, plus the half second.
    EXPECT_DOUBLE_EQ(t, 757382400.5);
}

TEST(KeyedArchiver, ReadsTheHandmadeArchive)
{
    registerTestClasses();
    const QByteArray data = handmadeFixture();
    ASSERT_TRUE(data.startsWith("bplist00"));
    Error error;
    const QVariant root = KeyedUnarchiver::unarchiveObjectWithData(data, &error);
    ASSERT_FALSE(error) << error.description().toStdString();
    const QVariantMap map = root.toMap();
    ASSERT_EQ(map.size(), 5);

    auto owner = objectCast<Person>(map.value(QStringLiteral("owner")));
    ASSERT_TRUE(owner);
    EXPECT_EQ(owner->name, QStringLiteral("Ada"));
    EXPECT_EQ(owner->age, 42);
    EXPECT_DOUBLE_EQ(owner->score, 2.5);
    EXPECT_TRUE(owner->vip);
    EXPECT_FALSE(owner->buddy);
    EXPECT_FALSE(owner->note.isValid());
    // The note is nil in the archive but its key is there, which is the difference this flag
    // exists for.
    EXPECT_TRUE(owner->hadNote);

    // One object, however often it is referenced.
    EXPECT_EQ(objectCast<Person>(map.value(QStringLiteral("backup"))), owner);
    const QVariantList list = map.value(QStringLiteral("list")).toList();
    ASSERT_EQ(list.size(), 3);
    // Compares pointers: the list entry must be the very object found under "owner", not an equal
    // copy.
    EXPECT_EQ(objectCast<Person>(list.at(0)), owner);
    EXPECT_EQ(list.at(1), QVariant(qint64(3)));
    EXPECT_EQ(list.at(2), QVariant(true));

    EXPECT_EQ(map.value(QStringLiteral("when")).toDateTime(),
              QDateTime(QDate(2025, 1, 1), QTime(0, 0, 0, 500), Qt::UTC));
    EXPECT_EQ(map.value(QStringLiteral("title")), QVariant(QStringLiteral("Grüße")));
}

TEST(KeyedArchiver, RoundTripsNestedValues)
{
    registerTestClasses();
    // The 123 milliseconds must come back exactly although the archive holds dates as
    // floating-point seconds.
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    // Lies before the archive's zero point, so it is stored as a negative number: 366 days of the
    // year 2000 and one second, or -31,622,401.
    const QDateTime before2001(QDate(1999, 12, 31), QTime(23, 59, 59), Qt::UTC);
    const QVariantMap inner{{QStringLiteral("stage"), QStringLiteral("Active")},
                            {QStringLiteral("expire"), when},
                            {QStringLiteral("meb"), true},
                            {QStringLiteral("hasTransaction"), false}};
    // Gathers values at the edges: 1 << 40 does not fit in 32 bits, the smallest qint64 has no
    // positive counterpart, 1e-300 would become zero in a float, and the data begins with a NUL
    // and so needs its length given. Empty lists, maps, sets and strings must come back as empty
    // values of their kind.
    const QVariantMap root{
        {QStringLiteral("123-456"), inner},
        {QStringLiteral("ids"), variantSet(VariantSet{QStringLiteral("1_"), QStringLiteral("2_"), qint64(3)})},
        {QStringLiteral("list"), QVariantList{QStringLiteral("a"), QVariantList{qint64(1), 2.25}, QVariantMap(),
                                              QVariantList(), before2001}},
        {QStringLiteral("numbers"), QVariantList{qint64(0), qint64(-1), qint64(1) << 40,
                                                 std::numeric_limits<qint64>::min(), 1e-300, -0.5}},
        {QStringLiteral("data"), QByteArray("\x00\xff\x10", 3)},
        {QStringLiteral("empty"), QString()},
        {QStringLiteral("unicode"), QStringLiteral("Grüße 😀")},
        {QStringLiteral("null"), QVariant::fromValue(nullptr)},
        {QStringLiteral("set"), variantSet(VariantSet())},
    };
    Error error;
    const QByteArray data = KeyedArchiver::archivedDataWithRootObject(root, &error);
    ASSERT_FALSE(error) << error.description().toStdString();
    const QVariant back = KeyedUnarchiver::unarchiveObjectWithData(data, &error);
    ASSERT_FALSE(error) << error.description().toStdString();
    const QVariantMap m = back.toMap();
    // Comparing the keys first means the loop, which walks the original, cannot miss an extra
    // entry.
    ASSERT_EQ(m.keys(), root.keys());
    for (auto it = root.begin(); it != root.end(); ++it) {
        // Null is checked by its type: it must come back as a held nullptr and not as an invalid
        // QVariant, which is what a missing key would give.
        if (it.key() == QLatin1String("null"))
            EXPECT_EQ(m.value(it.key()).metaType(), QMetaType::fromType<std::nullptr_t>());
        else
            EXPECT_EQ(m.value(it.key()), it.value()) << it.key().toStdString();
    }
    EXPECT_TRUE(isVariantSet(m.value(QStringLiteral("ids"))));
    // QVariant treats true and 1 as equal, so the comparison above would not notice a flag that
    // came back as a number.
    EXPECT_EQ(m.value(QStringLiteral("123-456")).toMap().value(QStringLiteral("meb")).metaType().id(), QMetaType::Bool);
}

// A profile's worth of favourites: an archive of some 20,000 objects reads
// back whole, every entry in place (its arrays and dictionaries are read by
// iterator; by index this took seconds).
TEST(KeyedArchiver, ReadsATwentyThousandObjectArchiveBackWhole)
{
    QVariantMap root;
    QVariantList order;
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC);
    // Each round adds a dictionary, a title, a date and a key string that differ from those of the
    // other rounds. Four entries times 5,000 make 20,000, even if the key and the equal "uid" text
    // share one entry.
    for (int i = 0; i < 5000; ++i) {
        const QString key = QString::number(110000000000LL + i);
        root.insert(key, QVariantMap{{QStringLiteral("stage"), QStringLiteral("Active")},
                                     {QStringLiteral("title"), QStringLiteral("Listing %1").arg(i)},
                                     {QStringLiteral("expire"), when.addSecs(i)},
                                     {QStringLiteral("uid"), key}});
        // Repeats the keys as a list, so that a long array is read back as well as a large
        // dictionary.
        order.append(key);
    }
    root.insert(QStringLiteral("order"), order);
    Error error;
    const QByteArray data = KeyedArchiver::archivedDataWithRootObject(root, &error);
    ASSERT_FALSE(error) << error.description().toStdString();
    // Counts the entries in the raw property list, so the test fails if the archive ever becomes
    // too small for its purpose.
    EXPECT_GE(PropertyList::fromData(data).toMap().value(QStringLiteral("$objects")).toList().size(), 20000);

    const QVariant back = KeyedUnarchiver::unarchiveObjectWithData(data, &error);
    ASSERT_FALSE(error) << error.description().toStdString();
    EXPECT_EQ(back.toMap(), root);
}

TEST(KeyedArchiver, SharedObjectsStayShared)
{
    registerTestClasses();
    auto ada = std::make_shared<Person>();
    ada->name = QStringLiteral("Ada");
    auto bob = std::make_shared<Person>();
    bob->name = QStringLiteral("Bob");
    bob->buddy = ada;
    // A second way from Bob to Ada, this time through a list inside a record.
    bob->note = QVariantList{objectVariant(ada)};
    const QVariantList root{objectVariant(ada), objectVariant(bob), objectVariant(ada)};
    Error error;
    const QVariantList back =
        KeyedUnarchiver::unarchiveObjectWithData(KeyedArchiver::archivedDataWithRootObject(root), &error).toList();
    ASSERT_FALSE(error) << error.description().toStdString();
    ASSERT_EQ(back.size(), 3);
    auto a = objectCast<Person>(back.at(0));
    auto b = objectCast<Person>(back.at(1));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->name, QStringLiteral("Ada"));
    // From here on pointers are compared. Ada is reached four ways, twice in the list, as Bob's
    // buddy and in his note, and each must lead to one instance.
    EXPECT_EQ(objectCast<Person>(back.at(2)), a);
    EXPECT_EQ(b->buddy, a);
    EXPECT_EQ(objectCast<Person>(b->note.toList().value(0)), a);
}

TEST(KeyedArchiver, ReadsOneClassAsAnother)
{
    registerTestClasses();
    auto old = std::make_shared<OldFilter>();
    old->keywords = QStringLiteral("lens");
    const QByteArray data = KeyedArchiver::archivedDataWithRootObject(QVariantList{objectVariant(old)});

    // Without the mapping the class is unknown: an error, no half result.
    Error error;
    EXPECT_FALSE(KeyedUnarchiver::unarchiveObjectWithData(data, &error).isValid());
    EXPECT_EQ(error.code(), KeyedArchiveCorrupt);
    EXPECT_TRUE(error.localizedDescription().contains(QStringLiteral("OldFilter")));

    {
        // The mapping is set on this reader alone and must be set before decoding. The class to
        // make comes first, the name found in the archive second.
        KeyedUnarchiver reader(data);
        reader.setClass(QStringLiteral("NewFilter"), QStringLiteral("OldFilter"));
        auto f = objectCast<NewFilter>(reader.decodeObjectForKey(QStringLiteral("root")).toList().value(0));
        ASSERT_TRUE(f);
        EXPECT_EQ(f->keywords, QStringLiteral("lens"));
    }

    // The same mapping for the whole process, needed for the static call below, which makes its
    // own reader.
    KeyedUnarchiver::setDefaultClass(QStringLiteral("NewFilter"), QStringLiteral("OldFilter"));
    error = Error();
    auto f = objectCast<NewFilter>(KeyedUnarchiver::unarchiveObjectWithData(data, &error).toList().value(0));
    // An empty name takes the mapping away again. This stands before the ASSERT lines because a
    // failed one leaves the test at once, and later tests would then still see the mapping.
    KeyedUnarchiver::setDefaultClass(QString(), QStringLiteral("OldFilter"));
    ASSERT_FALSE(error) << error.description().toStdString();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->keywords, QStringLiteral("lens"));
}

TEST(KeyedArchiver, ValuesThatCannotBeArchivedGiveAnError)
{
    // An Object that does not implement Coding, so the archiver has no way to ask for its content.
    struct Plain : Object
    {
    };
    // An object without Coding, a Qt type with no archived form, and an invalid QVariant. The last
    // is not the same as a held nullptr, which RoundTripsNestedValues archives without error.
    const QVariant cases[] = {
        QVariantMap{{QStringLiteral("x"), objectVariant(std::make_shared<Plain>())}},
        QVariantMap{{QStringLiteral("x"), QVariant::fromValue(QPoint(1, 2))}},
        QVariantList{QVariant()},
    };
    for (const QVariant& value : cases) {
        Error error;
        EXPECT_TRUE(KeyedArchiver::archivedDataWithRootObject(value, &error).isEmpty());
        EXPECT_EQ(error.code(), KeyedArchiveInvalidValue);
    }
}

class KeyedArchiveFiles : public test::HomeTest
{
};

TEST_F(KeyedArchiveFiles, WritesAtomicallyAndKeepsTheOldFileOnFailure)
{
    // The test does not make the "Store" folder itself and leaves that to the write.
    const QString path = home.path() + QStringLiteral("/Store/ItemEndTimeCache.data");
    const QVariantMap first{{QStringLiteral("1"), QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC)}};
    Error error;
    ASSERT_TRUE(KeyedArchiver::archiveRootObjectToFile(first, path, &error)) << error.description().toStdString();
    EXPECT_EQ(KeyedUnarchiver::unarchiveObjectWithFile(path, &error).toMap(), first);
    const QByteArray before = readFile(path);

    // The value cannot be archived, so this fails over an existing good file, which must then keep
    // its bytes.
    EXPECT_FALSE(KeyedArchiver::archiveRootObjectToFile(QVariantList{QVariant::fromValue(QPoint())}, path, &error));
    EXPECT_EQ(readFile(path), before);
    // One file in the folder means the failed attempt left no temporary file behind.
    EXPECT_EQ(QDir(home.path() + QStringLiteral("/Store")).entryList(QDir::Files).size(), 1);

    error = Error();
    EXPECT_FALSE(KeyedUnarchiver::unarchiveObjectWithFile(home.path() + QStringLiteral("/none.data"), &error).isValid());
    EXPECT_EQ(error.code(), KeyedArchiveFileNotFound);
}

TEST_F(KeyedArchiveFiles, DamagedFilesGiveAnErrorAndStayInPlace)
{
    registerTestClasses();
    auto ada = std::make_shared<Person>();
    ada->name = QStringLiteral("Ada");
    const QVariantMap root{{QStringLiteral("a"), objectVariant(ada)},
                           {QStringLiteral("b"), QVariantList{QDateTime::currentDateTimeUtc(), objectVariant(ada)}}};
    const QByteArray good = KeyedArchiver::archivedDataWithRootObject(root);
    ASSERT_FALSE(good.isEmpty());

    // Packs an altered property list into a well-formed binary file, so what the reader refuses is
    // the archive's structure and not its encoding.
    auto archiveWith = [](QVariantMap plist) {
        return PropertyList::toData(plist, PropertyList::Format::Binary);
    };
    // Stops at the property list, before it becomes bytes, so that single parts can be swapped
    // below. Each variant starts from a copy of the valid list and breaks one rule.
    KeyedArchiver sample;
    sample.encodeObject(root, QStringLiteral("root"));
    const QVariantMap valid = sample.propertyList();
    QVariantMap outOfRange = valid;
    // The archive has only a handful of entries, so 9999 points past the end of "$objects".
    outOfRange[QStringLiteral("$top")] = QVariantMap{{QStringLiteral("root"), QVariant::fromValue(PlistUid{9999})}};
    QVariantMap wrongVersion = valid;
    wrongVersion[QStringLiteral("$version")] = qint64(200000);
    QVariantMap classless = valid;
    QVariantList objs = classless.value(QStringLiteral("$objects")).toList();
    // Entry 0 is the null, so 1 is the first real object; its replacement has content but no
    // "$class".
    objs[1] = QVariantMap{{QStringLiteral("NS.objects"), QVariantList()}};
    classless[QStringLiteral("$objects")] = objs;
    QVariantMap noRoot = valid;
    noRoot[QStringLiteral("$top")] = QVariantMap();
    QVariantMap inlineRoot = valid;
    // "$top" must hold a reference, and here it holds the value itself.
    inlineRoot[QStringLiteral("$top")] = QVariantMap{{QStringLiteral("root"), QStringLiteral("x")}};

    auto loop = std::make_shared<Loop>();
    loop->self = loop;
    // Writing a cycle works, because an object is written once and then referred to by number.
    // Refusing it is left to the reader.
    const QByteArray cyclic = KeyedArchiver::archivedDataWithRootObject(objectVariant(loop));
    ASSERT_FALSE(cyclic.isEmpty());

    const std::vector<std::pair<const char*, QByteArray>> cases = {
        {"garbage", QByteArray("\x01\x02 not a plist at all", 22)},
        {"plain plist", archiveWith({{QStringLiteral("a"), 1}})},
        {"out of range", archiveWith(outOfRange)},
        {"wrong version", archiveWith(wrongVersion)},
        {"object without class", archiveWith(classless)},
        {"no root", archiveWith(noRoot)},
        {"root not a reference", archiveWith(inlineRoot)},
        {"cycle", cyclic},
        {"flipped bytes", [&] {
             // Starts at 8 to leave the "bplist00" header whole, so the data is still taken for a
             // binary list and the damage at bytes 8, 15, 22 and so on is met while parsing.
             QByteArray d = good;
             for (qsizetype i = 8; i < d.size(); i += 7)
                 d[i] = char(d[i] ^ 0x5a);
             return d;
         }()},
    };
    const QString path = home.path() + QStringLiteral("/SavedFavorites.data");
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(writeFileAtomically(path, bytes));
        Error error;
        EXPECT_FALSE(KeyedUnarchiver::unarchiveObjectWithFile(path, &error).isValid());
        EXPECT_TRUE(error);
        // Reading must not change, move or remove the file, however broken it is.
        EXPECT_EQ(readFile(path), bytes);
    }

    // Every truncation of a good archive is refused without a crash.
    for (qsizetype n = 0; n < good.size(); ++n) {
        Error error;
        // The lengths run from 0, the empty input, to one byte short of the whole archive.
        EXPECT_FALSE(KeyedUnarchiver::unarchiveObjectWithData(good.left(n), &error).isValid()) << n;
        EXPECT_TRUE(error) << n;
    }
}

TEST_F(KeyedArchiveFiles, NulInAStringOrKeyGivesAnErrorAndTheFileStays)
{
    // The counterparts with '-' in place of the NUL. They must read without trouble, which shows
    // that the NUL alone causes the refusal. Both lists are walked by the same index and so must
    // keep the same order.
    const auto sound = test::keyedArchivesWithNul('-');
    const auto faulty = test::keyedArchivesWithNul();
    const QString path = home.path() + QStringLiteral("/SavedFavorites.data");
    for (size_t i = 0; i < faulty.size(); ++i) {
        SCOPED_TRACE(faulty[i].first);
        Error error;
        const QVariant root = KeyedUnarchiver::unarchiveObjectWithData(sound[i].second, &error);
        EXPECT_EQ(root.metaType().id(), QMetaType::QString) << error.description().toStdString();

        // As data, and as a file and through the property-list reader alone.
        EXPECT_FALSE(KeyedUnarchiver::unarchiveObjectWithData(faulty[i].second, &error).isValid());
        EXPECT_TRUE(error);
        ASSERT_TRUE(writeFileAtomically(path, faulty[i].second));
        // Cleared, so that the error checked after the file is read cannot be the one left from
        // reading the data.
        error = Error();
        EXPECT_FALSE(KeyedUnarchiver::unarchiveObjectWithFile(path, &error).isValid());
        EXPECT_TRUE(error);
        EXPECT_EQ(readFile(path), faulty[i].second);
        EXPECT_FALSE(PropertyList::fromData(faulty[i].second).isValid());
    }
    // These samples are exercised through the archive reader, which must report an error for them
    // as well.
    for (const auto& [name, bytes] : test::propertyListsWithNul()) {
        SCOPED_TRACE(name);
        Error error;
        EXPECT_FALSE(KeyedUnarchiver::unarchiveObjectWithData(bytes, &error).isValid());
        EXPECT_TRUE(error);
    }
}

// A store's file is written only when its bytes change: reading and saving
// the same content leaves the file and its time alone; a change, or a file
// someone else touched since, is written.
TEST_F(KeyedArchiveFiles, AStoreFileIsWrittenOnlyWhenItsContentChanged)
{
    const QString path = QDir(home.path()).filePath(QStringLiteral("Store.data"));
    const QVariantMap first{{QStringLiteral("A"), QVariantMap{{QStringLiteral("stage"), QStringLiteral("Active")}}}};
    Error error;
    {
        StoreFile writer;
        ASSERT_TRUE(writer.write(first, path, &error)) << error.description().toStdString();
        // The same writer remembers what it wrote, so the repeat succeeds without touching the
        // disk and the count stays at 1.
        EXPECT_TRUE(writer.write(first, path, &error));
        EXPECT_EQ(writer.writes(), 1);
    }
    // An hour back, so that a rewrite shows clearly in the file's time even where times are
    // coarse.
    const QDateTime aged = QDateTime::currentDateTimeUtc().addSecs(-3600);
    auto age = [&] {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(aged, QFileDevice::FileModificationTime));
    };
    // Asks with a new QFileInfo each time, because one that is kept may answer from its cache.
    auto modified = [&] { return QFileInfo(path).fileTime(QFileDevice::FileModificationTime); };
    age();
    // Read back from the file instead of using the wanted time, in case the file system rounds it.
    const QDateTime before = modified();

    // A new object that knows nothing of the first writer. What it learns in read() is what lets
    // it skip the write below.
    StoreFile store;
    EXPECT_EQ(store.read(path, &error).toMap(), first);
    ASSERT_FALSE(error);
    EXPECT_TRUE(store.write(first, path, &error));
    EXPECT_EQ(store.writes(), 0);
    EXPECT_EQ(modified(), before);

    QVariantMap second = first;
    second.insert(QStringLiteral("B"), QVariantMap{{QStringLiteral("stage"), QStringLiteral("Won")}});
    EXPECT_TRUE(store.write(second, path, &error));
    EXPECT_EQ(store.writes(), 1);
    EXPECT_EQ(KeyedUnarchiver::unarchiveObjectWithFile(path).toMap(), second);

    // Touched by someone else since: the same content goes out again.
    age();
    EXPECT_TRUE(store.write(second, path, &error));
    // The content equals the last write, so it is the changed file time that makes the store write
    // again.
    EXPECT_EQ(store.writes(), 2);

    // A missing file reads as before, with its error, and is written.
    const QString missing = QDir(home.path()).filePath(QStringLiteral("Missing.data"));
    StoreFile fresh;
    EXPECT_FALSE(fresh.read(missing, &error).isValid());
    EXPECT_EQ(error.code(), KeyedArchiveFileNotFound);
    EXPECT_TRUE(fresh.write(first, missing, &error));
    EXPECT_EQ(fresh.writes(), 1);
}

// A store that found no file and still holds nothing leaves the folder as it
// was (a first launch writes no empty stores); what it comes to hold, or an
// emptied store over a file that exists, is written.
TEST_F(KeyedArchiveFiles, AStoreWithoutAFileWritesNoneUntilItHoldsSomething)
{
    const QString path = QDir(home.path()).filePath(QStringLiteral("Empty.data"));
    const QVariantMap one{{QStringLiteral("A"), QVariantMap{{QStringLiteral("stage"), QStringLiteral("Active")}}}};
    Error error;
    StoreFile store;
    EXPECT_FALSE(store.read(path, &error).isValid());
    EXPECT_EQ(error.code(), KeyedArchiveFileNotFound);
    // An empty map and an empty list both count as holding nothing. Skipping them is a success,
    // and it must also clear the error left by the read above.
    for (const QVariant& empty : {QVariant(QVariantMap()), QVariant(QVariantList())}) {
        SCOPED_TRACE(empty.typeName());
        EXPECT_TRUE(store.write(empty, path, &error));
        EXPECT_FALSE(error);
        EXPECT_FALSE(QFileInfo::exists(path));
    }
    EXPECT_EQ(store.writes(), 0);

    // Another path than the one read is no missing file of this store's.
    const QString other = QDir(home.path()).filePath(QStringLiteral("Other.data"));
    // The store knows that the first path had no file but knows nothing of this one, so the empty
    // map is written here.
    EXPECT_TRUE(store.write(QVariantMap(), other, &error));
    EXPECT_TRUE(QFileInfo::exists(other));
    EXPECT_EQ(store.writes(), 1);

    // The path is still without a file, since the first store wrote nothing there, so this store
    // starts from the same state.
    StoreFile second;
    EXPECT_FALSE(second.read(path, &error).isValid());
    EXPECT_TRUE(second.write(one, path, &error));
    EXPECT_EQ(KeyedUnarchiver::unarchiveObjectWithFile(path).toMap(), one);
    // Now a file exists. Skipping the empty map would leave the old entry to come back at the next
    // start, so this is a second write.
    EXPECT_TRUE(second.write(QVariantMap(), path, &error));
    EXPECT_EQ(second.writes(), 2);
    Error readBack;
    const QVariant emptied = KeyedUnarchiver::unarchiveObjectWithFile(path, &readBack);
    EXPECT_FALSE(readBack) << readBack.description().toStdString();
    // The file must hold a real, empty dictionary and not a null or an unreadable value.
    EXPECT_EQ(emptied.metaType().id(), QMetaType::QVariantMap);
    EXPECT_TRUE(emptied.toMap().isEmpty());
}

// Arrays that hold the next one twice through the archive's references are
// small on disk and 2^levels arrays once read; writing them back would be
// that many copies. Such an archive is refused (the store keeps it aside);
// a few levels of the same sharing, or a Person shared from many places,
// still read and write back in bounds.
TEST(KeyedArchiver, SharingThatWouldMultiplyAtTheNextSaveIsRefused)
{
    registerTestClasses();
    auto ada = std::make_shared<Person>();
    ada->name = QStringLiteral("Ada");
    ada->note = QStringLiteral("payload");
    const QByteArray plain = KeyedArchiver::archivedDataWithRootObject(QVariantList{objectVariant(ada)});
    ASSERT_FALSE(plain.isEmpty());
    struct Row
    {
        const char* label;
        QByteArray bytes;
        // Whether the archive is expected to be accepted. Accepted ones are also written back and
        // measured.
        bool reads;
    };
    // 20,000 references to one record, which is written once. Counting references alone would
    // wrongly refuse this harmless case.
    QVariantList manyRefs;
    for (int i = 0; i < 20000; ++i)
        manyRefs.append(objectVariant(ada));
    // With 2^levels arrays, 18 levels make 262,144 and 40 more than a trillion, so the second row
    // would never finish if it were expanded before being refused. 8 levels make 256, which is
    // accepted.
    const Row rows[] = {
        {"18 levels under a record's key", test::withSharedArrays(plain, QStringLiteral("note"), 18), false},
        {"40 levels as the root", test::withSharedArrays(plain, QStringLiteral("root"), 40), false},
        {"8 levels under a record's key", test::withSharedArrays(plain, QStringLiteral("note"), 8), true},
        {"one record from 20,000 places", KeyedArchiver::archivedDataWithRootObject(manyRefs), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ASSERT_FALSE(row.bytes.isEmpty());
        Error error;
        const QVariant back = KeyedUnarchiver::unarchiveObjectWithData(row.bytes, &error);
        if (!row.reads) {
            EXPECT_FALSE(back.isValid());
            EXPECT_EQ(error.code(), KeyedArchiveCorrupt);
            // Damage of other kinds has the same error code, so the text is what proves the
            // refusal came from the sharing rule.
            EXPECT_TRUE(error.localizedDescription().contains(QStringLiteral("multiply")))
                << error.localizedDescription().toStdString();
            continue;
        }
        ASSERT_TRUE(back.isValid()) << error.description().toStdString();
        const QByteArray again = KeyedArchiver::archivedDataWithRootObject(back, &error);
        ASSERT_FALSE(again.isEmpty()) << error.description().toStdString();
        // Shared arrays may be written out as separate copies, so some growth is accepted, but it
        // must stay below 64 times the original size.
        EXPECT_LT(again.size(), 64 * row.bytes.size());
    }
}

// A store or settings file larger than any the program writes is damaged:
// refused before it is read, whatever it holds (here a sound list with a
// hole of 1 GB that costs no disk).
TEST_F(KeyedArchiveFiles, AFileLargerThanTheLimitIsRefusedUnread)
{
    const QString path = QDir(home.path()).filePath(QStringLiteral("SavedFavorites.data"));
    const QByteArray archive =
        KeyedArchiver::archivedDataWithRootObject(QVariantMap{{QStringLiteral("A"), QStringLiteral("Active")}});
    ASSERT_TRUE(test::writeBinaryListWithGap(path, archive, qint64(1) << 30));
    // Guards the test itself: if the limit were ever raised above the file's size, the refusal
    // below would prove nothing.
    ASSERT_GT(QFileInfo(path).size(), MaxStoreFileSize);

    Error error;
    StoreFile store;
    EXPECT_FALSE(store.read(path, &error).isValid());
    EXPECT_EQ(error.code(), KeyedArchiveCorrupt);
    // Tells this refusal from other damage, which carries the same code.
    EXPECT_TRUE(error.localizedDescription().contains(QStringLiteral("larger than any the program writes")))
        << error.localizedDescription().toStdString();
    EXPECT_TRUE(QFileInfo::exists(path)); // the store sets it aside, not the reader

    // Just under the limit it is read as before.
    ASSERT_TRUE(test::writeBinaryListWithGap(path, archive, MaxStoreFileSize - 4096));
    // The gap is 4,096 bytes short of the limit, which leaves room for the list around it. The
    // same StoreFile is used again, so an earlier refusal must not stop a later read.
    EXPECT_EQ(store.read(path, &error).toMap().value(QStringLiteral("A")), QStringLiteral("Active"))
        << error.description().toStdString();
}
