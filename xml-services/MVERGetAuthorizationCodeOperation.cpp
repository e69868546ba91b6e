/*
 * Trades an authorization code or a refresh token for tokens with one form POST, run as a queued
 * operation. A factory fills the fields, then internalMain reads them on the queue, sends the
 * request, checks the JSON answer and stores either credentials or an error. performAndWait wraps
 * this for callers that need to block: it hooks the completion block, queues the operation and
 * sleeps until it ends or time runs out. Each field is guarded on its own, not as a group, so the
 * inputs have to be set before the operation is queued.
 */
#include "MVERGetAuthorizationCodeOperation.h"

#include "MVGenericEbayConnector.h"

#include <MVKit/MVDataExtensions.h>
#include <MVKit/MVLog.h>
#include <MVKit/MVLogMasking.h>
#include <MVKit/MVStringExtensions.h>
#include <MVKit/MVURLSession.h>
#include <platform/Assert.h>
#include <platform/Clock.h>
#include <platform/MainThread.h>
#include <platform/OperationQueue.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <condition_variable>

namespace {

// Errors built here share one domain and the code 0, so only the description tells them apart.
qv::Error openAPIError(const QString& description)
{
    return qv::Error::withDescription(kMVERErrorDomain, 0, description);
}

} // namespace

// The refresh token stays unset, and that is what makes internalMain choose the authorization code
// grant.
MVERGetAuthorizationCodeOperationPtr
MVERGetAuthorizationCodeOperation::operationWithCode(const QString& code, bool useSandbox,
                                                     const QString& appID, const QString& clientSecret,
                                                     const QString& ruName)
{
    auto op = std::make_shared<MVERGetAuthorizationCodeOperation>();
    op->setCode(code);
    op->setUseSandbox(useSandbox);
    op->setAppID(appID);
    op->setClientSecret(clientSecret);
    op->setRuName(ruName);
    return op;
}

// refreshToken must not be empty: internalMain would then take the other grant and send a code
// that was never set.
MVERGetAuthorizationCodeOperationPtr MVERGetAuthorizationCodeOperation::operationWithRefreshToken(
    const QString& refreshToken, const QString& accessTokenScopes, bool useSandbox, const QString& appID,
    const QString& clientSecret)
{
    auto op = std::make_shared<MVERGetAuthorizationCodeOperation>();
    op->setRefreshToken(refreshToken);
    op->setAccessTokenScopes(accessTokenScopes);
    op->setUseSandbox(useSandbox);
    op->setAppID(appID);
    op->setClientSecret(clientSecret);
    return op;
}

QString MVERGetAuthorizationCodeOperation::tokenURL(bool useSandbox)
{
    QString base = useSandbox
                       ? MVEbayURLFromDefaults(kMVERSandboxAPIBaseURLDefaultsKey, kMVERSandboxAPIBaseURL)
                       : MVEbayURLFromDefaults(kMVERAPIBaseURLDefaultsKey, kMVERAPIBaseURL);
    // The path starts with its own slash, so slashes at the end of a configured base are removed,
    // however many there are.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base + kMVERTokenPath;
}

qv::OperationQueue& MVERGetAuthorizationCodeOperation::refreshQueue()
{
    // Never destroyed: it may still hold an operation when the process ends.
    static qv::OperationQueue* queue = [] {
        auto* q = new qv::OperationQueue(QStringLiteral("com.tessarine.token-refresh"));
        // Two refreshes run at once; a third waits for a slot, and that wait counts against the
        // time limit of performAndWait.
        q->setMaxConcurrentOperationCount(2);
        q->setQualityOfService(qv::OperationQueue::QualityOfService::Utility);
        return q;
    }();
    return *queue;
}

MVERTokenCredentialsPtr
MVERGetAuthorizationCodeOperation::performAndWait(const MVERGetAuthorizationCodeOperationPtr& op,
                                                  qv::OperationQueue& queue, qv::Error* error, int timeoutMs)
{
    QV_ASSERT_PARAM(op != nullptr, "op");
    // The operation's main-thread callbacks need the main thread free.
    QV_ASSERT_TEXT(!qv::isMainThread(), QStringLiteral("This must be called from another thread"));

    struct Waiter
    {
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
    };
    // Shared with the completion block, which may run after a time-out has already ended this
    // call; a waiter on the stack would be gone by then.
    const auto waiter = std::make_shared<Waiter>();
    // The completion block runs after the main-thread completion and also
    // for an operation cancelled before it started.
    const std::function<void()> previous = op->completionBlock();
    // Captures the waiter and the earlier block but not op, since an operation whose own block
    // holds it would keep itself alive.
    op->setCompletionBlock([waiter, previous] {
        // The earlier block runs first and outside the mutex, so its work is finished by the time
        // the waiting thread goes on.
        if (previous)
            previous();
        std::lock_guard lock(waiter->mutex);
        waiter->done = true;
        waiter->ended.notify_all();
    });
    // Queued only once the block is in place; an operation that ended before that would never wake
    // the waiter.
    queue.addOperation(op);

    bool done = false;
    {
        std::unique_lock lock(waiter->mutex);
        // The predicate covers an operation that ended before the wait began, and wake-ups without
        // cause. Milliseconds become seconds, so 120000 gives 120.0; a negative limit counts as 0.
        done = qv::waitFor(lock, waiter->ended, qMax(timeoutMs, 0) / 1000.0, [&] { return waiter->done; });
    }
    if (!done) {
        // internalMain tests for cancellation only at its start, so a request already on its way
        // can still store a result in op after this call has answered with the time-out.
        op->cancel();
        qv::setError(error, openAPIError(QStringLiteral("The token request did not finish in time.")));
        return nullptr;
    }
    // Credentials are looked at before the cancelled state, so an operation that succeeded and was
    // cancelled afterwards still delivers them.
    if (MVERTokenCredentialsPtr credentials = op->tokenCredentials())
        return credentials;
    if (const qv::Error failure = op->error())
        qv::setError(error, failure);
    else if (op->isCancelled())
        qv::setError(error, openAPIError(QStringLiteral("The token request was cancelled.")));
    else
        qv::setError(error,
                     openAPIError(QStringLiteral("Unknonwn authorization error from eBay's OpenAPI.")));
    return nullptr;
}

