/*
 * Gives the item list its searches, downloads, detail-pane covers and browser access through one
 * replaceable object. Callers reach it through RZItemListServicesInstance(), which returns the
 * installed object or a built-in fallback that mostly just logs. RZCoreItemListServices forwards
 * searches and downloads to the operation manager and the retriever, and recognises the
 * retriever's finished batches by their context. It records every cover before showing or logging
 * it, so a detail pane that is set later can catch up.
 */
#include "RZItemListServices.h"

#include <MVKit/MVLog.h>
#include <app/detail/RZItemDetailServices.h>
#include <core/items/RZCGetImageOperation.h>
#include <core/items/RZCItemDetailsRetriever.h>
#include <core/operations/RZCOperationManager.h>
#include <core/operations/RZCShoppingAPIOperation.h>
#include <core/operations/RZCTradingAPIBlockOperation.h>
#include <core/searches/RZCSearchRequest.h>

#include <QDesktopServices>

namespace {

// Borrowed, never deleted here; null selects the fallback. The installer must keep its object
// alive until another one, or null, is set.
RZItemListServices* g_services = nullptr;

} // namespace

RZItemListServices::~RZItemListServices() = default;

RZCFindingAPIBlockOperationPtr
RZItemListServices::addFindingAPIOperationWithSearchRequest(const std::shared_ptr<RZCSearchRequest>& search,
                                                            qint64 itemsOnFirstPage, const RZCFindingAPIContext& context)
{
    // Search and context may both be null; the log then shows an empty string in their place.
    MVLog("Finding run not available: search %@, first page %ld, context %@",
          search ? search->searchRequestID() : QString(), itemsOnFirstPage, context ? *context : QString());
    // Null tells the caller that no run was queued.
    return nullptr;
}

void RZItemListServices::downloadDetailsForItems(const QList<RZCItemPtr>& items, bool, bool, bool)
{
    MVLogDebug("Details requested for %ld items", qint64(items.size()));
}

void RZItemListServices::downloadGalleryImagesForItems(const QList<RZCItemPtr>& items)
{
    MVLogDebug("Gallery pictures requested for %ld items", qint64(items.size()));
}

bool RZItemListServices::itemsOfFinishedDetailsBatch(const qv::Notification&, QList<RZCItemPtr>*) const
{
    // Without a retriever no notification counts as a batch, and the caller's list stays as it
    // was.
    return false;
}

QString RZItemListServices::itemIDOfFinishedPictureDownload(const qv::Notification& ended) const
{
    // The cast gives null for a missing object as well as for another kind of operation, so both
    // end in the empty ID.
    if (auto download = std::dynamic_pointer_cast<RZCGetImageOperation>(ended.object))
        return download->itemID();
    return QString();
}

QString RZItemListServices::itemIDOfFinishedItemAnswer(const qv::Notification& ended) const
{
    // The class alone does not identify a GetItem call, so the context is compared too. The null
    // test has to come first because the other two read the call.
    const auto call = std::dynamic_pointer_cast<RZCTradingAPIBlockOperation>(ended.object);
    if (!call || call->isCancelled() || call->context() != kRZCGetItemOperationContext)
        return QString();
    // A call that carries no item ID also yields an empty string, which callers cannot tell from
    // an unrelated operation.
    return call->userInfo().value(kRZCOperationUserInfoItemIDKey).toString();
}

void RZItemListServices::showNoFavoritesInSelectedStageIndicator()
{
    MVLog("Cover: no items in the selected stage");
}

void RZItemListServices::showNoSearchResultsIndicator()
{
    MVLog("Cover: Sorry, no items found.");
}

void RZItemListServices::showSearchingIndicator()
{
    MVLog("Cover: searching");
}

void RZItemListServices::showSearchFailedIndicator(const QString& error)
{
    MVLog("Cover: The search could not be completed: %@", error);
}

void RZItemListServices::showNoSelectionIndicator()
{
    MVLog("Cover: no item selected");
}

void RZItemListServices::openURL(const QUrl& url)
{
    // Any scheme is passed on, so the caller has to filter; openItemInBrowser() in RZItemView.cpp
    // lets only http and https through.
    QDesktopServices::openUrl(url);
}

RZItemListServices& RZItemListServicesInstance()
{
    // Built on the first call, even when other services are installed, and kept until the program
    // ends.
    static RZItemListServices fallback;
    return g_services ? *g_services : fallback;
}

void RZSetItemListServices(RZItemListServices* services)
{
    // The previous object is not deleted, and references handed out earlier still point to it;
    // callers should ask for the instance again instead of keeping it.
    g_services = services;
}

RZCoreItemListServices::RZCoreItemListServices(std::shared_ptr<RZCOperationManager> manager,
                                               std::shared_ptr<RZCItemDetailsRetriever> retriever)
    : m_manager(std::move(manager)), m_retriever(std::move(retriever))
{
}

std::shared_ptr<RZCOperationManager> RZCoreItemListServices::manager() const
{
    // Returned by value, so the caller's copy keeps the manager alive while a call on it runs.
    return m_manager ? m_manager : RZCOperationManager::sharedRZCOperationManager();
}

