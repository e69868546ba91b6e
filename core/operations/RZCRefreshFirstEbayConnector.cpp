/*
 * Puts a token check in front of the ordinary Trading send: with an access or legacy token present
 * the request goes straight to MVEbayConnector, otherwise a renewal must succeed first.
 */
#include "RZCRefreshFirstEbayConnector.h"

#include <trading-records/schema/EBayRecords.h>

#include <MVKit/MVErrorExtensions.h>
#include <MVKit/MVLocalization.h>

QByteArray RZCRefreshFirstEbayConnector::sendRequestWithToken(EBayAbstractRequestType& request,
                                                              const QString& verb, qv::Error* error)
{
    if (accessToken().isEmpty() && token().isEmpty()) {
        if (accountID().isEmpty() || !delegate()) {
            // Both failing paths clear the credentials, so the caller's request object carries
            // none after a call that sent nothing.
            request.setRequesterCredentials(nullptr);
            qv::setError(error, mv_errorWithLocalizedDescription(
                                    MVLocalizedString(QStringLiteral("The eBay account has no token."))));
            return QByteArray();
        }
        // Without an expiry the token counts as expired, so this asks the delegate.
        if (!validateAccessTokenExpirationDate(error)) {
            request.setRequesterCredentials(nullptr);
            return QByteArray();
        }
    }
    return MVEbayConnector::sendRequestWithToken(request, verb, error);
}
