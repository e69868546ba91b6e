// The picture operation's downloads: into a temporary file beside the cache
// file, kept only when it is a picture, then renamed over the cache name.
#include "RZCGetImageOperation.h"

#include "RZCImagePathCache.h"

#include <MVKit/MVImageSizeSnooper.h>
#include <MVKit/MVLog.h>
#include <MVKit/MVURLSession.h>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QRandomGenerator>

#include <filesystem>
#include <system_error>

namespace {

constexpr int kMaxRedirects = 16;
// Pictures stream to a file, so they may be larger than an answer held in
// memory; still bounded, so a hostile host cannot fill the cache folder.
constexpr qint64 kMaxPictureFileBytes = qint64(128) << 20;
// Enough for the size sniffer to reach the frame header of a JPEG behind
// its largest metadata block.
constexpr qsizetype kPictureSniffLength = 70 * 1024;

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool looksLikePicture(const QByteArray& head)
{
    return !MVImageSizeSnooper::sizeOfImageData(head).isEmpty();
}

// Renames over an existing file in one step, so the cache name always
// holds either the old or the new complete picture.
bool replaceFile(const QString& from, const QString& to, QString* reason)
{
    std::error_code error;
    std::filesystem::rename(from.toStdString(), to.toStdString(), error);
    if (!error)
        return true;
    *reason = QString::fromStdString(error.message());
    return false;
}

} // namespace

bool RZCGetImageOperation::isAcceptedPicture(const qv::HttpResponse& response, const QString& path,
                                             const QByteArray& data)
{
    if (response.statusCode < 200 || response.statusCode > 299)
        return false;
    const QByteArray head = path.isEmpty() ? data.left(kPictureSniffLength) : dataFromFile(path, kPictureSniffLength);
    if (looksLikePicture(head))
        return true;
    // Formats the sniffer does not read (WebP, ...) that Qt recognises.
    static const QList<QByteArray> kOtherFormats = {"webp", "bmp", "tiff"};
    QBuffer buffer;
    buffer.setData(head);
    buffer.open(QIODevice::ReadOnly);
    return kOtherFormats.contains(QImageReader::imageFormat(&buffer));
}

QString RZCGetImageOperation::downloadImageFromURLToDisk(const QUrl& url, QByteArray* imageDataHead)
{
    const RZCImagePtr picture = image();
    const QString target = RZCImagePathCache::sharedRZCImagePathCache()->imageFilePathForImageURLDigest(
        picture ? picture->urlDigest() : QString());
    if (target.isEmpty())
        return QString();
    // "_" in front of the cache name, and a tail of its own: two items that
    // show the same picture may fetch it at the same time.
    const QFileInfo info(target);
    const QString temporary = info.path() + QStringLiteral("/_") + info.fileName() + QLatin1Char('.') +
                              QString::number(QRandomGenerator::global()->generate64(), 36);
    downloadImageFromURL(url, temporary);
    if (!QFileInfo(temporary).isFile())
        return QString();
    QString reason;
    if (!replaceFile(temporary, target, &reason)) {
        MVLog("Error moving image from path %@ to path %@: %@", temporary, target, reason);
        QFile::remove(temporary);
        return QString();
    }
    if (imageDataHead && picture && !picture->fromEBayPictureDetails())
        *imageDataHead = dataFromFile(target, ImageDataHeadLength);
    return target;
}

QByteArray RZCGetImageOperation::downloadImageFromURL(const QUrl& url, const QString& path)
{
    const QString text = url.toString();
    QStringList candidates;
    if (text.endsWith(QLatin1String("_1.JPG")))
        candidates << text.left(text.size() - 6) + QStringLiteral("_12.JPG");
    candidates << text;

    qv::Error lastError;
    for (const QString& candidate : candidates) {
        if (isCancelled())
            break;
        qv::HttpResponse response;
        qv::Error error;
        const QByteArray data =
            downloadDataFromURLString(candidate, path, &response, &error, requestsTimeoutInterval());
        if (error)
            lastError = error;
        if (!error && isAcceptedPicture(response, path, data))
            return data;
        // Error pages, refusals and other bodies never stay under a cache name.
        if (!path.isEmpty())
            QFile::remove(path);
        if (!error)
            MVLogDebug("no picture at %@ (status %ld)", candidate, qint64(response.statusCode));
    }
    if (lastError) {
        const QString message = mvFormat("%@ failed: %@", className(), lastError.localizedDescription());
        setErrorEnvelope(RZCErrorEnvelope::errorEnvelopeWithMessage(message, QString(), name()));
        MVLog("%@", message);
    }
    return QByteArray();
}

QByteArray RZCGetImageOperation::downloadDataFromURLString(const QString& url, const QString& path,
                                                           qv::HttpResponse* response, qv::Error* error,
                                                           double timeoutInterval)
{
    auto answer = [&](const MVURLSessionResult& result) {
        if (response)
            *response = result.response.value_or(qv::HttpResponse());
        qv::setError(error, result.receivedError);
    };
    if (path.isEmpty()) {
        qv::HttpRequest request{QUrl(url)};
        request.timeoutInterval = timeoutInterval;
        const MVURLSessionResult result = MVURLSession::sendSynchronousRequest(request, nullptr, timeoutInterval, true);
        answer(result);
        return result.receivedData;
    }

    QFile::remove(path);
    QUrl current(url);
    for (int hop = 0;; ++hop) {
        qv::HttpRequest request{current};
        request.timeoutInterval = timeoutInterval;
        request.maxBodyBytes = kMaxPictureFileBytes;
        const MVURLSessionResult result =
            MVURLSession::downloadRequestSynchronously(request, nullptr, timeoutInterval, true, false);
        answer(result);
        const QString received = result.receivedFileURL.toLocalFile();
        if (result.receivedError || received.isEmpty())
            return QByteArray();
        const int status = result.response ? result.response->statusCode : 0;
        const QByteArray location = result.response ? result.response->headers.value("Location") : QByteArray();
        if (!isRedirect(status) || location.isEmpty()) {
            // QFile::rename copies when the download folder lies on another
            // file system, and leaves no partial copy when that fails.
            if (!QFile::rename(received, path)) {
                QFile::remove(received);
                qv::setError(error, qv::Error::withDescription(qv::http::ErrorDomain, qv::http::CannotCreateFile,
                                                               QStringLiteral("cannot move the download to %1")
                                                                   .arg(path)));
            }
            return QByteArray();
        }
        QFile::remove(received);
        const QUrl next = current.resolved(QUrl::fromEncoded(location.trimmed()));
        const QString scheme = next.scheme().toLower();
        if (!next.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
            qv::setError(error, qv::Error::withDescription(qv::http::ErrorDomain, qv::http::UnsupportedURL,
                                                           QStringLiteral("redirect to an unsupported URL")));
            return QByteArray();
        }
        // The blocked host is refused wherever a redirect leads; quietly, as
        // on the first URL.
        if (isBlockedHost(next.host())) {
            MVLogDebug("refusing the redirect of %@ to %@", url, next.toString());
            return QByteArray();
        }
        if (hop + 1 >= kMaxRedirects) {
            qv::setError(error, qv::Error::withDescription(qv::http::ErrorDomain, qv::http::TooManyRedirects,
                                                           QStringLiteral("too many HTTP redirects")));
            return QByteArray();
        }
        current = next;
    }
}

QByteArray RZCGetImageOperation::dataFromFile(const QString& path, qsizetype maxLength)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray data = file.read(maxLength);
    return data.isEmpty() ? QByteArray() : data;
}
