/*
 * Plays sound files through QSoundEffect in two ways. One object keeps a single effect and reuses
 * it for each file it is given. The factory instead checks that the file exists and returns a
 * separate player, which posts the making, starting and deleting of its effect to the main thread.
 */
#include "RZSoundEffectPlayer.h"

#include <platform/MainThread.h>

#include <QFileInfo>
#include <QSoundEffect>
#include <QUrl>
#include <mutex>

RZSoundEffectPlayer::RZSoundEffectPlayer(QObject* parent) : QObject(parent) {}
RZSoundEffectPlayer::~RZSoundEffectPlayer() = default;

void RZSoundEffectPlayer::playFile(const QString& path)
{
    m_lastPath = path;
    if (!m_effect)
        m_effect = new QSoundEffect(this);
    // Without the stop, a sound that is still running would not start again from its beginning.
    m_effect->stop();
    m_effect->setSource(QUrl::fromLocalFile(path));
    m_effect->play();
}

namespace {

// One push sound; ends (and tells its delegate) when the effect stops.
class SoundEffectAudioPlayer : public RZCAudioPlayer
{
public:
    explicit SoundEffectAudioPlayer(QString path) : m_path(std::move(path)) {}
    ~SoundEffectAudioPlayer() override
    {
        // Captures the effect and not this, because the player may be gone when the lambda runs.
        if (QSoundEffect* effect = m_effect)
            qv::runOnMainThread([effect] { effect->deleteLater(); }, false);
    }
    // Call before play(), which reads the value when it makes the effect.
    void setVolume(double volume) override { m_volume = volume; }
    bool play() override
    {
        // Lets queued work notice a player released meanwhile. It needs shared ownership, which
        // the factory's make_shared gives.
        std::weak_ptr<RZCAudioPlayer> weak = weak_from_this();
        qv::runOnMainThread(
            [this, weak] {
                const auto self = weak.lock();
                if (!self)
                    return;
                m_effect = new QSoundEffect;
                m_effect->setVolume(float(m_volume));
                QObject::connect(m_effect, &QSoundEffect::playingChanged, m_effect, [this, weak] {
                    const auto alive = weak.lock();
                    // playingChanged is also emitted at the start, so only a change to not playing
                    // counts, and m_finished limits the report to one.
                    if (alive && m_effect && !m_effect->isPlaying() && !m_finished) {
                        m_finished = true;
                        finishedPlaying(m_effect->status() != QSoundEffect::Error);
                    }
                });
                m_effect->setSource(QUrl::fromLocalFile(m_path));
                m_effect->play();
            },
            false);
        return true;
    }

private:
    const QString m_path;
    double m_volume = 1.0;
    QSoundEffect* m_effect = nullptr;
    bool m_finished = false;
};

} // namespace

RZCAudioPlayerPtr RZSoundEffectAudioPlayerFactory::audioPlayerWithContentsOfFile(const QString& path,
                                                                                 qv::Error* error)
{
    if (!QFileInfo(path).isFile()) {
        if (error)
            *error = qv::Error::withDescription(QStringLiteral("NSCocoaErrorDomain"), 260,
                                                QStringLiteral("The sound file %1 does not exist.").arg(path));
        return nullptr;
    }
    return std::make_shared<SoundEffectAudioPlayer>(path);
}
