#pragma once

#include "Configuration.h"
#include "Params.h"
#include "RequestSerializer.h"
#include "ResponseDeserializer.h"
#include "Sanitizer.h"
#include "Task.h"

#include <platform/OperationQueue.h>

#include <QMap>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

namespace qv::rest {

// Errors of answers with a status outside 200 to 299; the body bytes ride in
// the user info under the prefix's response-object key ("ERACResponseObject").
inline const QString ResponseSerializationErrorDomain =
    QStringLiteral("SellerRESTResponseSerializationErrorDomain");
inline constexpr qint64 UnacceptableStatusCodeErrorCode = -1011;
// User-info key of that error: the HTTP status.
inline const QString StatusCodeErrorKey = QStringLiteral("SellerRESTStatusCode");

// The server-trust rules of a client, read from its configuration once.
// Certificate and host checks are always on: a configuration that switches
// them off is logged and not followed. A certificate file replaces the
// system's store; one that cannot be read fails every call.
struct SecurityPolicy
{
    std::optional<QString> caFile;
    bool caFileReadable = true;
    QByteArray pinnedCertificates; // the file's bytes
    bool validatesDomainName = true;
    bool allowInvalidCertificates = false;
};

// Carries out the calls of one client (ERACApiClient and its twins): builds
// each request on the calling thread, sends it on a worker thread of the
// client's own queue with a 60-second time-out, and completes it on the main
// thread: logging, status check, decoding, file answers and the handler.
// A call that cannot be built completes at once, on the calling thread.
// Every handler is called exactly once; a client destroyed while calls are
// under way cancels them, and their handlers get "cancelled" (-999).
//
// Always held by std::shared_ptr (tasks refer back to it weakly). The fields
// are set up before the first call and not changed while calls run.
template <class P> class ApiClient : public std::enable_shared_from_this<ApiClient<P>>
{
public:
    // (result or nothing, error or nothing); see ResponseDeserializer for the
    // kinds of results; file answers give the file's QUrl.
    using Completion = std::function<void(const QVariant& result, const qv::Error& error)>;

    // The shared client, made with the shared configuration on first use.
    static std::shared_ptr<ApiClient> sharedClient();

    ApiClient();
    explicit ApiClient(const QUrl& baseURL);
    explicit ApiClient(std::shared_ptr<Configuration<P>> configuration);
    ApiClient(const QUrl& baseURL, std::shared_ptr<Configuration<P>> configuration);
    virtual ~ApiClient();
    ApiClient(const ApiClient&) = delete;
    ApiClient& operator=(const ApiClient&) = delete;

    // The configuration's host, with "/" after a path that lacks it.
    QUrl baseURL() const { return m_baseURL; }

    // The call. path: template relative to the base URL with "{name}"
    // placeholders; formParams: none, or present (the operation classes pass
    // an empty list); files: part name -> file URL (multipart); body: a model,
    // array, map or text (sanitized first), or raw bytes; responseType: the
    // result type name, empty for none. Returns the started task, or nullptr
    // when no request was built (the handler has then been called).
    std::shared_ptr<Task> requestWithPath(
        const QString& path, const QString& method, const Params& pathParams, const Params& queryParams,
        const std::optional<Params>& formParams, const QMap<QString, QUrl>& files, const QVariant& body,
        const Params& headerParams, const QStringList& authSettings, const QString& requestContentType,
        const QString& responseContentType, const QString& responseType, Completion completionBlock);

    // A task, not yet started, whose handler gets the answer's bytes (or the
    // error, the bytes under the response-object key). Start it with startTask.
    std::shared_ptr<Task>
    taskWithCompletionBlock(const qv::HttpRequest& request,
                            std::function<void(const std::optional<QByteArray>&, const qv::Error&)> handler);
    // The same, saving the body as a file whose URL the handler gets.
    std::shared_ptr<Task>
    downloadTaskWithCompletionBlock(const qv::HttpRequest& request,
                                    std::function<void(const QUrl&, const qv::Error&)> handler);
    void startTask(const std::shared_ptr<Task>& task);

    // The serialiser for the content type. An unknown type is a programming
    // error ("Unsupported request content type %@"); with assertions not
    // raising, a new plain serialiser serves.
    std::shared_ptr<RequestSerializer>
    requestSerializerForRequestContentType(const QString& contentType) const;
    // Hook for specialisations; the client's own does nothing.
    virtual void postProcessRequest(qv::HttpRequest& request);
    QString pathWithQueryParamsToString(const QString& path, const Params& queryParams) const;
    void updateHeaderParams(Params& headerParams, Params& queryParams, const QStringList& authSettings) const;
    SecurityPolicy createSecurityPolicy() const;

    std::shared_ptr<Configuration<P>> configuration() const { return m_configuration; }
    void setConfiguration(std::shared_ptr<Configuration<P>> c) { m_configuration = std::move(c); }
    double timeoutInterval() const { return m_timeoutInterval; }
    void setTimeoutInterval(double seconds) { m_timeoutInterval = seconds; }
    std::shared_ptr<ResponseDeserializer<P>> responseDeserializer() const { return m_responseDeserializer; }
    void setResponseDeserializer(std::shared_ptr<ResponseDeserializer<P>> d)
    {
        m_responseDeserializer = std::move(d);
    }
    std::shared_ptr<Sanitizer<P>> sanitizer() const { return m_sanitizer; }
    void setSanitizer(std::shared_ptr<Sanitizer<P>> s) { m_sanitizer = std::move(s); }
    QMap<QString, std::shared_ptr<RequestSerializer>> requestSerializerForContentType() const
    {
        return m_serializers;
    }
    void setRequestSerializerForContentType(const QMap<QString, std::shared_ptr<RequestSerializer>>& m)
    {
        m_serializers = m;
    }
    QStringList downloadTaskResponseTypes() const { return m_downloadTaskResponseTypes; }
    void setDownloadTaskResponseTypes(const QStringList& types) { m_downloadTaskResponseTypes = types; }
    SecurityPolicy securityPolicy() const { return m_securityPolicy; }

private:
    // Logs and checks an answer; the bytes, or the error.
    std::optional<QByteArray> completeTransfer(const qv::HttpRequest& request,
                                               const qv::HttpResponse& response,
                                               const qv::Error& transportError, qv::Error* error);
    static qv::Error cancelledError(const qv::HttpRequest& request);

    std::shared_ptr<Configuration<P>> m_configuration;
    QUrl m_baseURL;
    double m_timeoutInterval = 60.0;
    std::shared_ptr<ResponseDeserializer<P>> m_responseDeserializer;
    std::shared_ptr<Sanitizer<P>> m_sanitizer;
    QMap<QString, std::shared_ptr<RequestSerializer>> m_serializers;
    QStringList m_downloadTaskResponseTypes;
    SecurityPolicy m_securityPolicy;
    std::unique_ptr<qv::OperationQueue> m_queue;
};

} // namespace qv::rest
