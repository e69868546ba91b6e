/*
 * Tests which log messages reach standard error and where the threshold comes from. The level is
 * looked up on first use and then cached, in the user defaults for an application and in the
 * environment otherwise; MVSetLogLevel(-1) discards the cached value. Since that cache is shared
 * by the whole process, the fixture resets it around each test. A separate list in the defaults
 * switches on logging for single class and method pairs.
 */
#include <MVKit/MVLog.h>
#include <platform/UserDefaults.h>
#include <testing/TempHome.h>

#include <gtest/gtest.h>

using qv::UserDefaults;

namespace {

// Counts how often its description is asked for.
struct Counted : qv::Object
{
    // Mutable because description() is const and still has to count.
    mutable int descriptions = 0;
    QString description() const override
    {
        ++descriptions;
        return QStringLiteral("counted");
    }
};

// Exists for its class name, which the method log compares with the entries of the list.
struct RZCThing : qv::Object
{
};

class MVLogTest : public qv::test::HomeTest
{
protected:
    void SetUp() override
    {
        // Each test starts as an application with no cached level, so a setting stored at the
        // beginning of the test body is the one that gets read.
        setIsNSApplication(true);
        MVSetLogLevel(-1);
    }
    void TearDown() override
    {
        setIsNSApplication(true);
        MVSetLogLevel(-1);
        // The environment outlives a test, so a level left there could leak into later ones.
        qunsetenv("logLevel");
    }

    // Writes one message per level and returns what reached standard error.
    static QString logAllLevels(const qv::Object* arg)
    {
        // The four calls stand for levels 1 to 4 in this order, and each also uses a different
        // format specifier.
        testing::internal::CaptureStderr();
        MVLog("general %@", arg);
        MVLogError("error %d", 2);
        MVLogCoreData("store %s", QStringLiteral("three"));
        MVLogDebug("debug %.1f", 4.5);
        return QString::fromStdString(testing::internal::GetCapturedStderr());
    }
};

// One setting and what it should let through. The two flags cover levels above 4, for which there
// is no logging call here, so they are checked through ShouldLog.
struct GateCase
{
    const char* name;
    QVariant setting; // invalid: key missing
    int written;      // levels 1..written appear
    bool level5;
    bool level9;
};

// GoogleTest finds this by argument lookup and prints the case's name in place of its raw bytes.
void PrintTo(const GateCase& c, std::ostream* os)
{
    *os << c.name;
}

class MVLogGating : public MVLogTest, public ::testing::WithParamInterface<GateCase>
{
};

} // namespace

TEST_P(MVLogGating, WritesOnlyTheLevelsTheSettingAdmits)
{
    const GateCase c = GetParam();
    // Must come before the first logging call, because that call caches the level.
    if (c.setting.isValid())
        UserDefaults::standard().setObject(c.setting, QStringLiteral("logLevel"));
    Counted arg;
    const QString out = logAllLevels(&arg);
    const QStringList texts = {"general counted", "error 2", "store three", "debug 4.5"};
    // Texts count from 0 and levels from 1, hence the minus one. With a setting of 2, "general
    // counted" and "error 2" would have to appear and the other two not.
    for (int level = 1; level <= 4; ++level)
        EXPECT_EQ(out.contains(texts[level - 1]), level <= c.written) << c.name << " level " << level << "\n"
                                                                      << out.toStdString();
    EXPECT_EQ(ShouldLog(5), c.level5) << c.name;
    EXPECT_EQ(ShouldLog(9), c.level9) << c.name;
    // A count of zero shows that the level is tested before the arguments are turned into text.
    if (c.written == 0) {
        EXPECT_TRUE(out.isEmpty()) << out.toStdString();
        EXPECT_EQ(arg.descriptions, 0) << "arguments formatted for a message that was not written";
    }
}

INSTANTIATE_TEST_SUITE_P(
    MVLog, MVLogGating,
    ::testing::Values(GateCase{"missing", QVariant(), 0, false, false}, GateCase{"zero", 0, 0, false, false},
                      GateCase{"four", 4, 4, false, false}, GateCase{"nine", 9, 4, true, true},
                      GateCase{"negative", -3, 0, false, false}, GateCase{"minus one", -1, 0, false, false}),
    [](const auto& info) {
        // Test names may not contain spaces, so "minus one" becomes "minus_one".
        QString n = QString::fromLatin1(info.param.name);
        return n.replace(QLatin1Char(' '), QLatin1Char('_')).toStdString();
    });

