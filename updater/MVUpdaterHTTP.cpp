/*
 * Sends the updater's GET requests one hop at a time, so that a redirect cannot lead from a
 * permitted address to a refused one. Each turn of the loop checks the current address, sends one
 * request with the transport's own redirects off, then returns the answer or moves on to its
 * Location target.
 */
#include "MVUpdaterHTTP.h"

#include <platform/LoopbackOnlyNetwork.h>

#include <QFile>

namespace {

qv::Error refused(const QUrl& url)
{
    return qv::Error(qv::http::ErrorDomain, qv::http::UnsupportedURL,
                     {{qv::Error::LocalizedDescriptionKey, QStringLiteral("unsupported URL")},
                      {qv::http::FailingURLKey, url.toString()}});
}

} // namespace

bool MVUpdaterHTTP::isAllowedURL(const QUrl& url)
{
    // An address without a host, such as a relative one, is refused before its scheme is looked
    // at.
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    const QString host = url.host().toLower();
    if (host == QLatin1String("localhost"))
        return true;
    return qv::isLoopbackAddress(host);
}

qv::HttpResponse MVUpdaterHTTP::get(qv::HttpTransport& transport, const QUrl& url, const QString* filePath,
                                    qv::Error* error)
{
    QUrl current = url;
    for (int hop = 0;; ++hop) {
        if (!isAllowedURL(current)) {
            qv::setError(error, refused(current));
            return {};
        }
        qv::HttpRequest request(current);
        request.followRedirects = false;
        // A release is large: on a slow link it may take far longer than
        // an answer may. The idle limit still ends a stalled one.
        if (filePath)
            request.totalTimeout = kDownloadTotalTimeout;
        qv::Error e;
        qv::HttpResponse response =
            filePath ? transport.performToFile(request, *filePath, &e) : transport.perform(request, &e);
        const bool redirect = !e && response.statusCode >= 300 && response.statusCode < 400 &&
                              response.headers.contains("Location");
        // Hops 0 to 7 may each lead on; a redirect answered at hop 8, the ninth request, ends in
        // TooManyRedirects.
        if (!redirect || hop >= 8) {
            if (e)
                qv::setError(error, e);
            else if (redirect)
                qv::setError(error, qv::Error(qv::http::ErrorDomain, qv::http::TooManyRedirects,
                                              {{qv::Error::LocalizedDescriptionKey,
                                                QStringLiteral("too many HTTP redirects")}}));
            return response;
        }
        // Location may be relative: "/b/x.zip" keeps the scheme and host of the current address.
        current = current.resolved(QUrl(QString::fromUtf8(response.headers.value("Location"))));
        // The redirect's own body may have gone into the file and must not be left there for the
        // next request.
        if (filePath)
            QFile::remove(*filePath);
    }
}
