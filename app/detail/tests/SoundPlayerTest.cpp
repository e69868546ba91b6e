/*
 * Drives the one shared sound player and compares what it made and played with the lists kept in
 * sounds.record. Names put in the record's refused list cannot be made, which lets the tests reach
 * the failure paths without a broken file. Stage changes, direct calls by file name and push
 * sounds all end in the same played list. The last two tests turn to real files: one reads the
 * headers of the sounds, the other loads one through makeQSoundEffect.
 */
#include "RecordingSoundEffect.h"

#include <app/detail/RZCSoundPlayer.h>
#include <core/items/RZCItemStorage.h>
#include <core/searches/RZCAppNotifications.h>

#include <platform/Assert.h>
#include <platform/ProgramModule.h>
#include <testing/EventLoop.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSoundEffect>
#include <QTemporaryDir>
#include <QUrl>

namespace {

class SoundPlayerTest : public ::testing::Test
{
protected:
    // Members are built in the order they are declared, so the recording exists before the player
    // is first fetched. The player lives as long as the process, so tests that expect exact cache
    // contents, such as soundIDs() holding just "Outbid", need its cache empty when they start.
    ScopedRecordingSounds sounds;
    RZCSoundPlayer& player = RZCSoundPlayer::sharedRZCSoundPlayer();
    QStringList played() const { return sounds.record->played; }
};

} // namespace

TEST_F(SoundPlayerTest, TheSharedPlayerIsOne)
{
    EXPECT_EQ(&RZCSoundPlayer::sharedRZCSoundPlayer(), &player);
    EXPECT_EQ(RZCSoundPlayer::sharedPushSoundFactory().get(), &player);
}

TEST_F(SoundPlayerTest, OnlyAChangeFromAKnownStagePlaysTheNewStagesSound)
{
    struct Case
    {
        // A null from means the stage was not known before, so no sound is due. QStringLiteral("")
        // is empty but not null and counts as known. QString's == treats the two as equal, so the
        // player has to tell them apart by isNull().
        QString from, to;
        QStringList sounds;
    } cases[] = {
        {QString(), kRZCItemStageOutbid, {}},
        {kRZCItemStageOutbid, kRZCItemStageOutbid, {}},
        {kRZCItemStageWinning, kRZCItemStageOutbid, {"Outbid.wav"}},
        {kRZCItemStageOutbid, kRZCItemStageActive, {}},
        {kRZCItemStageOutbid, kRZCItemStageExpired, {}},
        {kRZCItemStageOutbid, kRZCItemStageWinning, {"Winning.wav"}},
        {kRZCItemStageWinning, kRZCItemStageWon, {"Won.wav"}},
        {kRZCItemStageOutbid, kRZCItemStageLost, {"Lost.wav"}},
        {QStringLiteral(""), kRZCItemStageWon, {"Won.wav"}}, // a known, empty stage
        {kRZCItemStageWinning, QString(), {}},
    };
    for (const Case& c : cases) {
        // The record keeps growing across calls; without this each case would also see the sounds
        // of the cases before it.
        sounds.record->played.clear();
        player.playSoundForStageChangeFrom(c.from, c.to);
        EXPECT_EQ(played(), c.sounds) << c.from.toStdString() << " -> " << c.to.toStdString();
    }
}

TEST_F(SoundPlayerTest, TheSameSoundPlayedTwiceIsMadeOnce)
{
    // The caller asks for "caf" but the record shows "Outbid.wav": with no such caf file the
    // player falls back to the wav. Two plays leave one entry in made and two in played, because
    // the second call reuses the cached ID.
    player.playSoundFileWithName(QStringLiteral("Outbid"), QStringLiteral("caf"));
    player.playSoundFileWithName(QStringLiteral("Outbid"), QStringLiteral("caf"));
    EXPECT_EQ(sounds.record->made, QStringList{"Outbid.wav"});
    EXPECT_EQ(played(), (QStringList{"Outbid.wav", "Outbid.wav"}));
    EXPECT_EQ(player.soundIDs().keys(), QStringList{"Outbid"});
}

TEST_F(SoundPlayerTest, ASoundThatCannotBeMadeIsNotCachedAndTriedAgain)
{
    sounds.record->refused << QStringLiteral("Lost.wav");
    // 0 is the ID that means no sound. It must not enter the cache, or the later attempt would
    // find it there and never try the file again.
    EXPECT_EQ(player.soundIDForSoundFileWithName(QStringLiteral("Lost"), QStringLiteral("caf")), 0u);
    EXPECT_TRUE(player.soundIDs().isEmpty());
    player.playSoundFileWithName(QStringLiteral("Lost"), QStringLiteral("caf"));
    EXPECT_TRUE(played().isEmpty());
    sounds.record->refused.clear();
    EXPECT_NE(player.soundIDForSoundFileWithName(QStringLiteral("Lost"), QStringLiteral("caf")), 0u);
    EXPECT_EQ(player.soundIDs().keys(), QStringList{"Lost"});
}

