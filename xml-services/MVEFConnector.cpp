/*
 * Sends a request to the Finding service with a blocking POST and hands back the raw answer.
 * sendRequest turns a record into SOAP text and passes it to sendRequestString, which encodes the
 * body, lets setHeaderFieldsForRequest add the headers common to all requests, then adds those
 * that depend on the verb and the body. Bytes and error are separate results: after an HTTP error
 * status both may be set, after a transport failure only the error is.
 */
#include "MVEFConnector.h"

#include "MVGeneratedObject.h"

#include <MVKit/MVFormat.h>
#include <MVKit/MVLocalization.h>
#include <MVKit/MVLog.h>
#include <MVKit/MVURLSession.h>
#include <platform/Assert.h>

MVEFConnector::MVEFConnector(const QString& APIURL, const QString& globalID, qint64 apiVersion)
    : MVGenericEbayConnector(APIURL, 0, apiVersion), m_globalID(globalID)
{
}

QString MVEFConnector::APIServerName()
{
    return serverNameOfURL(MVEFAPIURL());
}

void MVEFConnector::setHeaderFieldsForRequest(qv::HttpRequest& request)
{
    // An unset value leaves its header out altogether instead of sending it empty.
    const auto addWhenSet = [&request](const QByteArray& name, const QString& value) {
        if (!value.isEmpty())
            request.headers.add(name, value.toUtf8());
    };
    // Set here as well as in sendRequestString, so a request built elsewhere and only passed
    // through this override is a POST too.
    request.method = "POST";
    // The envelope is SOAP 1.1; the service is told SOAP12 all the same.
    request.headers.add("X-EBAY-SOA-MESSAGE-PROTOCOL", "SOAP12");
    request.headers.add("Content-Type", "text/xml; charset=\"utf-8\"");
    addWhenSet("X-EBAY-SOA-GLOBAL-ID", globalID());
    addWhenSet("X-EBAY-DEVNAME", ebayDeveloperID());
    addWhenSet("X-EBAY-CERTNAME", ebayCertificateID());
    addWhenSet("X-EBAY-SOA-SECURITY-APPNAME", ebayApplicationID());
    addWhenSet("X-EBAY-SOA-SECURITY-IAFTOKEN", iafToken());
    request.headers.add("Connection", "close");
}

QByteArray MVEFConnector::sendRequest(const MVGeneratedObject& request, const QString& verb, qv::Error* error)
{
    return sendRequestString(request.soapRequest(), verb, error);
}

QByteArray MVEFConnector::sendRequestString(const QString& requestString, const QString& verb, qv::Error* error)
{
    // Only null is refused here; an empty body or verb passes both checks.
    QV_ASSERT_TEXT(!requestString.isNull(), QStringLiteral("cannot send nil request string"));
    QV_ASSERT_TEXT(!verb.isNull(), QStringLiteral("cannot send request with nil verb"));
    const QByteArray body = requestString.toUtf8();
    if (loggingEnabled())
        MVLog("Request:\n%@", logText(body));

    qv::HttpRequest request(QUrl(APIURL()), "POST");
    request.timeoutInterval = RequestTimeoutInterval;
    setHeaderFieldsForRequest(request);
    request.headers.add("X-EBAY-SOA-OPERATION-NAME", verb.toUtf8());
    // Counts the bytes of the UTF-8 body, not the characters of the text: one "é" adds 2.
    request.headers.add("Content-Length", QByteArray::number(body.size()));
    request.body = body;

    const MVURLSessionResult result = MVURLSession::sendSynchronousRequest(request, nullptr, 0, true);
    const QByteArray received = result.receivedData;
    if (loggingEnabled())
        MVLog("Response:\n%@", logText(received));
    // Whatever arrived before the failure is dropped; only its length reaches the log line.
    if (result.receivedError) {
        MVLog("-[MVEFConnector sendRequestString:verb:] sendSynchronousRequest returned error: %@ (data "
              "length: %lu)",
              result.receivedError.description(), quint64(received.size()));
        qv::setError(error, result.receivedError);
        return QByteArray();
    }
    // There is no return in this branch, so a caller that finds an error here should still look at
    // the bytes. Statuses below 400 set no error, nor does a result without a response.
    if (result.response && result.response->statusCode >= 400) {
        // The body may still be the service's own error answer, so it is
        // kept; the status speaks for a body that is not.
        const qint64 status = result.response->statusCode;
        qv::setError(error, qv::Error::withDescription(
                                QStringLiteral("com.tessarine.error.mvkit"), status,
                                mvFormat(MVLocalizedString(QStringLiteral("The Finding service answered HTTP %ld.")),
                                         status)));
    }
    return received;
}

void MVEFConnector::appendLine(const QString& line, int indentLevel, QString& text)
{
    // A negative level counts as 0; level 2 gives eight spaces.
    text += QString(4 * qMax(indentLevel, 0), QLatin1Char(' '));
    text += line;
    text += QLatin1Char('\n');
}