std::shared_ptr<RZCItemDetailsRetriever> RZCoreItemListServices::retriever() const
{
    return m_retriever ? m_retriever : RZCItemDetailsRetriever::sharedRZCItemDetailsRetriever();
}

RZCFindingAPIBlockOperationPtr
RZCoreItemListServices::addFindingAPIOperationWithSearchRequest(const std::shared_ptr<RZCSearchRequest>& search,
                                                                qint64 itemsOnFirstPage,
                                                                const RZCFindingAPIContext& context)
{
    return manager()->addFindingAPIOperationWithSearchRequest(search, itemsOnFirstPage, context);
}

void RZCoreItemListServices::downloadDetailsForItems(const QList<RZCItemPtr>& items, bool includeImages,
                                                     bool includeDescription, bool includeShipping)
{
    retriever()->downloadDetailsForItems(items, includeImages, includeDescription, includeShipping);
}

void RZCoreItemListServices::downloadGalleryImagesForItems(const QList<RZCItemPtr>& items)
{
    retriever()->downloadGalleryImagesForItems(items);
}

bool RZCoreItemListServices::itemsOfFinishedDetailsBatch(const qv::Notification& ended, QList<RZCItemPtr>* items) const
{
    const auto call = std::dynamic_pointer_cast<RZCShoppingAPIBlockOperation>(ended.object);
    if (!call)
        return false;
    // The retriever's batches share one context string object.
    const QString context = call->context();
    // The next test compares buffer addresses, not letters. Copies of a QString share one buffer,
    // so a context copied from the retriever's string matches, while the same text built elsewhere
    // has its own buffer and is refused.
    const QString& ours = kRZCItemDetailsRetrieverGetMultipleItemsContext();
    if (context.constData() != ours.constData() || context.size() != ours.size())
        return false;
    // A caller that only wants the yes or no may pass null. Otherwise old entries are dropped
    // first, and listed objects that are not RZCItem are skipped, so true can come with an empty
    // list.
    if (items) {
        items->clear();
        for (const RZCOperationItemPtr& listed :
             RZCOperationItemListFromVariant(call->userInfo().value(kRZCOperationUserInfoItemsKey)))
            if (auto item = std::dynamic_pointer_cast<RZCItem>(listed))
                items->append(item);
    }
    return true;
}

void RZCoreItemListServices::setDetailCovers(RZItemDetailCoverIndicators* covers)
{
    // Null sends later covers to the log again, but the last cover is kept for the next pane.
    m_detailCovers = covers;
    if (!covers)
        return;
    // Only the latest cover is replayed: after "searching" and then "no selection" without a pane,
    // a new pane gets just "no selection".
    switch (m_lastCover) {
    case Cover::NoFavoritesInSelectedStage: covers->showNoFavoritesInSelectedStageIndicator(); break;
    case Cover::NoSearchResults: covers->showNoSearchResultsIndicator(); break;
    case Cover::Searching: covers->showSearchingIndicator(); break;
    case Cover::SearchFailed: covers->showSearchFailedIndicator(m_lastFailure); break;
    case Cover::NoSelection: covers->showNoSelectionIndicator(); break;
    case Cover::None: break;
    }
}

void RZCoreItemListServices::showNoFavoritesInSelectedStageIndicator()
{
    // Recorded before the branch, so a cover that was only logged can still be replayed. The
    // qualified base call below is needed: an unqualified one would call this override again
    // without end.
    m_lastCover = Cover::NoFavoritesInSelectedStage;
    if (m_detailCovers)
        m_detailCovers->showNoFavoritesInSelectedStageIndicator();
    else
        RZItemListServices::showNoFavoritesInSelectedStageIndicator();
}

void RZCoreItemListServices::showNoSearchResultsIndicator()
{
    m_lastCover = Cover::NoSearchResults;
    if (m_detailCovers)
        m_detailCovers->showNoSearchResultsIndicator();
    else
        RZItemListServices::showNoSearchResultsIndicator();
}

void RZCoreItemListServices::showSearchingIndicator()
{
    m_lastCover = Cover::Searching;
    if (m_detailCovers)
        m_detailCovers->showSearchingIndicator();
    else
        RZItemListServices::showSearchingIndicator();
}

void RZCoreItemListServices::showSearchFailedIndicator(const QString& error)
{
    m_lastCover = Cover::SearchFailed;
    // Kept beside the cover because a pane set later needs the text as well; the other covers take
    // no argument.
    m_lastFailure = error;
    // Logged either way: the log keeps what the cover says.
    RZItemListServices::showSearchFailedIndicator(error);
    if (m_detailCovers)
        m_detailCovers->showSearchFailedIndicator(error);
}

void RZCoreItemListServices::showNoSelectionIndicator()
{
    m_lastCover = Cover::NoSelection;
    if (m_detailCovers)
        m_detailCovers->showNoSelectionIndicator();
    else
        RZItemListServices::showNoSelectionIndicator();
}
