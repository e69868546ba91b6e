// The operation manager's Finding searches: the request and the answer of a
// saved search, the error envelope, the running-search counters, the page
// notice, and the paged search that the source list and the item list run.
#include "RZCOperationManager.h"

#include "RZCAccountManagerProtocol.h"
#include "RZCAppDelegate.h"
#include "RZCCredentialsManagerProtocol.h"
#include "RZCErrorEnvelope.h"
#include "RZCPreferencesManager.h"

#include <MVKit/MVLocalization.h>
#include <MVKit/MVLog.h>
#include <MVKit/MVFormat.h>
#include <MVKit/MVNSOperation.h>
#include <core/items/RZCResponseDecoder.h>
#include <core/searches/RZCFindResult.h>
#include <core/searches/RZCFindingAPIBlockOperation.h>
#include <core/searches/RZCFindingAPIRequestFactory.h>
#include <core/searches/RZCSearchFilter.h>
#include <core/searches/RZCSearchRequest.h>
#include <core/searches/RZCSiteDescriptionManager.h>
#include <platform/DateFormatter.h>
#include <platform/MainThread.h>
#include <platform/NotificationCenter.h>
#include <xml-services/MVEFConnector.h>
#include <xml-services/schema/Finding.h>

#include <QHash>
#include <algorithm>
#include <cstdint>
#include <QTimeZone>

namespace {

MVArrayPtr textList(const QStringList& texts)
{
    auto list = std::make_shared<MVArray>();
    for (const QString& text : texts)
        list->append(QVariant(text));
    return list;
}

// An ack with any text other than "Success" is a failure, and so is a null response, so callers
// can test an answer without checking for null first.
bool isSuccess(const std::shared_ptr<EFBaseFindingServiceResponse>& response)
{
    return response && response->ack() == QLatin1String("Success");
}

QString sandboxMessage()
{
    return MVLocalizedString(QStringLiteral("Saved searches are not available in the eBay sandbox."));
}

} // namespace

// --- Request and answer ---

std::shared_ptr<EFBaseFindingServiceRequest>
RZCOperationManager::findingServiceRequestForRequest(const RZCSearchRequest& search, MVEFConnector& connector,
                                                     QString* verb)
{
    // Besides building the request, this writes credentials or the global ID into the connector.
    // It must therefore run before the first send, and the same connector must do the sending,
    // with the verb handed back here.
    const RZCAppDelegatePtr delegate = RZCAppDelegate();
    const RZCSearchFilterPtr filter = search.searchFilter();
    const MVArrayPtr selectors = textList(findingAPIOutputSelectors());
    if (filter && filter->completedListingsOnly()) {
        if (verb)
            *verb = QStringLiteral("findCompletedItems");
        const auto accounts = delegate ? delegate->accountManager() : nullptr;
        const auto credentials = delegate ? delegate->credentialsManager() : nullptr;
        connector.setIafToken(accounts ? accounts->iafToken() : QString());
        connector.setEbayDeveloperID(credentials ? credentials->devID() : QString());
        connector.setEbayCertificateID(credentials ? credentials->certID() : QString());
        auto request = RZCFindingAPIRequestFactory::findCompletedItemsRequestForSearchRequest(search);
        request->setOutputSelectors(selectors);
        return request;
    }
    if (verb)
        *verb = QStringLiteral("findItemsAdvanced");
    connector.setGlobalID(
        RZCSiteDescriptionManager::sharedRZCSiteDescriptionManager().findingApiGlobalIDWithSiteID(search.siteID()));
    const auto preferences = delegate ? delegate->preferencesManager() : nullptr;
    auto request = RZCFindingAPIRequestFactory::findItemsAdvancedRequestForSearchRequest(
        search, preferences ? preferences->excludedUserIDs() : QStringList());
    request->setOutputSelectors(selectors);
    return request;
}

