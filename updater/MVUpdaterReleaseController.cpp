/*
 * Downloads the release feed on a worker queue and hands the parsed releases to the main thread. A
 * fetch operation gets the answer through MVUpdaterHTTP, has releasesFromResponse turn it into
 * releases or an error, and calls its callback, which posts the outcome to the main thread. There
 * deliver stores the list before it tells the delegate. Starting a new fetch or destroying the
 * controller cancels the fetch that is still held. Sorting and beta filtering work on a copy at
 * each call, so the stored list keeps the feed's order.
 */
#include "MVUpdaterReleaseController.h"

#include "MVUpdaterHTTP.h"
#include "MVUpdaterPreferencesManager.h"
#include "MVUpdaterReleaseParser.h"
#include "MVUpdaterStrings.h"

#include <MVKit/MVBundle.h>
#include <MVKit/MVDataExtensions.h>
#include <MVKit/MVErrorExtensions.h>
#include <MVKit/MVLog.h>
#include <platform/MainThread.h>
#include <platform/Operation.h>
#include <platform/OperationQueue.h>

#include <QPointer>
#include <algorithm>
#include <exception>

// One fetch: the transfer on a worker, cancelled when its controller goes.
struct MVFeedFetch : qv::Operation
{
    QUrl url;
    bool logResult = false;
    // A member and not a local of main, so that cancel can reach it from another thread during the
    // transfer.
    qv::HttpTransport transport;
    // Called on the worker, so it has to switch to the main thread itself. The last argument tells
    // whether there are any releases.
    std::function<void(QList<MVUpdaterReleasePtr>, qv::Error, bool)> done;

    // May run while main is still in the transfer. The flag is set before the transport is
    // cancelled, so when main gets control back it finds isCancelled true and leaves the callback
    // alone.
    void cancel() override
    {
        qv::Operation::cancel();
        transport.cancel();
    }

    void main() override
    {
        qv::Error transportError;
        const qv::HttpResponse response = MVUpdaterHTTP::get(transport, url, nullptr, &transportError);
        if (logResult) {
            MVLogWrite(QStringLiteral("MVUpdater data length (before unzip): %1").arg(response.body.size()));
            bool tooLarge = false;
            // Inflated here for the log alone; releasesFromResponse inflates the body again under
            // the same limit. Data that cannot be inflated is logged with length 0.
            const std::optional<QByteArray> inflated =
                inflateGzipWhilePossible(response.body, MVUpdaterReleaseController::kMaxFeedSize, &tooLarge);
            const QByteArray shown = inflated.value_or(QByteArray());
            MVLogWrite(QStringLiteral("MVUpdater data length (after unzip): %1").arg(shown.size()));
            MVLogWrite(QStringLiteral("MVUpdater response: %1").arg(QString::fromUtf8(shown)));
            if (response.isValid()) {
                MVLogWrite(QStringLiteral("MVUpdater status code: %1").arg(response.statusCode));
                QStringList fields;
                for (const auto& f : response.headers)
                    fields << QString::fromUtf8(f.first + ": " + f.second);
                MVLogWrite(fields.join(QLatin1Char('\n')));
            }
        }
        qv::Error error;
        // Called even after a transport error, so that every outcome is turned into releases or an
        // error in one place.
        const QList<MVUpdaterReleasePtr> releases = MVUpdaterReleaseController::releasesFromResponse(
            url, response.body, response.statusCode, transportError, &error);
        if (!isCancelled() && done)
            done(releases, error, !releases.isEmpty());
    }
};

namespace {

qv::OperationQueue& feedQueue()
{
    // Created at the first fetch and shared by all controllers.
    static qv::OperationQueue queue(QStringLiteral("MVUpdater feed"));
    return queue;
}

} // namespace

MVUpdaterReleaseController::MVUpdaterReleaseController(QObject* parent) : QObject(parent) {}

MVUpdaterReleaseController::~MVUpdaterReleaseController()
{
    // Cancels without waiting. The worker may still be finishing, and its callback then finds the
    // weak pointer null.
    if (m_fetch)
        m_fetch->cancel();
}

bool MVUpdaterReleaseController::isAllowedFeedURL(const QUrl& url)
{
    return MVUpdaterHTTP::isAllowedURL(url);
}

