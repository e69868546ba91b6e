#pragma once

#include "MVGenericEbayConnector.h"

class MVGeneratedObject;

// Sends one Finding request (SOAP over HTTPS POST) and answers the raw
// answer bytes. Carries no account token and takes no lock: the
// application ID, developer and certificate IDs and an IAF token are sent
// as given. Its site ID stays 0.
class MVEFConnector : public MVGenericEbayConnector
{
public:
    static constexpr double RequestTimeoutInterval = 30;

    MVEFConnector(const QString& APIURL, const QString& globalID, qint64 apiVersion);

    // Host and path of the Finding endpoint.
    static QString APIServerName();

    using MVGenericEbayConnector::setHeaderFieldsForRequest;
    void setHeaderFieldsForRequest(qv::HttpRequest& request) override;
    // The record's SOAP form, sent with sendRequestString.
    QByteArray sendRequest(const MVGeneratedObject& request, const QString& verb, qv::Error* error);
    // The bytes received whatever the status; none after a transport
    // failure, whose error is logged and handed back.
    QByteArray sendRequestString(const QString& requestString, const QString& verb, qv::Error* error) override;
    // Four spaces per level, the line and a line feed.
    static void appendLine(const QString& line, int indentLevel, QString& text);

    QString ebayDeveloperID() const { return m_ebayDeveloperID.get(); }
    void setEbayDeveloperID(const QString& value) { m_ebayDeveloperID.set(value); }
    QString ebayCertificateID() const { return m_ebayCertificateID.get(); }
    void setEbayCertificateID(const QString& value) { m_ebayCertificateID.set(value); }
    QString iafToken() const { return m_iafToken.get(); }
    void setIafToken(const QString& value) { m_iafToken.set(value); }
    QString trackingPartnerCode() const { return m_trackingPartnerCode.get(); }
    void setTrackingPartnerCode(const QString& value) { m_trackingPartnerCode.set(value); }
    QString trackingID() const { return m_trackingID.get(); }
    void setTrackingID(const QString& value) { m_trackingID.set(value); }
    QString globalID() const { return m_globalID.get(); }
    void setGlobalID(const QString& value) { m_globalID.set(value); }

private:
    qv::Guarded<QString> m_ebayDeveloperID;
    qv::Guarded<QString> m_ebayCertificateID;
    qv::Guarded<QString> m_iafToken;
    qv::Guarded<QString> m_trackingPartnerCode;
    qv::Guarded<QString> m_trackingID;
    qv::Guarded<QString> m_globalID;
};
