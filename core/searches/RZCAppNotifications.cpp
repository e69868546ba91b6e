/*
 * Resolves a push payload to a localized title and message for the caller's block, and plays the
 * named sound through a player from the installed factory. Sound and text are handled
 * independently: the sound starts first, then the text is checked. A player stays in the shared
 * list from just before it starts until its finish callback or a failed start takes it out. One
 * lock covers the list, the factory and the folder; it is held just to copy or change them, not
 * across calls into a player.
 */
#include "RZCAppNotifications.h"

#include <platform/SharedInstance.h>
#include <MVKit/MVBundle.h>
#include <MVKit/MVLocalization.h>
#include <MVKit/MVLog.h>
#include <MVKit/MVStringExtensions.h>
#include <platform/VariantKinds.h>

#include <QDir>
#include <QFileInfo>

namespace {

// More arguments than this do not drop the notification: the message is then delivered as the
// unfilled format.
constexpr qsizetype kMaxArguments = 4;

// Compares the exact stored type instead of asking for convertibility, so a QVariantHash does not
// count as a map.
bool isMapValue(const QVariant& value)
{
    return value.metaType() == QMetaType::fromType<QVariantMap>();
}

// A missing key gives an invalid variant and ends here as an empty map too, so lookups can be
// chained without checks in between.
QVariantMap mapOrEmpty(const QVariant& value)
{
    return isMapValue(value) ? value.toMap() : QVariantMap();
}

// A number, or a text that starts with one; 0 for anything else.
qint64 integerOf(const QVariant& value)
{
    if (qv::isStringVariant(value))
        return mvIntegerValue(value.toString());
    if (qv::isIntegerVariant(value))
        return value.toLongLong();
    const int type = value.metaType().id();
    if (type == QMetaType::Double || type == QMetaType::Float) {
        // The bounds come before the cast because converting a double outside the range of qint64
        // is undefined. NaN fails both comparisons and gives 0; 2.9 gives 2.
        const double d = value.toDouble();
        return (d > -1e15 && d < 1e15) ? qint64(d) : 0;
    }
    return 0;
}

} // namespace

namespace {
// The holder is made on first use; C++ runs that initialization once even when several threads
// arrive together.
qv::SharedInstance<RZCAppNotifications>& sharedRZCAppNotificationsInstance()
{
    // Never destroyed: other threads may still use it while the program exits.
    static auto* const shared = new qv::SharedInstance<RZCAppNotifications>();
    return *shared;
}
} // namespace

RZCAppNotificationsPtr RZCAppNotifications::sharedRZCAppNotifications()
{
    return sharedRZCAppNotificationsInstance().get();
}

void RZCAppNotifications::forgetSharedInstance()
{
    // Whoever still holds the old pointer keeps that object, with its own factory, folder and
    // players.
    sharedRZCAppNotificationsInstance().forget();
}

RZCAppNotifications::RZCAppNotifications() = default;

// The empty title is also the signal by which parsing recognizes an event it must not report.
QString RZCAppNotifications::titleForNotificationType(qint64 type)
{
    switch (type) {
    case 1:
    case 4:
        return MVLocalizedString(QStringLiteral("Item ending"));
    case 2:
        return MVLocalizedString(QStringLiteral("Outbid"));
    case 3:
        return MVLocalizedString(QStringLiteral("Item won"));
    default:
        return QString();
    }
}

