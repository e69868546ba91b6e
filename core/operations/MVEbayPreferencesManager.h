#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace qv {
class UserDefaults;
}

class MVEbayPreferencesManager;
using MVEbayPreferencesManagerPtr = std::shared_ptr<MVEbayPreferencesManager>;

// The eBay settings: site, sandbox mode, default account, debug mode,
// warning level and ignored warning codes, category check bookkeeping. Every
// accessor reads or writes the standard user defaults at once and keeps no
// state of its own, so all of them are safe on any thread. Accessors answer
// their fall-back when a key is absent from both the user's settings and the
// registered defaults.
//
// One instance per process: the first sharedInstance() call, on whichever
// class, creates an object of that class; every later call, on any class,
// answers that object. The application asks its own subclass first.
class MVEbayPreferencesManager
{
public:
    MVEbayPreferencesManager() = default;
    virtual ~MVEbayPreferencesManager();
    // Copying would make a second preferences object.
    MVEbayPreferencesManager(const MVEbayPreferencesManager&) = delete;
    MVEbayPreferencesManager& operator=(const MVEbayPreferencesManager&) = delete;

    static MVEbayPreferencesManagerPtr sharedInstance();
    static MVEbayPreferencesManagerPtr sharedMVEbayPreferencesManager() { return sharedInstance(); }
    // The shared instance as T; null when it is of another class.
    template <typename T> static std::shared_ptr<T> sharedInstanceAs()
    {
        return std::dynamic_pointer_cast<T>(sharedInstanceMadeBy(nullptr));
    }
    // Tests only: forgets the shared instance, so the next call makes one.
    static void forgetSharedInstance();

    // The standard user defaults (looked up anew on every call, so a test
    // that changes its home reads its own settings).
    qv::UserDefaults& defaults() const;
    // Writes the settings to disk.
    bool synchronize() const;

    // key + ".sandbox" in sandbox mode; key + ".site<default site>" [+ ".sandbox"].
    // A null key fails the assertion "key cannot be nil here".
    QString modifiedSandboxDefaultsKeyForKey(const QString& key) const;
    QString modifiedDefaultsKeyForKey(const QString& key) const;
    // The log level admits level 5.
    bool shouldLogXMLRequests() const;

    bool debugModeEnabled() const; // "debug", NO
    bool alwaysShowIntro() const;  // "alwaysShowIntro", NO
    void setAlwaysShowIntro(bool value);
    bool isRunningInSandbox() const; // "isRunningInSandbox", NO
    void setIsRunningInSandbox(bool value);
    qint64 defaultSiteID() const; // "siteID", 0
    void setDefaultSiteID(qint64 siteID);
    QString defaultSiteIDAsString() const;
    // "defaultAccountID" (".sandbox" in sandbox mode); null when absent. A
    // null ID removes the key.
    QString defaultAccountID() const;
    void setDefaultAccountID(const QString& accountID);
    // "categoriesLastCheck.site<site>[.sandbox]", a non-keyed archive of the
    // date; invalid when absent or unreadable. Writing synchronises; an
    // invalid date removes the key.
    QDateTime categoriesLastCheckDate() const;
    void setCategoriesLastCheckDate(const QDateTime& date);
    qint64 categoriesCheckInterval() const; // "categoriesCheckInterval", 0
    void setCategoriesCheckInterval(qint64 interval);

    // "eBayAPIWarningLevelHigh", NO. Static because the operations read it on
    // their threads and need no instance for it.
    static bool eBayAPIWarningLevelHigh();
    // "ebayWarningCodeIgnoreList" (absent: empty). Membership by string
    // equality; static for the same reason.
    static bool warningCodeIsOnIgnoreList(const QString& code);
    // Appends a code not yet listed, stores and synchronises.
    void addWarningCodeToIgnoreList(const QString& code);
    // Stores an empty list.
    void forgetWarningIgnoreList();

protected:
    // The shared instance, made by make when there is none (null make: none
    // is made).
    static MVEbayPreferencesManagerPtr
    sharedInstanceMadeBy(const std::function<MVEbayPreferencesManagerPtr()>& make);
    template <typename T> static MVEbayPreferencesManagerPtr sharedInstanceOfClass()
    {
        return sharedInstanceMadeBy([] { return std::make_shared<T>(); });
    }
};