QString MVERGetAuthorizationCodeOperation::authorizationHeader() const
{
    // The ID "id" and the secret "key" are joined to "id:key", which gives "Basic aWQ6a2V5".
    return QStringLiteral("Basic ") +
           base64EncodedString((appID() + QLatin1Char(':') + clientSecret()).toUtf8());
}

qv::HttpRequest MVERGetAuthorizationCodeOperation::requestWithURLString(
    const QString& url, const QList<QPair<QString, QString>>& postFormURLEncodedValues)
{
    QStringList pairs;
    // Keys and values are escaped one by one before joining, so an "&" or "=" inside a value
    // cannot split a pair: "a&b" is sent as "a%26b".
    for (const auto& [key, value] : postFormURLEncodedValues)
        pairs.append(stringByAddingURLQueryValuePercentEscapes(key) + QLatin1Char('=') +
                     stringByAddingURLQueryValuePercentEscapes(value));
    qv::HttpRequest request(QUrl(url), "POST");
    request.headers.set("Content-Type", "application/x-www-form-urlencoded");
    request.body = pairs.join(QLatin1Char('&')).toUtf8();
    return request;
}

void MVERGetAuthorizationCodeOperation::fail(const qv::Error& error)
{
    setError(error);
    MVLog("Could not get auth code: %@", error);
}

void MVERGetAuthorizationCodeOperation::internalMain()
{
    if (isCancelled())
        return;
    // Read once, so the choice of grant and the token sent agree even if the setter is called
    // meanwhile.
    const QString refresh = refreshToken();
    // A refresh token alone (no scopes) still asks for the refresh grant.
    const bool refreshGrant = !refresh.isEmpty();
    QList<QPair<QString, QString>> form;
    if (refreshGrant) {
        form = {{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                {QStringLiteral("refresh_token"), refresh}};
        QString scopes = accessTokenScopes();
        // Empty scopes are left out instead of being sent as an empty pair. "a%20b" is first
        // decoded to "a b"; encoded as it stands it would go out as "a%2520b". Text that cannot be
        // decoded is used unchanged.
        if (!scopes.isEmpty()) {
            // Scope URLs hold no "%" of their own, so decoding leaves plain text as it is.
            scopes = stringByReplacingURLPercentEscapes(scopes).value_or(scopes);
            form.append({QStringLiteral("scope"), scopes});
        }
    } else {
        form = {{QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                {QStringLiteral("code"), code()},
                {QStringLiteral("redirect_uri"), ruName()}};
    }
    qv::HttpRequest request = requestWithURLString(tokenURL(useSandbox()), form);
    request.headers.set("Authorization", authorizationHeader().toUtf8());
    request.timeoutInterval = RequestTimeoutInterval;

    const MVURLSessionResult result =
        MVURLSession::sendSynchronousRequest(request, nullptr, RequestTimeoutInterval, true, false);
    qv::Error checkError;
    // Only 200 counts as success; an answer with another status is never read for tokens.
    if (!result.receivedError && result.response && result.response->statusCode == 200) {
        const QJsonDocument document = QJsonDocument::fromJson(result.receivedData);
        // A body that is not a JSON object becomes an empty map, which the check below refuses for
        // its missing token, so bad JSON needs no branch of its own.
        const QVariantMap answer = document.isObject() ? document.object().toVariantMap() : QVariantMap();
        // The check has to come before the credentials are built, because building them asserts on
        // missing values. A refresh answer is not required to bring a new refresh token.
        checkError = refreshGrant ? MVERTokenCredentials::refreshResponseValid(answer)
                                  : MVERTokenCredentials::authorizationResponseValid(answer);
        if (!checkError) {
            setTokenCredentials(refreshGrant ? MVERTokenCredentials::withRefreshResponse(answer)
                                             : MVERTokenCredentials::withAuthorizationResponse(answer));
            return;
        }
    }
    // The body of a refused answer may still carry live tokens.
    if (!result.receivedData.isEmpty())
        MVLog("Could not get auth code from response: %@", MVMaskTokensForLog(result.receivedData));
    // The most specific cause wins: the transport error, then the failed check, and the general
    // text for what is left, such as a 400 status.
    if (result.receivedError)
        fail(result.receivedError);
    else if (checkError)
        fail(checkError);
    else
        setError(openAPIError(QStringLiteral("Unknonwn authorization error from eBay's OpenAPI.")));
}
