#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// The account items of the desktop keychain (qv::keychain()): one
// generic-password item per account name and service, labelled with the
// service's name. Class operations only; synchronous; any thread. A null
// argument is a programming error (assertions "inService", "inAccountName",
// "inData"). Failures other than "not found" (-25300) are logged with the
// keychain's status number; a keychain that is missing altogether was
// logged once by the keychain itself and is not logged again here.
class RZCKeychainAccess
{
public:
    RZCKeychainAccess() = delete;

    // The account names of the service's items, oldest first; none when the
    // service has no item or the keychain failed.
    static std::optional<QStringList> allAccountNamesForService(const QString& service);
    // The item's data; a null array when there is none or the keychain failed.
    static QByteArray entryWithAccountName(const QString& accountName, const QString& service);
    // entryWithAccountName() of every name, in order, items without data skipped.
    static QList<QByteArray> allEntriesForService(const QString& service);
    // Adds the item, or replaces the data of the item of that name.
    static bool addEntry(const QByteArray& data, const QString& accountName, const QString& service);
    static bool removeEntryWithAccountName(const QString& accountName, const QString& service);

    // The same calls for the window's thread, which must never wait on the
    // keychain: the desktop keyring holds a call for as long as its unlock
    // or "choose a password" prompt is open. They run in operations on the
    // general eBay queue, each with its own snapshot of the arguments; the
    // completion (may be empty) runs on the main thread afterwards. Any
    // thread (the window's above all).
    static void addEntryInBackground(const QByteArray& data, const QString& accountName, const QString& service,
                                     std::function<void(bool)> completion = {});
    static void entryWithAccountNameInBackground(const QString& accountName, const QString& service,
                                                 std::function<void(const QByteArray&)> completion);
    // Runs work (which may call the keychain) in the same order as the calls
    // above, after every one queued before it, in an operation of the
    // general eBay queue; then the completion (may be empty) on the main
    // thread, in the order of the calls. Any thread.
    static void runInBackground(std::function<void()> work, std::function<void()> completion = {});
    // Waits until every call queued so far has run (their completions are
    // then on their way to the main thread).
    static void waitForQueuedCalls();
    // The same for at most `seconds`: whether they all ran. At quit, so a
    // token being written reaches the keyring, but a call the keyring holds
    // behind its prompt does not hold the quit; such a call is given up
    // (the process ends without it: what it wrote never reached the keyring).
    static bool waitForQueuedCalls(double seconds);
    // Every call queued so far has run.
    static bool queuedCallsFinished();
};
