/*
 * Pins down the JSON form that MVJSONArchiver writes and what MVJSONUnarchiver makes of it. Values
 * are stored under keys that carry a type tag before the name, and objects under their class name,
 * while plain scalars of an object keep bare keys. The tests compare exact text, then send values
 * through archive and unarchive, and finally feed in damaged or unlisted input. Object decoding
 * relies on the fixture, which registers the factory of TestSearch before each test. Input errors
 * are expected to give an invalid value or a gap, whereas wrong use of the coder raises an
 * AssertionFailure.
 */
#include <MVKit/MVJSONArchiver.h>
#include <MVKit/MVJSONUnarchiver.h>
#include <MVKit/MVLog.h>
#include <platform/Assert.h>
#include <platform/VariantSet.h>

#include <QJsonDocument>
#include <gtest/gtest.h>

#include <cmath>

using qv::Coder;
using qv::objectVariant;

namespace {

// Sample object that goes through both kinds of encoding: title and filter as tagged objects, the
// other three fields as bare scalars. Its class name becomes the tag in the JSON, so renaming it
// breaks the expected texts and the registration.
class TestSearch : public qv::Object, public qv::Coding
{
public:
    QString title;
    bool active = false;
    qint64 count = 0;
    double price = 0;
    QVariant filter;

    // The title ends up under "_str_title", but the count under plain "max_count". An invalid
    // filter leaves no entry at all, which is why the expected text for a fresh search has four
    // fields and not five.
    void encodeWithCoder(Coder& c) const override
    {
        c.encodeObject(title, QStringLiteral("title"));
        c.encodeBool(active, QStringLiteral("active"));
        c.encodeInt64(count, QStringLiteral("max_count"));
        c.encodeDouble(price, QStringLiteral("price"));
        c.encodeObject(filter, QStringLiteral("filter"));
    }
    // Factory handed to registerClass. It has to ask for the same names, with the matching scalar
    // or object call, as encodeWithCoder uses; a name that differs would quietly decode as zero,
    // false or an invalid value.
    static qv::ObjectPtr make(Coder& c)
    {
        auto s = std::make_shared<TestSearch>();
        s->title = c.decodeStringForKey(QStringLiteral("title"));
        s->active = c.decodeBoolForKey(QStringLiteral("active"));
        s->count = c.decodeInt64ForKey(QStringLiteral("max_count"));
        s->price = c.decodeDoubleForKey(QStringLiteral("price"));
        s->filter = c.decodeObjectForKey(QStringLiteral("filter"));
        return s;
    }
};

// Never registered: the reading side must not build it.
class Intruder : public qv::Object, public qv::Coding
{
public:
    void encodeWithCoder(Coder& c) const override { c.encodeObject(QStringLiteral("rm -rf"), QStringLiteral("cmd")); }
};

// Has no Coding base, so the archiver has no way to encode it and must raise.
class NotCoding : public qv::Object
{
};

QByteArray archive(const QVariant& v)
{
    return MVJSONArchiver::archivedDataWithRootObject(v);
}

QVariant unarchive(const QByteArray& d)
{
    return MVJSONUnarchiver::unarchiveObjectWithData(d);
}

// Log lines written while fn runs.
template <typename F> std::string loggedBy(F fn)
{
    // Level 4 is fixed before the capture so that the result does not depend on the user's
    // settings. The -1 afterwards drops the fixed level, and the next check reads the setting
    // again.
    MVSetLogLevel(4);
    testing::internal::CaptureStderr();
    fn();
    std::string out = testing::internal::GetCapturedStderr();
    MVSetLogLevel(-1);
    return out;
}

class MVJSONArchive : public ::testing::Test
{
protected:
    // Registration is by name, and the name must equal the class part of the key, as in
    // "_TestSearch_root".
    void SetUp() override { MVJSONUnarchiver::registerClass(QStringLiteral("TestSearch"), &TestSearch::make); }
};

} // namespace

