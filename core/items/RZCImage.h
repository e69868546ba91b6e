#pragma once

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <memory>
#include <mutex>

class RZCItem;
class RZCImage;
using RZCImagePtr = std::shared_ptr<RZCImage>;
using RZCImageList = QList<RZCImagePtr>;

// One picture of an item: its web address, the cached file once there is one,
// and whether it came from the listing's own picture details. Shared by
// reference (always made with std::make_shared); two pictures are equal only
// when they are the same object.
//
// url, path and fromEBayPictureDetails are each read and written
// indivisibly, so picture downloads and card images may read them on their
// threads; the path is set on the main thread. A setter signals only a real
// change, on the setter's thread. The cards observe `path`.
class RZCImage : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString url READ url WRITE setUrl NOTIFY urlChanged)
    Q_PROPERTY(QString path READ path WRITE setPath NOTIFY pathChanged)
    Q_PROPERTY(bool fromEBayPictureDetails READ fromEBayPictureDetails WRITE setFromEBayPictureDetails NOTIFY
                   fromEBayPictureDetailsChanged)

public:
    RZCImage() = default;
    explicit RZCImage(const QString& url);
    ~RZCImage() override;
    RZCImage(const RZCImage&) = delete;
    RZCImage& operator=(const RZCImage&) = delete;

    QString url() const;
    // Stores the URL; a different one forgets the digest.
    void setUrl(const QString& url);
    // Empty while the picture is not cached.
    QString path() const;
    void setPath(const QString& path);
    bool fromEBayPictureDetails() const;
    void setFromEBayPictureDetails(bool fromDetails);

    // There is a URL and no cached file yet.
    bool shouldBeDownloaded() const;
    // The SHA-1 of the URL's UTF-8 bytes as 40 lower-case hex digits, kept
    // until the URL changes; null without a URL. Any thread.
    QString urlDigest() const;
    // The digest of any URL text (unconvertible characters are replaced).
    static QString digestForURL(const QString& url);

    // Main thread. Both must be given ("nil != inUrl", "nil != inItem").
    // A URL other than the current one is stored, the digest forgotten and
    // the picture linked to the cache again (updateImagePathCacheWithItem).
    void setUrl(const QString& url, RZCItem* item);
    // The item's `images` must hold this picture ("[inItem.images
    // containsObject:self]"). With a URL, path := the cached file for the
    // digest at this picture's position in the item's list (which records it
    // for the item), or empty when none exists; without a URL, empty.
    void updateImagePathCacheWithItem(RZCItem* item);

signals:
    void urlChanged();
    void pathChanged();
    void fromEBayPictureDetailsChanged();

private:
    mutable std::mutex m_lock;
    QString m_url;
    QString m_path;
    bool m_fromEBayPictureDetails = false;
    mutable QString m_urlDigest;
};

Q_DECLARE_METATYPE(RZCImagePtr)
Q_DECLARE_METATYPE(RZCImageList)
