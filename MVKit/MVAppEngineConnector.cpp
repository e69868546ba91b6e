/*
 * Sends one blocking HTTP request to a server and turns the outcome into a body, a status code and
 * an error. The methods named after a verb only fill in that verb and the arguments it does not
 * need; the short forms call the long ones, and all of them end in sendRequestForPath. Base URL,
 * API version and logging switch are members that sending only reads, so one call leaves nothing
 * behind for the next.
 */
#include "MVAppEngineConnector.h"

#include "MVCloudRequestSigner.h"
#include "MVLog.h"
#include "MVLogMasking.h"
#include "MVURLSession.h"

#include <platform/Assert.h>
#include <platform/UserDefaults.h>

#include <QCoreApplication>

namespace {
constexpr double kTimeout = 30;
}

// sendRequestForPath calls this only when it was given header fields, so a request without them
// carries no X-API-Version either, even if a version is set.
void MVAppEngineConnector::addHeaderFields(const qv::HttpHeaders& headerFields, qv::HttpRequest& request) const
{
    for (const auto& [name, value] : headerFields)
        request.headers.add(name, value);
    if (m_apiVersion != -1)
        request.headers.add("X-API-Version", QByteArray::number(quint64(m_apiVersion)));
}

QByteArray MVAppEngineConnector::sendRequestForPath(const QString& path, const QString& method,
                                                    const std::optional<qv::HttpHeaders>& headerFields,
                                                    const QByteArray& bodyData, const QString& contentType,
                                                    quint64* statusCode, qv::Error* error) const
{
    // The path is appended as plain text, not resolved as a relative URL: a base ending in "/v1"
    // and the path "/items" give "/v1/items". No slash is added, so the caller supplies it.
    qv::HttpRequest request(QUrl(m_baseURL.toString(QUrl::FullyEncoded) + path), method.toUtf8());
    // Read anew each time, so the traffic log follows the setting at once.
    const bool logging =
        m_loggingEnabled || qv::UserDefaults::standard().integerForKey(QStringLiteral("logLevel")) > 8;
    // The path and the bodies go through MVMaskTokensForLog before they are logged. The setting
    // turns logging on from 9 upwards.
    if (logging)
        MVLogWrite(mvFormat("%@ %@", method, MVMaskTokensForLog(path)));
    if (headerFields) {
        // Checked before anything is sent. Passing std::nullopt skips the check, while a present
        // but empty set of fields fails it.
        QV_ASSERT_TEXT(headerFields->contains(MVCloudRequestSigner::DigestField),
                       mvFormat("No digest for %@ request at %@", method, path));
        addHeaderFields(*headerFields, request);
    }
    if (!bodyData.isEmpty()) {
        if (logging)
            MVLogWrite(mvFormat("<< %@", MVMaskTokensForLog(bodyData)));
        request.body = bodyData;
        if (!contentType.isEmpty())
            request.headers.set("Content-Type", contentType.toUtf8());
    }

    const MVURLSessionResult result = MVURLSession::sendSynchronousRequest(request, nullptr, kTimeout, true);
    if (result.receivedError.isValid()) {
        qv::setError(error, result.receivedError);
        return {};
    }
    // An answer without a response object counts as status 0, which is not 200 and so ends as an
    // error below.
    const quint64 status = result.response ? quint64(result.response->statusCode) : 0;
    if (statusCode)
        *statusCode = status;
    // Only 200 is a success: a 201 or 204 sets an error too.
    if (status == 200) {
        // Overwrites an error left from an earlier call, so a caller can reuse one qv::Error and
        // test it afterwards.
        qv::setError(error, qv::Error());
        if (logging)
            MVLogWrite(mvFormat(">>%@", MVMaskTokensForLog(result.receivedData)));
        return result.receivedData;
    }
    const QString description =
        mvFormat(QCoreApplication::translate("Localizable", "Got status code %ld for path %@"), qint64(status), path);
    // The status is also the error's code, so a caller can recognise a 404 without reading the
    // translated text.
    qv::setError(error, qv::Error::withDescription(ErrorDomain, qint64(status), description));
    // Callers have to test the error, not the result: a failed request can return a body, and a
    // successful one can return an empty body.
    return result.receivedData;
}

QByteArray MVAppEngineConnector::sendGetRequestForPath(const QString& path,
                                                       const std::optional<qv::HttpHeaders>& headerFields,
                                                       quint64* statusCode, qv::Error* error) const
{
    return sendRequestForPath(path, QStringLiteral("GET"), headerFields, {}, {}, statusCode, error);
}

QByteArray MVAppEngineConnector::sendPutRequestForPath(const QString& path,
                                                       const std::optional<qv::HttpHeaders>& headerFields,
                                                       const QByteArray& bodyData, const QString& contentType,
                                                       quint64* statusCode, qv::Error* error) const
{
    return sendRequestForPath(path, QStringLiteral("PUT"), headerFields, bodyData, contentType, statusCode, error);
}

// POST has no short form, so its callers pass header fields or std::nullopt themselves.
QByteArray MVAppEngineConnector::sendPostRequestForPath(const QString& path,
                                                        const std::optional<qv::HttpHeaders>& headerFields,
                                                        const QByteArray& bodyData, const QString& contentType,
                                                        quint64* statusCode, qv::Error* error) const
{
    return sendRequestForPath(path, QStringLiteral("POST"), headerFields, bodyData, contentType, statusCode, error);
}

QByteArray MVAppEngineConnector::sendDeleteRequestForPath(const QString& path,
                                                          const std::optional<qv::HttpHeaders>& headerFields,
                                                          quint64* statusCode, qv::Error* error) const
{
    return sendRequestForPath(path, QStringLiteral("DELETE"), headerFields, {}, {}, statusCode, error);
}

// Passes std::nullopt, not empty fields, which would fail the digest assertion. With no statusCode
// to fill, a status other than 200 reaches the caller only as the error's code.
QByteArray MVAppEngineConnector::sendGetRequestForPath(const QString& path, qv::Error* error) const
{
    return sendGetRequestForPath(path, std::nullopt, nullptr, error);
}

QByteArray MVAppEngineConnector::sendPutRequestForPath(const QString& path, const QByteArray& bodyData,
                                                       const QString& contentType, qv::Error* error) const
{
    return sendPutRequestForPath(path, std::nullopt, bodyData, contentType, nullptr, error);
}

QByteArray MVAppEngineConnector::sendDeleteRequestForPath(const QString& path, qv::Error* error) const
{
    return sendDeleteRequestForPath(path, std::nullopt, nullptr, error);
}