TEST_F(MVJSONArchive, WritesTheTaggedShapes)
{
    auto search = std::make_shared<TestSearch>();
    search->title = QStringLiteral("lens");
    search->active = true;
    search->count = 3;
    // Each pair holds a value and its full JSON text. List and set members get their position as a
    // six-digit name, so "a" and "b" land under 000000 and 000001. Booleans share the num tag with
    // numbers, and an invalid root gives an empty object.
    const std::vector<std::pair<QVariant, const char*>> cases = {
        {QVariantList{QStringLiteral("a"), QStringLiteral("b")}, R"({"_arr_root":{"_str_000000":"a","_str_000001":"b"}})"},
        {QVariantMap{{QStringLiteral("name"), QStringLiteral("x")}, {QStringLiteral("n"), 5}},
         R"({"_dict_root":{"_num_n":5,"_str_name":"x"}})"},
        {QVariantMap{{QStringLiteral("flag"), false}, {QStringLiteral("half"), 0.5}},
         R"({"_dict_root":{"_num_flag":false,"_num_half":0.5}})"},
        {qv::variantSet(qv::VariantSet{qint64(7)}), R"({"_set_root":{"_num_000000":7}})"},
        {QVariantList{QVariantMap{{QStringLiteral("k"), QVariantList{true}}}},
         R"({"_arr_root":{"_dict_000000":{"_arr_k":{"_num_000000":true}}}})"},
        {objectVariant(search), R"({"_TestSearch_root":{"_str_title":"lens","active":true,"max_count":3,"price":0}})"},
        {QStringLiteral("plain"), R"({"_str_root":"plain"})"},
        {QVariant(), R"({})"},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(archive(value).toStdString(), expected);

    MVJSONArchiver a;
    // With a name the tag is wrapped into a full key; without one, the call returns the bare tag.
    EXPECT_EQ(a.classKeyNameForObject(objectVariant(search), QStringLiteral("root")), QStringLiteral("_TestSearch_root"));
    EXPECT_EQ(a.classKeyNameForObject(QVariant(true)), QStringLiteral("num"));
}

TEST_F(MVJSONArchive, RoundTripsValuesAndObjects)
{
    // Twelve items take the positions into two digits. Sorted as text, an unpadded "10" would come
    // before "2", while "000010" stays behind "000002".
    QVariantList twelve;
    for (int i = 0; i < 12; ++i)
        twelve.append(QStringLiteral("item %1").arg(i));
    const QVariantMap nested{{QStringLiteral("list"), twelve},
                             {QStringLiteral("set"), qv::variantSet(qv::VariantSet{QStringLiteral("x"), QStringLiteral("y")})},
                             {QStringLiteral("inner"), QVariantMap{{QStringLiteral("n"), qint64(-4)}, {QStringLiteral("d"), 2.5}}},
                             {QStringLiteral("yes"), true}};
    // The list c, a, b is out of alphabetical order on purpose: it comes back equal only if the
    // order follows the positions and not the values.
    for (const QVariant& value : {QVariant(nested), QVariant(twelve),
                                  QVariant(QVariantList{QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("b")})}) {
        const QVariant back = unarchive(archive(value));
        EXPECT_EQ(back, value) << archive(value).toStdString();
    }
    // Checks the type by itself, since a set is written with numbered members just as a list is
    // and differs in its tag alone.
    EXPECT_TRUE(qv::isVariantSet(unarchive(archive(nested)).toMap().value(QStringLiteral("set"))));

    auto search = std::make_shared<TestSearch>();
    search->title = QStringLiteral("camera");
    search->active = true;
    // 2 to the power 40 does not fit in 32 bits, so a narrowing step anywhere on the way would
    // show.
    search->count = qint64(1) << 40;
    search->price = 12.75;
    auto inner = std::make_shared<TestSearch>();
    inner->title = QStringLiteral("inner");
    // An object inside an object: the factory is entered a second time while the outer one is
    // still decoding its filter.
    search->filter = objectVariant(inner);
    auto back = qv::objectCast<TestSearch>(unarchive(archive(objectVariant(search))));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->title, QStringLiteral("camera"));
    EXPECT_TRUE(back->active);
    EXPECT_EQ(back->count, qint64(1) << 40);
    EXPECT_DOUBLE_EQ(back->price, 12.75);
    auto backInner = qv::objectCast<TestSearch>(back->filter);
    ASSERT_TRUE(backInner);
    EXPECT_EQ(backInner->title, QStringLiteral("inner"));
}

