/*
 * Posts an XML request body in one blocking call and returns whatever bytes came back. sendRequest
 * turns a record into text and hands it to sendRequestString, which has the access token prepared,
 * builds the request, lets setHeaderFieldsForRequest add the headers that depend on the
 * connector's settings, and then transfers it. Failures reach the caller through the error
 * argument, so an empty result alone does not tell what happened.
 */
#include "MVESConnector.h"

#include "MVGeneratedObject.h"

#include <MVKit/MVLog.h>
#include <MVKit/MVURLSession.h>
#include <platform/Assert.h>

QString MVESConnector::APIServerName()
{
    return serverNameOfURL(MVESAPIURL());
}

void MVESConnector::setHeaderFieldsForRequest(qv::HttpRequest& request)
{
    request.method = "POST";
    request.headers.add("X-EBAY-API-VERSION", QByteArray::number(apiVersion()));
    request.headers.add("X-EBAY-API-REQUEST-ENCODING", "XML");
    request.headers.add("X-EBAY-API-SITE-ID", QByteArray::number(siteID()));
    request.headers.add("Content-Type", "text/xml; charset=\"utf-8\"");
    // Token and application ID are alternatives: the ID is looked up only when there is no token,
    // and with both empty neither header goes out.
    const QString token = accessToken();
    if (!token.isEmpty()) {
        request.headers.add(kMVEbayAccessTokenHeaderName.toLatin1(), token.toUtf8());
    } else {
        const QString applicationID = ebayApplicationID();
        if (!applicationID.isEmpty())
            request.headers.add("X-EBAY-API-APP-ID", applicationID.toUtf8());
    }
    // Each value is read once into a local, so the check and the headers below use the same text
    // even if a setter changes it in between.
    const QString partnerCode = trackingPartnerCode();
    const QString tracking = trackingID();
    const QString affiliateUser = affiliateUserID();
    if (!partnerCode.isEmpty() && !tracking.isEmpty() && !affiliateUser.isEmpty()) {
        request.headers.add("X-EBAY-API-TRACKING-PARTNER-CODE", partnerCode.toUtf8());
        request.headers.add("X-EBAY-API-TRACKING-ID", tracking.toUtf8());
        request.headers.add("X-EBAY-API-AFFILIATE-USER-ID", affiliateUser.toUtf8());
    }
    request.headers.add("Connection", "close");
}

QByteArray MVESConnector::sendRequest(const MVGeneratedObject& request, const QString& verb, qv::Error* error)
{
    return sendRequestString(request.xmlRequest(), verb, error);
}

QByteArray MVESConnector::sendRequestString(const QString& requestString, const QString& verb,
                                            qv::Error* error)
{
    // Has to run before the headers are built, because setHeaderFieldsForRequest reads the token
    // that this step may replace.
    if (!prepareAccessTokenForCall(verb, error))
        return QByteArray();
    QV_ASSERT_TEXT(!requestString.isNull(), QStringLiteral("cannot send nil request string"));
    QV_ASSERT_TEXT(!verb.isNull(), QStringLiteral("cannot send request with nil verb"));
    const QByteArray body = requestString.toUtf8();
    if (loggingEnabled())
        MVLog("inRequestString:\n%@", logText(body));

    qv::HttpRequest request(QUrl(APIURL()), "POST");
    request.timeoutInterval = RequestTimeoutInterval;
    setHeaderFieldsForRequest(request);
    request.headers.add("X-EBAY-API-CALL-NAME", verb.toUtf8());
    // Counts the UTF-8 bytes of the body, not the characters of requestString: a text of one "é"
    // counts as 2.
    request.headers.add("Content-Length", QByteArray::number(body.size()));
    request.body = body;

    const MVURLSessionResult result = MVURLSession::sendSynchronousRequest(request, nullptr, 0, true);
    if (loggingEnabled())
        MVLog("receivedData:\n%@", logText(result.receivedData));
    if (result.receivedError) {
        MVLog("-[%@ %@] '%@' returned error: %@ (data length: %lu)", QStringLiteral("MVESConnector"),
              QStringLiteral("sendRequestString:verb:error:"), verb, result.receivedError.description(),
              quint64(result.receivedData.size()));
        qv::setError(error, result.receivedError);
    }
    return result.receivedData;
}
