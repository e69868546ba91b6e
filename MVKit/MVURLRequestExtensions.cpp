/*
 * Builds POST requests from a map, either as multipart form data or URL-encoded, and checks
 * whether a URL can be reached. Both builders finish the body before setting its length in bytes,
 * and both raise on value types they do not accept. The reachability check looks at the disk for
 * local files and sends a HEAD request for other URLs.
 */
#include "MVURLRequestExtensions.h"

#include "MVStringExtensions.h"
#include "MVURLSession.h"

#include <platform/Assert.h>

#include <QFileInfo>

namespace {

QString className(const QVariant& v)
{
    // An invalid QVariant has no type name, hence the "nil".
    return QString::fromLatin1(v.metaType().name() ? v.metaType().name() : "nil");
}

// The quoted name parameter of a part's header: quotes and line breaks are
// percent-encoded as browsers do.
QByteArray quotedFieldName(const QString& name)
{
    // A raw quote would end the parameter and a raw line break the header line. Working by bytes
    // is sound because multi-byte UTF-8 sequences contain no ASCII bytes.
    QByteArray out;
    for (char c : name.toUtf8()) {
        switch (c) {
        case '"':
            out += "%22";
            break;
        case '\r':
            out += "%0D";
            break;
        case '\n':
            out += "%0A";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

namespace MVURLRequest {

qv::HttpRequest requestWithURLPostForm(const QUrl& url, const QVariantMap& postForm)
{
    // A new UUID for each request makes it practically impossible for a value to contain the
    // boundary; the values are not searched for it.
    const QByteArray boundary = QStringLiteral("x-mime-boundary://%1").arg(UUID()).toUtf8();
    QByteArray body;
    qsizetype index = 0;
    for (auto it = postForm.begin(); it != postForm.end(); ++it, ++index) {
        body += "--" + boundary + "\r\n";
        body += "Content-Disposition: form-data; name=\"" + quotedFieldName(it.key()) + "\"\r\n";
        body += "\r\n";
        const QVariant& value = it.value();
        // Byte arrays go in unchanged and strings as UTF-8. Other types, numbers included, raise.
        if (value.metaType().id() == QMetaType::QByteArray)
            body += value.toByteArray();
        else if (value.metaType().id() == QMetaType::QString)
            body += value.toString().toUtf8();
        else
            qv::raiseAssertion(QStringLiteral("unknown value class: %1").arg(className(value)));
        // The line break before a boundary belongs to the boundary, not to the value. Between
        // fields it is added here, and after the last one by the closing line, so no value gains
        // extra bytes.
        if (index + 1 < postForm.size())
            body += "\r\n";
    }
    body += "\r\n--" + boundary + "--\r\n";

    qv::HttpRequest request(url, "POST");
    request.headers.set("Content-Type", "multipart/form-data; boundary=" + boundary);
    request.headers.set("Content-Length", QByteArray::number(body.size()));
    request.body = body;
    return request;
}

qv::HttpRequest requestWithURLStringPostFormURLEncodedValues(const QString& url, const QVariantMap& values)
{
    QStringList pairs;
    for (auto it = values.begin(); it != values.end(); ++it) {
        // Unlike the multipart form, byte arrays are refused here.
        if (it.value().metaType().id() != QMetaType::QString)
            qv::raiseAssertion(QStringLiteral("expected NSString value - got: %1").arg(className(it.value())));
        // Both arguments are filled in at once, so percent sequences in the encoded key are not
        // mistaken for place markers. "a b" with "c&d" gives "a%20b=c%26d".
        pairs << QStringLiteral("%1=%2").arg(stringByAddingURLQueryValuePercentEscapes(it.key()),
                                             stringByAddingURLQueryValuePercentEscapes(it.value().toString()));
    }
    const QByteArray body = pairs.join(QLatin1Char('&')).toUtf8();
    qv::HttpRequest request(QUrl(url), "POST");
    request.headers.set("Content-Type", "application/x-www-form-urlencoded");
    request.headers.set("Content-Length", QByteArray::number(body.size()));
    request.body = body;
    return request;
}

} // namespace MVURLRequest

namespace MVURL {

bool isReachable(const QUrl& url)
{
    if (url.isLocalFile()) {
        const QFileInfo info(url.toLocalFile());
        return info.exists() && info.isReadable();
    }
    qv::HttpRequest request(url, "HEAD");
    request.timeoutInterval = 13;
    const MVURLSessionResult result = MVURLSession::sendSynchronousRequest(request, nullptr, 0, true);
    // Only status 200 counts, so even another success such as 204 answers false. The response is
    // tested before its status is read.
    return !result.receivedError.isValid() && result.response && result.response->statusCode == 200;
}

} // namespace MVURL
