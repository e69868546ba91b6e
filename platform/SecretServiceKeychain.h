#pragma once

#include "Keychain.h"

#include <mutex>

namespace qv {

// The desktop keychain over the freedesktop Secret Service (GNOME Keyring,
// KWallet) through libsecret. Items carry the attributes "service" and
// "account" under the schema kSchemaName, the label given, and the data as
// binary secret ("application/octet-stream"); new items go to the default
// collection. Calls are serialised; each blocks until the service answered
// (or the user answered its unlock prompt).
//
// Without a session bus or without a Secret Service on it every call answers
// NotAvailable, and the first such call writes one warning to the log.
//
// It lives in a module of its own (lib/quorvane/quorvane-secret-service.so):
// libsecret and GIO load with the keychain's first call, on the keychain's
// own thread, not at every start. The program reaches it through
// DesktopKeychain.
class SecretServiceKeychain final : public Keychain
{
public:
    static inline const char* const kSchemaName = "com.tessarine.Quorvane.Password";

    qint64 accountNames(const QString& service, QStringList* names) override;
    qint64 entry(const QString& service, const QString& account, QByteArray* data) override;
    qint64 store(const QString& service, const QString& account, const QString& label,
                 const QByteArray& data) override;
    qint64 remove(const QString& service, const QString& account) override;

private:
    std::mutex m_mutex;
};

// The program's keychain when none was installed: the Secret Service
// keychain of its module, loaded at the first call. A module that does not
// load answers NotAvailable to every call, said once in the log.
class DesktopKeychain final : public Keychain
{
public:
    qint64 accountNames(const QString& service, QStringList* names) override;
    qint64 entry(const QString& service, const QString& account, QByteArray* data) override;
    qint64 store(const QString& service, const QString& account, const QString& label,
                 const QByteArray& data) override;
    qint64 remove(const QString& service, const QString& account) override;

private:
    Keychain* target();

    std::once_flag m_loaded;
    KeychainPtr m_target;
};

} // namespace qv
