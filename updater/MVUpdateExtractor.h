#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <mutex>

class MVUpdateExtractor;

class MVUpdateExtractorDelegate
{
public:
    virtual ~MVUpdateExtractorDelegate() = default;
    virtual void extractorDidFinish(MVUpdateExtractor* extractor) = 0;
    virtual void extractorDidFail(MVUpdateExtractor* extractor) = 0;
};

// Unpacks a download with the update helper on a worker thread and reports
// on the main thread, while the delegate still exists. Sandboxed, the
// installer service clears the download's quarantine mark and runs the
// helper; otherwise this process runs it, and cancel() stops it. Created on
// the main thread; shared by its owner and its running work.
class MVUpdateExtractor : public std::enable_shared_from_this<MVUpdateExtractor>
{
public:
    // Reports go to the delegate only while lifetime (the delegate itself,
    // as a QObject) exists.
    MVUpdateExtractor(MVUpdateExtractorDelegate* delegate, QObject* lifetime)
        : m_delegate(delegate), m_lifetime(lifetime)
    {
    }
    virtual ~MVUpdateExtractor() = default;

    // The helper that unpacks: the running application's.
    static QString helperPath();

    // Stops a tool this process runs; its report still comes (and its owner
    // ignores it).
    void cancel();

    // Blocks the calling thread until the tool exits: its exit status, -1
    // when the service cannot be reached.
    qint32 terminationStatusOfTaskWithLaunchPath(const QString& launchPath, const QStringList& arguments,
                                                 bool sandboxed);

protected:
    void start(const QString& path, bool sandboxed, const QString& kind);

private:
    MVUpdateExtractorDelegate* m_delegate;
    QPointer<QObject> m_lifetime;
    std::mutex m_mutex;
    qint64 m_pid = 0;
    std::atomic<bool> m_cancelled{false};
};

// A ZIP archive into the download folder.
class MVUpdateZIPExtractor : public MVUpdateExtractor
{
public:
    using MVUpdateExtractor::MVUpdateExtractor;
    void unzipPath(const QString& path, bool sandboxed) { start(path, sandboxed, QStringLiteral("zip")); }
};

// Anything else: the disk-image stand-in, a tar or ISO 9660 image unpacked
// into a folder of its own in the download folder. Nothing is mounted.
class MVUpdateDMGMounter : public MVUpdateExtractor
{
public:
    using MVUpdateExtractor::MVUpdateExtractor;
    void mountPath(const QString& path, bool sandboxed) { start(path, sandboxed, QStringLiteral("image")); }
};

using MVUpdateExtractorPtr = std::shared_ptr<MVUpdateExtractor>;
