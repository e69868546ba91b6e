// Generated models: construction from JSON, the dictionary form, the lock of
// a class's first construction, and the registry.

#include "RestTestSupport.h"

#include <seller-rest/framework/ERAC.h>
#include <seller-rest/framework/schema/ERACCommonModels.h>

#include <QJsonArray>
#include <atomic>
#include <thread>

using namespace rest_test;
using qv::rest::Number;

namespace {

// Parses the text and hands its top-level object to ERTSThing::fromJson. Text that does not parse
// gives an empty object, so a slip in a test's JSON builds an empty model rather than failing
// here.
std::optional<ERTSThing> thing(const char* json, qv::Error* error = nullptr)
{
    return ERTSThing::fromJson(QJsonDocument::fromJson(QByteArray(json)).object(), error);
}

// QJsonObject keeps its keys sorted, so expected texts must list keys alphabetically and without
// spaces, whatever order the fields were set or read in.
QByteArray compact(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

} // namespace

TEST(Models, ReservedKeysAndEmptyObjects)
{
    // The JSON key description is read through _description(), because description() is already
    // the model's own text form.
    const std::optional<ERTSThing> t = thing(R"({"description":"Blue","thingId":"T1"})");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->_description(), QStringLiteral("Blue"));
    EXPECT_EQ(compact(t->toJson()), R"({"description":"Blue","thingId":"T1"})");
    // The map runs from property name to JSON key, and propertyIsOptional() takes the property
    // name too. That is why _description counts as optional while the bare key description does
    // not.
    EXPECT_EQ(ERTSThing::keyMap().value(QStringLiteral("_description")), QStringLiteral("description"));
    EXPECT_TRUE(ERTSThing::propertyIsOptional(QStringLiteral("_description")));
    EXPECT_TRUE(ERTSThing::propertyIsOptional(QStringLiteral("warnings")));
    EXPECT_FALSE(ERTSThing::propertyIsOptional(QStringLiteral("description")));

    // An empty object is valid input: it equals a default-constructed model, and with no field set
    // nothing is written back.
    const std::optional<ERTSThing> empty = thing("{}");
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, ERTSThing());
    EXPECT_TRUE(empty->toJson().isEmpty());
    // Members the model has no field for are ignored; nulls leave fields unset.
    const std::optional<ERTSThing> extra = thing(R"({"other":1,"thingId":null})");
    ASSERT_TRUE(extra);
    EXPECT_FALSE(extra->thingId().has_value());
}

TEST(Models, KindsAreConvertedAsTheFieldsNeed)
{
    // Each row goes through fromJson() and toJson(), and the outcome is compared as text with
    // sorted keys. The long integer is 2^53 + 1, which a double cannot hold; a detour through
    // double would end in 992 instead of 993.
    const struct
    {
        const char* name;
        const char* in;
        const char* out; // the dictionary form; nullptr: the construction fails
    } cases[] = {
        {"number into text", R"({"price":{"value":12.5}})", R"({"price":{"value":"12.5"}})"},
        {"Boolean into text", R"({"thingId":true})", R"({"thingId":"1"})"},
        {"text into number", R"({"count":"3"})", R"({"count":3})"},
        {"text without a number", R"({"count":"many"})", R"({"count":0})"},
        {"Booleans stay Booleans", R"({"flag":true,"count":false})", R"({"count":false,"flag":true})"},
        {"integers keep every digit", R"({"count":9007199254740993})", R"({"count":9007199254740993})"},
        {"plain arrays as decoded", R"({"tags":["b",1,null,{"x":1}]})", R"({"tags":["b",1,null,{"x":1}]})"},
        {"a model as text is left out", R"({"price":"12","thingId":"T"})", R"({"thingId":"T"})"},
        {"nested arrays of models flatten", R"({"parts":[{"label":"a"},{"label":"b"},7,[{"label":"c"}]]})",
         R"({"parts":[{"label":"a"},{"label":"b"},{"label":"c"}]})"},
        {"an object into text fails", R"({"thingId":{}})", nullptr},
        {"a text into an array fails", R"({"tags":"a,b"})", nullptr},
        {"a model list that is no array fails", R"({"parts":{"label":"a"}})", nullptr},
        {"a bad error fails the warnings", R"({"warnings":[{"parameters":{"name":"x"}}]})", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh error for each row, so that one left by an earlier row cannot satisfy the checks
        // of a failing row.
        qv::Error error;
        const std::optional<ERTSThing> t = thing(c.in, &error);
        // Failing rows must name the mapper's domain and a non-empty key path; they leave here
        // because there is no model to write out.
        if (!c.out) {
            EXPECT_FALSE(t.has_value());
            EXPECT_EQ(error.domain(), qv::rest::mapper::ErrorDomain);
            EXPECT_FALSE(error.userInfo().value(qv::rest::mapper::KeyPathKey).toString().isEmpty());
            continue;
        }
        // The model is dereferenced next, so a missing one ends the whole test and the later rows
        // do not run.
        ASSERT_TRUE(t.has_value()) << error.description().toStdString();
        EXPECT_EQ(compact(t->toJson()), QByteArray(c.out));
    }
    // Not an object at all.
    qv::Error error;
    // An array is a present value of the wrong kind, while an undefined value counts as no input.
    // The two get different codes, so the reused error must be overwritten by the second call.
    EXPECT_FALSE(ERTSThing::fromJson(QJsonArray{1}, &error).has_value());
    EXPECT_EQ(error.code(), qv::rest::mapper::InvalidDataErrorCode);
    EXPECT_FALSE(ERTSThing::fromJson(QJsonValue(QJsonValue::Undefined), &error).has_value());
    EXPECT_EQ(error.code(), qv::rest::mapper::MissingInputErrorCode);
}

TEST(Models, CommonModelsOfTheAccountClient)
{
    const std::optional<ERACTimeDuration> days =
        ERACTimeDuration::fromJson(QJsonDocument::fromJson(R"({"unit":"DAY","value":"3"})").object());
    ASSERT_TRUE(days);
    // The text "3" becomes a number, and its text form has no decimals: 3, not 3.0.
    EXPECT_EQ(days->value(), Number(3.0));
    EXPECT_EQ(days->value()->toString(), QStringLiteral("3"));
    const std::optional<ERACError> error = ERACError::fromJson(
        QJsonDocument::fromJson(
            R"({"errorId":20403,"parameters":[{"name":"x","value":"y"}],"inputRefIds":["a"]})")
            .object());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorId(), Number(qint64(20403)));
    ASSERT_TRUE(error->parameters());
    // value(0) gives a default-constructed parameter if the list is empty, so a lost entry shows
    // as a failed comparison and not as a crash.
    EXPECT_EQ(error->parameters()->value(0).value(), QStringLiteral("y"));
    EXPECT_EQ(error->inputRefIds(), QJsonArray{QStringLiteral("a")});
}