TEST_F(SoundPlayerTest, AMissingSoundFileIsAPackagingFault)
{
    try {
        player.soundIDForSoundFileWithName(QStringLiteral("Fanfare"), QStringLiteral("caf"));
        ADD_FAILURE() << "a missing file gave a sound";
    } catch (const qv::AssertionFailure& failure) {
        EXPECT_EQ(failure.text(), QStringLiteral("sound file not found"));
    }
}

TEST_F(SoundPlayerTest, ACafFilePresentIsPlayedItselfBeforeTheWav)
{
    QTemporaryDir folder;
    for (const char* name : {"Won.caf", "Won.wav"}) {
        // The files stay empty, since only their presence decides which path is chosen. With both
        // there, the requested caf wins over the wav.
        QFile f(QDir(folder.path()).filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    player.setSoundsFolder(folder.path());
    player.playSoundFileWithName(QStringLiteral("Won"), QStringLiteral("caf"));
    EXPECT_EQ(played(), QStringList{"Won.caf"});
}

TEST_F(SoundPlayerTest, PushSoundsPlayThroughTheSamePlayers)
{
    qv::Error error;
    const QString path = player.pathForSound(QStringLiteral("Winning"), QStringLiteral("caf"));
    ASSERT_FALSE(path.isEmpty());
    RZCAudioPlayerPtr push = player.audioPlayerWithContentsOfFile(path, &error);
    ASSERT_TRUE(push);

    struct Delegate : RZCAudioPlayerDelegate
    {
        int ended = 0;
        bool ok = false;
        void audioPlayerDidFinishPlaying(const RZCAudioPlayerPtr&, bool successfully) override
        {
            ++ended;
            ok = successfully;
        }
    };
    auto delegate = std::make_shared<Delegate>();
    push->setDelegate(delegate);
    push->setVolume(1.0);
    EXPECT_TRUE(push->play());
    // The loop is drained before the count is read, so a report delivered through it has arrived.
    // Counting calls, not just setting a flag, also catches a finish reported twice.
    qv::test::drainMainThread();
    EXPECT_EQ(delegate->ended, 1);
    EXPECT_TRUE(delegate->ok);
    EXPECT_EQ(played(), QStringList{"Winning.wav"});

    sounds.record->refused << QStringLiteral("Lost.wav");
    EXPECT_FALSE(player.audioPlayerWithContentsOfFile(player.pathForSound("Lost", "caf"), &error));
    EXPECT_FALSE(error.description().isEmpty());
}

TEST_F(SoundPlayerTest, TheRealSoundsAreWaveFilesQtCanLoad)
{
    auto& shared = RZCSoundPlayer::sharedRZCSoundPlayer();
    for (const char* name : {"Won", "Winning", "Outbid", "Lost"}) {
        const QString path = shared.pathForSound(QString::fromLatin1(name), QStringLiteral("caf"));
        ASSERT_TRUE(path.endsWith(QStringLiteral(".wav"))) << name;
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // A wave file starts with "RIFF" in bytes 0 to 3, a size in bytes 4 to 7 and "WAVE" in
        // bytes 8 to 11, so 12 bytes are enough to recognise it.
        const QByteArray head = f.read(12);
        EXPECT_TRUE(head.startsWith("RIFF") && head.mid(8, 4) == "WAVE") << name;
    }
}

TEST_F(SoundPlayerTest, TheApplicationsSoundPlaysAWaveThroughTheSoundModulesQSoundEffect)
{
    const QString path =
        RZCSoundPlayer::sharedRZCSoundPlayer().pathForSound(QStringLiteral("Outbid"), QStringLiteral("caf"));
    ASSERT_FALSE(path.isEmpty());
    const auto missing = RZCSoundPlayer::makeQSoundEffect();
    EXPECT_FALSE(missing->load(path + QStringLiteral(".gone")));
    // A failed load must leave no player object behind.
    EXPECT_EQ(missing->playerObject(), nullptr);

    const auto effect = RZCSoundPlayer::makeQSoundEffect();
    ASSERT_TRUE(effect->load(path));
    EXPECT_TRUE(qv::ProgramModule::isLoaded("quorvane-sound.so"));
    // qobject_cast gives null for an object of another class, so the next check proves the class
    // as well as the presence.
    auto* qt = qobject_cast<QSoundEffect*>(effect->playerObject());
    ASSERT_NE(qt, nullptr) << "a WAV sound plays through QSoundEffect";
    EXPECT_EQ(qt->source(), QUrl::fromLocalFile(path));
}
