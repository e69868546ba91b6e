#pragma once

#include <core/operations/RZCPreferencesManager.h>

#include <QString>
#include <QVariantMap>
#include <memory>

class RZPreferencesManager;
using RZPreferencesManagerPtr = std::shared_ptr<RZPreferencesManager>;

// The keychain item holding this computer's cloud ID.
inline const QString kRZCloudIDKeychainService = QStringLiteral("Quorvane CloudID");
inline const QString kRZCloudIDKeychainAccount = QStringLiteral("Default");
inline const QString kRZSharedPrefsFileName = QStringLiteral("SharedPrefs.plist");

// The one preferences object of the process, as the application knows it;
// the core sees the same object as its RZCPreferencesManager. Keeps no state:
// settings live in the user defaults, the cloud ID in the keychain and a
// few flags in "SharedPrefs.plist" of the data folder. Safe on any thread
// (no lock of its own; each store guards itself).
class RZPreferencesManager : public RZCPreferencesManager
{
public:
    // Made as an RZPreferencesManager on the first request of the process;
    // null when a core class made the shared instance first (a start-up
    // order fault).
    static RZPreferencesManagerPtr sharedInstance();

    // Carries the previous major version's calendar and deletion settings
    // over, once: "SharedPrefs.plist" then holds "migrationFromPreviousRZ2Done".
    void migrateFromPreviousRZ2Version();

    bool showUnreadCountAppBadge() const; // "showUnreadCountAppBadge"
    // "itemPerSearchLimit" when stored (a text that is no number: 0), else 300.
    qint64 defaultItemCount() const override;

    // The cloud ID of the keychain item; null when missing or empty, or
    // when there is no keychain (logged once by the keychain). Waits for the
    // keychain: never on the main thread (readLocalCloudID() is for it).
    QString localCloudID() const override;
    // An empty ID fails "cannot save zero length cloudID" and writes nothing.
    // The keychain write runs in the background (RZCKeychainAccess), so the
    // window goes on while the keyring asks for a password; a failure is
    // logged there.
    void setLocalCloudID(const QString& cloudID) override;
    // The keychain item read in the background; the completion runs on the
    // main thread.
    void readLocalCloudID(std::function<void(const QString&)> completion) const override;

    QString sandboxNonSandboxSharedPrefsPath() const;
    // The file's dictionary; empty when it is missing or cannot be read
    // (damaged, too large, no dictionary): such a file is kept aside
    // (setDamagedFileAside) and damaged, when given, set.
    QVariantMap sandboxNonSandboxSharedPrefsDictionary(bool* damaged = nullptr) const;
    // Binary property list 1.0, written atomically; false when it failed.
    bool writeSandboxNonSandboxSharedPrefsDictionary(const QVariantMap& dictionary) const;

    QString itemListViewModeIdentifier() const; // "listViewModeIdentifier"
    void setItemListViewModeIdentifier(const QString& identifier);
};