std::shared_ptr<EFBaseFindingServiceResponse>
RZCOperationManager::findingServiceResponseForReceivedData(const QByteArray& data, const RZCSearchRequest& search)
{
    // Null data gives a null response, which isSuccess() rejects and the error envelope turns into
    // its default text. Empty but non-null data still goes to the parser.
    if (data.isNull())
        return nullptr;
    const RZCSearchFilterPtr filter = search.searchFilter();
    // The same flag picks the verb in findingServiceRequestForRequest(), so the response type here
    // has to change together with the verb there.
    if (filter && filter->completedListingsOnly())
        return EFFindCompletedItemsResponse::requestWithSOAPData(data);
    return EFFindItemsAdvancedResponse::requestWithSOAPData(data);
}

RZCErrorEnvelopePtr
RZCOperationManager::errorEnvelopeFromFindingAPIResponse(const std::shared_ptr<EFBaseFindingServiceResponse>& response)
{
    // Only the first error is reported. The message stays null when the response, its error
    // message, the list or the first entry is missing, and the default text then replaces it. An
    // empty but non-null message is kept, because the test is isNull().
    QString message;
    if (const auto errorMessage = response ? response->errorMessage() : nullptr) {
        const MVArrayPtr& errors = errorMessage->errors();
        if (errors && errors->count() > 0) {
            if (const auto first = errors->objectAt<EFErrorData>(0))
                message = first->message();
        }
    }
    if (message.isNull())
        message = MVLocalizedString(QStringLiteral("A search error occured."));
    return RZCErrorEnvelope::errorEnvelopeWithMessage(message, kRZCErrorSourceEBay, QString());
}

// --- Counters ---

void RZCOperationManager::increaseCountForFindAPIOperationWithContext(const QString& context)
{
    // Reading, adding and writing share one lock, so two operations on the same context cannot
    // lose a count. A context not seen before reads as 0, so the first increase stores 1.
    std::lock_guard lock(m_mutex);
    m_findingAPIOperationsCounts.insert(context, m_findingAPIOperationsCounts.value(context).toLongLong() + 1);
}

void RZCOperationManager::decreaseCountForFindAPIOperationWithContext(const QString& context)
{
    // Each decrease must pair with one earlier increase for the same context. An extra one would
    // store -1, and the next running search would then bring the count only to 0 and go unnoticed.
    std::lock_guard lock(m_mutex);
    m_findingAPIOperationsCounts.insert(context, m_findingAPIOperationsCounts.value(context).toLongLong() - 1);
}

qint64 RZCOperationManager::countForFindingAPIOperationWithContext(const QString& context) const
{
    std::lock_guard lock(m_mutex);
    return m_findingAPIOperationsCounts.value(context).toLongLong();
}

bool RZCOperationManager::hasQueuedFindingAPIOperationWithContext(const QString& context) const
{
    // The searches here raise the count when their block starts, so an operation that still waits
    // in the queue is not included.
    return countForFindingAPIOperationWithContext(context) > 0;
}

// --- Notices and formatters ---

void RZCOperationManager::postFindResultPageReceivedNotification(const RZCFindingAPIBlockOperationPtr& op)
{
    if (qv::isMainThread())
        qv::NotificationCenter::defaultCenter().postNotificationName(kRZCFindResultPageReceivedNotification, op);
    else
        MVNSOperation::postNotificationToMainThread(kRZCFindResultPageReceivedNotification, op, {});
}

qv::DateFormatter& RZCOperationManager::dateFormatterWithDateFormat(const QString& format, const QString& key)
{
    // The cache belongs to the calling thread, so it needs no lock and the returned reference must
    // stay on that thread. The formatter is owned through a shared pointer, so the reference
    // survives growth of the hash.
    thread_local QHash<QString, std::shared_ptr<qv::DateFormatter>> formatters;
    std::shared_ptr<qv::DateFormatter>& formatter = formatters[key];
    // The format is applied only when a key is first used on a thread. A later call with the same
    // key and another format gets the formatter with the first format, so each format needs its
    // own key.
    if (!formatter) {
        formatter = std::make_shared<qv::DateFormatter>();
        formatter->setDateFormat(format);
        formatter->setTimeZone(QTimeZone::utc());
        formatter->setLocale(QLocale(QStringLiteral("en_US_POSIX")));
    }
    return *formatter;
}

