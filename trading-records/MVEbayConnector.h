#pragma once

#include <xml-services/MVGenericEbayConnector.h>

#include <platform/HttpTransport.h>

#include <QByteArray>
#include <QString>

class EBayAbstractRequestType;
class MVGeneratedObject;

// The Trading endpoints. Each can be replaced by a setting (a staging host,
// or a local server in tests); MVEbayAPIURL() and MVEbaySandboxAPIURL()
// answer the effective URL.
inline const QString kMVEbayAPIURL = QStringLiteral("https://api.ebay.com/ws/api.dll");
inline const QString kMVEbaySandboxAPIURL = QStringLiteral("https://api.sandbox.ebay.com/ws/api.dll");
inline const QString kMVEbayAPIURLDefaultsKey = QStringLiteral("eBayTradingAPIURL");
inline const QString kMVEbaySandboxAPIURLDefaultsKey = QStringLiteral("eBayTradingSandboxAPIURL");

QString MVEbayAPIURL();
QString MVEbaySandboxAPIURL();

// Debug setting: answer Trading calls from files instead of the network.
inline const QString kMVEbayUseSavedXMLResponsesDefaultsKey = QStringLiteral("useSavedXMLResponses");
// Name of the folder of those files inside the application's data folder.
inline const QString kMVEbaySavedXMLResponsesFolderName = QStringLiteral("MVEbay_Debug");

// Sends one Trading call and answers the raw answer bytes; the caller parses
// and judges them. Puts the account's token into the call: an OAuth access
// token (checked and refreshed under the process-wide refresh lock first)
// goes in the IAF header, a legacy token in the body's RequesterCredentials.
// Blocks the calling thread; never call it on the main thread, because a
// refresh waits for the main thread while it holds the lock.
class MVEbayConnector : public MVGenericEbayConnector
{
public:
    static constexpr double DefaultRequestTimeOut = 60;
    static constexpr qint64 DefaultAPIVersion = 1131;

    using MVGenericEbayConnector::MVGenericEbayConnector;

    // Host and path of the production Trading endpoint.
    static QString APIServerName();
    // "<data folder>/MVEbay_Debug".
    static QString savedXMLResponsesFolder();
    // Tests: the saved-response files are counted from the start again.
    static void forgetSavedResponseCounts();

    // The entry point of every call. The request leaves without
    // requesterCredentials in every case. A null array when nothing was sent
    // (failed refresh) or nothing arrived; error holds the reason.
    virtual QByteArray sendRequestWithToken(EBayAbstractRequestType& request, const QString& verb,
                                            qv::Error* error);
    // The record's XML sent with sendRequestString; no token handling.
    QByteArray sendRequest(const MVGeneratedObject& request, const QString& verb, qv::Error* error);
    // Posts the text (or answers from a saved file) and logs both ways. The
    // data received is answered also when a transfer error is reported;
    // HTTP statuses are not judged here.
    QByteArray sendRequestString(const QString& requestString, const QString& verb, qv::Error* error) override;

    using MVGenericEbayConnector::setHeaderFieldsForRequest;
    void setHeaderFieldsForRequest(qv::HttpRequest& request, const QString& verb) override;

    // The saved answer for this call when "useSavedXMLResponses" is on:
    // "<stem>_#<n>.xml" for the n-th lookup of the stem, else "<stem>.xml";
    // a null array otherwise.
    QByteArray staticResponseForRequestString(const QString& requestString, const QString& verb);

    // Traffic text fit for the log: the content of every eBayAuthToken
    // element cut out (the element stays, empty), the values of the other
    // token elements (EIASToken, access tokens ...) masked.
    static QString textWithoutTokens(const QString& text);

    QString ebayDeveloperID() const { return m_ebayDeveloperID.get(); }
    void setEbayDeveloperID(const QString& value) { m_ebayDeveloperID.set(value); }
    QString ebayCertificateID() const { return m_ebayCertificateID.get(); }
    void setEbayCertificateID(const QString& value) { m_ebayCertificateID.set(value); }
    // Legacy token; used only when there is no access token.
    QString token() const { return m_token.get(); }
    void setToken(const QString& value) { m_token.set(value); }
    // Put before logged XML (the account's user ID); none: bare XML.
    QString loggingPrefix() const { return m_loggingPrefix.get(); }
    void setLoggingPrefix(const QString& value) { m_loggingPrefix.set(value); }
    // Seconds; 0 or less means 60.
    double requestTimeOut() const { return m_requestTimeOut.load(); }
    void setRequestTimeOut(double seconds) { m_requestTimeOut.store(seconds); }
    // Header fields of the last HTTP answer that arrived from the network.
    qv::HttpHeaders responseHeaderFields() const { return m_responseHeaderFields.get(); }

private:
    qv::Guarded<QString> m_ebayDeveloperID;
    qv::Guarded<QString> m_ebayCertificateID;
    qv::Guarded<QString> m_token;
    qv::Guarded<QString> m_loggingPrefix;
    std::atomic<double> m_requestTimeOut{0};
    qv::Guarded<qv::HttpHeaders> m_responseHeaderFields;
};
