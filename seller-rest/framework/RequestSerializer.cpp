/*
 * Builds HTTP requests from a method, an encoded URL and loosely typed parameters.
 * requestWithMethod parses the URL, sets the time-out and hands over to the virtual serialize,
 * which puts the parameters into the query or the body; the JSON kind overrides that step and
 * falls back to the plain one for methods that carry parameters in the URL. Multipart requests
 * start from a request without parameters and get their body afterwards. The default headers are
 * worked out once in the constructor and only read later, and failures come back as an empty
 * result or false, with the error in the out-parameter.
 */
#include "RequestSerializer.h"

#include "JsonValues.h"
#include "Number.h"
#include "PercentEscaping.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QMimeDatabase>
#include <QRandomGenerator>
#include <QSysInfo>
#include <cmath>

namespace qv::rest {

namespace {

// The description is the same for each failure; the particular cause is found in the code and in
// the failure reason.
qv::Error serializationError(int code, const QString& reason)
{
    return qv::Error(RequestSerializationErrorDomain, code,
                     {{qv::Error::LocalizedDescriptionKey, QStringLiteral("The request could not be built.")},
                      {QStringLiteral("NSLocalizedFailureReason"), reason}});
}

// "en-GB, en;q=0.9, ...": the preferred languages, at most six, with falling
// quality.
QByteArray acceptLanguage()
{
    QStringList languages = QLocale::system().uiLanguages();
    // Without this fallback a system that reports no languages would give an empty header value.
    if (languages.isEmpty())
        languages << QStringLiteral("en");
    QStringList out;
    for (qsizetype i = 0; i < languages.size() && i < 6; ++i) {
        // The weight falls by 0.1 per place, from 1 for the first language to 0.5 for the sixth,
        // so "en-GB" and "en" give "en-GB;q=1, en;q=0.9". One significant digit keeps binary
        // rounding out of the text.
        const double q = 1.0 - 0.1 * double(i);
        out << QStringLiteral("%1;q=%2").arg(languages[i], QString::number(q, 'g', 1));
    }
    return out.join(QStringLiteral(", ")).toUtf8();
}

// Keeps printable ASCII only, so the result fits on one header line. Compatibility decomposition
// comes first to save base letters: "é" becomes "e" plus a combining accent, and just the accent
// is dropped. Characters without an ASCII part vanish.
QString asciiOnly(const QString& text)
{
    QString out;
    for (const QChar c : text.normalized(QString::NormalizationForm_KD)) {
        if (c.unicode() >= 0x20 && c.unicode() < 0x7F)
            out += c;
    }
    return out;
}

// "<program>/<version> (<system> <release>)".
QByteArray userAgent()
{
    QString name = QCoreApplication::applicationName();
    if (name.isEmpty())
        name = QStringLiteral("Quorvane");
    QString version = QCoreApplication::applicationVersion();
    if (version.isEmpty())
        version = QStringLiteral("0");
    const QString text =
        QStringLiteral("%1/%2 (%3 %4)").arg(name, version, QSysInfo::kernelType(), QSysInfo::kernelVersion());
    return asciiOnly(text).toUtf8();
}

// Flattens nested parameters into key and text pairs by recursion. {"a": {"b": 1}} gives a[b]=1,
// and {"ids": [1, 2]} gives ids[]=1 and ids[]=2. Map entries come out in key order, because
// QVariantMap is sorted. Empty maps and lists add no pair, and neither does a single value without
// a key at the top level.
void queryPairs(const QString& key, const QVariant& value, QList<std::pair<QString, QString>>& out)
{
    if (value.metaType() == QMetaType::fromType<QVariantMap>()) {
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            queryPairs(key.isEmpty() ? it.key() : QStringLiteral("%1[%2]").arg(key, it.key()), it.value(),
                       out);
    } else if (value.metaType() == QMetaType::fromType<QVariantList>()) {
        for (const QVariant& v : value.toList())
            queryPairs(key + QStringLiteral("[]"), v, out);
    } else if (!key.isEmpty()) {
        out.append({key, describe(value)});
    }
}

// Bytes and text count as already encoded and pass through unchanged; only maps and lists are
// flattened and escaped. Escaping happens per key and per value, before joining, so that a "&" or
// "=" inside a value cannot be mistaken for a separator.
QByteArray urlEncodedForm(const QVariant& parameters)
{
    if (parameters.metaType() == QMetaType::fromType<QByteArray>())
        return parameters.toByteArray();
    if (parameters.metaType() == QMetaType::fromType<QString>())
        return parameters.toString().toUtf8();
    QList<std::pair<QString, QString>> pairs;
    queryPairs(QString(), parameters, pairs);
    QStringList out;
    for (const auto& [k, v] : pairs)
        out << percentEscapedStringFromString(k) + QLatin1Char('=') + percentEscapedStringFromString(v);
    return out.join(QLatin1Char('&')).toUtf8();
}

// A part's name or file name inside a quoted header value.
QByteArray quotedHeaderText(const QString& text)
{
    // A bare quote would end the quoted value early, and a line break would end the header line;
    // a"b is therefore written as a%22b.
    QByteArray out = text.toUtf8();
    out.replace('"', "%22");
    out.replace('\r', "%0D");
    out.replace('\n', "%0A");
    return out;
}

} // namespace

// Converts by recursion and gives up as a whole: one element that does not fit makes the enclosing
// list or map fail too. Text is tested before numbers, so "12" stays a JSON string.
std::optional<QJsonValue> jsonFromWireValue(const QVariant& value)
{
    if (isJsonNull(value))
        return QJsonValue(QJsonValue::Null);
    if (value.metaType() == QMetaType::fromType<QString>())
        return QJsonValue(value.toString());
    if (const std::optional<Number> n = Number::fromVariant(value)) {
        // JSON has no form for NaN or infinity. Booleans and integers are always finite and skip
        // the test.
        if (!n->isBool() && !n->isInteger() && !std::isfinite(n->toDouble()))
            return std::nullopt;
        return n->toJson();
    }
    if (value.metaType() == QMetaType::fromType<QVariantList>()) {
        QJsonArray out;
        for (const QVariant& v : value.toList()) {
            const std::optional<QJsonValue> j = jsonFromWireValue(v);
            if (!j)
                return std::nullopt;
            out.append(*j);
        }
        return out;
    }
    if (value.metaType() == QMetaType::fromType<QVariantMap>()) {
        QJsonObject out;
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) {
            const std::optional<QJsonValue> j = jsonFromWireValue(it.value());
            if (!j)
                return std::nullopt;
            out.insert(it.key(), *j);
        }
        return out;
    }
    if (value.metaType() == QMetaType::fromType<QJsonValue>())
        return value.value<QJsonValue>();
    if (value.metaType() == QMetaType::fromType<QJsonObject>())
        return QJsonValue(value.toJsonObject());
    if (value.metaType() == QMetaType::fromType<QJsonArray>())
        return QJsonValue(value.toJsonArray());
    return std::nullopt;
}

