/*
 * Sends the calls of a prefix's client and adapts their answers. send merges the headers, lets the
 * client's sanitizer choose the content types and hands everything to requestWithPath.
 * valueCompletion and errorCompletion wrap narrower handlers into the completion type that send
 * takes. missingParameter ends a call without a request. Default headers are read afresh on each
 * send, so a change applies from the next call on.
 */
#pragma once

#include "Api.h"
#include "Assertions.h"

#include <platform/Assert.h>

namespace qv::rest {

template <class P> Api<P>::Api() : Api(Client::sharedClient()) {}

// The client must not be null, since send uses it without a check.
template <class P> Api<P>::Api(std::shared_ptr<Client> apiClient) : m_apiClient(std::move(apiClient)) {}

template <class P> void Api<P>::setDefaultHeaderValue(const std::optional<QString>& value, const QString& key)
{
    if (value)
        m_mutableDefaultHeaders.insert(key, *value);
    else
        m_mutableDefaultHeaders.remove(key);
}

template <class P> std::optional<QString> Api<P>::defaultHeaderForKey(const QString& key) const
{
    const auto it = m_mutableDefaultHeaders.constFind(key);
    if (it == m_mutableDefaultHeaders.constEnd())
        return std::nullopt;
    return it.value();
}

template <class P>
std::shared_ptr<Task> Api<P>::missingParameter(const QString& domain, const QString& name,
                                               const std::function<void(const qv::Error&)>& report)
{
    // With raising on, the exception leaves here and report is not called; with it off, report
    // gets the error before the null task is returned.
    if (assertionsRaise())
        qv::raiseInvalidParameter(name);
    if (report)
        report(qv::Error::withDescription(domain, MissingParamErrorCode,
                                          localizedText("Missing required parameter '%@'", {name})));
    return nullptr;
}

template <class P> std::shared_ptr<Task> Api<P>::send(Call call, typename Client::Completion completion)
{
    Params headers = Params::headers();
    if (const std::shared_ptr<Configuration<P>> configuration = m_apiClient->configuration()) {
        // The map comes back by value, so a local copy is needed for begin() and end() to belong
        // to the same map.
        const QMap<QString, QString> defaults = configuration->defaultHeaders();
        for (auto it = defaults.begin(); it != defaults.end(); ++it)
            headers.set(it.key(), it.value());
    }
    for (auto it = m_mutableDefaultHeaders.begin(); it != m_mutableDefaultHeaders.end(); ++it)
        headers.set(it.key(), it.value());
    // The call's own headers are set after both sets of defaults, from the general to the
    // particular; only a non-empty Accept follows them.
    for (const auto& [name, value] : call.headerParams)
        headers.set(name, value);

    const std::shared_ptr<Sanitizer<P>> sanitizer = m_apiClient->sanitizer();
    const QString accept = sanitizer->selectHeaderAccept(call.accepts);
    if (!accept.isEmpty())
        headers.set(QStringLiteral("Accept"), accept);
    // The first accepted type stands for the answer's type: "application/json, text/plain" gives
    // "application/json", and an empty accept gives empty text.
    const QString responseContentType = accept.section(QStringLiteral(", "), 0, 0);
    const QString requestContentType = sanitizer->selectHeaderContentType(call.contentTypes);

    return m_apiClient->requestWithPath(call.path, call.method, call.pathParams, call.queryParams, Params(),
                                        QMap<QString, QUrl>(), call.body, headers,
                                        {QStringLiteral("api_auth")}, requestContentType, responseContentType,
                                        call.responseType, std::move(completion));
}

template <class P> typename Api<P>::Client::Completion Api<P>::valueCompletion(ValueHandler handler)
{
    return [handler = std::move(handler)](const QVariant& result, const qv::Error& error) {
        if (!handler)
            return;
        // Stays Undefined when the result is an invalid variant, so a handler can tell "no result"
        // from a JSON null.
        QJsonValue value(QJsonValue::Undefined);
        if (result.metaType() == QMetaType::fromType<QJsonValue>())
            value = result.value<QJsonValue>();
        else if (result.isValid())
            value = QJsonValue::fromVariant(result);
        handler(value, error);
    };
}

template <class P> typename Api<P>::Client::Completion Api<P>::errorCompletion(ErrorHandler handler)
{
    return [handler = std::move(handler)](const QVariant&, const qv::Error& error) {
        if (handler)
            handler(error);
    };
}

} // namespace qv::rest
