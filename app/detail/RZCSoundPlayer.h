#pragma once

#include <core/searches/RZCAudioPlayer.h>

#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>

class QObject;

// One loaded sound. The stage sounds and the push sounds play through it; the
// application's plays WAV through QSoundEffect and the desktop sound theme's
// Ogg files through QMediaPlayer; tests install a recording one.
class RZSoundEffect
{
public:
    virtual ~RZSoundEffect() = default;
    // False when the file cannot be made into a sound.
    virtual bool load(const QString& path) = 0;
    virtual void setVolume(double volume) = 0;
    // Starts the sound and returns at once.
    virtual void play() = 0;
    // The Qt object that plays the loaded file (a QSoundEffect or a
    // QMediaPlayer), null before loading or for a double.
    virtual QObject* playerObject() const { return nullptr; }
    // Called once the sound has ended (true) or failed to play (false).
    std::function<void(bool successfully)> finished;
};
using RZSoundEffectMaker = std::function<std::unique_ptr<RZSoundEffect>()>;

// The process-wide player of the bid panel's stage sounds ("Won", "Winning",
// "Outbid", "Lost"; each loaded at its first playing and kept) and the maker
// of the push notifications' sound players. Our sounds ship as WAV: a
// ".caf" name plays the ".wav" of the same name. Made once (any thread);
// sounds play on the main thread.
class RZCSoundPlayer : public RZCAudioPlayerFactory
{
public:
    static RZCSoundPlayer& sharedRZCSoundPlayer();
    // The shared player as the push notifications' player factory (it lives
    // for the whole process).
    static std::shared_ptr<RZCAudioPlayerFactory> sharedPushSoundFactory();

    RZCSoundPlayer();
    ~RZCSoundPlayer() override;
    RZCSoundPlayer(const RZCSoundPlayer&) = delete;
    RZCSoundPlayer& operator=(const RZCSoundPlayer&) = delete;

    // Plays the sound of the current stage when it changed from a known one.
    void playSoundForStageChangeFrom(const QString& previousStage, const QString& currentStage);
    void playSoundFileWithName(const QString& name, const QString& format);
    // The sound's ID, 0 when it could not be made (nothing cached, so the
    // next call tries again). A file missing from the resources raises
    // "sound file not found".
    quint32 soundIDForSoundFileWithName(const QString& name, const QString& format);
    // Name -> sound ID.
    QMap<QString, quint32> soundIDs() const;

    // Where the sounds are: the program's resource folder unless set.
    void setSoundsFolder(const QString& folder);
    QString soundsFolder() const;
    // What makes the sounds: QSoundEffect unless set (tests record instead).
    void setSoundEffectMaker(RZSoundEffectMaker maker);
    // Forgets every loaded sound (tests).
    void reset();

    // The path of the named sound, the ".wav" for a missing ".caf"; empty when neither exists.
    QString pathForSound(const QString& name, const QString& format) const;

    // RZCAudioPlayerFactory: a player of the file, null with the error when
    // the file is missing or cannot be made into a sound.
    RZCAudioPlayerPtr audioPlayerWithContentsOfFile(const QString& path, qv::Error* error) override;

    // The application's sound: QSoundEffect for WAV, QMediaPlayer for the
    // other playable files.
    static std::unique_ptr<RZSoundEffect> makeQSoundEffect();
    // The file name suffixes the application's sound plays (lower case).
    static QStringList playableSoundSuffixes();
    // Whether the file is one of those and starts like one (a WAV or an Ogg
    // file), so that a listed sound plays.
    static bool isPlayableSoundFile(const QString& path);

private:
    std::unique_ptr<RZSoundEffect> makeEffect() const;

    mutable std::mutex m_mutex;
    QMap<QString, quint32> m_soundIDs;
    QMap<quint32, std::shared_ptr<RZSoundEffect>> m_sounds;
    quint32 m_nextID = 1;
    QString m_soundsFolder;
    RZSoundEffectMaker m_maker;
};