// ---- RequestSerializer ---------------------------------------------------

RequestSerializer::RequestSerializer()
{
    // Read once for each serializer, so a later change of the system language or application name
    // does not reach an existing one.
    m_defaultHeaders.set("Accept-Language", acceptLanguage());
    m_defaultHeaders.set("User-Agent", userAgent());
}

RequestSerializer::~RequestSerializer() = default;

// Compares in upper case, so "get" is treated like "GET"; the method in the request itself is not
// changed.
bool RequestSerializer::encodesParametersInURI(const QByteArray& method)
{
    const QByteArray m = method.toUpper();
    return m == "GET" || m == "HEAD" || m == "DELETE";
}

void RequestSerializer::applyDefaultHeaders(qv::HttpRequest& request) const
{
    for (const auto& [name, value] : m_defaultHeaders) {
        // A field the request already has wins over the default.
        if (!request.headers.contains(name))
            request.headers.set(name, value);
    }
}

// Adds to the encoded form of the URL, so escapes already in it are kept: "/items?x=1" with y=2
// becomes "/items?x=1&y=2". Empty parameters leave the URL alone and count as success. On failure
// the request already holds the invalid URL, so the caller has to drop it.
bool RequestSerializer::appendQuery(qv::HttpRequest& request, const QVariant& parameters)
{
    const QByteArray query = urlEncodedForm(parameters);
    if (query.isEmpty())
        return true;
    QByteArray url = request.url.toEncoded();
    url += (request.url.hasQuery() ? '&' : '?') + query;
    request.url = QUrl::fromEncoded(url, QUrl::StrictMode);
    return request.url.isValid();
}

std::optional<qv::HttpRequest> RequestSerializer::requestWithMethod(const QByteArray& method,
                                                                    const QString& url,
                                                                    const QVariant& parameters,
                                                                    double timeout, qv::Error* error) const
{
    // Clears what an earlier call may have left, so an error seen afterwards belongs to this call.
    setError(error, qv::Error());
    // The URL must arrive percent-encoded: strict mode refuses malformed text instead of repairing
    // it.
    qv::HttpRequest request(QUrl::fromEncoded(url.toUtf8(), QUrl::StrictMode), method);
    if (!request.url.isValid()) {
        setError(error, serializationError(InvalidURLErrorCode,
                                           QStringLiteral("The URL \"%1\" is not valid.").arg(url)));
        return std::nullopt;
    }
    request.timeoutInterval = timeout;
    // A virtual call: this is where the plain and the JSON kind part ways.
    if (!serialize(request, parameters, error))
        return std::nullopt;
    return request;
}