QList<MVUpdaterReleasePtr>
MVUpdaterReleaseController::releasesFromResponse(const QUrl& url, const QByteArray& body, int status,
                                                 const qv::Error& transportError, qv::Error* error)
{
    // A transport error outweighs a body that has partly arrived: half a feed is not parsed.
    if (body.isEmpty() || transportError) {
        // Nothing arrived: the transport's error, possibly none.
        qv::setError(error, transportError);
        return {};
    }
    // A redirect status without a Location header also ends here, as MVUpdaterHTTP hands it back
    // like any other answer.
    if (status < 200 || status > 299) {
        // An error page is no feed.
        qv::setError(error,
                     qv::Error(qv::http::ErrorDomain, qv::http::BadServerResponse,
                               {{qv::Error::LocalizedDescriptionKey,
                                 QStringLiteral("The feed server answered with status %1.").arg(status)},
                                {qv::http::FailingURLKey, url.toString()}}));
        return {};
    }
    try {
        bool tooLarge = false;
        // The limit applies to the inflated size, since a small gzip body can grow to many times
        // its length.
        const std::optional<QByteArray> data = inflateGzipWhilePossible(body, kMaxFeedSize, &tooLarge);
        // Asked before the data is looked at, so that an oversized feed gets its own error and not
        // the one for broken gzip.
        if (tooLarge) {
            MVLogWrite(QStringLiteral("The feed from url %1 inflates to more than %2 bytes")
                           .arg(url.toString())
                           .arg(kMaxFeedSize));
            // The shift turns bytes into megabytes: 16777216 >> 20 puts 16 into the message.
            qv::setError(error, qv::Error(qv::http::ErrorDomain, kFeedTooLargeError,
                                          {{qv::Error::LocalizedDescriptionKey,
                                            QStringLiteral("The feed is larger than %1 MB when uncompressed.")
                                                .arg(kMaxFeedSize >> 20)},
                                           {qv::http::FailingURLKey, url.toString()}}));
            return {};
        }
        if (!data || data->isEmpty()) {
            MVLogWrite(QStringLiteral("Could not deflate gzip from url %1").arg(url.toString()));
            qv::setError(error, mv_errorWithLocalizedDescription(
                                    MVUpdaterLocalizedString("Could not uncompress data.")));
            return {};
        }
        MVUpdaterReleaseParser parser(*data);
        parser.parse();
        const QList<MVUpdaterReleasePtr> releases = parser.parsedReleases();
        // Only an empty list counts as a failure; whatever releases the parser did gather are
        // returned.
        if (releases.isEmpty()) {
            MVLogWrite(QStringLiteral("Got no releases while downloading from URL %1").arg(url.toString()));
            qv::setError(error, mv_errorWithLocalizedDescription(
                                    MVUpdaterLocalizedString("Got no releases from update feed.")));
        }
        return releases;
    } catch (const std::exception& e) {
        // Caught here so that the exception does not leave the worker's main and the callback
        // still gets an error to deliver.
        MVLogWrite(QStringLiteral("Got exception while downloading from URL %1: %2")
                       .arg(url.toString(), QString::fromUtf8(e.what())));
        qv::setError(error, mv_errorWithLocalizedDescription(
                                MVUpdaterLocalizedString("Error while unpacking releases for updater: %@")
                                    .replace(QLatin1String("%@"), QString::fromUtf8(e.what()))));
        return {};
    }
}

void MVUpdaterReleaseController::fetchReleasesFromURL(const QUrl& url, bool logResult)
{
    if (m_fetch)
        m_fetch->cancel();
    auto fetch = std::make_shared<MVFeedFetch>();
    fetch->url = url;
    fetch->logResult = logResult;
    // The worker only carries this pointer. It is tested and used on the main thread, where the
    // controller lives, so the controller cannot go away between the test and the call.
    QPointer<MVUpdaterReleaseController> weak(this);
    fetch->done = [weak](QList<MVUpdaterReleasePtr> releases, qv::Error error, bool ok) {
        qv::runOnMainThread(
            [weak, releases, error, ok] {
                if (weak)
                    weak->deliver(releases, error, ok);
            },
            false);
    };
    // Kept so that the destructor or the next fetch can cancel it.
    m_fetch = fetch;
    feedQueue().addOperation(fetch);
}

void MVUpdaterReleaseController::deliver(const QList<MVUpdaterReleasePtr>& releases, const qv::Error& error,
                                         bool ok)
{
    // A failed fetch replaces the earlier list too, with an empty one. Both members are settled
    // before the delegate is called: it may read the releases or start another fetch from its
    // callback, and a reset after the call would drop that new fetch.
    m_releases = releases;
    m_fetch.reset();
    if (!m_delegate)
        return;
    if (ok)
        m_delegate->releaseControllerDidFinishLoading(this);
    else
        m_delegate->releaseControllerDidFailToLoadWithError(this, error);
}

bool MVUpdaterReleaseController::shouldCheckForBetaReleases(const QString& runningVersion)
{
    // Lower case first, so "2.1B3" and "2.1b3" both count as beta; "2.1.3" does not.
    const QString v = runningVersion.toLower();
    return v.contains(QLatin1Char('a')) || v.contains(QLatin1Char('b')) || v.contains(QLatin1String("pre"));
}

bool MVUpdaterReleaseController::shouldCheckForBetaReleases()
{
    return shouldCheckForBetaReleases(MVUpdaterPreferencesManager::bundle().versionString());
}

QList<MVUpdaterReleasePtr> MVUpdaterReleaseController::sortedReleases(bool includeBetas) const
{
    QList<MVUpdaterReleasePtr> sorted = m_releases;
    // A release goes first when the other's build is smaller: builds 10, 12, 11 become 12, 11, 10.
    // The sort is stable, so of two releases with equal builds the one listed first in the feed
    // stays ahead.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const MVUpdaterReleasePtr& a, const MVUpdaterReleasePtr& b) {
                         return a->compareByBundleVersion(*b) == MVUpdaterRelease::Order::Ascending;
                     });
    if (!includeBetas)
        sorted.removeIf([](const MVUpdaterReleasePtr& r) { return r->isBeta; });
    return sorted;
}

QList<MVUpdaterReleasePtr> MVUpdaterReleaseController::sortedReleases() const
{
    return sortedReleases(shouldCheckForBetaReleases());
}

// Newest means the highest build, not the latest date, and the running version is not compared
// here. The result is null when nothing was read or when only betas were found and these are left
// out.
MVUpdaterReleasePtr MVUpdaterReleaseController::newestRelease() const
{
    const QList<MVUpdaterReleasePtr> sorted = sortedReleases();
    return sorted.isEmpty() ? nullptr : sorted.first();
}
