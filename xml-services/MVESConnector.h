#pragma once

#include "MVGenericEbayConnector.h"

class MVGeneratedObject;

// Sends one Shopping request (plain XML over HTTPS POST) and answers the
// raw answer bytes with an error. With an account's access token (and a
// delegate) the token is checked under the refresh lock before every call;
// otherwise the application ID identifies the caller. The affiliate
// tracking headers go out only when all three values are set.
class MVESConnector : public MVGenericEbayConnector
{
public:
    static constexpr double RequestTimeoutInterval = 60;
    static constexpr qint64 DefaultAPIVersion = 1027;

    using MVGenericEbayConnector::MVGenericEbayConnector;

    // Host and path of the production Shopping endpoint.
    static QString APIServerName();

    using MVGenericEbayConnector::setHeaderFieldsForRequest;
    void setHeaderFieldsForRequest(qv::HttpRequest& request) override;
    // The record's XML form, sent with sendRequestString.
    QByteArray sendRequest(const MVGeneratedObject& request, const QString& verb, qv::Error* error);
    // The bytes received in every case (empty after a failure) with the
    // error of a failed token refresh or transfer. After a failed refresh
    // nothing is sent.
    QByteArray sendRequestString(const QString& requestString, const QString& verb, qv::Error* error) override;

    QString trackingPartnerCode() const { return m_trackingPartnerCode.get(); }
    void setTrackingPartnerCode(const QString& value) { m_trackingPartnerCode.set(value); }
    QString trackingID() const { return m_trackingID.get(); }
    void setTrackingID(const QString& value) { m_trackingID.set(value); }
    QString affiliateUserID() const { return m_affiliateUserID.get(); }
    void setAffiliateUserID(const QString& value) { m_affiliateUserID.set(value); }

private:
    qv::Guarded<QString> m_trackingPartnerCode;
    qv::Guarded<QString> m_trackingID;
    qv::Guarded<QString> m_affiliateUserID;
};
