#pragma once

#include "MVEbayConnector.h"

// The relay that forwards Trading calls with the token it holds itself. The
// server is a setting; an absent or empty value means the built-in one.
inline const QString kMVEbayRelayConnectorServer = QStringLiteral("https://download.tessarine.com");
inline const QString kMVEbayRelayConnectorServerDefaultsKey = QStringLiteral("eBayRelayConnectorServer");
inline const QString kMVEbayRelayConnectorCGIPath = QStringLiteral("/cgi-bin/ebay_data_relay.cgi");
// Stands in the request for the token the relay puts there.
inline const QString kMVEbayRelayConnectorTokenPlaceholder = QStringLiteral("__mkdpu_ejdbnuvyiws__");

// Posts Trading calls to the relay script instead of the service: the
// placeholder in place of the account's token, no token refresh, no IAF
// header, and the extra header fields given.
class MVEbayRelayConnector : public MVEbayConnector
{
public:
    // The given URL is replaced by cgiURLString().
    MVEbayRelayConnector(const QString& APIURL, qint64 siteID, qint64 apiVersion);

    static QString cgiURLString();

    QByteArray sendRequestWithToken(EBayAbstractRequestType& request, const QString& verb,
                                    qv::Error* error) override;
    using MVEbayConnector::setHeaderFieldsForRequest;
    void setHeaderFieldsForRequest(qv::HttpRequest& request, const QString& verb) override;

    // Set after the inherited fields, each replacing a field of its name.
    qv::HttpHeaders additionalHTTPHeaders() const { return m_additionalHTTPHeaders.get(); }
    void setAdditionalHTTPHeaders(const qv::HttpHeaders& headers) { m_additionalHTTPHeaders.set(headers); }

private:
    qv::Guarded<qv::HttpHeaders> m_additionalHTTPHeaders;
};
