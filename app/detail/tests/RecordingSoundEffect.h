#pragma once

#include <app/detail/RZCSoundPlayer.h>

#include <QFileInfo>
#include <QStringList>
#include <memory>

// Stands in for QSoundEffect: records which files were made into sounds and
// which were played; a file named in `refused` cannot be made.
struct SoundRecord
{
    QStringList made;   // file names, in order
    QStringList played; // file names, in order
    QStringList refused;
};

class RecordingSoundEffect : public RZSoundEffect
{
public:
    explicit RecordingSoundEffect(std::shared_ptr<SoundRecord> record) : m_record(std::move(record)) {}
    bool load(const QString& path) override
    {
        m_name = QFileInfo(path).fileName();
        if (m_record->refused.contains(m_name))
            return false;
        m_record->made << m_name;
        return true;
    }
    void setVolume(double) override {}
    void play() override
    {
        m_record->played << m_name;
        if (finished)
            finished(true);
    }

private:
    std::shared_ptr<SoundRecord> m_record;
    QString m_name;
};

// Installs recording sounds in the shared player for the test's lifetime.
class ScopedRecordingSounds
{
public:
    ScopedRecordingSounds() : record(std::make_shared<SoundRecord>())
    {
        auto& player = RZCSoundPlayer::sharedRZCSoundPlayer();
        player.reset();
        player.setSoundEffectMaker([r = record] { return std::make_unique<RecordingSoundEffect>(r); });
    }
    ~ScopedRecordingSounds()
    {
        auto& player = RZCSoundPlayer::sharedRZCSoundPlayer();
        player.setSoundEffectMaker({});
        player.setSoundsFolder(QString());
        player.reset();
    }
    std::shared_ptr<SoundRecord> record;
};
