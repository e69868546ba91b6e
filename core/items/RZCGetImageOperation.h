#pragma once

#include "RZCImage.h"

#include <core/operations/RZCGenericEbayOperation.h>
#include <platform/HttpTransport.h>

#include <QByteArray>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <memory>
#include <mutex>

// Posted on the main thread (without waiting) after every accepted picture;
// object: the operation, user info {"itemID": the item ID}. The detail pane
// redraws its pictures on it.
inline const QString kRZCItemImagesChangedNotification = QStringLiteral("RZCItemImagesChanged");

// The setting that names the one outside picture host we never fetch from
// (its host and every host below it); absent: kRZCDefaultBlockedImageHost,
// empty: none. That host answers listings that embed its pictures with a
// placeholder picture of its own.
inline const QString kRZCBlockedImageHostSuffixKey = QStringLiteral("blockedImageHostSuffix");
inline const QString kRZCDefaultBlockedImageHost = QStringLiteral("photobucket.com");

class RZCGetImageOperation;
using RZCGetImageOperationPtr = std::shared_ptr<RZCGetImageOperation>;

// Downloads one picture of an item into the picture cache (RZCImagePathCache)
// and tells the views. Runs on the operation manager's picture queue; every
// request is synchronous on the operation's thread. Its failures are never
// shown to the user (suppressErrorMessage); an unparsable URL, a failed HEAD
// check transfer and a failed download leave an envelope, the other
// refusals end it quietly.
//
// Only a picture is ever cached: a download is kept only when it was
// answered 2xx and its bytes are a picture; redirects are followed one by
// one and a redirect to the blocked host is refused. The body is written to
// a temporary file beside the cache file ("_" in front of its name, a tail
// of its own behind) and renamed over it once complete, so no half-written
// file carries a cache name; the temporary file is removed on every failure.
//
// Configure it before queuing; every field may be read from any thread.
class RZCGetImageOperation : public RZCGenericEbayOperation
{
public:
    // The picture index of the gallery picture.
    static constexpr qsizetype GalleryImageIndex = 100;
    // How many bytes of a downloaded file the size check reads.
    static constexpr qsizetype ImageDataHeadLength = 128;

    // Assertions "nil != inItemID", "nil != inImage.url", "nil !=
    // inImage.urlDigest". Minimum size 200 x 200, 20 s per request.
    RZCGetImageOperation(const QString& itemID, qsizetype imageIndex, const RZCImagePtr& image);

    QString className() const override { return QStringLiteral("RZCGetImageOperation"); }

    QString itemID() const;
    void setItemID(const QString& itemID);
    RZCImagePtr image() const;
    void setImage(const RZCImagePtr& image);
    qsizetype imageIndex() const;
    void setImageIndex(qsizetype index);
    // The file is not recorded in the item's picture list (the gallery picture).
    bool keepOutOfCache() const;
    void setKeepOutOfCache(bool keepOut);
    QSizeF minImageSize() const;
    void setMinImageSize(const QSizeF& size);
    double requestsTimeoutInterval() const;
    void setRequestsTimeoutInterval(double seconds);
    // Nothing sets or reads it.
    bool pictureFromEbayResponse() const;
    void setPictureFromEbayResponse(bool fromResponse);

    // Another picture operation with the same index, item ID and URL digest.
    bool isEqual(const qv::Operation& other) const;

    // --- The body and its steps (on the operation's thread) ---

    // Parse the URL; HEAD check and later size check unless the picture
    // comes from the listing's picture details; blocked host; download into
    // the cache; record it for the item unless kept out; set the picture's
    // path on the main thread (waiting); post kRZCItemImagesChangedNotification.
    void internalMain() override;

    // A HEAD request (20 s, no redirects) judged by checkStatus().
    bool validateImageURLWithHeadRequest(const QUrl& url);
    // 403 always passes. 2xx passes for a picture from the picture details;
    // for others only with "Content-Length" of at least 10,241 and a
    // "Content-Type" beginning with "image".
    bool checkStatus(int status, const qv::HttpHeaders& headerFields) const;
    // The URL's host is not the blocked host nor below it.
    bool validateImageURLWithBlacklistedDomains(const QUrl& url) const;
    // The size read from a file's first bytes: unknown passes; otherwise at
    // least the minimum width or height, and width / height in [0.33, 3].
    bool validateImageSizeFromImageData(const QByteArray& data) const;

    // The cache file of the picture's digest, or null. With imageDataHead
    // (and a picture not from the picture details) also its first
    // ImageDataHeadLength bytes.
    QString downloadImageFromURLToDisk(const QUrl& url, QByteArray* imageDataHead);
    // A URL ending "_1.JPG" is tried as "_12.JPG" (a larger rendition)
    // first, then unchanged; the first answer that passes wins. With a path
    // the picture is left there and the result is null; without one the
    // result is the picture's bytes. A failed transfer of the last tried URL
    // sets the envelope.
    QByteArray downloadImageFromURL(const QUrl& url, const QString& path);
    // One GET. With a path: a download, redirects followed one at a time
    // (none to the blocked host, at most 16), whatever body the last answer
    // had moved to the path (nothing at the path on failure); the result is
    // null. Without one: the body, redirects refused. The answer's status
    // and headers go to response, a transfer failure to error.
    static QByteArray downloadDataFromURLString(const QString& url, const QString& path,
                                                qv::HttpResponse* response, qv::Error* error,
                                                double timeoutInterval);
    // Up to maxLength bytes from the file's start; null when nothing could
    // be read.
    static QByteArray dataFromFile(const QString& path, qsizetype maxLength);
    // Main thread: the picture's path.
    void setImagePath(const QString& path);

    // The blocked host from the setting.
    static QString blockedImageHostSuffix();
    static bool isBlockedHost(const QString& host);

    // The answer was 2xx and its bytes (at path, or data) are a picture.
    static bool isAcceptedPicture(const qv::HttpResponse& response, const QString& path, const QByteArray& data);

private:
    void failWithMessage(const QString& message, const char* logFormat);

    mutable std::mutex m_fieldLock;
    QString m_itemID;
    RZCImagePtr m_image;
    qsizetype m_imageIndex = 0;
    bool m_keepOutOfCache = false;
    QSizeF m_minImageSize{200, 200};
    double m_requestsTimeoutInterval = 20;
    bool m_pictureFromEbayResponse = false;
};
