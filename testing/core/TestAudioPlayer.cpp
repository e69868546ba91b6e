/*
 * Records what the tested code does with sounds, without playing any. The factory hands out
 * players that note their path, volume and whether play() succeeded, and keeps a reference to
 * each, so a test can look at them afterwards. Each object guards its changing state with its own
 * mutex.
 */
#include "TestAudioPlayer.h"

#include <QFileInfo>

namespace qv::test {

double RecordingAudioPlayer::volume() const
{
    std::lock_guard lock(m_mutex);
    return m_volume;
}

bool RecordingAudioPlayer::played() const
{
    std::lock_guard lock(m_mutex);
    return m_played;
}

void RecordingAudioPlayer::setVolume(double volume)
{
    std::lock_guard lock(m_mutex);
    m_volume = volume;
}

bool RecordingAudioPlayer::play()
{
    std::lock_guard lock(m_mutex);
    m_played = m_starts;
    return m_starts;
}

// Affects only players made later: each one takes its start result at construction and keeps it.
void RecordingAudioPlayerFactory::setPlayersStart(bool start)
{
    std::lock_guard lock(m_mutex);
    m_start = start;
}

void RecordingAudioPlayerFactory::refusePath(const QString& path)
{
    std::lock_guard lock(m_mutex);
    m_refused.append(path);
}

QList<std::shared_ptr<RecordingAudioPlayer>> RecordingAudioPlayerFactory::players() const
{
    std::lock_guard lock(m_mutex);
    return m_players;
}

QStringList RecordingAudioPlayerFactory::fileNames() const
{
    // No lock here: players() takes the non-recursive mutex itself and returns a copy to walk.
    QStringList names;
    for (const auto& player : players())
        names.append(QFileInfo(player->path()).fileName());
    return names;
}

RZCAudioPlayerPtr RecordingAudioPlayerFactory::audioPlayerWithContentsOfFile(const QString& path, qv::Error* error)
{
    std::lock_guard lock(m_mutex);
    if (m_refused.contains(path)) {
        if (error)
            *error = qv::Error::withDescription(QStringLiteral("TestAudio"), 1, QStringLiteral("cannot play"));
        return nullptr;
    }
    auto player = std::make_shared<RecordingAudioPlayer>(path, m_start);
    m_players.append(player);
    return player;
}

} // namespace qv::test
