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

} // namespace qv
