// The application's sounds: QSoundEffect for WAV, QMediaPlayer for the sound
// theme's Ogg files. RZCSoundPlayer::makeQSoundEffect() loads this module and
// makes its sounds through the entry at the end.
#include <app/detail/RZCSoundPlayer.h>
#include <app/detail/RZSoundModule.h>

#include <MVKit/MVLog.h>

#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QSoundEffect>
#include <QUrl>

#include <memory>

namespace {

// QSoundEffect on the main thread: loading is asynchronous, so a file that
// turns out not to be a sound ends as a failed playing.
class QtSoundEffect final : public RZSoundEffect
{
public:
    bool load(const QString& path) override
    {
        if (!QFileInfo(path).isFile())
            return false;
        m_effect = std::make_unique<QSoundEffect>();
        m_effect->setSource(QUrl::fromLocalFile(path));
        QObject::connect(m_effect.get(), &QSoundEffect::playingChanged, m_effect.get(), [this] {
            if (!m_effect->isPlaying() && m_started) {
                m_started = false;
                if (finished)
                    finished(true);
            }
        });
        QObject::connect(m_effect.get(), &QSoundEffect::statusChanged, m_effect.get(), [this] {
            if (m_effect->status() == QSoundEffect::Error) {
                MVLog("could not play the sound %@", m_effect->source().toLocalFile());
                if (m_started && finished) {
                    m_started = false;
                    finished(false);
                }
            }
        });
        return m_effect->status() != QSoundEffect::Error;
    }
    void setVolume(double volume) override { m_effect->setVolume(float(volume)); }
    void play() override
    {
        m_started = true;
        m_effect->play();
    }
    QObject* playerObject() const override { return m_effect.get(); }

private:
    std::unique_ptr<QSoundEffect> m_effect;
    bool m_started = false;
};

// QMediaPlayer on the main thread, for what QSoundEffect cannot decode (the
// sound theme's Ogg Vorbis files): the platform's media backend decodes it.
// Loading is asynchronous too; an error ends the playing as failed.
class MediaPlayerSoundEffect final : public RZSoundEffect
{
public:
    ~MediaPlayerSoundEffect() override
    {
        if (m_player)
            m_player->disconnect();
    }
    bool load(const QString& path) override
    {
        if (!QFileInfo(path).isFile())
            return false;
        m_output = std::make_unique<QAudioOutput>();
        m_player = std::make_unique<QMediaPlayer>();
        m_player->setAudioOutput(m_output.get());
        QObject::connect(m_player.get(), &QMediaPlayer::mediaStatusChanged, m_player.get(),
                         [this](QMediaPlayer::MediaStatus status) {
                             if (status == QMediaPlayer::EndOfMedia)
                                 end(true);
                         });
        QObject::connect(m_player.get(), &QMediaPlayer::errorOccurred, m_player.get(),
                         [this](QMediaPlayer::Error, const QString& why) {
                             MVLog("could not play the sound %@: %@", m_player->source().toLocalFile(), why);
                             end(false);
                         });
        m_player->setSource(QUrl::fromLocalFile(path));
        return m_player->error() == QMediaPlayer::NoError;
    }
    void setVolume(double volume) override { m_output->setVolume(float(volume)); }
    void play() override
    {
        m_started = true;
        m_player->setPosition(0);
        m_player->play();
    }
    QObject* playerObject() const override { return m_player.get(); }

private:
    void end(bool ok)
    {
        if (!m_started)
            return;
        m_started = false;
        if (finished)
            finished(ok);
    }

    // The output is set on the player: it goes after the player.
    std::unique_ptr<QAudioOutput> m_output;
    std::unique_ptr<QMediaPlayer> m_player;
    bool m_started = false;
};

} // namespace

// A new, unloaded sound for the file: the Qt player by the file's kind (WAV
// through QSoundEffect, the rest through QMediaPlayer). Main thread, as its
// Qt players.
extern "C" Q_DECL_EXPORT void quorvaneMakeDesktopSoundEffect(const QString* path,
                                                             std::unique_ptr<RZSoundEffect>* effect)
{
    if (QFileInfo(*path).suffix().compare(QLatin1String("wav"), Qt::CaseInsensitive) == 0)
        *effect = std::make_unique<QtSoundEffect>();
    else
        *effect = std::make_unique<MediaPlayerSoundEffect>();
}
