#pragma once

#include <core/searches/RZCAudioPlayer.h>

#include <QList>
#include <QString>
#include <memory>
#include <mutex>

namespace qv::test {

// A player that plays nothing: it records its file and volume and ends its
// sound when the test says so (finish()).
class RecordingAudioPlayer : public RZCAudioPlayer
{
public:
    explicit RecordingAudioPlayer(QString path, bool starts) : m_path(std::move(path)), m_starts(starts) {}
    QString path() const { return m_path; }
    double volume() const;
    bool played() const;
    void setVolume(double volume) override;
    bool play() override;
    // The sound ended.
    void finish(bool successfully = true) { finishedPlaying(successfully); }

private:
    mutable std::mutex m_mutex;
    const QString m_path;
    const bool m_starts;
    double m_volume = 0;
    bool m_played = false;
};

// Makes RecordingAudioPlayers and keeps them in order. Thread-safe.
class RecordingAudioPlayerFactory : public RZCAudioPlayerFactory
{
public:
    // false: the players' play() fails.
    void setPlayersStart(bool start);
    // Paths for which no player can be made.
    void refusePath(const QString& path);
    QList<std::shared_ptr<RecordingAudioPlayer>> players() const;
    // The file names (without folder) of the players made, in order.
    QStringList fileNames() const;

    RZCAudioPlayerPtr audioPlayerWithContentsOfFile(const QString& path, qv::Error* error) override;

private:
    mutable std::mutex m_mutex;
    bool m_start = true;
    QStringList m_refused;
    QList<std::shared_ptr<RecordingAudioPlayer>> m_players;
};

} // namespace qv::test