// --- The paged search ---

RZCFindingAPIBlockOperationPtr
RZCOperationManager::addFindingAPIOperationWithSearchRequest(const RZCSearchRequestPtr& search,
                                                             qint64 itemsOnFirstPage,
                                                             const RZCFindingAPIContext& context)
{
    if (!search)
        return nullptr;
    const RZCAppDelegatePtr delegate = RZCAppDelegate();
    const std::shared_ptr<MVEFConnector> connector = delegate ? delegate->defaultEFConnector() : nullptr;
    if (!connector) {
        MVLog("Finding search not queued: no Finding connector");
        return nullptr;
    }
    auto op = RZCFindingAPIBlockOperation::operationWithEFConnector(connector);
    op->setContext(context);
    op->setSearchRequestID(search->searchRequestID());

    // The delegate needs no null check here, because a connector can only have come from a
    // non-null delegate.
    const auto preferences = delegate->preferencesManager();
    if (preferences && preferences->isRunningInSandbox()) {
        // The Finding service has no sandbox. The operation still runs and
        // ends, so whoever waits for the search hears why it has no result.
        op->setOperationBlock([](const RZCFindingAPIBlockOperationPtr& self) {
            self->setErrorEnvelope(
                RZCErrorEnvelope::errorEnvelopeWithMessage(sandboxMessage(), kRZCErrorSourceEBay, QString()));
        });
        addSearchOperation(op);
        return op;
    }

    // The limit is unsigned but is compared with signed counts below. Without the clamp, a value
    // above INT64_MAX would turn negative, and the first result would already seem to reach the
    // limit.
    const qint64 maxItemCount = qint64(std::min<quint64>(search->maxItemCount(), quint64(INT64_MAX)));
    // The block receives the operation as an argument; capturing op would make the operation own
    // itself through its block. The search and the connector are kept alive by shared pointers,
    // but the manager is a plain pointer and must outlive the operation.
    op->setOperationBlock([this, search, connector, itemsOnFirstPage,
                           maxItemCount](const RZCFindingAPIBlockOperationPtr& self) {
        const QString contextText = self->contextText();
        const QString searchID = self->searchRequestID();
        QString verb;
        const auto request = findingServiceRequestForRequest(*search, *connector, &verb);
        auto pagination = EFPaginationInput::paginationInput();
        pagination->setPageNumber(1);
        // Set once, then changed in place before each send, so the request has to go on sharing
        // this object.
        request->setPaginationInput(pagination);
        // From here on, each way out of the block must lower the count exactly once, including the
        // returns after a cancel. A missed decrease would leave the context looking busy for good.
        increaseCountForFindAPIOperationWithContext(contextText);

        const auto send = [&] {
            qv::Error error;
            const QByteArray data = connector->sendRequest(*request, verb, &error);
            const auto response = findingServiceResponseForReceivedData(data, *search);
            self->setEfErrorMessage(response ? response->errorMessage() : nullptr);
            return response;
        };

        std::shared_ptr<EFBaseFindingServiceResponse> last;
        bool firstPageFailed = false;
        if (itemsOnFirstPage > 0) {
            if (self->isCancelled()) {
                decreaseCountForFindAPIOperationWithContext(contextText);
                return;
            }
            pagination->setEntriesPerPage(itemsOnFirstPage);
            last = send();
            if (isSuccess(last)) {
                self->setFindResult(RZCResponseDecoder::processBaseFindingServiceResponse(last, searchID));
                postFindResultPageReceivedNotification(self);
            } else {
                MVLogWrite(QStringLiteral("not ack!"));
                self->setErrorEnvelope(errorEnvelopeFromFindingAPIResponse(last));
                firstPageFailed = true;
            }
        }

        // Starts at page 1 again even after the small first page, because page numbers depend on
        // the page size. With 25 entries first and a full size of 100, going on to page 2 would
        // begin at entry 101 and miss entries 26 to 100.
        for (qint64 page = 1; !firstPageFailed;) {
            if (self->isCancelled()) {
                decreaseCountForFindAPIOperationWithContext(contextText);
                return;
            }
            // Saves a request when the result already holds what the server has or the limit
            // allows. If the first step brought 20 items and the server reports 20, the loop ends
            // here at once.
            if (const RZCFindResultPtr result = self->findResult()) {
                const qint64 count = result->items().size();
                if (count >= result->totalEntriesOnServer() || count >= maxItemCount)
                    break;
            }
            pagination->setPageNumber(page);
            pagination->setEntriesPerPage(findingAPIPageSize());
            qv::Error error;
            const QByteArray data = connector->sendRequest(*request, verb, &error);
            // Checked again after the send, so that an answer arriving after a cancel changes
            // neither the error nor the result.
            if (self->isCancelled()) {
                decreaseCountForFindAPIOperationWithContext(contextText);
                return;
            }
            last = findingServiceResponseForReceivedData(data, *search);
            self->setEfErrorMessage(last ? last->errorMessage() : nullptr);
            if (!isSuccess(last)) {
                self->setErrorEnvelope(errorEnvelopeFromFindingAPIResponse(last));
                break;
            }
            if (self->isCancelled()) {
                decreaseCountForFindAPIOperationWithContext(contextText);
                return;
            }
            const RZCFindResultPtr pageResult = RZCResponseDecoder::processBaseFindingServiceResponse(last, searchID);
            RZCFindResultPtr result = self->findResult();
            // The first page's result becomes the operation's own, and later pages are merged into
            // that same object, so it is not set again.
            if (result) {
                result->addPageFindResult(pageResult, last, false, true);
            } else {
                result = pageResult;
                self->setFindResult(result);
            }
            const RZCFindResultItemList items = result->items();
            // With a limit of 250 and 100 new items a page, the third page makes 300, which is cut
            // to 250 and ends the loop before the page notice. Exactly 250 passes here and is
            // stopped by the count check in the next round.
            if (items.size() > maxItemCount) {
                result->setItems(items.mid(0, maxItemCount));
                break;
            }
            postFindResultPageReceivedNotification(self);
            if (!result->hasMoreResults())
                break;
            ++page;
            if (self->isCancelled()) {
                decreaseCountForFindAPIOperationWithContext(contextText);
                return;
            }
        }

        // With a first step, a failure on a later page also discards the pages gathered so far:
        // the result becomes what the decoder makes of a null response. Without a first step,
        // those pages stay on the operation beside the error set in the loop.
        if (!isSuccess(last) && itemsOnFirstPage > 0) {
            if (const auto errorMessage = last ? last->errorMessage() : nullptr) {
                const MVArrayPtr& errors = errorMessage->errors();
                for (qsizetype i = 0; errors && i < errors->count(); ++i) {
                    if (const auto e = errors->objectAt<EFErrorData>(i))
                        MVLogWrite(mvFormat("Got %@ from EFBaseFindingServiceRequest (%lld): %@", e->severity(),
                                            e->errorId(), e->message()));
                }
            }
            self->setFindResult(RZCResponseDecoder::processBaseFindingServiceResponse(nullptr, searchID));
            self->setErrorEnvelope(errorEnvelopeFromFindingAPIResponse(last));
        }
        decreaseCountForFindAPIOperationWithContext(contextText);
    });
    addSearchOperation(op);
    return op;
}
