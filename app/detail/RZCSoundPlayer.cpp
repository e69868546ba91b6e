#include "RZCSoundPlayer.h"
#include "RZSoundModule.h"

#include <core/items/RZCItemStorage.h>

#include <MVKit/MVBundle.h>
#include <MVKit/MVLog.h>
#include <platform/Assert.h>
#include <platform/MainThread.h>
#include <platform/ProgramModule.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <vector>

namespace {

// The application's sound as the program makes it: the sound module (Qt
// Multimedia) loads at the first sound, not at start. Without the module
// the sound loads but every playing of it fails.
class ModuleSoundEffect final : public RZSoundEffect
{
public:
    bool load(const QString& path) override
    {
        if (!QFileInfo(path).isFile())
            return false;
        QString why;
        const auto make = QV_MODULE_ENTRY(kRZSoundModule, quorvaneMakeDesktopSoundEffect, &why);
        if (!make) {
            MVLog("could not play the sound %@: the sound module cannot be loaded: %@", path, why);
            m_effect.reset();
            m_failures = std::make_unique<QObject>();
            return true;
        }
        m_failures.reset();
        make(&path, &m_effect);
        m_effect->finished = [this](bool ok) {
            if (finished)
                finished(ok);
        };
        return m_effect->load(path);
    }
    void setVolume(double volume) override
    {
        if (m_effect)
            m_effect->setVolume(volume);
    }
    void play() override
    {
        if (m_effect) {
            m_effect->play();
            return;
        }
        // Told later, as a player's failure is: the caller is still in play().
        if (m_failures)
            QMetaObject::invokeMethod(
                m_failures.get(),
                [this] {
                    if (finished)
                        finished(false);
                },
                Qt::QueuedConnection);
    }
    QObject* playerObject() const override { return m_effect ? m_effect->playerObject() : nullptr; }

private:
    std::unique_ptr<RZSoundEffect> m_effect;
    // Without the module: what the failed playings are told through (gone
    // with the sound, and with it those not yet told).
    std::unique_ptr<QObject> m_failures;
};

// The push sounds' effects. Their players sit in the push notifications'
// list, which lasts to the end of the process, while a QSoundEffect must be
// gone before the application object: destroyed later, it meets
// QtMultimedia's sample cache already torn down with the statics. So the
// effects are owned here, on the main thread, and all of them go when the
// application is about to quit (or, without an event loop, while it is
// being destroyed); a player outliving that plays nothing.
class PushEffects
{
public:
    static PushEffects& instance()
    {
        static auto* effects = new PushEffects; // never destroyed: players may ask at exit
        return *effects;
    }
    // Main thread, with an application object.
    std::weak_ptr<RZSoundEffect> adopt(std::shared_ptr<RZSoundEffect> effect)
    {
        QCoreApplication* app = QCoreApplication::instance();
        if (app && app != m_app) {
            m_app = app;
            QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { instance().releaseAll(); });
            qAddPostRoutine([] { instance().releaseAll(); });
        }
        std::weak_ptr<RZSoundEffect> weak = effect;
        std::lock_guard lock(m_mutex);
        m_effects.push_back(std::move(effect));
        return weak;
    }
    void release(const std::weak_ptr<RZSoundEffect>& weak)
    {
        std::shared_ptr<RZSoundEffect> gone;
        {
            std::lock_guard lock(m_mutex);
            const auto it = std::find_if(m_effects.begin(), m_effects.end(), [&](const auto& e) {
                return !weak.owner_before(e) && !e.owner_before(weak);
            });
            if (it == m_effects.end())
                return;
            gone = std::move(*it);
            m_effects.erase(it);
        }
    }
    void releaseAll()
    {
        std::vector<std::shared_ptr<RZSoundEffect>> gone;
        std::lock_guard lock(m_mutex);
        gone.swap(m_effects);
        m_app = nullptr;
    }

private:
    std::mutex m_mutex;
    std::vector<std::shared_ptr<RZSoundEffect>> m_effects;
    QCoreApplication* m_app = nullptr;
};

// A push sound: made and played on the main thread, where QSoundEffect lives.
class EffectAudioPlayer final : public RZCAudioPlayer
{
public:
    explicit EffectAudioPlayer(std::shared_ptr<RZSoundEffect> effect)
        : m_effect(PushEffects::instance().adopt(std::move(effect)))
    {
    }
    ~EffectAudioPlayer() override
    {
        // The sound goes on the main thread, where it was made; without an
        // application object it went already.
        if (QCoreApplication::instance())
            qv::runOnMainThread([effect = m_effect] { PushEffects::instance().release(effect); }, false);
    }
    void setVolume(double volume) override
    {
        auto weak = m_effect;
        qv::runOnMainThread(
            [weak, volume] {
                if (const auto effect = weak.lock())
                    effect->setVolume(volume);
            },
            true);
    }
    bool play() override
    {
        std::weak_ptr<RZCAudioPlayer> self = weak_from_this();
        auto weak = m_effect;
        qv::runOnMainThread(
            [weak, self] {
                const auto effect = weak.lock();
                if (!effect)
                    return;
                effect->finished = [self](bool ok) {
                    if (auto player = std::static_pointer_cast<EffectAudioPlayer>(self.lock()))
                        player->ended(ok);
                };
                effect->play();
            },
            false);
        return true;
    }
    void ended(bool ok) { finishedPlaying(ok); }

private:
    std::weak_ptr<RZSoundEffect> m_effect;
};

QString soundFileForStage(const QString& stage)
{
    if (stage == kRZCItemStageWon)
        return QStringLiteral("Won");
    if (stage == kRZCItemStageWinning)
        return QStringLiteral("Winning");
    if (stage == kRZCItemStageOutbid)
        return QStringLiteral("Outbid");
    if (stage == kRZCItemStageLost)
        return QStringLiteral("Lost");
    return QString();
}

} // namespace

