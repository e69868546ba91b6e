#pragma once

// Pictures for the picture cache, download and card-photo tests: picture
// bytes of a given size, a fixture over the core fixture with the shared
// picture index, and a recorder of the picture notifications.

#include <core/items/RZCImage.h>
#include <core/items/RZCImagePathCache.h>
#include <core/items/RZCItem.h>

#include <platform/Assert.h>
#include <platform/MainThread.h>
#include <platform/NotificationCenter.h>
#include <testing/EventLoop.h>
#include <testing/core/TestAppDelegate.h>

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QStringList>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace qv::test {

// A picture of that size in one colour, encoded as "PNG", "JPEG" or "GIF".
inline QByteArray pictureBytes(int width, int height, const char* format = "PNG",
                               const QColor& color = QColor(200, 30, 30))
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return buffer.data();
}

// The text of the assertion fn raised; empty when it raised none.
template <typename Fn> QString assertionText(Fn&& fn)
{
    try {
        fn();
    } catch (const qv::AssertionFailure& failure) {
        return failure.text();
    }
    return QString();
}

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// The notifications of one name as they arrived, with the thread they were
// posted on. Main thread.
class NotificationRecorder
{
public:
    explicit NotificationRecorder(const QString& name)
        : m_observation(qv::NotificationCenter::defaultCenter().observe(name, nullptr, [this](const Notification& n) {
              itemIDs.append(n.userInfo.value(QStringLiteral("itemID")).toString());
              objects.append(n.object);
              allOnMainThread = allOnMainThread && qv::isMainThread();
          }))
    {
    }
    QStringList itemIDs;
    QList<ObjectPtr> objects;
    bool allOnMainThread = true;

private:
    Observation m_observation;
};

// The core fixture with the shared picture index; its cache folder lies in
// the test's home.
class PictureTest : public CoreTest
{
protected:
    void TearDown() override
    {
        // Card images and cleaning passes still running finish here.
        QThreadPool::globalInstance()->waitForDone();
        drainMainThread();
        CoreTest::TearDown();
    }

    static RZCImagePathCachePtr index() { return RZCImagePathCache::sharedRZCImagePathCache(); }
    QString cacheFolder() const { return home.cacheHome() + QStringLiteral("/Quorvane/AuctionImages"); }
    // Where the picture of that URL is cached (the folder is made).
    static QString cachePathForURL(const QString& url)
    {
        return index()->imageFilePathForImageURLDigest(RZCImage::digestForURL(url));
    }
    // Puts bytes into the cache as the file of that URL.
    static QString cacheURL(const QString& url, const QByteArray& bytes = pictureBytes(300, 300))
    {
        const QString path = cachePathForURL(url);
        EXPECT_TRUE(writeFile(path, bytes)) << path.toStdString();
        return path;
    }
    // Every file below the cache folder (the "_" files of downloads too).
    QStringList filesInCache() const
    {
        QStringList files;
        const QDir root(cacheFolder());
        for (const QString& sub : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            for (const QString& name : QDir(root.filePath(sub)).entryList(QDir::Files | QDir::Hidden))
                files << sub + QLatin1Char('/') + name;
        return files;
    }

    static RZCItemPtr makeItem(const QString& itemID)
    {
        auto item = std::make_shared<RZCItem>();
        item->setItemID(itemID);
        return item;
    }
};

} // namespace qv::test