TEST_F(MVJSONArchive, ScalarsAreBareAndOnlyReadAsScalars)
{
    const QJsonObject doc = QJsonDocument::fromJson(R"({"_TestSearch_root":{"active":true,"_str_title":"t"}})").object();
    const QJsonObject fields = doc.value(QStringLiteral("_TestSearch_root")).toObject();
    // Reads the inner object directly, at the level where a factory would receive its coder.
    MVJSONUnarchiver inner(fields);
    // The bare key is invisible to the object call, because that one looks for a tagged key. The
    // same entry is found by the bool call on the next line.
    EXPECT_FALSE(inner.decodeObjectForKey(QStringLiteral("active")).isValid());
    EXPECT_TRUE(inner.decodeBoolForKey(QStringLiteral("active")));
    EXPECT_EQ(inner.decodeObjectForKey(QStringLiteral("title")), QVariant(QStringLiteral("t")));
    EXPECT_EQ(inner.decodeIntForKey(QStringLiteral("missing")), 0);
    EXPECT_FALSE(inner.decodeBoolForKey(QStringLiteral("missing")));
}

TEST_F(MVJSONArchive, NamesWithUnderscoresSurvive)
{
    const QVariantMap dict{{QStringLiteral("my_key"), QStringLiteral("v")},
                           {QStringLiteral("a_b_c"), qint64(1)},
                           {QStringLiteral("_lead"), QVariantList{QStringLiteral("x")}},
                           {QStringLiteral("plain"), QStringLiteral("p")}};
    const QByteArray data = archive(dict);
    // The written form is unchanged: tag, then the name as it is.
    EXPECT_TRUE(data.contains(R"("_str_my_key":"v")"));
    EXPECT_TRUE(data.contains(R"("_arr__lead":)"));
    EXPECT_EQ(unarchive(data), QVariant(dict));

    MVJSONUnarchiver reader{QJsonObject()};
    QString name;
    // The tag ends at the second underscore and the rest is the name, so "_num_end_time" splits
    // into num and "end_time". The num tag is reported as NSNumber, while a tag that stands for a
    // class comes back as it is.
    EXPECT_EQ(reader.classNameForDictKey(QStringLiteral("_num_end_time"), &name), QStringLiteral("NSNumber"));
    EXPECT_EQ(name, QStringLiteral("end_time"));
    EXPECT_EQ(reader.classNameForDictKey(QStringLiteral("_TestSearch_root"), &name), QStringLiteral("TestSearch"));
    // Without a leading underscore there is no tag, and "_str" has no second underscore to end
    // one; both give a null class name.
    EXPECT_TRUE(reader.classNameForDictKey(QStringLiteral("nounderscore"), &name).isNull());
    EXPECT_TRUE(reader.classNameForDictKey(QStringLiteral("_str"), &name).isNull());
}

TEST_F(MVJSONArchive, UnlistedClassesGiveNothingAndALogLine)
{
    const QVariantMap root{{QStringLiteral("bad"), objectVariant(std::make_shared<Intruder>())},
                           {QStringLiteral("good"), QStringLiteral("kept")}};
    const QByteArray data = archive(root);
    // Proves that the writing side did store the object, so its absence below comes from the
    // reading side.
    ASSERT_TRUE(data.contains("_Intruder_bad"));
    QVariant back;
    const std::string log = loggedBy([&] { back = unarchive(data); });
    EXPECT_EQ(back, QVariant(QVariantMap{{QStringLiteral("good"), QStringLiteral("kept")}}));
    EXPECT_NE(log.find("Intruder"), std::string::npos) << log;

    // A root of an unlisted class is nothing at all.
    EXPECT_FALSE(unarchive(archive(objectVariant(std::make_shared<Intruder>()))).isValid());
}

