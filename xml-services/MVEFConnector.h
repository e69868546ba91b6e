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
    QByteArray sendRequest(const MVGeneratedObject& request, const QString& verb);
    // The bytes received whatever the status; none after a transport failure.
    QByteArray sendRequestString(const QString& requestString, const QString& verb) override;
    // Four spaces per level, the line and a line feed.
    static void appendLine(const QString& line, int indentLevel, QString& text);

    QString ebayDeveloperID() const;
    void setEbayDeveloperID(const QString& value);
    QString ebayCertificateID() const;
    void setEbayCertificateID(const QString& value);
    QString iafToken() const;
    void setIafToken(const QString& value);
    QString trackingPartnerCode() const;
    void setTrackingPartnerCode(const QString& value);
    QString trackingID() const;
    void setTrackingID(const QString& value);
    QString globalID() const;
    void setGlobalID(const QString& value);

private:
    QString m_ebayDeveloperID;
    QString m_ebayCertificateID;
    QString m_iafToken;
    QString m_trackingPartnerCode;
    QString m_trackingID;
    QString m_globalID;
};
