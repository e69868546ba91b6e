/*
 * Turns one API call into an HTTP request, and its answer into a decoded value, a saved file or an
 * error. requestWithPath is the main route: it sanitizes the arguments, applies the authentication
 * settings, fills the path, appends the query, has a serializer build the request and queues a
 * task. When the task ends, completeTransfer logs and checks the answer before its bytes are
 * decoded or written to disk. Tasks refer to the client weakly, so pending calls do not keep it
 * alive. A source that instantiates these templates for a prefix needs the definitions here, not
 * just the class declaration.
 */
#pragma once

#include "ApiClient.h"
#include "Assertions.h"
#include "JsonValues.h"
#include "Log.h"
#include "PercentEscaping.h"
#include "QueryParamCollection.h"

#include <platform/Assert.h>
#include <platform/AtomicFile.h>
#include <platform/Paths.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

namespace qv::rest {

namespace detail {

// Where answers saved as files go when the configuration names no folder;
// the owner's alone, like the rest of the cache.
inline QString defaultDownloadFolder()
{
    const QString folder = qv::paths::cacheDir() + QStringLiteral("/seller-rest");
    // Owner-only rights are set when the folder is created; one that already exists keeps the
    // permissions it has.
    if (!QFileInfo::exists(folder)) {
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    return folder;
}

// The name of a saved answer: the last path component of the
// Content-Disposition file name; a new unique name without one, or when that
// component is empty, "." or "..".
inline QString downloadFileName(const qv::HttpResponse& response)
{
    const QByteArray disposition = response.headers.value("Content-Disposition");
    if (!disposition.isNull()) {
        static const QRegularExpression fileName(QStringLiteral("filename=['\"]?([^'\"\\s]+)['\"]?"),
                                                 QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch match = fileName.match(QString::fromUtf8(disposition));
        if (match.hasMatch()) {
            // Keeps what follows the last slash, so folders named by the server are dropped:
            // "exports/may/report.csv" becomes "report.csv". A name ending in a slash leaves
            // nothing and falls through to the unique name.
            const QString name = match.captured(1).section(QLatin1Char('/'), -1);
            if (!name.isEmpty() && !isDotSegment(name))
                return name;
        }
    }
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Supplies the words for completeTransfer's error text. 404 reads "Request failed: not found
// (404)"; a status without its own phrase, such as 418, reads "Request failed: status 418 (418)".
inline QString reasonPhrase(int status)
{
    switch (status) {
    case 400:
        return QStringLiteral("bad request");
    case 401:
        return QStringLiteral("unauthorized");
    case 403:
        return QStringLiteral("forbidden");
    case 404:
        return QStringLiteral("not found");
    case 409:
        return QStringLiteral("conflict");
    case 429:
        return QStringLiteral("too many requests");
    case 500:
        return QStringLiteral("internal server error");
    case 503:
        return QStringLiteral("service unavailable");
    default:
        return QStringLiteral("status %1").arg(status);
    }
}

// The description is the same for each build failure; the particular cause goes into the failure
// reason, so code that needs to tell failures apart must read that entry or the code.
inline qv::Error buildError(int code, const QString& reason)
{
    return qv::Error(RequestSerializationErrorDomain, code,
                     {{qv::Error::LocalizedDescriptionKey, QStringLiteral("The request could not be built.")},
                      {QStringLiteral("NSLocalizedFailureReason"), reason}});
}

// "multi" has no separator because pathWithQueryParamsToString repeats the name for it before this
// is reached. Other unlisted formats give an empty string, which joins the elements with nothing
// between them.
inline QString collectionSeparator(const QString& format)
{
    if (format == QLatin1String("csv"))
        return QStringLiteral(",");
    if (format == QLatin1String("tsv"))
        return QStringLiteral("\t");
    if (format == QLatin1String("pipes"))
        return QStringLiteral("|");
    return QString();
}

} // namespace detail

template <class P> std::shared_ptr<ApiClient<P>> ApiClient<P>::sharedClient()
{
    // One instance for each prefix type P. Initialization of a local static is thread-safe, so
    // simultaneous first calls get the same client, which then lives until the program exits.
    static const std::shared_ptr<ApiClient> shared = std::make_shared<ApiClient>();
    return shared;
}

template <class P> ApiClient<P>::ApiClient() : ApiClient(DefaultConfiguration<P>::sharedConfig()) {}

template <class P>
ApiClient<P>::ApiClient(const QUrl& baseURL) : ApiClient(baseURL, DefaultConfiguration<P>::sharedConfig())
{
}

// The configuration must not be null, as its host is read here. The host is read this once:
// changing it later does not move the client to another base URL.
template <class P>
ApiClient<P>::ApiClient(std::shared_ptr<Configuration<P>> configuration)
    : ApiClient(QUrl(configuration->host()), configuration)
{
}

template <class P>
ApiClient<P>::ApiClient(const QUrl& baseURL, std::shared_ptr<Configuration<P>> configuration)
    : m_configuration(std::move(configuration)),
      m_baseURL(baseURL.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment)),
      m_responseDeserializer(std::make_shared<ResponseDeserializer<P>>()),
      m_sanitizer(std::make_shared<Sanitizer<P>>()), m_downloadTaskResponseTypes{QStringLiteral("NSURL*"),
                                                                                 QStringLiteral("NSURL")}
{
    const QString path = m_baseURL.path();
    if (!path.isEmpty() && !path.endsWith(QLatin1Char('/')))
        m_baseURL.setPath(path + QLatin1Char('/'));
    // Both form types share one plain serializer object, so a change to it through either entry
    // affects the other.
    const auto plain = std::make_shared<RequestSerializer>();
    m_serializers.insert(QStringLiteral("application/json"), std::make_shared<JSONRequestSerializer>());
    m_serializers.insert(QStringLiteral("application/x-www-form-urlencoded"), plain);
    m_serializers.insert(QStringLiteral("multipart/form-data"), plain);
    // Needs m_configuration, which the initializer list has already set. The result is kept, so
    // neither setConfiguration nor a later change of the certificate setting alters it.
    m_securityPolicy = createSecurityPolicy();
    m_queue =
        std::make_unique<qv::OperationQueue>(QString::fromLatin1(P::Prefix) + QStringLiteral("ApiClient"));
    // At most four calls of this client run at a time; further ones wait in the queue.
    m_queue->setMaxConcurrentOperationCount(4);
    m_queue->setQualityOfService(qv::OperationQueue::QualityOfService::Utility);
}

// By the time this runs, the last shared_ptr is gone and the tasks' weak references no longer
// lock. That is what sends their completions down the cancelled branch.
template <class P> ApiClient<P>::~ApiClient()
{
    // Cancels what is under way; the handlers get "cancelled".
    m_queue.reset();
}

template <class P> SecurityPolicy ApiClient<P>::createSecurityPolicy() const
{
    // The defaults already stand for full checks against the system's store, so a client without a
    // configuration gets those.
    SecurityPolicy policy;
    if (!m_configuration)
        return policy;
    // The policy is deliberately left unchanged here: the setting leads to a log line and nothing
    // else.
    if (!m_configuration->verifySSL())
        qCWarning(lcSellerRest, "%s: certificate checks cannot be switched off; they stay on", P::Prefix);
    // The file is read now, but a failure is just recorded. It reaches callers later, when
    // requestWithPath refuses to build a request.
    if (const std::optional<QString> caFile = m_configuration->sslCaCert()) {
        policy.caFile = *caFile;
        QFile file(*caFile);
        policy.caFileReadable = file.open(QIODevice::ReadOnly);
        if (policy.caFileReadable)
            policy.pinnedCertificates = file.readAll();
        // A file that opens but holds no bytes counts as unreadable too.
        policy.caFileReadable = policy.caFileReadable && !policy.pinnedCertificates.isEmpty();
        if (!policy.caFileReadable)
            qCWarning(lcSellerRest, "%s: the certificate file %s cannot be read; every call fails", P::Prefix,
                      qUtf8Printable(*caFile));
    }
    return policy;
}

template <class P>
std::shared_ptr<RequestSerializer>
ApiClient<P>::requestSerializerForRequestContentType(const QString& contentType) const
{
    // The match is on the exact text, so a type with parameters, such as "application/json;
    // charset=utf-8", does not find the plain entry. An entry holding a null pointer is treated
    // like an unknown type.
    const auto it = m_serializers.constFind(contentType);
    if (it != m_serializers.constEnd() && it.value())
        return it.value();
    const QString text = QStringLiteral("Unsupported request content type %1").arg(contentType);
    if (assertionsRaise())
        qv::raiseAssertion(text);
    qCWarning(lcSellerRest, "%s", qUtf8Printable(text));
    return std::make_shared<RequestSerializer>();
}

// Called by requestWithPath after headers and certificate file are in place and before the task
// copies the request, so what an override changes is what gets sent.
template <class P> void ApiClient<P>::postProcessRequest(qv::HttpRequest& request)
{
    Q_UNUSED(request);
}

// Each setting names a place ("in"), a key and a value. Names the configuration does not know,
// empty keys and places other than "header" or "query" are skipped without an error.
template <class P>
void ApiClient<P>::updateHeaderParams(Params& headerParams, Params& queryParams,
                                      const QStringList& authSettings) const
{
    if (authSettings.isEmpty() || !m_configuration)
        return;
    for (const QString& name : authSettings) {
        // Fetched for each call and not cached, so a token changed on the configuration reaches
        // the requests built after it.
        const QMap<QString, QVariantMap> settings = m_configuration->authSettings();
        const auto it = settings.constFind(name);
        if (it == settings.constEnd())
            continue;
        const QString in = it->value(QStringLiteral("in")).toString();
        const QString key = it->value(QStringLiteral("key")).toString();
        const QVariant value = it->value(QStringLiteral("value"));
        Params* target = nullptr;
        if (in == QLatin1String("header") && !key.isEmpty())
            target = &headerParams;
        else if (in == QLatin1String("query") && !key.isEmpty())
            target = &queryParams;
        if (!target)
            continue;
        // Setting the key overrides what the caller passed under it. A setting with no value
        // removes the key, so a caller's own entry does not survive that case either.
        if (value.isValid())
            target->set(key, value.toString());
        else
            target->remove(key);
    }
}

// Builds the query in the order of the parameters. For "/items" with a "multi" collection ids = 1,
// 2 and then limit = 5, the result is "/items?ids=1&ids=2&limit=5".
template <class P>
QString ApiClient<P>::pathWithQueryParamsToString(const QString& path, const Params& queryParams) const
{
    if (queryParams.isEmpty())
        return path;
    // A path that already holds a query continues it.
    const bool pathHasQuery = path.contains(QLatin1Char('?'));
    QString out = path;
    // Counts the items written so far, not the parameters seen: skipped values must not use up the
    // "?".
    qsizetype count = 0;
    const auto separator = [&](qsizetype written) {
        return written == 0 && !pathHasQuery ? QStringLiteral("?") : QStringLiteral("&");
    };
    for (const auto& [name, value] : queryParams) {
        if (!value.isValid())
            continue;
        const QString escapedName = percentEscapedStringFromString(name);
        if (value.metaType() == QMetaType::fromType<QueryParamCollection<P>>()) {
            const QueryParamCollection<P> collection = value.template value<QueryParamCollection<P>>();
            // Each element becomes its own name=value pair. An empty collection writes nothing and
            // adds 0 to the count, so the next parameter still gets the right separator.
            if (collection.format() == QLatin1String("multi")) {
                for (qsizetype i = 0; i < collection.values().size(); ++i)
                    out += separator(count + i) + escapedName + QLatin1Char('=') +
                           percentEscapedStringFromString(describe(collection.values()[i]));
                count += collection.values().size();
                continue;
            }
            QStringList parts;
            for (const QVariant& element : collection.values())
                parts << describe(element);
            // The elements are joined first and escaped as one text, so the separator goes through
            // the escaping as well. The whole collection counts as one item.
            out +=
                separator(count) + escapedName + QLatin1Char('=') +
                percentEscapedStringFromString(parts.join(detail::collectionSeparator(collection.format())));
            ++count;
            continue;
        }
        out += separator(count) + escapedName + QLatin1Char('=') +
               percentEscapedStringFromString(describe(value));
        ++count;
    }
    return out;
}

// Static, because it is needed exactly when the client is gone; all it uses is the task's own copy
// of the request.
template <class P> qv::Error ApiClient<P>::cancelledError(const qv::HttpRequest& request)
{
    return qv::Error(qv::http::ErrorDomain, qv::http::Cancelled,
                     {{qv::Error::LocalizedDescriptionKey, QStringLiteral("cancelled")},
                      {qv::http::FailingURLKey, request.url.toString()}});
}

// Shared by both kinds of task. Logging comes before the checks, so transport failures and refused
// statuses reach the logger too. Returns nullopt with an error set, or the bytes with the error
// cleared.
template <class P>
std::optional<QByteArray> ApiClient<P>::completeTransfer(const qv::HttpRequest& request,
                                                         const qv::HttpResponse& response,
                                                         const qv::Error& transportError, qv::Error* error)
{
    // After a transport error whatever part of the body arrived is dropped, from the log as well
    // as from the result.
    const QByteArray body = transportError ? QByteArray() : response.body;
    if (m_configuration) {
        if (const std::shared_ptr<Logger<P>> logger = m_configuration->logger())
            logger->logResponse(response, body, request, transportError);
    }
    if (transportError) {
        setError(error, transportError);
        return std::nullopt;
    }
    // The upper bound shuts out redirects that were not followed: 299 passes, 304 is an error.
    if (response.statusCode < 200 || response.statusCode > 299) {
        // The body travels with the error because services commonly describe the problem there;
        // callers find it under the prefix's response-object key.
        QVariantMap info{
            {qv::Error::LocalizedDescriptionKey, QStringLiteral("Request failed: %1 (%2)")
                                                     .arg(detail::reasonPhrase(response.statusCode))
                                                     .arg(response.statusCode)},
            {qv::http::FailingURLKey, request.url.toString()},
            {StatusCodeErrorKey, response.statusCode},
            {QString::fromLatin1(P::ResponseObjectKey), body}};
        setError(error, qv::Error(ResponseSerializationErrorDomain, UnacceptableStatusCodeErrorCode, info));
        return std::nullopt;
    }
    setError(error, qv::Error());
    // An answer without a body, such as a 204, gives an empty array and not nullopt, so callers
    // can tell it from a failure.
    return body;
}

template <class P>
std::shared_ptr<Task> ApiClient<P>::taskWithCompletionBlock(
    const qv::HttpRequest& request,
    std::function<void(const std::optional<QByteArray>&, const qv::Error&)> handler)
{
    // A strong reference would close a circle of client, queue, task and client, and the client
    // would not be destroyed while a task is held.
    std::weak_ptr<ApiClient> weak = this->weak_from_this();
    return std::make_shared<Task>(
        request, [weak, request, handler = std::move(handler)](const qv::HttpResponse& response,
                                                               const qv::Error& transportError) {
            // Holding the lock until the lambda returns keeps the client alive through the
            // handler, even if the handler releases the last outside reference.
            const std::shared_ptr<ApiClient> self = weak.lock();
            if (!self) {
                if (handler)
                    handler(std::nullopt, cancelledError(request));
                return;
            }
            qv::Error error;
            const std::optional<QByteArray> bytes =
                self->completeTransfer(request, response, transportError, &error);
            if (handler)
                handler(bytes, error);
        });
}

// Uses the same checks as taskWithCompletionBlock; a file is written only after they pass, so an
// error answer's body is not saved as if it were the download.
template <class P>
std::shared_ptr<Task>
ApiClient<P>::downloadTaskWithCompletionBlock(const qv::HttpRequest& request,
                                              std::function<void(const QUrl&, const qv::Error&)> handler)
{
    std::weak_ptr<ApiClient> weak = this->weak_from_this();
    // The folder is read when the task is made; changing it on the configuration affects tasks
    // created afterwards.
    const std::optional<QString> folder = m_configuration ? m_configuration->tempFolderPath() : std::nullopt;
    return std::make_shared<Task>(request, [weak, request, folder,
                                            handler = std::move(handler)](const qv::HttpResponse& response,
                                                                          const qv::Error& transportError) {
        const std::shared_ptr<ApiClient> self = weak.lock();
        if (!self) {
            if (handler)
                handler(QUrl(), cancelledError(request));
            return;
        }
        qv::Error error;
        const std::optional<QByteArray> bytes =
            self->completeTransfer(request, response, transportError, &error);
        if (!bytes) {
            if (handler)
                handler(QUrl(), error);
            return;
        }
        // The default folder is worked out, and created if needed, just when the configuration
        // names none.
        const QString path = QDir(folder ? *folder : detail::defaultDownloadFolder())
                                 .filePath(detail::downloadFileName(response));
        qv::Error writeError;
        // A failed write is reported as an error of the call, with the cause as the underlying
        // error and the intended path beside it.
        if (!qv::writeFileAtomically(path, *bytes, &writeError)) {
            if (handler)
                handler(QUrl(), qv::Error(qv::http::ErrorDomain, qv::http::CannotWriteToFile,
                                          {{qv::Error::LocalizedDescriptionKey,
                                            QStringLiteral("The download file could not be written.")},
                                           {qv::Error::UnderlyingErrorKey, QVariant::fromValue(writeError)},
                                           {QStringLiteral("NSFilePath"), path}}));
            return;
        }
        if (handler)
            handler(QUrl::fromLocalFile(path), qv::Error());
    });
}

// The queue is given shared ownership, so a caller may drop the task it got back without stopping
// the call.
template <class P> void ApiClient<P>::startTask(const std::shared_ptr<Task>& task)
{
    m_queue->addOperation(task);
}

// The order of steps matters. Sanitizing comes before the authentication settings, and those come
// before the query text is built, since a setting may add a query item. Failures up to the built
// request leave through failNow.
template <class P>
std::shared_ptr<Task> ApiClient<P>::requestWithPath(
    const QString& path, const QString& method, const Params& pathParams, const Params& queryParams,
    const std::optional<Params>& formParams, const QMap<QString, QUrl>& files, const QVariant& body,
    const Params& headerParams, const QStringList& authSettings, const QString& requestContentType,
    const QString& responseContentType, const QString& responseType, Completion completionBlock)
{
    Q_UNUSED(responseContentType); // each call names its own "Accept" among its headers
    // Captures the completion by reference, so it is valid during this method alone and must not
    // be stored in a task.
    const auto failNow = [&](const qv::Error& error) -> std::shared_ptr<Task> {
        if (completionBlock)
            completionBlock(QVariant(), error);
        return nullptr;
    };

    const std::shared_ptr<RequestSerializer> serializer =
        requestSerializerForRequestContentType(requestContentType);

    // The copy keeps the list's rule for comparing names, which decides whether a later set or
    // remove finds a header written in another case. Entries with no value left after sanitizing
    // are dropped.
    const auto sanitized = [&](const Params& in) {
        Params out(in.nameSensitivity());
        for (const auto& [name, value] : in) {
            const QVariant v = m_sanitizer->sanitizeForSerialization(value);
            if (v.isValid())
                out.set(name, v);
        }
        return out;
    };
    const Params sanitizedPath = sanitized(pathParams);
    Params sanitizedQuery = sanitized(queryParams);
    Params sanitizedHeaders = sanitized(headerParams);
    const std::optional<Params> sanitizedForm =
        formParams ? std::optional<Params>(sanitized(*formParams)) : std::nullopt;
    // Raw bytes go out as they are; the sanitizer is meant for models, containers and text.
    const QVariant wireBody = body.metaType() == QMetaType::fromType<QByteArray>()
                                  ? body
                                  : m_sanitizer->sanitizeForSerialization(body);

    // Done after sanitizing, so the configuration's values are stored as given and win over the
    // caller's.
    updateHeaderParams(sanitizedHeaders, sanitizedQuery, authSettings);

    QString filled = path;
    for (const auto& [name, value] : sanitizedPath) {
        const QString text =
            value.metaType() == QMetaType::fromType<QString>() ? value.toString() : describe(value);
        // "." and ".." would name another path once the URL is resolved.
        if (isDotSegment(text))
            return failNow(detail::buildError(
                InvalidURLErrorCode,
                QStringLiteral("The value \"%1\" of \"%2\" cannot stand in a path.").arg(text, name)));
        // Replaces the first occurrence of the placeholder: "/offer/{offerId}" with offerId 42
        // becomes "/offer/42". A parameter whose placeholder is not in the path has no effect.
        const QString placeholder = QLatin1Char('{') + name + QLatin1Char('}');
        const qsizetype at = filled.indexOf(placeholder);
        if (at >= 0)
            filled.replace(at, placeholder.size(), percentEscapedPathSegment(text));
    }
    QString relative = pathWithQueryParamsToString(filled, sanitizedQuery);
    if (relative.startsWith(QLatin1Char('/')))
        relative.remove(0, 1);
    QString base = QString::fromUtf8(m_baseURL.toEncoded());
    if (m_baseURL.path().isEmpty())
        base += QLatin1Char('/');
    const QString url = base + relative;

    // Stops the call here so that an unreadable certificate file does not quietly lead to a
    // connection checked against the system's store.
    if (m_securityPolicy.caFile && !m_securityPolicy.caFileReadable)
        return failNow(qv::Error(
            qv::http::ErrorDomain, qv::http::SecureConnectionFailed,
            {{qv::Error::LocalizedDescriptionKey,
              QStringLiteral("A secure connection to the server could not be made.")},
             {qv::http::DetailKey,
              QStringLiteral("the certificate file %1 cannot be read").arg(*m_securityPolicy.caFile)},
             {qv::http::FailingURLKey, url}}));

    const QByteArray httpMethod = method.toUpper().toLatin1();
    std::optional<qv::HttpRequest> request;
    qv::Error buildError;
    // With files present the form values become text parts of the multipart request, and the body
    // argument is not used.
    if (!files.isEmpty()) {
        QList<std::pair<QString, QByteArray>> parts;
        if (sanitizedForm) {
            for (const auto& [name, value] : *sanitizedForm)
                parts.append({name, m_sanitizer->parameterToString(value).toUtf8()});
        }
        QList<std::pair<QString, QString>> filePaths;
        for (auto it = files.begin(); it != files.end(); ++it)
            filePaths.append({it.key(), it.value().toLocalFile()});
        request = serializer->multipartFormRequest(httpMethod, url, parts, filePaths, m_timeoutInterval,
                                                   &buildError);
    } else {
        // Form first, body second: when both are given, the body's request replaces the form's. A
        // list that is present but empty still yields a request, which is how calls without a body
        // get one.
        if (sanitizedForm) {
            QVariantMap form;
            for (const auto& [name, value] : *sanitizedForm)
                form.insert(name, value);
            request = serializer->requestWithMethod(httpMethod, url, form, m_timeoutInterval, &buildError);
        }
        if (wireBody.isValid())
            request =
                serializer->requestWithMethod(httpMethod, url, wireBody, m_timeoutInterval, &buildError);
    }
    if (!request)
        return failNow(buildError);

    // Applied after the serializer has finished, so the call's own headers come on top of those it
    // set.
    for (const auto& [name, value] : sanitizedHeaders)
        request->headers.set(name.toUtf8(), describe(value).toUtf8());
    if (m_securityPolicy.caFile)
        request->caFile = *m_securityPolicy.caFile;
    postProcessRequest(*request);

    std::shared_ptr<Task> task;
    // The comparison is with the exact type name; "NSURL*" and "NSURL" are the entries unless the
    // list has been replaced.
    if (m_downloadTaskResponseTypes.contains(responseType)) {
        task = downloadTaskWithCompletionBlock(
            *request, [completionBlock](const QUrl& file, const qv::Error& error) {
                // An empty URL is turned into an invalid variant, so the caller sees "no result"
                // and not an empty address.
                if (completionBlock)
                    completionBlock(file.isEmpty() ? QVariant() : QVariant(file), error);
            });
    } else {
        // Locked again here because the decoder belongs to the client. If it is gone, the call
        // ends as cancelled, using the request copied into the lambda.
        std::weak_ptr<ApiClient> weak = this->weak_from_this();
        task = taskWithCompletionBlock(
            *request, [weak, responseType, completionBlock,
                       request = *request](const std::optional<QByteArray>& bytes, const qv::Error& error) {
                QVariant result;
                qv::Error outcome = error;
                const std::shared_ptr<ApiClient> self = weak.lock();
                if (!self) {
                    outcome = cancelledError(request);
                } else if (bytes) {
                    qv::Error decodeError;
                    result = self->m_responseDeserializer->deserialize(*bytes, responseType, &decodeError);
                    // The decoder's error counts only when no value came out. If that error is
                    // empty, the call completes as a success without a result.
                    if (!result.isValid())
                        outcome = decodeError;
                }
                if (completionBlock)
                    completionBlock(result, outcome);
            });
    }
    // Started once it is fully set up. The task may already be running when the caller receives
    // it.
    startTask(task);
    return task;
}

} // namespace qv::rest
