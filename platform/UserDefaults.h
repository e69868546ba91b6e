#pragma once

#include "Error.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <mutex>

namespace qv {

// Settings: a persistent domain kept in a binary property list
// (~/.config/Quorvane/Quorvane.plist) over a registration domain that is
// filled at start-up and never written. Safe to use from any thread.
class UserDefaults
{
public:
    // Posted on the default notification centre, on the thread that changed a value.
    static inline const QString DidChangeNotification = QStringLiteral("NSUserDefaultsDidChangeNotification");

    explicit UserDefaults(QString filePath);
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    static UserDefaults& standard();
    // Forgets the standard instance; the next standard() reads the file of
    // the current XDG config folder anew (tests, after changing the home).
    static void resetStandard();

    QString filePath() const { return m_path; }

    void registerDefaults(const QVariantMap& defaults);
    bool registerDefaultsFromFile(const QString& plistPath, Error* error = nullptr);

    QVariant objectForKey(const QString& key) const;
    bool hasKey(const QString& key) const { return objectForKey(key).isValid(); }
    QString stringForKey(const QString& key) const;
    qint64 integerForKey(const QString& key) const;
    double doubleForKey(const QString& key) const;
    bool boolForKey(const QString& key) const;
    QVariantList arrayForKey(const QString& key) const;
    QStringList stringArrayForKey(const QString& key) const;
    QVariantMap dictionaryForKey(const QString& key) const;
    QDateTime dateForKey(const QString& key) const;
    QByteArray dataForKey(const QString& key) const;

    // An invalid value removes the key.
    void setObject(const QVariant& value, const QString& key);
    void setBool(bool value, const QString& key) { setObject(value, key); }
    void setInteger(qint64 value, const QString& key) { setObject(value, key); }
    void setDouble(double value, const QString& key) { setObject(value, key); }
    void setString(const QString& value, const QString& key) { setObject(value, key); }
    void removeObjectForKey(const QString& key);

    // Registration domain under the persistent one.
    QVariantMap dictionaryRepresentation() const;
    QVariantMap persistentDomain() const;
    QVariantMap registrationDomain() const;

    // Writes the persistent domain now (inside a batch too, which then has
    // nothing left to write); true when it is on disk.
    bool synchronize(Error* error = nullptr);

    // While one lives, changes are kept and written once at its end (a run
    // of settings changed together, as a first launch's); nestable.
    class WriteBatch
    {
    public:
        explicit WriteBatch(UserDefaults& defaults);
        ~WriteBatch();
        WriteBatch(const WriteBatch&) = delete;
        WriteBatch& operator=(const WriteBatch&) = delete;

    private:
        UserDefaults& m_defaults;
    };

private:
    void load();
    bool writeLocked(Error* error);

    QString m_path;
    mutable std::mutex m_mutex;
    QVariantMap m_persistent;
    QVariantMap m_registered;
    int m_batches = 0;
    bool m_unwritten = false;
};

} // namespace qv
