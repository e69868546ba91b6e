#pragma once

#include "ApiClient.h"
#include "Object.h"

#include <QJsonValue>
#include <QMap>
#include <functional>
#include <memory>
#include <optional>

namespace qv::rest {

// Completion handlers of the operation methods: a model result, the decoded
// JSON value itself (result type "NSObject*"; the text of an answer that is
// no JSON), or the error alone (no result type). Called exactly once; an
// empty error means success.
template <class T>
using ResultHandler = std::function<void(std::shared_ptr<T> result, const qv::Error& error)>;
using ValueHandler = std::function<void(const QJsonValue& result, const qv::Error& error)>;
using ErrorHandler = std::function<void(const qv::Error& error)>;

// The code of a missing required argument, the same in every operation class.
inline constexpr qint64 MissingParamErrorCode = 234513;

// Base of the operation classes of one client (the ERACApi protocol and its
// twins): holds the client every call goes through and the object's own
// default headers, and runs the steps every operation method shares.
// Operation methods may be called on any thread; handlers of sent calls run
// on the main thread, those of calls that were not sent at once.
template <class P> class Api
{
public:
    using Client = ApiClient<P>;

    // With the prefix's shared client.
    Api();
    explicit Api(std::shared_ptr<Client> apiClient);
    virtual ~Api() = default;

    const std::shared_ptr<Client>& apiClient() const { return m_apiClient; }

    // An absent value removes the header.
    void setDefaultHeaderValue(const std::optional<QString>& value, const QString& key);
    std::optional<QString> defaultHeaderForKey(const QString& key) const;
    // The object's map itself: changes through it reach later calls.
    QMap<QString, QString>& defaultHeaders() { return m_mutableDefaultHeaders; }
    const QMap<QString, QString>& mutableDefaultHeaders() const { return m_mutableDefaultHeaders; }
    void setMutableDefaultHeaders(const QMap<QString, QString>& headers)
    {
        m_mutableDefaultHeaders = headers;
    }

protected:
    // What one operation method hands over after its required arguments.
    struct Call
    {
        QString path;
        QString method;
        Params pathParams;
        Params queryParams;
        Params headerParams = Params::headers();
        QVariant body;
        QStringList accepts;
        QStringList contentTypes;
        QString responseType;
    };

    // Headers: the configuration's defaults, the object's, the call's own, the
    // chosen "Accept" (the client adds "Authorization" last).
    std::shared_ptr<Task> send(Call call, typename Client::Completion completion);

    // A required argument is absent: raises "Invalid parameter not satisfying:
    // <name>", or (assertions not raising) reports the class's error with code
    // 234513 through report at once. Returns nullptr (nothing was sent).
    static std::shared_ptr<Task> missingParameter(const QString& domain, const QString& name,
                                                  const std::function<void(const qv::Error&)>& report);

    static bool present(const QVariant& value) { return value.isValid(); }
    template <class T> static bool present(const std::optional<T>& value) { return value.has_value(); }
    template <class T> static QVariant bodyValue(const std::optional<T>& model)
    {
        return model ? modelVariant<P, T>(*model) : QVariant();
    }

    template <class T> static typename Client::Completion modelCompletion(ResultHandler<T> handler)
    {
        return [handler = std::move(handler)](const QVariant& result, const qv::Error& error) {
            if (handler)
                handler(std::dynamic_pointer_cast<T>(modelFromVariant<P>(result)), error);
        };
    }
    static typename Client::Completion valueCompletion(ValueHandler handler);
    static typename Client::Completion errorCompletion(ErrorHandler handler);

private:
    std::shared_ptr<Client> m_apiClient;
    QMap<QString, QString> m_mutableDefaultHeaders;
};

} // namespace qv::rest
