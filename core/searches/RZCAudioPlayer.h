#pragma once

#include <platform/Error.h>
#include <platform/Guarded.h>

#include <QString>
#include <memory>

// The sound players of the push notifications. The core plays no sound
// itself (it links no multimedia library): the application installs a
// factory whose players play through QSoundEffect, the same player as the
// stage sounds; tests install a recording one.

class RZCAudioPlayer;
using RZCAudioPlayerPtr = std::shared_ptr<RZCAudioPlayer>;

// Told when a player's sound has ended.
class RZCAudioPlayerDelegate
{
public:
    virtual ~RZCAudioPlayerDelegate() = default;
    virtual void audioPlayerDidFinishPlaying(const RZCAudioPlayerPtr& player, bool successfully) = 0;
};

// One sound, played once. Implementations call finishedPlaying() when the
// sound ended (on any thread), once.
class RZCAudioPlayer : public std::enable_shared_from_this<RZCAudioPlayer>
{
public:
    virtual ~RZCAudioPlayer() = default;

    virtual void setVolume(double volume) = 0;
    // Starts the sound and returns at once; false when it could not start.
    virtual bool play() = 0;

    std::shared_ptr<RZCAudioPlayerDelegate> delegate() const { return m_delegate.get().lock(); }
    void setDelegate(const std::shared_ptr<RZCAudioPlayerDelegate>& delegate) { m_delegate.set(delegate); }

protected:
    void finishedPlaying(bool successfully)
    {
        if (const auto d = delegate())
            d->audioPlayerDidFinishPlaying(shared_from_this(), successfully);
    }

private:
    qv::Guarded<std::weak_ptr<RZCAudioPlayerDelegate>> m_delegate;
};

// Makes the players. Any thread.
class RZCAudioPlayerFactory
{
public:
    virtual ~RZCAudioPlayerFactory() = default;
    // A player for the sound file; null with the error when the file cannot be played.
    virtual RZCAudioPlayerPtr audioPlayerWithContentsOfFile(const QString& path, qv::Error* error) = 0;
};
