#pragma once

#include <trading-records/MVEbayConnector.h>

// The Trading connector of an account that holds only a refresh token (no
// access token, no legacy token): before its first call it gets an access
// token from its delegate under the refresh lock, exactly as an expired one
// is renewed, and then sends like any OAuth connector. When no token can be
// had the call fails with the delegate's error and nothing is sent.
class RZCRefreshFirstEbayConnector : public MVEbayConnector
{
public:
    using MVEbayConnector::MVEbayConnector;

    QByteArray sendRequestWithToken(EBayAbstractRequestType& request, const QString& verb,
                                    qv::Error* error) override;
};