// Works in one pass and does not rescan inserted text, so an argument containing "%@" stays as it
// is. Numbered placeholders do not advance the running index: "%2$@ bid %@, %%" with A and B gives
// "B bid A, %".
QString RZCAppNotifications::formattedMessage(const QString& format, const QStringList& arguments)
{
    QString out;
    out.reserve(format.size());
    qsizetype next = 0;
    const qsizetype n = format.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = format.at(i);
        // A "%" at the very end has no following character to look at and is copied like ordinary
        // text.
        if (c != QLatin1Char('%') || i + 1 >= n) {
            out.append(c);
            continue;
        }
        const QChar d = format.at(i + 1);
        if (d == QLatin1Char('%')) {
            out.append(QLatin1Char('%'));
            ++i;
            continue;
        }
        if (d == QLatin1Char('@')) {
            if (next < arguments.size()) {
                out.append(arguments.at(next++));
                ++i;
            } else {
                // Only the "%" is written here; the next round copies the "@", which leaves the
                // placeholder intact.
                out.append(c);
            }
            continue;
        }
        // "%n$@": one digit position, as four arguments need no more.
        if (d.unicode() >= '1' && d.unicode() <= '9' && i + 3 < n && format.at(i + 2) == QLatin1Char('$') &&
            format.at(i + 3) == QLatin1Char('@')) {
            // Turns the digit into a list index: "%1$@" reads argument 0.
            const qsizetype position = d.unicode() - '1';
            if (position < arguments.size()) {
                out.append(arguments.at(position));
                // Together with the loop's own step this passes all four characters of the
                // placeholder.
                i += 3;
                continue;
            }
        }
        // Also reached by a number beyond the arguments: "%5$@" with two arguments writes "%" here
        // and the rest in the following rounds.
        out.append(c);
    }
    return out;
}

bool RZCAppNotifications::isPlainSoundName(const QString& name)
{
    // The backslash is refused on every platform because it separates folders on Windows. The ".."
    // test covers the whole name, so "a..caf" is refused as well.
    return !name.isEmpty() && !name.startsWith(QLatin1Char('.')) && !name.contains(QLatin1Char('/')) &&
           !name.contains(QLatin1Char('\\')) && !name.contains(QStringLiteral("..")) &&
           !name.contains(QChar(0));
}

void RZCAppNotifications::parseReceiveRemoteNotification(const QVariantMap& payload, bool playSound,
                                                         const SuccessBlock& successBlock)
{
    const QVariantMap userInfo = mapOrEmpty(payload.value(QStringLiteral("userInfo")));
    const QVariantMap aps = mapOrEmpty(payload.value(QStringLiteral("aps")));
    const QVariantMap alert = mapOrEmpty(aps.value(QStringLiteral("alert")));
    const QVariant locKeyValue = alert.value(QStringLiteral("loc-key"));
    // Without the type check a number would convert to text and be looked up as a key.
    const QString locKey = qv::isStringVariant(locKeyValue) ? locKeyValue.toString() : QString();

    const QVariant sound = aps.value(QStringLiteral("sound"));
    // An absent sound is skipped silently; one of the wrong kind is logged.
    if (playSound && sound.isValid()) {
        if (qv::isStringVariant(sound))
            playCAFSound(sound.toString());
        else
            MVLog("ignoring a push sound that is not a name");
    }
    if (locKey.isEmpty())
        return;

    const QString format = MVLocalizedString(locKey);
    // Remains the message whenever the arguments below are absent, empty or rejected.
    QString message = format;
    const QVariant argsValue = alert.value(QStringLiteral("loc-args"));
    if (argsValue.metaType() == QMetaType::fromType<QVariantList>()) {
        const QVariantList list = argsValue.toList();
        QStringList arguments;
        // One wrong argument rejects the whole list, since leaving it out would shift the later
        // ones: A, 7, B would put B in second place.
        bool allText = true;
        for (const QVariant& v : list) {
            if (!qv::isStringVariant(v)) {
                allText = false;
                break;
            }
            arguments.append(v.toString());
        }
        if (!allText) {
            MVLog("ignoring push arguments that are not all texts");
        } else if (arguments.size() > kMaxArguments) {
            MVLog("Too many parameters in remote notification (%d supported, %ld given", int(kMaxArguments),
                  qint64(arguments.size()));
        } else if (!arguments.isEmpty()) {
            message = formattedMessage(format, arguments);
        }
    }

    const QString title = titleForNotificationType(integerOf(userInfo.value(QStringLiteral("type"))));
    if (title.isEmpty()) {
        MVLog("did receive unknown push notification: %@", userInfo);
        return;
    }
    if (successBlock)
        successBlock(userInfo, title, message);
}

