/*
 * Keeps one process-wide slot for each of three services and hands the stored shared pointer to
 * callers on request. A setter replaces the slot's pointer, while callers that took the earlier
 * one still hold their own reference. The synchroniser and refresh getters can return null, but
 * the analytics getter fills an empty slot with a sink that logs.
 */
#include "RZCFavoritesServices.h"

#include <MVKit/MVLog.h>

#include <platform/Guarded.h>

RZCItemsSynchronizerProtocol::~RZCItemsSynchronizerProtocol() = default;
RZCMyEbayBuyingRefreshProtocol::~RZCMyEbayBuyingRefreshProtocol() = default;
RZCAnalyticsSink::~RZCAnalyticsSink() = default;

void RZCLogAnalyticsSink::recordEvent(const QString& name)
{
    MVLogDebug("analytics event %@", name);
}

namespace {

qv::Guarded<std::shared_ptr<RZCItemsSynchronizerProtocol>> g_synchronizer;
qv::Guarded<std::shared_ptr<RZCMyEbayBuyingRefreshProtocol>> g_myEbayRefresh;
qv::Guarded<std::shared_ptr<RZCAnalyticsSink>> g_analytics;

} // namespace

namespace RZCFavoritesServices {

std::shared_ptr<RZCItemsSynchronizerProtocol> synchronizer()
{
    return g_synchronizer.get();
}

void setSynchronizer(const std::shared_ptr<RZCItemsSynchronizerProtocol>& synchronizer)
{
    g_synchronizer.set(synchronizer);
}

std::shared_ptr<RZCMyEbayBuyingRefreshProtocol> myEbayRefresh()
{
    return g_myEbayRefresh.get();
}

void setMyEbayRefresh(const std::shared_ptr<RZCMyEbayBuyingRefreshProtocol>& refresh)
{
    g_myEbayRefresh.set(refresh);
}

std::shared_ptr<RZCAnalyticsSink> analytics()
{
    return g_analytics.with([](std::shared_ptr<RZCAnalyticsSink>& sink) {
        // Testing and storing inside one with() call keeps two first callers from creating
        // separate sinks. The new sink stays in the slot for later calls.
        if (!sink)
            sink = std::make_shared<RZCLogAnalyticsSink>();
        return sink;
    });
}

std::shared_ptr<RZCAnalyticsSink> installedAnalytics()
{
    return g_analytics.get();
}

void setAnalytics(const std::shared_ptr<RZCAnalyticsSink>& analytics)
{
    g_analytics.set(analytics);
}

} // namespace RZCFavoritesServices
