#pragma once

#include <core/searches/RZCAudioPlayer.h>

#include <QObject>
#include <QString>
#include <memory>

class QSoundEffect;

// Plays sound files through QtMultimedia's QSoundEffect: the alarm sounds of
// the preferences window, and (as the core's audio-player factory) the
// sounds of push notifications. Main thread for the players' Qt objects; the
// factory may be asked on any thread and makes its effects on the main one.
class RZSoundEffectPlayer : public QObject
{
    Q_OBJECT
public:
    explicit RZSoundEffectPlayer(QObject* parent = nullptr);
    ~RZSoundEffectPlayer() override;
    // Plays the file once; a file already playing starts again.
    void playFile(const QString& path);
    QString lastPlayedFile() const { return m_lastPath; }

private:
    QSoundEffect* m_effect = nullptr;
    QString m_lastPath;
};

class RZSoundEffectAudioPlayerFactory : public RZCAudioPlayerFactory
{
public:
    RZCAudioPlayerPtr audioPlayerWithContentsOfFile(const QString& path, qv::Error* error) override;
};
