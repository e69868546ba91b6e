#pragma once

#include "MVUpdaterRelease.h"

#include <platform/Error.h>
#include <platform/HttpTransport.h>

#include <QList>
#include <QObject>
#include <QUrl>

class MVUpdaterReleaseController;

// Told on the main thread how a fetch ended.
class MVUpdaterReleaseControllerDelegate
{
public:
    virtual ~MVUpdaterReleaseControllerDelegate() = default;
    virtual void releaseControllerDidFinishLoading(MVUpdaterReleaseController* controller) = 0;
    // The error may be invalid (an empty answer without a transport error).
    virtual void releaseControllerDidFailToLoadWithError(MVUpdaterReleaseController* controller,
                                                         const qv::Error& error) = 0;
};

// Fetches and reads the release feed of one check. Lives on the main thread;
// the transfer and the parse run on a worker, and the outcome comes back to
// the main thread only while the controller still exists. The delegate must
// outlive the controller or be cleared first.
class MVUpdaterReleaseController : public QObject
{
    Q_OBJECT
public:
    explicit MVUpdaterReleaseController(QObject* parent = nullptr);
    ~MVUpdaterReleaseController() override;

    static MVUpdaterReleaseController* releaseController() { return new MVUpdaterReleaseController; }

    void setDelegate(MVUpdaterReleaseControllerDelegate* delegate) { m_delegate = delegate; }
    MVUpdaterReleaseControllerDelegate* delegate() const { return m_delegate; }

    // Starts the fetch and returns at once. The feed is spoken over https,
    // or over http to a loopback host only; any other address fails the
    // fetch without sending anything.
    void fetchReleasesFromURL(const QUrl& url, bool logResult);

    // In feed order, once read.
    QList<MVUpdaterReleasePtr> releases() const { return m_releases; }
    void setReleases(const QList<MVUpdaterReleasePtr>& releases) { m_releases = releases; }

    // True when the running version text holds "a", "b" or "pre" (any case).
    static bool shouldCheckForBetaReleases();
    static bool shouldCheckForBetaReleases(const QString& runningVersion);
    // Highest build first; betas removed unless the running version is one.
    QList<MVUpdaterReleasePtr> sortedReleases() const;
    QList<MVUpdaterReleasePtr> sortedReleases(bool includeBetas) const;
    MVUpdaterReleasePtr newestRelease() const;

    // The feed's answer read into releases: the error is set when there are
    // none. A feed that inflates past kMaxFeedSize fails there with
    // kFeedTooLargeError (no more is inflated). Runs on any thread.
    static QList<MVUpdaterReleasePtr> releasesFromResponse(const QUrl& url, const QByteArray& body,
                                                           int status, const qv::Error& transportError,
                                                           qv::Error* error);
    // Whether the feed or a download may be fetched from this address.
    static bool isAllowedFeedURL(const QUrl& url);

    static constexpr qsizetype kMaxFeedSize = 16 << 20;
    // The URL loading code of an answer over its size limit.
    static constexpr qint64 kFeedTooLargeError = qv::http::DataLengthExceedsMaximum;

private:
    void deliver(const QList<MVUpdaterReleasePtr>& releases, const qv::Error& error, bool ok);

    MVUpdaterReleaseControllerDelegate* m_delegate = nullptr;
    QList<MVUpdaterReleasePtr> m_releases;
    std::shared_ptr<struct MVFeedFetch> m_fetch;
};