bool RequestSerializer::serialize(qv::HttpRequest& request, const QVariant& parameters,
                                  qv::Error* error) const
{
    applyDefaultHeaders(request);
    // An invalid variant means no parameters; the request then gets the default headers but
    // neither a body nor a content type.
    if (!parameters.isValid())
        return true;
    if (encodesParametersInURI(request.method)) {
        if (!appendQuery(request, parameters)) {
            setError(error, serializationError(InvalidURLErrorCode,
                                               QStringLiteral("The query does not fit the URL.")));
            return false;
        }
        return true;
    }
    if (!request.headers.contains("Content-Type"))
        request.headers.set("Content-Type", "application/x-www-form-urlencoded");
    request.body = urlEncodedForm(parameters);
    return true;
}

// Assembles the whole body in memory, the form values first and then the files, each in the order
// given.
std::optional<qv::HttpRequest> RequestSerializer::multipartFormRequest(
    const QByteArray& method, const QString& url, const QList<std::pair<QString, QByteArray>>& parts,
    const QList<std::pair<QString, QString>>& files, double timeout, qv::Error* error) const
{
    // Passing no parameters leaves the body free for the parts, while URL checks and error
    // reporting stay those of requestWithMethod. The serialize of the actual class still runs
    // inside it.
    std::optional<qv::HttpRequest> request =
        RequestSerializer::requestWithMethod(method, url, QVariant(), timeout, error);
    if (!request)
        return std::nullopt;
    // The same text separates the parts and is named in the Content-Type field below; a receiver
    // can split the body only if both agree.
    const QByteArray boundary =
        "Boundary+" + QByteArray::number(QRandomGenerator::global()->generate64(), 16).toUpper();
    QByteArray body;
    for (const auto& [name, bytes] : parts) {
        body += "--" + boundary + "\r\n";
        // The empty line ends the part's header lines; what follows up to the next separator is
        // content.
        body += "Content-Disposition: form-data; name=\"" + quotedHeaderText(name) + "\"\r\n\r\n";
        body += bytes + "\r\n";
    }
    static const QMimeDatabase mimeTypes;
    for (const auto& [name, path] : files) {
        QFile file(path);
        // Both checks come before anything is added to the body, so a file that fails to open or
        // to read leaves no half-written part.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            continue;
        // The type follows from the file name alone; the content is not looked at.
        const QByteArray type =
            mimeTypes.mimeTypeForFile(path, QMimeDatabase::MatchExtension).name().toUtf8();
        body += "--" + boundary + "\r\n";
        body += "Content-Disposition: form-data; name=\"" + quotedHeaderText(name) + "\"; filename=\"" +
                quotedHeaderText(QFileInfo(path).fileName()) + "\"\r\n";
        body += "Content-Type: " + type + "\r\n\r\n";
        body += bytes + "\r\n";
    }
    // The trailing "--" marks the end of the form and is written even when there are no parts.
    body += "--" + boundary + "--\r\n";
    // Set without a test for an existing field, since another content type would hide the
    // boundary.
    request->headers.set("Content-Type", "multipart/form-data; boundary=" + boundary);
    request->body = body;
    return request;
}

// ---- JSONRequestSerializer -----------------------------------------------

bool JSONRequestSerializer::serialize(qv::HttpRequest& request, const QVariant& parameters,
                                      qv::Error* error) const
{
    // Without parameters the request stays as it is; this kind does not add the default headers
    // here.
    if (!parameters.isValid())
        return true;
    // Raw bytes and text are handled before the method is looked at, so they become the body for
    // GET too, with neither default headers nor a content type added.
    if (parameters.metaType() == QMetaType::fromType<QByteArray>()) {
        request.body = parameters.toByteArray();
        return true;
    }
    if (parameters.metaType() == QMetaType::fromType<QString>()) {
        request.body = parameters.toString().toUtf8();
        return true;
    }
    if (encodesParametersInURI(request.method))
        return RequestSerializer::serialize(request, parameters, error);
    applyDefaultHeaders(request);
    const std::optional<QJsonValue> json = jsonFromWireValue(parameters);
    // Only an object or an array may be the top level, which is also all that QJsonDocument can
    // hold. A single number converts well but is refused here.
    if (!json || !(json->isObject() || json->isArray())) {
        setError(error, serializationError(InvalidParametersErrorCode,
                                           QStringLiteral("The parameters are not valid JSON.")));
        return false;
    }
    if (!request.headers.contains("Content-Type"))
        request.headers.set("Content-Type", "application/json");
    request.body = json->isObject() ? QJsonDocument(json->toObject()).toJson(QJsonDocument::Compact)
                                    : QJsonDocument(json->toArray()).toJson(QJsonDocument::Compact);
    return true;
}

} // namespace qv::rest
