#pragma once

#include <QString>

// The application's own eBay keys, redirect name, consent-page address and
// OAuth scopes, as the core reaches them (through the provider's
// credentialsManager()). Stateless: safe on any thread. A missing value is a
// null text; requests then go out without it.
class RZCCredentialsManagerProtocol
{
public:
    virtual ~RZCCredentialsManagerProtocol();

    virtual QString devIDForSandbox(bool sandbox) const = 0;
    virtual QString appIDForSandbox(bool sandbox) const = 0;
    virtual QString certIDForSandbox(bool sandbox) const = 0;
    // The same for the preferences' current mode.
    virtual QString devID() const = 0;
    virtual QString certID() const = 0;
    virtual QString appID() const = 0;
    virtual QString ruName() const = 0;
    virtual QString oauthAuthorizeURL() const = 0;
    // The scopes joined by spaces, percent-encoded, ready for a URL or a
    // token request.
    virtual QString accessTokenScopes() const = 0;
};