TEST_F(MVJSONArchive, InputThatIsNoJSONObjectIsLogged)
{
    // The flag says whether an error line is expected. Valid JSON whose top level is an array
    // counts as an error too, but an invalid variant and empty bytes are taken as no input and
    // stay silent.
    const std::vector<std::pair<QVariant, bool>> cases = {
        {QByteArray("this is not JSON"), true},
        {QByteArray(R"([{"_str_root":"x"}])"), true},
        {QByteArray(R"({"_str_root":)"), true},
        {QVariant(QStringLiteral("a string")), true},
        {QVariant(), false},
        {QVariant(QByteArray()), false},
    };
    for (const auto& [input, logs] : cases) {
        QVariant back;
        const std::string log = loggedBy([&] { back = MVJSONUnarchiver::unarchiveObjectWithData(input); });
        EXPECT_FALSE(back.isValid());
        EXPECT_EQ(log.find("MVJSONUnarchiver: error deserializing JSON: ") != std::string::npos, logs) << log;
    }

    // An already parsed object is taken as it is.
    const QVariantMap parsed{{QStringLiteral("_str_root"), QStringLiteral("x")}};
    EXPECT_EQ(MVJSONUnarchiver::unarchiveObjectWithData(QVariant(parsed)), QVariant(QStringLiteral("x")));
    EXPECT_EQ(MVJSONUnarchiver::unarchiveObjectWithData(QVariant(QJsonObject::fromVariantMap(parsed))),
              QVariant(QStringLiteral("x")));
}

TEST_F(MVJSONArchive, DamagedEntriesAreLeftOut)
{
    // Four kinds of damage: a string tag over an object, a number tag over null, a name without a
    // tag, and a junk entry within a list. Just the bad entries go; the list keeps its two good
    // members and returns them by position, although the text gives 000001 first.
    const QVariant back = unarchive(R"({"_dict_root":{"_str_a":{"x":1},"_num_b":null,"noprefix":3,"_arr_c":{"_str_000001":"second","_str_000000":"first","junk":1}}})");
    EXPECT_EQ(back, QVariant(QVariantMap{{QStringLiteral("c"), QVariantList{QStringLiteral("first"), QStringLiteral("second")}}}));
}

TEST_F(MVJSONArchive, EncodingMistakesAndMissingOperationsRaise)
{
    try {
        archive(objectVariant(std::make_shared<NotCoding>()));
        FAIL() << "no assertion";
    } catch (const qv::AssertionFailure& e) {
        EXPECT_STREQ(e.what(), "object to encode of class NotCoding does not respond to selector encodeWithSelector:");
    }
    MVJSONArchiver a;
    // A null key is refused at once, before any value is written.
    EXPECT_THROW(a.encodeObject(QStringLiteral("x"), QString()), qv::AssertionFailure);
    MVJSONUnarchiver u{QJsonObject()};
    const std::vector<std::function<void()>> missing = {
        [&] { a.finishEncoding(); },
        [&] { a.encodeConditionalObject(QStringLiteral("x"), QStringLiteral("k")); },
        [&] { a.encodeBytes(QByteArray("x"), QStringLiteral("k")); },
        [&] { a.setClassName(QStringLiteral("A"), QStringLiteral("B")); },
        [&] { u.finishDecoding(); },
        [&] { u.containsValueForKey(QStringLiteral("k")); },
        [&] { u.decodeBytesForKey(QStringLiteral("k")); },
        [&] { u.setClass(QStringLiteral("A"), QStringLiteral("B")); },
    };
    for (const auto& call : missing) {
        try {
            call();
            // ADD_FAILURE does not leave the test, so the remaining calls are still tried when one
            // of them fails to raise.
            ADD_FAILURE() << "no assertion";
        } catch (const qv::AssertionFailure& e) {
            EXPECT_STREQ(e.what(), "not yet impl'd");
        }
    }
    // JSON has no notation for NaN. The archiver answers with empty data here and does not raise.
    EXPECT_TRUE(archive(QVariantList{std::nan("")}).isEmpty());
}
