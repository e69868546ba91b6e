// Push payloads as they might arrive: JSON read into the dictionary the
// system would hand over, then parsed with sounds on, against a sounds
// folder that holds one sound and a player that plays nothing.
#include <core/searches/RZCAppNotifications.h>

#include <testing/fuzz/FuzzSupport.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {

class SilentPlayer : public RZCAudioPlayer
{
public:
    void setVolume(double) override {}
    bool play() override
    {
        finishedPlaying(true);
        return true;
    }
};

class SilentFactory : public RZCAudioPlayerFactory
{
public:
    RZCAudioPlayerPtr audioPlayerWithContentsOfFile(const QString&, qv::Error*) override
    {
        return std::make_shared<SilentPlayer>();
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qv::fuzz::prepareProcess(argc, argv);
    static QTemporaryDir sounds;
    QFile wav(QDir(sounds.path()).filePath(QStringLiteral("bell.wav")));
    if (wav.open(QIODevice::WriteOnly))
        wav.write("RIFF");
    const RZCAppNotificationsPtr notifications = RZCAppNotifications::sharedRZCAppNotifications();
    notifications->setSoundsFolder(sounds.path());
    notifications->setAudioPlayerFactory(std::make_shared<SilentFactory>());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QJsonDocument doc = QJsonDocument::fromJson(qv::fuzz::bytes(data, size));
    const QVariantMap payload = doc.object().toVariantMap();
    RZCAppNotifications::sharedRZCAppNotifications()->parseReceiveRemoteNotification(
        payload, true, [](const QVariantMap&, const QString& title, const QString& message) {
            (void)title.size();
            (void)message.size();
        });
    RZCAppNotifications::formattedMessage(QString::fromUtf8(qv::fuzz::bytes(data, size)),
                                          {QStringLiteral("a"), QStringLiteral("%@"), QStringLiteral("c")});
    return 0;
}
