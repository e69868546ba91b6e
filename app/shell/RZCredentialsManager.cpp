/*
 * Finds the enciphered credentials file, deciphers it with the private key and keeps the
 * dictionary; it also installs new files and keys. eBayInfoDict fetches the key, passes it with
 * credentialsPath to decryptCredentials and lays the overrides on top, once per object. The two
 * install functions write to the places this look-up reads first, so an object that has already
 * looked up goes on returning its old dictionary.
 */
#include "RZCredentialsManager.h"

#include <MVKit/MVCrypter.h>
#include <MVKit/MVLog.h>
#include <MVKit/MVNSBlockOperation.h>
#include <core/operations/RZCOperationManager.h>
#include <core/operations/RZCoreBundle.h>
#include <platform/AtomicFile.h>
#include <platform/Crypto.h>
#include <platform/SecretSettings.h>
#include <platform/UserDefaults.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

QString RZCredentialsManager::userCredentialsPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("Quorvane/") + kRZCredentialsFileName);
}

QString RZCredentialsManager::credentialsPath()
{
    // The user's file wins by existing alone: if it later fails to decrypt, the bundled file is
    // not tried in its place.
    const QString user = userCredentialsPath();
    if (QFileInfo::exists(user))
        return user;
    if (const auto core = RZCoreBundle()) {
        const QString bundled = core->pathForResource(QStringLiteral("ebay"), QStringLiteral("enc"));
        if (!bundled.isEmpty() && QFileInfo::exists(bundled))
            return bundled;
    }
    return {};
}

QVariantMap RZCredentialsManager::decryptCredentials(const QString& path, const QByteArray& key, QString* why)
{
    if (path.isEmpty()) {
        *why = QStringLiteral("no credentials file (install one with quorvane --set-credentials FILE)");
        return {};
    }
    if (key.isEmpty()) {
        *why = QStringLiteral("no private key in the setting \"%1\"").arg(kRZCredentialsPrivateKeyKey);
        return {};
    }
    MVCrypter* crypter = MVCrypterNewWithData(key.constData(), uint32_t(key.size()), 0);
    if (!crypter) {
        *why = QStringLiteral("the private key cannot be used");
        return {};
    }
    int type = 0;
    qv::Error error;
    // The result is a heap object that belongs to this function and is deleted below. It does not
    // depend on the crypter, which is freed before the result is read.
    QVariant* plist = MVCCreateDecryptedPropertyList(crypter, QFile::encodeName(path).constData(), &type, &error);
    MVCrypterFree(crypter);
    QVariantMap dict;
    // The type is a QMetaType id. A property list with an array at its root leaves dict empty and
    // so ends in the same message as a file that cannot be deciphered; an empty dictionary counts
    // as a failure too.
    if (plist && type == QMetaType::QVariantMap)
        dict = plist->toMap();
    delete plist;
    if (dict.isEmpty())
        *why = QStringLiteral("%1 does not decrypt to a dictionary").arg(path);
    return dict;
}

namespace {
QVariantMap& valueOverrides()
{
    // A function-local static is built on first use, so it does not depend on the order in which
    // static objects are initialised. Access to the map itself takes no lock.
    static QVariantMap values;
    return values;
}
} // namespace

void RZCredentialsManager::setValueOverrides(const QVariantMap& values)
{
    valueOverrides() = values;
}

QVariantMap RZCredentialsManager::eBayInfoDict() const
{
    // Threads that arrive during the first look-up wait here until it ends. After that m_dict is
    // not written again, so it can be copied without a lock. A failed look-up is kept as well: the
    // empty dictionary stays for the life of the object.
    std::call_once(m_once, [this] {
        // The keychain's key; the settings file holds one only until the
        // start moves it there.
        QByteArray key = qv::SecretSettings::value(kRZCredentialsPrivateKeyKey);
        if (key.isEmpty())
            key = qv::UserDefaults::standard().dataForKey(kRZCredentialsPrivateKeyKey);
        if (key.isEmpty()) // a PEM key may be stored as text
            key = qv::UserDefaults::standard().stringForKey(kRZCredentialsPrivateKeyKey).toUtf8();
        QString why;
        m_dict = decryptCredentials(credentialsPath(), key, &why);
        qv::crypto::wipe(key.data(), size_t(key.size()));
        // Overrides go only onto a dictionary that was decrypted. On their own they would make
        // hasCredentials true without any credentials behind it.
        if (m_dict.isEmpty())
            MVLog("No eBay credentials: %@", why);
        else
            for (auto it = valueOverrides().cbegin(); it != valueOverrides().cend(); ++it)
                m_dict.insert(it.key(), it.value());
    });
    return m_dict;
}

bool RZCredentialsManager::installCredentialsFile(const QString& file, QString* message)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        *message = QStringLiteral("cannot read %1: %2").arg(file, in.errorString());
        return false;
    }
    // The source is read whole before the target is written, so installing the file that is
    // already in place also works.
    const QByteArray data = in.readAll();
    if (data.isEmpty()) {
        *message = QStringLiteral("%1 is empty").arg(file);
        return false;
    }
    const QString target = userCredentialsPath();
    QDir().mkpath(QFileInfo(target).absolutePath());
    qv::Error error;
    if (!qv::writeFileAtomically(target, data, &error)) {
        *message = QStringLiteral("cannot write %1: %2").arg(target, error.localizedDescription());
        return false;
    }
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    *message = QStringLiteral("credentials installed in %1").arg(target);
    return true;
}

bool RZCredentialsManager::installPrivateKeyFile(const QString& file, QString* message)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        *message = QStringLiteral("cannot read %1: %2").arg(file, in.errorString());
        return false;
    }
    QByteArray key = in.readAll();
    MVCrypter* crypter = MVCrypterNewWithData(key.constData(), uint32_t(key.size()), 0);
    // A crypter can exist without a usable key, so both are checked before anything is stored.
    const bool ok = crypter && MVCrypterHasUsableKey(crypter);
    if (crypter)
        MVCrypterFree(crypter);
    if (!ok) {
        qv::crypto::wipe(key.data(), size_t(key.size()));
        *message = QStringLiteral("%1 holds no usable private key").arg(file);
        return false;
    }
    // Into the keychain, never the settings file; the keychain may prompt,
    // which an operation of the general queue waits for.
    bool stored = false;
    // The block holds references to stored and key, so this function must not return, read stored
    // or wipe key before waitUntilFinished comes back.
    const auto store = MVNSBlockOperation::blockOperationWithBlock([&] {
        stored = qv::SecretSettings::setValue(kRZCredentialsPrivateKeyKey, key, qv::UserDefaults::standard());
    });
    RZCOperationManager::sharedRZCOperationManager()->generalEbayOperationQueue().addOperation(store);
    store->waitUntilFinished();
    qv::crypto::wipe(key.data(), size_t(key.size()));
    if (!stored) {
        *message = QStringLiteral("the desktop keychain did not take the private key");
        return false;
    }
    *message = QStringLiteral("private key stored in the desktop keychain");
    return true;
}
