#pragma once

#include <platform/Error.h>
#include <platform/HttpTransport.h>

#include <QList>
#include <QString>
#include <QVariant>
#include <optional>
#include <utility>

namespace qv::rest {

// Errors of request building (a value JSON cannot hold, a URL that does not
// parse, a path value that would change the path).
inline const QString RequestSerializationErrorDomain =
    QStringLiteral("SellerRESTRequestSerializationErrorDomain");
enum RequestSerializationErrorCode : int
{
    InvalidURLErrorCode = -1000,
    InvalidParametersErrorCode = -1016,
};

// Turns a method, a URL and parameters into a request: the plain serialiser
// writes form parameters URL-encoded (into the query for GET, HEAD and
// DELETE, else as the body); its JSON kind below writes JSON bodies. Every
// request carries the given time-out; the serialiser's own default headers
// ("Accept-Language", "User-Agent") go into requests built from parameters,
// where the request has no such field. Holds no state that changes after it
// was made, so calls on any thread at once are fine.
class RequestSerializer
{
public:
    RequestSerializer();
    virtual ~RequestSerializer();

    const qv::HttpHeaders& defaultHeaders() const { return m_defaultHeaders; }

    // parameters: invalid (none), a map (QVariantMap), an array, raw bytes
    // or text. Nothing, with the error, when the request cannot be built.
    std::optional<qv::HttpRequest> requestWithMethod(const QByteArray& method, const QString& url,
                                                     const QVariant& parameters, double timeout,
                                                     qv::Error* error) const;

    // A multipart form request: one part per form parameter (name, bytes),
    // then one per readable file (part name, file path); a file that cannot
    // be read is left out. The method is kept as given.
    std::optional<qv::HttpRequest> multipartFormRequest(const QByteArray& method, const QString& url,
                                                        const QList<std::pair<QString, QByteArray>>& parts,
                                                        const QList<std::pair<QString, QString>>& files,
                                                        double timeout, qv::Error* error) const;

protected:
    // Puts the parameters into the request; the plain kind URL-encodes them.
    virtual bool serialize(qv::HttpRequest& request, const QVariant& parameters, qv::Error* error) const;
    void applyDefaultHeaders(qv::HttpRequest& request) const;
    // GET, HEAD and DELETE carry their parameters in the query.
    static bool encodesParametersInURI(const QByteArray& method);
    static bool appendQuery(qv::HttpRequest& request, const QVariant& parameters);

private:
    qv::HttpHeaders m_defaultHeaders;
};

// Writes maps and arrays as compact JSON ("application/json", unless the
// request has a content type), raw bytes and text as they are (then adding
// no field); for GET, HEAD and DELETE maps go into the query as with the plain
// kind.
class JSONRequestSerializer : public RequestSerializer
{
protected:
    bool serialize(qv::HttpRequest& request, const QVariant& parameters, qv::Error* error) const override;
};

// The JSON value of a wire value (texts, finite numbers, Booleans, null,
// lists, maps and JSON values); nothing for anything JSON cannot hold.
std::optional<QJsonValue> jsonFromWireValue(const QVariant& value);

} // namespace qv::rest