// Affects sounds started later; players already listed keep running.
void RZCAppNotifications::setAudioPlayerFactory(const std::shared_ptr<RZCAudioPlayerFactory>& factory)
{
    std::lock_guard lock(m_mutex);
    m_factory = factory;
}

void RZCAppNotifications::setSoundsFolder(const QString& folder)
{
    std::lock_guard lock(m_mutex);
    // An empty folder brings back the bundle's resource folder.
    m_soundsFolder = folder;
}

QString RZCAppNotifications::soundsFolder() const
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_soundsFolder.isEmpty())
            return m_soundsFolder;
    }
    return MVBundle::mainBundle().resourcePath();
}

QList<RZCAudioPlayerPtr> RZCAppNotifications::audioPlayers() const
{
    // The caller gets a copy and can walk it while other threads start or end players.
    std::lock_guard lock(m_mutex);
    return m_audioPlayers;
}

void RZCAppNotifications::playCAFSound(const QString& soundName)
{
    // The name comes from the payload: it must not lead out of the folder.
    if (!isPlainSoundName(soundName)) {
        MVLog("refusing push sound %@: not a plain file name", soundName);
        return;
    }
    const QDir folder(soundsFolder());
    QString path = folder.filePath(soundName);
    const QFileInfo named(path);
    // The replacement is tried just for a missing file with this suffix: "a.b.CAF" leads to
    // "a.b.wav". If that is missing too, the path stays unchanged and the check below reports the
    // sound as missing.
    if (!named.isFile() && named.suffix().compare(QLatin1String("caf"), Qt::CaseInsensitive) == 0) {
        const QString wav = folder.filePath(named.completeBaseName() + QStringLiteral(".wav"));
        if (QFileInfo(wav).isFile())
            path = wav;
    }
    std::shared_ptr<RZCAudioPlayerFactory> factory;
    {
        std::lock_guard lock(m_mutex);
        // The copy keeps the factory alive during the call below even if another thread replaces
        // it, and lets that call run without the lock.
        factory = m_factory;
    }
    qv::Error error;
    RZCAudioPlayerPtr player;
    if (!QFileInfo(path).isFile())
        error = qv::Error::withDescription(QStringLiteral("RZCAppNotificationsErrorDomain"), 1,
                                           QStringLiteral("no sound %1").arg(soundName));
    else if (!factory)
        error = qv::Error::withDescription(QStringLiteral("RZCAppNotificationsErrorDomain"), 2,
                                           QStringLiteral("no sound player installed"));
    else
        player = factory->audioPlayerWithContentsOfFile(path, &error);
    // Catches both errors set above and a factory that returned no player.
    if (!player) {
        MVLog("error creating audio player: %@", error);
        return;
    }
    player->setVolume(1.0);
    // Listed before it starts, so an early end finds it.
    player->setDelegate(weak_from_this().lock());
    {
        std::lock_guard lock(m_mutex);
        // This reference keeps the player alive after the method returns. The player refers back
        // through a weak pointer, so the two do not hold each other.
        m_audioPlayers.append(player);
    }
    if (!player->play()) {
        // Detached first, so a late end of this player is no longer reported here.
        player->setDelegate(nullptr);
        std::lock_guard lock(m_mutex);
        m_audioPlayers.removeAll(player);
    }
}

// May run on another thread, or even inside play(), where the lock is not held. A failed sound is
// removed just like a completed one, and removing a player that is already gone does nothing.
void RZCAppNotifications::audioPlayerDidFinishPlaying(const RZCAudioPlayerPtr& player, bool)
{
    if (!player)
        return;
    player->setDelegate(nullptr);
    std::lock_guard lock(m_mutex);
    m_audioPlayers.removeAll(player);
}
