// A push sound played through the program's own players, then the quit as
// the program quits (the event loop ends, the application object goes, the
// statics go). Nothing of the sound may outlive the application object:
// destroyed after QtMultimedia's statics it corrupts the heap or hangs the
// exit. Run with no audio device, where the sound never ends by itself.
// The test fails by a crash, an abort or its time-out.
// Arguments: the folder of the program's sounds [, milliseconds to the quit].
// Given a sound file instead of the folder, that file is played as the
// alarm sound pop-up plays its choice (a theme's Ogg file goes through
// QMediaPlayer), its player kept to the end of the process; a third
// argument "failed" then asks that its playing ended as failed before the
// quit (as it must when the program finds no sound module).
#include <app/detail/RZCSoundPlayer.h>
#include <core/searches/RZCAppNotifications.h>
#include <platform/ProgramModule.h>

#include <QApplication>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace {

// Outlives the application object, as the preferences window's preview does.
RZCAudioPlayerPtr g_preview;

// How the preview's playing ended.
class Ending final : public RZCAudioPlayerDelegate
{
public:
    void audioPlayerDidFinishPlaying(const RZCAudioPlayerPtr&, bool successfully) override
    {
        ended = successfully ? "played" : "failed";
    }
    const char* ended = "still playing";
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <sounds folder>\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    const QString path = QString::fromLocal8Bit(argv[1]);
    if (QFileInfo(path).isFile()) {
        qv::Error error;
        g_preview = RZCSoundPlayer::sharedRZCSoundPlayer().audioPlayerWithContentsOfFile(path, &error);
        const auto ending = std::make_shared<Ending>();
        if (g_preview)
            g_preview->setDelegate(ending);
        if (!g_preview || !g_preview->play()) {
            std::fprintf(stderr, "the sound was not started: %s\n", qPrintable(error.localizedDescription()));
            return 3;
        }
        QTimer::singleShot(argc > 2 ? QByteArray(argv[2]).toInt() : 300, &app, &QCoreApplication::quit);
        const int status = app.exec();
        std::printf("the sound: %s\nthe sound module: %s\n", ending->ended,
                    qv::ProgramModule::isLoaded("quorvane-sound.so") ? "loaded" : "not loaded");
        if (argc > 3 && std::strcmp(ending->ended, argv[3]) != 0) {
            std::fprintf(stderr, "the sound was to end %s\n", argv[3]);
            return 4;
        }
        return status;
    }
    const auto notifications = RZCAppNotifications::sharedRZCAppNotifications();
    // As the launch installs it.
    notifications->setAudioPlayerFactory(RZCSoundPlayer::sharedPushSoundFactory());
    notifications->setSoundsFolder(QString::fromLocal8Bit(argv[1]));
    const QVariantMap payload{
        {QStringLiteral("aps"),
         QVariantMap{{QStringLiteral("alert"), QVariantMap{{QStringLiteral("loc-key"), QStringLiteral("Outbid on %@")},
                                                           {QStringLiteral("loc-args"), QVariantList{QStringLiteral("Lamp")}}}},
                     {QStringLiteral("sound"), QStringLiteral("Outbid.wav")}}},
        {QStringLiteral("userInfo"), QVariantMap{{QStringLiteral("itemID"), QStringLiteral("1")}, {QStringLiteral("type"), 2}}}};
    bool parsed = false;
    notifications->parseReceiveRemoteNotification(payload, true, [&](const QVariantMap&, const QString&, const QString&) {
        parsed = true;
    });
    if (!parsed || notifications->audioPlayers().isEmpty()) {
        std::fprintf(stderr, "the push was not parsed or its sound not started\n");
        return 3;
    }
    // The quit comes while the sound is still listed, once QtMultimedia
    // has begun to load it (and found no device): a push just before the
    // user quits. A second argument: that many milliseconds instead.
    QTimer::singleShot(argc > 2 ? QByteArray(argv[2]).toInt() : 300, &app, &QCoreApplication::quit);
    const int status = app.exec();
    std::printf("quit with %zu push sound(s) still listed\n", size_t(notifications->audioPlayers().size()));
    return status;
}