TEST(Models, SetFieldsAreWrittenOthersLeftOut)
{
    ERTSThing t;
    // A field set to false still counts as set: the output has "flag":false, while fields that
    // were not touched, such as thingId, have no key.
    t.setFlag(Number(false));
    t.setCount(Number(12.5));
    ERTSPart part;
    part.setLabel(QStringLiteral("p"));
    t.setParts(QList<ERTSPart>{part});
    ERTSAmount price;
    price.setCurrency(QStringLiteral("EUR"));
    t.setPrice(price);
    EXPECT_EQ(compact(t.toJson()),
              R"({"count":12.5,"flag":false,"parts":[{"label":"p"}],"price":{"currency":"EUR"}})");
    EXPECT_EQ(
        t.description(),
        QStringLiteral(R"({"count":12.5,"flag":false,"parts":[{"label":"p"}],"price":{"currency":"EUR"}})"));
    // Reading the written form back must give an equal model, nested part and price included.
    EXPECT_EQ(ERTSThing::fromJson(t.toJson()), t);
}

TEST(Models, TwoThreadsBuildTheFirstModelsOfAClass)
{
    // ERTSEmpty is built here for the first time in this process.
    std::atomic<int> built{0};
    // Holds both threads in a spin until each has been created, so that their first constructions
    // overlap as closely as possible.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
        threads.emplace_back([&] {
            while (!go.load()) {
            }
            // Only the first construction in the process exercises the lock, so another test that
            // builds ERTSEmpty earlier would empty this one of its point.
            if (ERTSEmpty::fromJson(QJsonObject()))
                ++built;
        });
    }
    go.store(true);
    // The threads use go and built by reference; joining them comes before the count is read and
    // before those locals go away.
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(built.load(), 2);
}

TEST(Models, RegistryByName)
{
    // The lookup wants the exact class name: a trailing asterisk or a name that is not registered
    // gives nullptr.
    const qv::rest::ModelClass<ERTSTraits>* c = ERTSObject::classNamed(QStringLiteral("ERTSPart"));
    ASSERT_NE(c, nullptr);
    qv::Error error;
    // Creation by name converts kinds as the typed fromJson() does: the text "2" arrives as the
    // number 2 in the description below.
    const auto part = c->create(QJsonDocument::fromJson(R"({"size":"2"})").object(), &error);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->className(), QStringLiteral("ERTSPart"));
    EXPECT_EQ(part->description(), QStringLiteral(R"({"size":2})"));
    EXPECT_EQ(ERTSObject::classNamed(QStringLiteral("ERTSPart*")), nullptr);
    EXPECT_EQ(ERTSObject::classNamed(QStringLiteral("NSString")), nullptr);
}
