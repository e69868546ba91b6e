// The picture operation's fields, its body and its checks. The downloads
// live in RZCGetImageOperationDownload.cpp.
#include "RZCGetImageOperation.h"

#include "RZCImagePathCache.h"

#include <MVKit/MVImageSizeSnooper.h>
#include <MVKit/MVLog.h>
#include <MVKit/MVNotificationCenterExtensions.h>
#include <MVKit/MVURLSession.h>
#include <platform/Assert.h>
#include <platform/MainThread.h>
#include <platform/UserDefaults.h>

namespace {

// Inclusive bound: a length of 10,240 is refused and 10,241 passes.
constexpr qint64 kMinimumContentLength = 10241;

} // namespace

RZCGetImageOperation::RZCGetImageOperation(const QString& itemID, qsizetype imageIndex,
                                           const RZCImagePtr& image)
    : RZCGenericEbayOperation(nullptr), m_itemID(itemID), m_image(image), m_imageIndex(imageIndex)
{
    // These checks test for null, not for empty, so an empty but non-null ID, URL or digest gets
    // through.
    QV_ASSERT_PARAM(!itemID.isNull(), "nil != inItemID");
    QV_ASSERT_PARAM(image && !image->url().isNull(), "nil != inImage.url");
    QV_ASSERT_PARAM(!image->urlDigest().isNull(), "nil != inImage.urlDigest");
    setName(QStringLiteral("GetImage"));
    setSuppressErrorMessage(true);
}

// --- Fields ---

QString RZCGetImageOperation::itemID() const
{
    // Each accessor locks for its own field only, so two calls in a row are not one consistent
    // snapshot. The mutex is not recursive: never call an accessor while holding it.
    std::lock_guard lock(m_fieldLock);
    return m_itemID;
}

void RZCGetImageOperation::setItemID(const QString& itemID)
{
    std::lock_guard lock(m_fieldLock);
    m_itemID = itemID;
}

RZCImagePtr RZCGetImageOperation::image() const
{
    std::lock_guard lock(m_fieldLock);
    return m_image;
}

void RZCGetImageOperation::setImage(const RZCImagePtr& image)
{
    std::lock_guard lock(m_fieldLock);
    m_image = image;
}

qsizetype RZCGetImageOperation::imageIndex() const
{
    std::lock_guard lock(m_fieldLock);
    return m_imageIndex;
}

void RZCGetImageOperation::setImageIndex(qsizetype index)
{
    std::lock_guard lock(m_fieldLock);
    m_imageIndex = index;
}

bool RZCGetImageOperation::keepOutOfCache() const
{
    std::lock_guard lock(m_fieldLock);
    return m_keepOutOfCache;
}

void RZCGetImageOperation::setKeepOutOfCache(bool keepOut)
{
    std::lock_guard lock(m_fieldLock);
    m_keepOutOfCache = keepOut;
}

QSizeF RZCGetImageOperation::minImageSize() const
{
    std::lock_guard lock(m_fieldLock);
    return m_minImageSize;
}

void RZCGetImageOperation::setMinImageSize(const QSizeF& size)
{
    std::lock_guard lock(m_fieldLock);
    m_minImageSize = size;
}

double RZCGetImageOperation::requestsTimeoutInterval() const
{
    std::lock_guard lock(m_fieldLock);
    return m_requestsTimeoutInterval;
}

void RZCGetImageOperation::setRequestsTimeoutInterval(double seconds)
{
    std::lock_guard lock(m_fieldLock);
    m_requestsTimeoutInterval = seconds;
}

bool RZCGetImageOperation::pictureFromEbayResponse() const
{
    std::lock_guard lock(m_fieldLock);
    return m_pictureFromEbayResponse;
}

void RZCGetImageOperation::setPictureFromEbayResponse(bool fromResponse)
{
    std::lock_guard lock(m_fieldLock);
    m_pictureFromEbayResponse = fromResponse;
}

bool RZCGetImageOperation::isEqual(const qv::Operation& other) const
{
    const auto* that = dynamic_cast<const RZCGetImageOperation*>(&other);
    if (!that)
        return false;
    if (that == this)
        return true;
    // The accessors lock and release one field at a time, so no two operations' locks are held
    // together and comparing a with b while b is compared with a cannot deadlock. A missing image
    // on either side makes two distinct operations unequal.
    const RZCImagePtr mine = image();
    const RZCImagePtr theirs = that->image();
    return imageIndex() == that->imageIndex() && itemID() == that->itemID() && mine && theirs &&
           mine->urlDigest() == theirs->urlDigest();
}

// --- The body ---

void RZCGetImageOperation::failWithMessage(const QString& message, const char* logFormat)
{
    // The finished message is passed to the log as an argument, not as the format, because a URL
    // in it may contain percent signs.
    setErrorEnvelope(RZCErrorEnvelope::errorEnvelopeWithMessage(message, QString(), name()));
    MVLog(logFormat, message);
}

