#include "RZSingleInstance.h"

#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

const QString RZSingleInstance::LockFileName = QStringLiteral(".quorvane.lock");
const QString RZSingleInstance::BusPath = QStringLiteral("/com/quorvane/Quorvane/Instance");
const QString RZSingleInstance::BusInterface = QStringLiteral("com.quorvane.Quorvane.Instance");

RZSingleInstance::RZSingleInstance(const QString& dataFolder, QObject* parent)
    : QObject(parent), m_dataFolder(dataFolder)
{
}

RZSingleInstance::~RZSingleInstance()
{
    if (m_busObject) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterObject(BusPath);
        bus.unregisterService(m_busName);
    }
    if (m_fd >= 0)
        ::close(m_fd); // the lock goes with the descriptor
}

QString RZSingleInstance::busNameForDataFolder(const QString& dataFolder)
{
    // The same folder reached through a link or a relative path is the same
    // profile; a bus name allows only [A-Za-z0-9_] in its parts.
    QString path = QFileInfo(dataFolder).canonicalFilePath();
    if (path.isEmpty())
        path = QDir::cleanPath(QFileInfo(dataFolder).absoluteFilePath());
    const QByteArray digest = QCryptographicHash::hash(QFile::encodeName(path), QCryptographicHash::Sha256).toHex();
    return BusInterface + QStringLiteral(".p") + QString::fromLatin1(digest.left(32));
}

RZSingleInstance::Lock RZSingleInstance::acquire(QString* why)
{
    if (m_fd >= 0)
        return Lock::Acquired;
    if (!QDir().mkpath(m_dataFolder)) {
        if (why)
            *why = QStringLiteral("cannot make the data folder %1").arg(m_dataFolder);
        return Lock::Unavailable;
    }
    const QByteArray path = QFile::encodeName(QDir(m_dataFolder).filePath(LockFileName));
    // Not handed to the programs this one starts (the demo's servers, a
    // restart): they must not keep the profile locked.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (why)
            *why = QStringLiteral("cannot open %1: %2").arg(QFile::decodeName(path), QString::fromLocal8Bit(std::strerror(errno)));
        return Lock::Unavailable;
    }
    int result;
    do
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            return Lock::HeldByAnother;
        if (why)
            *why = QStringLiteral("cannot lock %1: %2").arg(QFile::decodeName(path), QString::fromLocal8Bit(std::strerror(error)));
        return Lock::Unavailable;
    }
    m_fd = fd;
    m_busName = busNameForDataFolder(m_dataFolder);
    return Lock::Acquired;
}

bool RZSingleInstance::handOver(int timeoutMs, QString* why) const
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        if (why)
            *why = QStringLiteral("there is no session bus");
        return false;
    }
    const QString name = busNameForDataFolder(m_dataFolder);
    const QDeadlineTimer deadline(timeoutMs);
    QString last = QStringLiteral("no answer");
    for (;;) {
        QDBusMessage call = QDBusMessage::createMethodCall(name, BusPath, BusInterface, QStringLiteral("Activate"));
        const int wait = int(qMax<qint64>(1, deadline.remainingTime()));
        const QDBusMessage reply = bus.call(call, QDBus::Block, wait);
        if (reply.type() == QDBusMessage::ReplyMessage)
            return true;
        last = reply.errorMessage();
        if (deadline.hasExpired())
            break;
        // The running one holds the lock but is not on the bus yet.
        QThread::msleep(qMin<qint64>(100, qMax<qint64>(1, deadline.remainingTime())));
    }
    if (why)
        *why = last;
    return false;
}

bool RZSingleInstance::serve(std::function<void()> activate)
{
    if (m_fd < 0 || m_busObject)
        return m_busObject != nullptr;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    auto* object = new RZSingleInstanceBusObject(std::move(activate), this);
    if (!bus.registerObject(BusPath, object, QDBusConnection::ExportScriptableSlots)) {
        delete object;
        return false;
    }
    if (!bus.registerService(m_busName)) {
        bus.unregisterObject(BusPath);
        delete object;
        return false;
    }
    m_busObject = object;
    return true;
}
