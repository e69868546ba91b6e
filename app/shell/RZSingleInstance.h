#pragma once

#include <QObject>
#include <QString>
#include <functional>

// One running program per profile. The first start holds an exclusive lock
// on a file in the data folder for as long as it runs (the kernel lets go of
// it when the process ends, a crash included, so a stale file never blocks)
// and answers on the session bus under a name made from the data folder's
// canonical path; a second start on the same profile finds the lock taken,
// asks the running one to bring its window to the front and exits. Profiles
// in other folders share neither the lock nor the name. Main thread.
class RZSingleInstance : public QObject
{
    Q_OBJECT
public:
    // The lock file's name inside the data folder.
    static const QString LockFileName;
    static const QString BusPath;
    static const QString BusInterface;

    explicit RZSingleInstance(const QString& dataFolder, QObject* parent = nullptr);
    ~RZSingleInstance() override;

    // The bus name of the program running on that data folder.
    static QString busNameForDataFolder(const QString& dataFolder);

    enum class Lock {
        Acquired,
        HeldByAnother,
        // No lock to be had (the folder cannot be made, a file system
        // without locks): why says so, and the program runs unguarded.
        Unavailable,
    };
    // Takes the profile's lock (the folder is made when missing).
    Lock acquire(QString* why = nullptr);
    bool holdsLock() const { return m_fd >= 0; }

    // The running program's window to the front. It may still be starting
    // (the lock is taken before its name is on the bus): asked again until
    // timeoutMs have passed. False when no bus or no answer.
    bool handOver(int timeoutMs, QString* why = nullptr) const;

    // Answers later starts on the bus (after acquire()): activate brings the
    // window to the front. False when the bus or the name is unavailable;
    // the lock still keeps the profile to this process.
    bool serve(std::function<void()> activate);

private:
    QString m_dataFolder;
    QString m_busName;
    int m_fd = -1;
    QObject* m_busObject = nullptr;
};

// The object a second start calls: com.quorvane.Quorvane.Instance.Activate.
class RZSingleInstanceBusObject : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.quorvane.Quorvane.Instance")
public:
    explicit RZSingleInstanceBusObject(std::function<void()> activate, QObject* parent = nullptr)
        : QObject(parent), m_activate(std::move(activate))
    {
    }

public slots:
    Q_SCRIPTABLE void Activate()
    {
        if (m_activate)
            m_activate();
    }

private:
    std::function<void()> m_activate;
};
