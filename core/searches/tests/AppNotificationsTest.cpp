// Push payloads into titles, messages and sounds.
#include <core/searches/RZCAppNotifications.h>

#include <MVKit/MVLog.h>
#include <testing/LogCapture.h>
#include <testing/TempHome.h>
#include <testing/core/TestAudioPlayer.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>

namespace {

// Copies of what the block received, kept so that a test can look at them after the call has
// returned.
struct Shown
{
    QVariantMap userInfo;
    QString title;
    QString message;
};

// Each test gets its own notifications object, factory and sounds folder, not the process-wide
// instance, so players and recorded names start out empty.
class AppNotificationsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp keeps the test body from running, so no test works on a missing
        // folder.
        ASSERT_TRUE(sounds.isValid());
        // The bell exists only as WAV while won exists as CAF; the sound name cases below depend
        // on that difference.
        for (const char* name : {"outbid.wav", "won.caf", "bell.wav"}) {
            QFile f(QDir(sounds.path()).filePath(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("RIFF");
        }
        // A file beside the folder that a path in the payload could reach.
        QFile outside(QDir(sounds.path()).filePath("../x.wav"));
        (void)outside.open(QIODevice::WriteOnly);
        notifications = std::make_shared<RZCAppNotifications>();
        notifications->setSoundsFolder(sounds.path());
        notifications->setAudioPlayerFactory(factory);
    }
    // The temporary folder removes only what lies inside it, so the file placed beside it has to
    // be removed by hand, while the folder's path still resolves.
    void TearDown() override { QFile::remove(QDir(sounds.path()).filePath("../x.wav")); }

    // The payload as JSON text, parsed with sounds on.
    std::optional<Shown> parse(const char* json, bool playSound = true)
    {
        const QVariantMap payload = QJsonDocument::fromJson(json).object().toVariantMap();
        std::optional<Shown> shown;
        // The optional alone would hide a second call, which would just overwrite the first, so
        // the calls are counted as well.
        int calls = 0;
        // The block captures locals by reference and the result is read right after, so the block
        // has to run before this call returns.
        notifications->parseReceiveRemoteNotification(
            payload, playSound, [&](const QVariantMap& userInfo, const QString& title, const QString& message) {
                ++calls;
                shown = Shown{userInfo, title, message};
            });
        EXPECT_LE(calls, 1);
        return shown;
    }
    template <typename F> static std::string logged(F fn) { return qv::test::loggedBy(fn); }

    // Declared first, so the temporary home is in place before the other members are built and
    // goes away after them.
    qv::test::TempHome home;
    QTemporaryDir sounds;
    // Held by the fixture as well as by the notifications object, so tests can steer it and read
    // its records.
    std::shared_ptr<qv::test::RecordingAudioPlayerFactory> factory =
        std::make_shared<qv::test::RecordingAudioPlayerFactory>();
    std::shared_ptr<RZCAppNotifications> notifications;
};

TEST_F(AppNotificationsTest, PayloadsBecomeTitlesAndMessages)
{
    struct Case
    {
        const char* name;
        const char* payload;
        const char* title; // nullptr: no block call
        const char* message;
        // An empty text is found in any log, so a row that names no log text passes the log check
        // whatever was logged.
        const char* log = "";
    };
    // Types 1 to 4 have titles, and 0 and 5 test both sides of that range. In the printf row the
    // only argument, z, replaces the plain placeholder and the doubled percent sign shrinks to
    // one; the fifth position has no argument and stays as text, like the other conversions. With
    // five arguments the message is still shown, but its placeholders are left unfilled.
    const std::vector<Case> cases = {
        {"type 1", R"({"aps":{"alert":{"loc-key":"Ends soon"}},"userInfo":{"type":1,"itemID":"11"}})", "Item ending",
         "Ends soon"},
        {"type 2", R"({"aps":{"alert":{"loc-key":"Outbid on %@","loc-args":["Lamp"]}},"userInfo":{"type":2}})",
         "Outbid", "Outbid on Lamp"},
        {"type 3", R"({"aps":{"alert":{"loc-key":"Won"}},"userInfo":{"type":3}})", "Item won", "Won"},
        {"type 4", R"({"aps":{"alert":{"loc-key":"Ends"}},"userInfo":{"type":4}})", "Item ending", "Ends"},
        {"type 0", R"({"aps":{"alert":{"loc-key":"Ends"}},"userInfo":{"type":0}})", nullptr, "",
         "did receive unknown push notification"},
        {"type 5", R"({"aps":{"alert":{"loc-key":"Ends"}},"userInfo":{"type":5}})", nullptr, "",
         "did receive unknown push notification"},
        {"type as text", R"({"aps":{"alert":{"loc-key":"Bid"}},"userInfo":{"type":"2"}})", "Outbid", "Bid"},
        {"type not numeric", R"({"aps":{"alert":{"loc-key":"Bid"}},"userInfo":{"type":"two"}})", nullptr, "",
         "did receive unknown push notification"},
        {"four arguments",
         R"({"aps":{"alert":{"loc-key":"%@ %@ %@ %@","loc-args":["a","b","c","d"]}},"userInfo":{"type":1}})",
         "Item ending", "a b c d"},
        {"five arguments",
         R"({"aps":{"alert":{"loc-key":"%@ %@ %@ %@ %@","loc-args":["a","b","c","d","e"]}},"userInfo":{"type":1}})",
         "Item ending", "%@ %@ %@ %@ %@", "Too many parameters in remote notification (4 supported, 5 given"},
        {"positions", R"({"aps":{"alert":{"loc-key":"%2$@ before %1$@","loc-args":["x","y"]}},"userInfo":{"type":1}})",
         "Item ending", "y before x"},
        {"printf conversions stay text",
         R"({"aps":{"alert":{"loc-key":"%d %s %@ %n %5$@ 100%%","loc-args":["z"]}},"userInfo":{"type":1}})",
         "Item ending", "%d %s z %n %5$@ 100%"},
        {"more placeholders than arguments",
         R"({"aps":{"alert":{"loc-key":"%@ and %@","loc-args":["one"]}},"userInfo":{"type":1}})", "Item ending",
         "one and %@"},
        {"arguments not texts", R"({"aps":{"alert":{"loc-key":"%@!","loc-args":[7]}},"userInfo":{"type":1}})",
         "Item ending", "%@!"},
        {"no loc-key", R"({"aps":{"alert":{"loc-args":["a"]}},"userInfo":{"type":1}})", nullptr, ""},
        {"loc-key not text", R"({"aps":{"alert":{"loc-key":5}},"userInfo":{"type":1}})", nullptr, ""},
        {"alert is text", R"({"aps":{"alert":"Ends"},"userInfo":{"type":1}})", nullptr, ""},
        {"aps is a list", R"({"aps":[1],"userInfo":{"type":1}})", nullptr, ""},
        {"userInfo is a list", R"({"aps":{"alert":{"loc-key":"Ends"}},"userInfo":[1]})", nullptr, "",
         "did receive unknown push notification"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<Shown> shown;
        // The parse runs inside the capture and hands its result out through the variable above,
        // so log and message come from the same call.
        const std::string log = logged([&] { shown = parse(c.payload); });
        if (!c.title) {
            EXPECT_FALSE(shown);
        } else {
            // The lines below dereference the optional, so a missing result must end the test
            // here.
            ASSERT_TRUE(shown);
            EXPECT_EQ(shown->title, c.title);
            EXPECT_EQ(shown->message, c.message);
        }
        EXPECT_NE(log.find(c.log), std::string::npos) << log;
    }
    const std::optional<Shown> withItem = parse(R"({"aps":{"alert":{"loc-key":"E"}},"userInfo":{"type":1,"itemID":"11"}})");
    ASSERT_TRUE(withItem);
    // The item ID is found at the top level, so the block gets the payload's inner userInfo
    // dictionary, not the whole payload.
    EXPECT_EQ(withItem->userInfo.value("itemID").toString(), "11");
}

TEST_F(AppNotificationsTest, OnlyPlainSoundNamesOfTheFolderArePlayed)
{
    struct Case
    {
        const char* sound;
        const char* played; // nullptr: nothing played
        const char* log = "";
    };
    // The x.wav row names a file that SetUp did create, so its refusal comes from the name and not
    // from a missing file. The name missing.wav is plain and gets past that check, then fails when
    // the player is made.
    const std::vector<Case> cases = {
        {"outbid.wav", "outbid.wav"},
        {"won.caf", "won.caf"},
        {"bell.caf", "bell.wav"}, // shipped as WAV
        {"../x.wav", nullptr, "not a plain file name"},
        {"/etc/passwd", nullptr, "not a plain file name"},
        {".hidden.wav", nullptr, "not a plain file name"},
        {"a..b.wav", nullptr, "not a plain file name"},
        {"missing.wav", nullptr, "error creating audio player"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sound);
        // The factory keeps its players across the rows, so each row compares with the count
        // before it instead of with 0 or 1.
        const qsizetype before = factory->players().size();
        const std::string log = logged([&] { notifications->playCAFSound(c.sound); });
        if (!c.played) {
            EXPECT_EQ(factory->players().size(), before);
        } else {
            ASSERT_EQ(factory->players().size(), before + 1);
            EXPECT_EQ(factory->fileNames().last(), c.played);
            EXPECT_EQ(factory->players().last()->volume(), 1.0);
            EXPECT_TRUE(factory->players().last()->played());
        }
        EXPECT_NE(log.find(c.log), std::string::npos) << log;
    }
}

TEST_F(AppNotificationsTest, ASoundWithoutMessageIsPlayedAndNothingShown)
{
    // No alert means no block call, yet the sound is played: the two parts of a payload are
    // handled independently.
    EXPECT_FALSE(parse(R"({"aps":{"sound":"outbid.wav"},"userInfo":{"type":2}})"));
    EXPECT_EQ(factory->fileNames(), QStringList{"outbid.wav"});

    // With sounds off, the first payload does nothing and the second still shows its message; the
    // player count stays at the 1 left by the call above.
    EXPECT_FALSE(parse(R"({"aps":{"sound":"outbid.wav"}})", false));
    EXPECT_TRUE(parse(R"({"aps":{"alert":{"loc-key":"E"},"sound":"won.caf"},"userInfo":{"type":3}})", false));
    EXPECT_EQ(factory->players().size(), 1);

    // A sound of a payload that is otherwise unusable still plays.
    EXPECT_FALSE(parse(R"({"aps":{"alert":{"loc-key":"E"},"sound":"bell.wav"},"userInfo":{"type":9}})"));
    // Type 9 has no title, so the block is not called, but the sound has been played all the same.
    EXPECT_EQ(factory->fileNames().last(), "bell.wav");
}

// The notifications object holds a player from its start until it reports its end; a player that
// never starts, or was never made, must not stay in the list.
TEST_F(AppNotificationsTest, PlayersAreKeptUntilTheirSoundEnds)
{
    notifications->playCAFSound("outbid.wav");
    notifications->playCAFSound("bell.wav");
    ASSERT_EQ(notifications->audioPlayers().size(), 2);
    // This reference keeps the player alive after the notifications object lets go of it, so its
    // delegate can still be checked.
    const auto first = factory->players().at(0);
    first->finish(true);
    EXPECT_EQ(notifications->audioPlayers().size(), 1);
    EXPECT_FALSE(first->delegate());
    // An end reported as unsuccessful releases the player just like a successful one.
    factory->players().at(1)->finish(false);
    EXPECT_TRUE(notifications->audioPlayers().isEmpty());

    // A player that refuses to start would never report an end, so it must not be kept.
    factory->setPlayersStart(false);
    notifications->playCAFSound("outbid.wav");
    EXPECT_TRUE(notifications->audioPlayers().isEmpty());

    const QString refused = QDir(sounds.path()).filePath("bell.wav");
    // Starting is allowed again, so the empty list at the end can only come from the refused file.
    // That file exists, which makes this a different failure from the missing.wav row above.
    factory->setPlayersStart(true);
    factory->refusePath(refused);
    const std::string log = logged([&] { notifications->playCAFSound("bell.wav"); });
    EXPECT_NE(log.find("error creating audio player: "), std::string::npos) << log;
    EXPECT_TRUE(notifications->audioPlayers().isEmpty());
}

TEST_F(AppNotificationsTest, OneInstancePerProcess)
{
    EXPECT_EQ(RZCAppNotifications::sharedRZCAppNotifications(), RZCAppNotifications::sharedRZCAppNotifications());
}

} // namespace
