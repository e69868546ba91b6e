#pragma once

#include <platform/Error.h>
#include <platform/HttpTransport.h>

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>

// The longest text a string property of a cloud record may hold.
inline constexpr int kMVAppEngineConnectorMaxStringPropertyLength = 1000;
// The content type of the JSON bodies sent to the cloud server.
inline const QString kMVAppEngineConnectorContentType_JSON =
    QStringLiteral("application/json; charset=utf-8");

// The request channel of the cloud server: one synchronous request per call
// (30 s, no cache, redirects refused), judged by its status. It signs
// nothing itself (see MVCloudRequestSigner) but insists that a request with
// header fields carries "X-API-Digest". Holds no per-request state: one
// object may serve several threads once its base URL is set.
class MVAppEngineConnector
{
public:
    static inline const QString ErrorDomain = QStringLiteral("MVAppEngineConnectorErrorDomain");

    MVAppEngineConnector() = default;

    // Request URLs are the base URL's text followed directly by the path.
    QUrl baseURL() const { return m_baseURL; }
    void setBaseURL(const QUrl& url) { m_baseURL = url; }
    bool loggingEnabled() const { return m_loggingEnabled; }
    void setLoggingEnabled(bool on) { m_loggingEnabled = on; }
    // -1: no version header.
    qint64 apiVersion() const { return m_apiVersion; }
    void setApiVersion(qint64 version) { m_apiVersion = version; }

    // Returns the answer's body (also for a status other than 200, with the
    // error set), or nothing after a transport failure, which leaves
    // statusCode untouched. Header fields, when given, must hold
    // "X-API-Digest". Body and content type are sent only for a non-empty body.
    QByteArray sendRequestForPath(const QString& path, const QString& method,
                                  const std::optional<qv::HttpHeaders>& headerFields, const QByteArray& bodyData,
                                  const QString& contentType, quint64* statusCode, qv::Error* error) const;

    QByteArray sendGetRequestForPath(const QString& path, const std::optional<qv::HttpHeaders>& headerFields,
                                     quint64* statusCode, qv::Error* error) const;
    QByteArray sendPutRequestForPath(const QString& path, const std::optional<qv::HttpHeaders>& headerFields,
                                     const QByteArray& bodyData, const QString& contentType, quint64* statusCode,
                                     qv::Error* error) const;
    QByteArray sendPostRequestForPath(const QString& path, const std::optional<qv::HttpHeaders>& headerFields,
                                      const QByteArray& bodyData, const QString& contentType, quint64* statusCode,
                                      qv::Error* error) const;
    QByteArray sendDeleteRequestForPath(const QString& path, const std::optional<qv::HttpHeaders>& headerFields,
                                        quint64* statusCode, qv::Error* error) const;

    // Without header fields and status.
    QByteArray sendGetRequestForPath(const QString& path, qv::Error* error) const;
    QByteArray sendPutRequestForPath(const QString& path, const QByteArray& bodyData, const QString& contentType,
                                     qv::Error* error) const;
    QByteArray sendDeleteRequestForPath(const QString& path, qv::Error* error) const;

    // Adds (never replaces) each field, then "X-API-Version" when a version is set.
    void addHeaderFields(const qv::HttpHeaders& headerFields, qv::HttpRequest& request) const;

private:
    QUrl m_baseURL;
    bool m_loggingEnabled = false;
    qint64 m_apiVersion = -1;
};
