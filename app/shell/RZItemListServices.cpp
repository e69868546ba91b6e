#include "RZItemListServices.h"

#include <MVKit/MVLog.h>
#include <core/items/RZCGetImageOperation.h>
#include <core/searches/RZCSearchRequest.h>

#include <QDesktopServices>

namespace {

RZItemListServices* g_services = nullptr;

} // namespace

RZItemListServices::~RZItemListServices() = default;

RZCFindingAPIBlockOperationPtr
RZItemListServices::addFindingAPIOperationWithSearchRequest(const std::shared_ptr<RZCSearchRequest>& search,
                                                            qint64 itemsOnFirstPage, const RZCFindingAPIContext& context)
{
    MVLog("Finding run not available: search %@, first page %ld, context %@",
          search ? search->searchRequestID() : QString(), itemsOnFirstPage, context ? *context : QString());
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
    return false;
}

QString RZItemListServices::itemIDOfFinishedPictureDownload(const qv::Notification& ended) const
{
    if (auto download = std::dynamic_pointer_cast<RZCGetImageOperation>(ended.object))
        return download->itemID();
    return QString();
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

void RZItemListServices::openURL(const QUrl& url)
{
    QDesktopServices::openUrl(url);
}

RZItemListServices& RZItemListServicesInstance()
{
    static RZItemListServices fallback;
    return g_services ? *g_services : fallback;
}

void RZSetItemListServices(RZItemListServices* services)
{
    g_services = services;
}