RZCSoundPlayer& RZCSoundPlayer::sharedRZCSoundPlayer()
{
    static std::once_flag once;
    static RZCSoundPlayer* shared = nullptr;
    std::call_once(once, [] { shared = new RZCSoundPlayer; }); // lives to the end of the process
    return *shared;
}

std::shared_ptr<RZCAudioPlayerFactory> RZCSoundPlayer::sharedPushSoundFactory()
{
    return std::shared_ptr<RZCAudioPlayerFactory>(&sharedRZCSoundPlayer(), [](RZCAudioPlayerFactory*) {});
}

RZCSoundPlayer::RZCSoundPlayer() = default;

RZCSoundPlayer::~RZCSoundPlayer() = default; // the sounds go with their map

std::unique_ptr<RZSoundEffect> RZCSoundPlayer::makeQSoundEffect()
{
    return std::make_unique<ModuleSoundEffect>();
}

QStringList RZCSoundPlayer::playableSoundSuffixes()
{
    // WAV through QSoundEffect; Ogg Vorbis (the freedesktop sound theme's
    // ".oga") through the media backend, whose Debian plugins decode it.
    return {QStringLiteral("wav"), QStringLiteral("oga"), QStringLiteral("ogg")};
}

bool RZCSoundPlayer::isPlayableSoundFile(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (!playableSoundSuffixes().contains(suffix))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(12);
    if (suffix == QLatin1String("wav"))
        return head.size() == 12 && head.startsWith("RIFF") && head.mid(8, 4) == "WAVE";
    return head.startsWith("OggS");
}

std::unique_ptr<RZSoundEffect> RZCSoundPlayer::makeEffect() const
{
    RZSoundEffectMaker maker;
    {
        std::lock_guard lock(m_mutex);
        maker = m_maker;
    }
    return maker ? maker() : makeQSoundEffect();
}

void RZCSoundPlayer::playSoundForStageChangeFrom(const QString& previousStage, const QString& currentStage)
{
    if (previousStage.isNull() || previousStage == currentStage)
        return;
    const QString file = soundFileForStage(currentStage);
    if (!file.isEmpty())
        playSoundFileWithName(file, QStringLiteral("caf"));
}

QString RZCSoundPlayer::pathForSound(const QString& name, const QString& format) const
{
    const QDir folder(soundsFolder());
    const QString path = folder.filePath(name + QLatin1Char('.') + format);
    if (QFileInfo(path).isFile())
        return path;
    if (format.compare(QLatin1String("caf"), Qt::CaseInsensitive) == 0) {
        const QString wav = folder.filePath(name + QStringLiteral(".wav"));
        if (QFileInfo(wav).isFile())
            return wav;
    }
    return QString();
}

quint32 RZCSoundPlayer::soundIDForSoundFileWithName(const QString& name, const QString& format)
{
    {
        std::lock_guard lock(m_mutex);
        if (const auto it = m_soundIDs.constFind(name); it != m_soundIDs.constEnd())
            return it.value();
    }
    const QString path = pathForSound(name, format);
    QV_ASSERT_TEXT(!path.isEmpty(), QStringLiteral("sound file not found"));
    std::shared_ptr<RZSoundEffect> effect = makeEffect();
    if (!effect || !effect->load(path))
        return 0;
    std::lock_guard lock(m_mutex);
    const quint32 id = m_nextID++;
    m_soundIDs.insert(name, id);
    m_sounds.insert(id, std::move(effect));
    return id;
}

void RZCSoundPlayer::playSoundFileWithName(const QString& name, const QString& format)
{
    const quint32 id = soundIDForSoundFileWithName(name, format);
    if (id == 0)
        return;
    std::shared_ptr<RZSoundEffect> effect;
    {
        std::lock_guard lock(m_mutex);
        effect = m_sounds.value(id);
    }
    if (effect)
        effect->play();
}

QMap<QString, quint32> RZCSoundPlayer::soundIDs() const
{
    std::lock_guard lock(m_mutex);
    return m_soundIDs;
}

void RZCSoundPlayer::setSoundsFolder(const QString& folder)
{
    std::lock_guard lock(m_mutex);
    m_soundsFolder = folder;
}

QString RZCSoundPlayer::soundsFolder() const
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_soundsFolder.isEmpty())
            return m_soundsFolder;
    }
    return MVBundle::mainBundle().resourcePath();
}

void RZCSoundPlayer::setSoundEffectMaker(RZSoundEffectMaker maker)
{
    std::lock_guard lock(m_mutex);
    m_maker = std::move(maker);
}

void RZCSoundPlayer::reset()
{
    std::lock_guard lock(m_mutex);
    m_soundIDs.clear();
    m_sounds.clear();
}

RZCAudioPlayerPtr RZCSoundPlayer::audioPlayerWithContentsOfFile(const QString& path, qv::Error* error)
{
    std::shared_ptr<RZSoundEffect> effect;
    bool loaded = false;
    // QSoundEffect belongs to the main thread; the caller may be another.
    qv::runOnMainThread(
        [&] {
            effect = makeEffect();
            loaded = effect && effect->load(path);
        },
        true);
    if (!loaded) {
        if (error)
            *error = qv::Error::withDescription(QStringLiteral("RZCSoundPlayerErrorDomain"), 1,
                                                QStringLiteral("cannot play %1").arg(QFileInfo(path).fileName()));
        if (effect)
            qv::runOnMainThread([e = std::move(effect)]() mutable { e.reset(); }, true);
        return nullptr;
    }
    return std::make_shared<EffectAudioPlayer>(std::move(effect));
}
