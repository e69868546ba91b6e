#pragma once

#include "RZCAudioPlayer.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <mutex>

class RZCAppNotifications;
using RZCAppNotificationsPtr = std::shared_ptr<RZCAppNotifications>;

// Turns a push payload of the cloud server (item ending, outbid, item won)
// into a title, a message and the event's user info, and plays the sound it
// names. The payload comes from outside: parts of the wrong kind read as
// absent, the message format is filled by our own "%@" / "%n$@"
// substitution (at most four arguments, as plain text; any other "%" stays
// text), and a sound is only a plain file name looked up in the sounds folder.
//
// One instance per process. Parsing runs on the caller's thread; the list of
// playing players is guarded by the object's lock.
class RZCAppNotifications : public RZCAudioPlayerDelegate, public std::enable_shared_from_this<RZCAppNotifications>
{
public:
    using SuccessBlock = std::function<void(const QVariantMap& userInfo, const QString& title, const QString& message)>;

    static RZCAppNotificationsPtr sharedRZCAppNotifications();
    // Tests: drops the shared one; the next call makes a new one.
    static void forgetSharedInstance();
    RZCAppNotifications();

    // Calls the block at most once, synchronously: when "aps"/"alert" has a
    // "loc-key" and "userInfo"/"type" names a known event (1 and 4 "Item
    // ending", 2 "Outbid", 3 "Item won"; a number or a numeric text). With
    // playSound, a named "aps"/"sound" is played whatever follows.
    void parseReceiveRemoteNotification(const QVariantMap& payload, bool playSound, const SuccessBlock& successBlock);

    // Plays the named sound of the sounds folder asynchronously; a name with
    // a path in it, or a sound that is missing or cannot be played, is
    // logged and not played. A missing "x.caf" plays "x.wav" (our sounds
    // ship as WAV).
    void playCAFSound(const QString& soundName);
    void audioPlayerDidFinishPlaying(const RZCAudioPlayerPtr& player, bool successfully) override;

    // The players whose sound is playing.
    QList<RZCAudioPlayerPtr> audioPlayers() const;

    // Installed by the application; without one nothing is played (logged).
    void setAudioPlayerFactory(const std::shared_ptr<RZCAudioPlayerFactory>& factory);
    // Where the sounds are; the main bundle's resource folder unless set.
    void setSoundsFolder(const QString& folder);
    QString soundsFolder() const;

    // The title of an event type; empty for an unknown one.
    static QString titleForNotificationType(qint64 type);
    // The format with "%@" (in turn) and "%n$@" (n from 1) replaced by the
    // arguments; a placeholder without argument and every other "%" stay as
    // they are, but "%%" reads as "%".
    static QString formattedMessage(const QString& format, const QStringList& arguments);
    // A plain file name: not empty, no "/" or "\", no "..", no leading ".".
    static bool isPlainSoundName(const QString& name);

private:
    mutable std::mutex m_mutex;
    QList<RZCAudioPlayerPtr> m_audioPlayers;
    std::shared_ptr<RZCAudioPlayerFactory> m_factory;
    QString m_soundsFolder;
};