void RZCGetImageOperation::internalMain()
{
    // This local pointer keeps the picture alive for the whole run. It is dereferenced without a
    // test, so the image must not have been set to null before the operation starts.
    const RZCImagePtr picture = image();
    const QString urlText = picture->url();
    const QUrl url(urlText, QUrl::StrictMode);
    // A relative text such as "pics/1.jpg" can be a valid QUrl, so the empty scheme has to be
    // tested separately.
    if (!url.isValid() || url.scheme().isEmpty()) {
        failWithMessage(mvFormat("%@ failed: could not parse url %@", className(), urlText), "%@");
        return;
    }
    const bool fromDetails = picture->fromEBayPictureDetails();
    if (!fromDetails && !validateImageURLWithHeadRequest(url))
        return;
    // This is the last cancellation check in this method. Once a path has been returned, the
    // picture is recorded and announced even if the operation is cancelled meanwhile.
    if (!validateImageURLWithBlacklistedDomains(url) || isCancelled())
        return;

    QByteArray head;
    // The null pointer says that no head bytes are wanted. The same flag skips the size check
    // below, so an unfilled head is never judged for such a picture.
    const QString path = downloadImageFromURLToDisk(url, fromDetails ? nullptr : &head);
    if (path.isEmpty())
        return;
    // The file already has its cache path here, so a refusal means that it is neither recorded for
    // the item nor announced.
    if (!fromDetails && !validateImageSizeFromImageData(head)) {
        MVLog("skipping image at URL %@ because of it's size", urlText);
        return;
    }
    const QString id = itemID();
    // The flag governs only this record. The file is on disk either way, and its path is still set
    // on the picture below.
    if (!keepOutOfCache())
        RZCImagePathCache::sharedRZCImagePathCache()->insertImageWithPath(path, imageIndex(), picture->urlDigest(),
                                                                          id);
    const auto self = std::static_pointer_cast<RZCGetImageOperation>(sharedSelf());
    // Waiting here guarantees that the path is set before the notification goes out, so observers
    // can read it. The main thread must therefore never block on this operation, or both would
    // wait for each other. The captured pointer keeps the operation alive meanwhile.
    qv::runOnMainThread([self, path] { self->setImagePath(path); }, true);
    postNotificationNameToMainThread(kRZCItemImagesChangedNotification, self, {{kRZCItemIDKey, id}}, false);
}

void RZCGetImageOperation::setImagePath(const QString& path)
{
    if (const RZCImagePtr picture = image())
        picture->setPath(path);
}

// --- Checks ---

bool RZCGetImageOperation::validateImageURLWithHeadRequest(const QUrl& url)
{
    qv::HttpRequest request(url, "HEAD");
    request.timeoutInterval = requestsTimeoutInterval();
    const MVURLSessionResult result = MVURLSession::sendSynchronousRequest(request, nullptr, 0, false);
    // A transfer error leaves an envelope, whereas a missing or invalid response and a refused
    // status end the check quietly.
    if (result.receivedError) {
        failWithMessage(mvFormat("%@ failed: %@", className(), result.receivedError.localizedDescription()),
                        "GetImageError: %@");
        return false;
    }
    if (!result.response || !result.response->isValid())
        return false;
    return checkStatus(result.response->statusCode, result.response->headers);
}

bool RZCGetImageOperation::checkStatus(int status, const qv::HttpHeaders& headerFields) const
{
    // This must come before the range test, which would refuse 403. The picture is then judged by
    // the answer to the actual download.
    if (status == 403)
        return true;
    if (status < 200 || status > 299)
        return false;
    const RZCImagePtr picture = image();
    if (picture && picture->fromEBayPictureDetails())
        return true;
    bool numeric = false;
    // Text that is not a number, including empty text, leaves numeric false and refuses the
    // picture. The type comparison is case-sensitive: "image/png" passes, "Image/png" does not.
    const qint64 length = headerFields.value("Content-Length").trimmed().toLongLong(&numeric);
    return numeric && length >= kMinimumContentLength &&
           headerFields.value("Content-Type").trimmed().startsWith("image");
}

QString RZCGetImageOperation::blockedImageHostSuffix()
{
    const QVariant setting = qv::UserDefaults::standard().objectForKey(kRZCBlockedImageHostSuffixKey);
    // An absent setting and an empty one differ: absent falls back to the default host, while an
    // empty text is returned as it is and blocks nothing.
    return setting.isValid() ? setting.toString() : kRZCDefaultBlockedImageHost;
}

bool RZCGetImageOperation::isBlockedHost(const QString& host)
{
    // Normalises the setting so that " .Example.com" compares as "example.com". Without removing
    // the leading dots, the suffix test below would look for "..example.com" and match no host.
    QString suffix = blockedImageHostSuffix().trimmed().toLower();
    while (suffix.startsWith(QLatin1Char('.')))
        suffix.remove(0, 1);
    if (suffix.isEmpty())
        return false;
    // Whole labels only: "photobucket.com" blocks "i1.photobucket.com" but
    // not "notphotobucket.com".
    QString name = host.toLower();
    // A fully qualified name may end in the root dot. Dropping it lets "i1.photobucket.com." match
    // as well.
    if (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    return name == suffix || name.endsWith(QLatin1Char('.') + suffix);
}

bool RZCGetImageOperation::validateImageURLWithBlacklistedDomains(const QUrl& url) const
{
    return !isBlockedHost(url.host());
}

bool RZCGetImageOperation::validateImageSizeFromImageData(const QByteArray& data) const
{
    const QSizeF size = MVImageSizeSnooper::sizeOfImageData(data);
    // No usable size was found in the head, so the picture gets the benefit of the doubt. This
    // return also keeps the division below from meeting a zero height.
    if (size.width() <= 0 || size.height() <= 0)
        return true;
    const QSizeF minimum = minImageSize();
    // Both sides must be short to be refused here. With a minimum of 200 x 200, 300 x 150 goes on
    // to the ratio test and passes at 2.0, while 150 x 150 is refused.
    if (size.width() < minimum.width() && size.height() < minimum.height())
        return false;
    const double ratio = size.width() / size.height();
    // Both bounds are inclusive: 600 x 200 gives 3.0 and passes, 800 x 200 gives 4.0 and is
    // refused, as is 200 x 800 at 0.25.
    return ratio >= 0.33 && ratio <= 3.0;
}
