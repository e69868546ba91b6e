#pragma once

#include "RZCCredentialsManagerProtocol.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>

// The application's own eBay keys, redirect name, consent-page address and
// OAuth scopes, each for production and for eBay's sandbox, from the
// credentials dictionary (eBayInfoDict()) that the application's subclass
// supplies from its protected store:
//   "AppID", "CertID", "DevID", "Runame", "OAuthAuthorizeURL" - texts, each
//   with a sandbox twin under "sandbox" + the key ("sandboxAppID" ...);
//   "tokenScopes" - the list of scope texts, for both.
// A missing value answers a null text (requests then go out without it); an
// empty dictionary (no credentials at all) is logged once per process. No
// value of the dictionary is ever logged. Stateless: safe on any thread.
class RZCCredentialsManager : public RZCCredentialsManagerProtocol
{
public:
    // The application delegate's credentials manager. Without a delegate:
    // assertion "sharedEbayCredentialsManager failed because no AppDelegate
    // could be found".
    static std::shared_ptr<RZCCredentialsManagerProtocol> sharedEbayCredentialsManager();

    // The credentials dictionary; empty when the application has none.
    // Asked on every look-up, from any thread: a subclass reads its store
    // once and keeps the dictionary.
    virtual QVariantMap eBayInfoDict() const = 0;

    // The preferences' sandbox mode.
    bool isRunningInSandbox() const;
    // The text under key, or under "sandbox" + key; null when absent or not a text.
    QString ebayDictStringForKeyKey(const QString& key, bool sandbox) const;
    QString ebayDictStringForKeyKey(const QString& key) const;

    QString appIDForSandbox(bool sandbox) const override;
    QString certIDForSandbox(bool sandbox) const override;
    QString devIDForSandbox(bool sandbox) const override;
    QString appID() const override;
    QString certID() const override;
    QString devID() const override;
    QString ruName() const override;
    QString oauthAuthorizeURL() const override;
    // The texts under "tokenScopes".
    QStringList tokenScopes() const;
    // encodedScopes(tokenScopes()).
    QString accessTokenScopes() const override;

    // The scopes joined by single spaces, every character but ASCII letters,
    // digits, "_" and "." percent-encoded (UTF-8, upper-case hex).
    static QString encodedScopes(const QStringList& scopes);

private:
    // eBayInfoDict(), with the one log line when it is empty.
    QVariantMap credentials() const;
};