TEST_F(MVLogTest, TheLevelIsReadOnceButMinusOneIsReadAgainAtEveryTest)
{
    auto& defaults = UserDefaults::standard();
    defaults.setInteger(4, QStringLiteral("logLevel"));
    EXPECT_TRUE(ShouldLog(4));
    // The stored value changes, but the cached 4 stays in force until the reset two lines on.
    defaults.setInteger(0, QStringLiteral("logLevel"));
    EXPECT_TRUE(ShouldLog(4)) << "the setting was read again";
    MVSetLogLevel(-1);
    EXPECT_FALSE(ShouldLog(1));

    // A stored -1 equals the mark for "not read yet", so caching it has no effect. That is why the
    // later 2 is picked up without another reset.
    defaults.setInteger(-1, QStringLiteral("logLevel"));
    MVSetLogLevel(-1);
    EXPECT_FALSE(ShouldLog(1));
    defaults.setInteger(2, QStringLiteral("logLevel"));
    EXPECT_TRUE(ShouldLog(2)) << "-1 in the settings must be read again";
    EXPECT_FALSE(ShouldLog(3));
}

TEST_F(MVLogTest, OutsideAnApplicationTheLevelComesFromTheEnvironment)
{
    // This 9 is a decoy: if the defaults were consulted outside an application, the rows that
    // expect 0 would fail.
    UserDefaults::standard().setInteger(9, QStringLiteral("logLevel"));
    setIsNSApplication(false);
    // Text that is no number, empty text and a missing variable count as level 0; nullptr stands
    // for the missing one.
    const std::vector<std::pair<const char*, qint64>> table = {
        {"4", 4}, {"9", 9}, {"junk", 0}, {"", 0}, {nullptr, 0}};
    for (const auto& [value, level] : table) {
        if (value)
            qputenv("logLevel", value);
        else
            qunsetenv("logLevel");
        MVSetLogLevel(-1);
        EXPECT_EQ(ShouldLog(1), level > 0) << (value ? value : "unset");
        EXPECT_EQ(ShouldLog(4), level >= 4) << (value ? value : "unset");
        EXPECT_EQ(ShouldLog(5), level >= 5) << (value ? value : "unset");
    }
    qputenv("logLevel", "2");
    MVSetLogLevel(-1);
    testing::internal::CaptureStderr();
    MVLogError("from the environment");
    MVLogCoreData("not admitted");
    const QString out = QString::fromStdString(testing::internal::GetCapturedStderr());
    EXPECT_TRUE(out.contains(QLatin1String("from the environment")));
    EXPECT_FALSE(out.contains(QLatin1String("not admitted")));
}

TEST_F(MVLogTest, MethodLogWritesOnlyForListedClassAndMethodPairs)
{
    // An entry has the form "[Class method]", and both parts must match. The calls below therefore
    // vary one part at a time.
    UserDefaults::standard().setObject(QStringList{"[RZCThing refresh]", "[Other load]"},
                                       QStringLiteral("MVLogMethods"));
    RZCThing thing;
    Counted other;
    testing::internal::CaptureStderr();
    MVLogMethodLong(&thing, QStringLiteral("refresh"), "%d items from %@", 3, QStringLiteral("cache"));
    MVLogMethodLong(&thing, QStringLiteral("load"), "wrong method");
    MVLogMethodLong(&other, QStringLiteral("refresh"), "wrong class");
    // The class may also be given as a string, for callers without an object.
    MVLogMethodLong(QStringLiteral("Other"), QStringLiteral("load"), "listed by name");
    const QString out = QString::fromStdString(testing::internal::GetCapturedStderr());
    // The leading bracket closes the prefix that comes before the class and method.
    EXPECT_TRUE(out.contains(QLatin1String("] [RZCThing refresh] 3 items from cache\n")))
        << out.toStdString();
    EXPECT_TRUE(out.contains(QLatin1String("[Other load] listed by name"))) << out.toStdString();
    EXPECT_FALSE(out.contains(QLatin1String("wrong"))) << out.toStdString();
    // Two admitted calls, one line each, and nothing from the two rejected ones.
    EXPECT_EQ(out.count(QLatin1Char('\n')), 2);
    EXPECT_TRUE(ShouldLogMethod(&thing, QStringLiteral("refresh")));

    // The list is read anew on every call.
    UserDefaults::standard().removeObjectForKey(QStringLiteral("MVLogMethods"));
    EXPECT_FALSE(ShouldLogMethod(&thing, QStringLiteral("refresh")));
}
