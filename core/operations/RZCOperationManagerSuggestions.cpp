// Keyword suggestions for the search field, from a web search-suggestion
// service (not eBay): one look-ahead operation per keystroke, the older
// ones cancelled.
#include "RZCOperationManager.h"

#include "RZCAppDelegate.h"
#include "RZCJSONParser.h"
#include "RZCPreferencesManager.h"

#include <MVKit/MVFormat.h>
#include <MVKit/MVLog.h>
#include <MVKit/MVURLSession.h>
#include <core/searches/RZCFindingAPIBlockOperation.h>
#include <core/searches/RZCSiteDescriptionManager.h>
#include <platform/Clock.h>
#include <platform/Guarded.h>
#include <platform/UserDefaults.h>
#include <xml-services/MVEFConnector.h>

#include <QUrl>

namespace {

// Both values reach the same send by different routes: this one is set on the request itself,
// kOverallTimeout is an argument of the synchronous call.
constexpr double kRequestTimeout = 30;
constexpr double kOverallTimeout = 8;
// A list of a few phrases; anything near this is not a suggestion answer.
constexpr qint64 kMaxAnswerBytes = qint64(1) << 20;
// Handed to the single-shot timer, so the operation is queued from a later timer call and not
// while the key press is still being handled.
constexpr double kQueueDelay = 0.01;

// Empty until setSuggestionServiceCAFile() is called. The path lives inside the function, so it is
// constructed at first use, whichever source file asks first.
qv::Guarded<QString>& suggestionCAFile()
{
    static qv::Guarded<QString> path;
    return path;
}

const RZCFindingAPIContext& lookAheadContext()
{
    static const RZCFindingAPIContext context = RZCMakeFindingAPIContext(kRZCLookAheadSearchContext);
    return context;
}

// The keyword as a query value: the query characters stay, and so does
// nothing that would end the value or start another parameter ("&", "=",
// "+", "#"), so a keyword never changes the rest of the request.
QByteArray encodedKeyword(const QString& keyword)
{
    // Letters and digits also stay; a space, a percent sign and non-ASCII characters become %XX.
    // "salt & c++" turns into "salt%20%26%20c%2B%2B". The result is pure ASCII, so
    // QString::fromLatin1() further down loses nothing.
    return QUrl::toPercentEncoding(keyword, QByteArrayLiteral("!$'()*,-./:;?@_~"));
}

} // namespace

QString RZCOperationManager::suggestionServiceHost()
{
    // Read anew for each operation, so a changed host applies from the next keystroke on. An unset
    // and an empty entry both give the default.
    const QString host = qv::UserDefaults::standard().stringForKey(kRZCSuggestionServiceHostKey);
    return host.isEmpty() ? kRZCDefaultSuggestionServiceHost : host;
}

void RZCOperationManager::setSuggestionServiceCAFile(const QString& path)
{
    suggestionCAFile().set(path);
}

RZCFindingAPIBlockOperationPtr RZCOperationManager::addLookAheadSearchOperationForKeyword(const QString& keyword)
{
    // The class alone does not identify a look-ahead, so the context text decides; other block
    // operations in the queue keep running. This runs before the new operation exists, which
    // therefore cannot cancel itself.
    for (const qv::OperationPtr& queued : m_search.operations()) {
        const auto lookAhead = std::dynamic_pointer_cast<RZCFindingAPIBlockOperation>(queued);
        if (lookAhead && lookAhead->contextText() == kRZCLookAheadSearchContext)
            lookAhead->cancel();
    }

    const RZCAppDelegatePtr delegate = RZCAppDelegate();
    auto op = RZCFindingAPIBlockOperation::operationWithEFConnector(delegate ? delegate->defaultEFConnector()
                                                                             : nullptr);
    op->setContext(lookAheadContext());
    // Without a delegate or preferences the language is that of site 0.
    const auto preferences = delegate ? delegate->preferencesManager() : nullptr;
    const QString language =
        RZCSiteDescriptionManager::googleSearchLanguageCodeForSiteID(preferences ? preferences->defaultSiteID() : 0);
    const QString host = suggestionServiceHost();
    const QString caFile = suggestionCAFile().get();

    // Host, language and CA file are copied in, so the running block reads no settings. The
    // operation arrives as an argument: capturing op here would make it own itself through its
    // block.
    op->setOperationBlock([keyword, language, host, caFile](const RZCFindingAPIBlockOperationPtr& self) {
        QUrl url;
        url.setScheme(QStringLiteral("https"));
        // The authority form also accepts a port, as in "host:8443", which a plain host setter
        // would not split off.
        url.setAuthority(host);
        url.setPath(QStringLiteral("/complete/search"));
        url.setQuery(QString::fromLatin1("output=firefox&client=firefox&hl=" + QUrl::toPercentEncoding(language) +
                                         "&q=" + encodedKeyword(keyword)),
                     QUrl::StrictMode);
        qv::HttpRequest request(url);
        request.timeoutInterval = kRequestTimeout;
        request.caFile = caFile;
        request.maxBodyBytes = kMaxAnswerBytes;
        const MVURLSessionResult result =
            MVURLSession::sendSynchronousRequest(request, nullptr, kOverallTimeout, true);
        // An empty body counts as a failure even without a transport error, so the parser is not
        // given empty data.
        if (result.receivedError || result.receivedData.isEmpty()) {
            MVLogWrite(mvFormat("ERROR while getting recommendations: %@",
                                result.receivedError ? result.receivedError.description()
                                                     : QStringLiteral("no data")));
            return;
        }
        // A later keystroke made this answer stale.
        if (self->isCancelled())
            return;
        qv::Error parseError;
        const std::optional<QStringList> recommendations =
            RZCJSONParser::recommendationsFromJSONData(result.receivedData, &parseError);
        // The key is set for a parsed list even if that list is empty; its absence means the call
        // failed, was cancelled or could not be read.
        if (recommendations)
            self->setUserInfo({{kRZCRecommendationsUserInfoKey, *recommendations}});
        else
            MVLogWrite(mvFormat("ERROR while parsing recommendations: %@",
                                parseError ? parseError.description() : QStringLiteral("unexpected answer")));
    });
    // The lambda holds op until it is queued. The caller gets the pointer back first.
    qv::Timer::singleShot(kQueueDelay, nullptr, [this, op] { addSearchOperation(op); });
    return op;
}
