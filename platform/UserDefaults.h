#pragma once

#include "Error.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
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
    // Waits for the writes still running behind (WriteBatch::Behind).
    ~UserDefaults();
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

    // Writes the persistent domain now; true when it is on disk.
    bool synchronize();

    // While one lives, changes are kept and written once at its end (a run
    // of settings changed together, as a first launch's); nestable. Behind
    // (any batch of the run): that write runs on the settings' own thread,
    // and the caller (the window's thread at launch) does not wait for the
    // disk. Every other write, and synchronize(), waits for the writes behind
    // first, so the file never goes back to older values.
    class WriteBatch
    {
    public:
        enum Mode
        {
            Now,
            Behind
        };
        explicit WriteBatch(UserDefaults& defaults, Mode mode = Now);
        ~WriteBatch();
        WriteBatch(const WriteBatch&) = delete;
        WriteBatch& operator=(const WriteBatch&) = delete;

    private:
        UserDefaults& m_defaults;
    };

    // Runs fn on the settings' thread once the writes behind queued so far
    // are done; written says whether all of them reached the disk. For a
    // file that must follow the settings (a flag that says they moved).
    void afterWritesBehind(std::function<void(bool written)> fn);
    // Returns once the writes behind (and what follows them) are done.
    void waitForWritesBehind();

private:
    class Writer;

    void load();
    bool writeLocked(Error* error);
    Writer& writer();

    QString m_path;
    mutable std::mutex m_mutex;
    QVariantMap m_persistent;
    QVariantMap m_registered;
    int m_batches = 0;
    bool m_unwritten = false;
    bool m_behind = false; // a batch that ends behind is open
    std::unique_ptr<Writer> m_writer;
};

} // namespace qv
