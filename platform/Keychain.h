#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

namespace qv {

// The desktop keychain as the program uses it: generic-password items, one
// per (service, account name), each holding bytes and a label, listed per
// service. Secrets never go anywhere else: there is no clear-text fallback.
//
// Every call is synchronous and may block while the keychain asks the user to
// unlock it. Implementations are safe on any thread.
class Keychain
{
public:
    // Status numbers as the keychain reports them, so a log line names a
    // status a user can look up.
    static constexpr qint64 Success = 0;
    static constexpr qint64 ItemNotFound = -25300;
    // No keychain service on the session bus (or no session bus).
    static constexpr qint64 NotAvailable = -25291;
    // The keychain stayed locked.
    static constexpr qint64 InteractionNotAllowed = -25308;
    // The user dismissed the unlock prompt.
    static constexpr qint64 UserCanceled = -128;
    // Any other failure of the keychain service.
    static constexpr qint64 InternalComponent = -2070;

    virtual ~Keychain();

    // The account names of the service's items, oldest item first.
    // ItemNotFound when the service has none.
    virtual qint64 accountNames(const QString& service, QStringList* names) = 0;
    // The item's bytes; ItemNotFound when there is no such item.
    virtual qint64 entry(const QString& service, const QString& account, QByteArray* data) = 0;
    // Adds the item, or replaces the data and label of the existing one.
    virtual qint64 store(const QString& service, const QString& account, const QString& label,
                         const QByteArray& data) = 0;
    // ItemNotFound when there is no such item.
    virtual qint64 remove(const QString& service, const QString& account) = 0;
};

using KeychainPtr = std::shared_ptr<Keychain>;

// Secret Service calls can wait for an unlock prompt for as long as the user
// takes, so they belong on worker threads. A call on the main thread is
// reported, naming the call: as a warning in the log, or under tests
// (QV_TESTING) as an assertion failure while strict (every test program
// turns that on). In the program the call then still goes on.
void checkKeychainCallOffMainThread(const char* call);
void setKeychainMainThreadStrict(bool strict);

// The keychain in use: the desktop's Secret Service unless one was installed.
KeychainPtr keychain();
// Installs a keychain (tests, a session that must not touch the user's
// keychain); null puts the Secret Service back.
void setKeychain(const KeychainPtr& keychain);

} // namespace qv
