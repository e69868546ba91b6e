/*
 * Reuses the inherited sending, logging and saved answers but redirects the call to the relay,
 * puts a placeholder where the token would be, and adjusts the header fields after the base class
 * has filled them.
 */
#include "MVEbayRelayConnector.h"

#include <trading-records/schema/EBayRecords.h>

MVEbayRelayConnector::MVEbayRelayConnector(const QString& APIURL, qint64 siteID, qint64 apiVersion)
    : MVEbayConnector(APIURL, siteID, apiVersion)
{
    setAPIURL(cgiURLString());
}

QString MVEbayRelayConnector::cgiURLString()
{
    return MVEbayURLFromDefaults(kMVEbayRelayConnectorServerDefaultsKey, kMVEbayRelayConnectorServer) +
           kMVEbayRelayConnectorCGIPath;
}

QByteArray MVEbayRelayConnector::sendRequestWithToken(EBayAbstractRequestType& request, const QString& verb,
                                                      qv::Error* error)
{
    auto credentials = EBayXMLRequesterCredentialsType::xMLRequesterCredentialsType();
    credentials->setEBayAuthToken(kMVEbayRelayConnectorTokenPlaceholder);
    request.setRequesterCredentials(credentials);
    QByteArray answer;
    // The credentials are removed on both ways out, so the caller's record does not keep the
    // placeholder even when sending throws.
    try {
        answer = sendRequest(request, verb, error);
    } catch (...) {
        request.setRequesterCredentials(nullptr);
        throw;
    }
    request.setRequesterCredentials(nullptr);
    return answer;
}

void MVEbayRelayConnector::setHeaderFieldsForRequest(qv::HttpRequest& request, const QString& verb)
{
    MVEbayConnector::setHeaderFieldsForRequest(request, verb);
    // Must follow the inherited call, which adds this field when an access token is set. The
    // additional fields come last and so win over inherited ones.
    request.headers.remove(kMVEbayAccessTokenHeaderName.toLatin1());
    for (const auto& field : additionalHTTPHeaders())
        request.headers.set(field.first, field.second);
}
