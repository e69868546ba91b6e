/*
 * Looks up the application's eBay keys, addresses and scopes in the dictionary that eBayInfoDict()
 * gives. Text look-ups end in the two-argument ebayDictStringForKeyKey(), which picks the
 * production or the sandbox key; the variants without a flag first ask the preferences for the
 * current mode. Nothing is cached here, so a changed mode counts from the next look-up.
 */
#include "RZCCredentialsManager.h"

#include "RZCAppDelegate.h"
#include "RZCSharedPreferences.h"

#include <MVKit/MVLog.h>
#include <platform/Assert.h>

#include <mutex>

namespace {

const QString kSandboxPrefix = QStringLiteral("sandbox");

} // namespace

std::shared_ptr<RZCCredentialsManagerProtocol> RZCCredentialsManager::sharedEbayCredentialsManager()
{
    const RZCAppDelegatePtr delegate = RZCAppDelegate();
    QV_ASSERT_TEXT(
        delegate != nullptr,
        QStringLiteral("sharedEbayCredentialsManager failed because no AppDelegate could be found"));
    return delegate->credentialsManager();
}

QVariantMap RZCCredentialsManager::credentials() const
{
    const QVariantMap dict = eBayInfoDict();
    if (dict.isEmpty()) {
        static std::once_flag once;
        // The empty dictionary is still returned, so look-ups then give null texts; the flag keeps
        // repeated look-ups from filling the log.
        std::call_once(once, [] {
            MVLog("No eBay application credentials are available: eBay calls go out without the "
                  "application's keys");
        });
    }
    return dict;
}

bool RZCCredentialsManager::isRunningInSandbox() const
{
    const auto prefs = RZCSharedPreferences();
    // Without preferences the mode is production.
    return prefs && prefs->isRunningInSandbox();
}

QString RZCCredentialsManager::ebayDictStringForKeyKey(const QString& key, bool sandbox) const
{
    // With sandbox true, "AppID" is looked up as "sandboxAppID"; a missing sandbox entry is not
    // replaced by the production one.
    const QVariant value = credentials().value(sandbox ? kSandboxPrefix + key : key);
    // Only a stored string counts: a number under the key gives a null text, not its digits.
    return value.metaType().id() == QMetaType::QString ? value.toString() : QString();
}

QString RZCCredentialsManager::ebayDictStringForKeyKey(const QString& key) const
{
    return ebayDictStringForKeyKey(key, isRunningInSandbox());
}

QString RZCCredentialsManager::appIDForSandbox(bool sandbox) const
{
    return ebayDictStringForKeyKey(QStringLiteral("AppID"), sandbox);
}

QString RZCCredentialsManager::certIDForSandbox(bool sandbox) const
{
    return ebayDictStringForKeyKey(QStringLiteral("CertID"), sandbox);
}

QString RZCCredentialsManager::devIDForSandbox(bool sandbox) const
{
    return ebayDictStringForKeyKey(QStringLiteral("DevID"), sandbox);
}

QString RZCCredentialsManager::appID() const
{
    return appIDForSandbox(isRunningInSandbox());
}

QString RZCCredentialsManager::certID() const
{
    return certIDForSandbox(isRunningInSandbox());
}

QString RZCCredentialsManager::devID() const
{
    return devIDForSandbox(isRunningInSandbox());
}

QString RZCCredentialsManager::ruName() const
{
    return ebayDictStringForKeyKey(QStringLiteral("Runame"));
}

QString RZCCredentialsManager::oauthAuthorizeURL() const
{
    return ebayDictStringForKeyKey(QStringLiteral("OAuthAuthorizeURL"));
}

QStringList RZCCredentialsManager::tokenScopes() const
{
    QStringList scopes;
    // Read without the sandbox prefix, so both modes share one list. Entries that are not strings
    // are skipped; the rest keep their order.
    for (const QVariant& v : credentials().value(QStringLiteral("tokenScopes")).toList())
        if (v.metaType().id() == QMetaType::QString)
            scopes.append(v.toString());
    return scopes;
}

QString RZCCredentialsManager::accessTokenScopes() const
{
    return encodedScopes(tokenScopes());
}

QString RZCCredentialsManager::encodedScopes(const QStringList& scopes)
{
    static const char kHex[] = "0123456789ABCDEF";
    QString out;
    for (const char c : scopes.join(QLatin1Char(' ')).toUtf8()) {
        // char may be signed; without the cast a byte of 0x80 or more could give a negative index
        // into kHex.
        const auto b = static_cast<unsigned char>(c);
        const bool keep = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
                          b == '_' || b == '.';
        if (keep) {
            out += QLatin1Char(char(b));
        } else {
            out += QLatin1Char('%');
            // High half first, then low half: a colon, 0x3A, becomes "%3A", and the space that
            // joins two scopes becomes "%20".
            out += QLatin1Char(kHex[b >> 4]);
            out += QLatin1Char(kHex[b & 0x0f]);
        }
    }
    return out;
}
