#include "RZCFavoritesServices.h"

#include <MVKit/MVLog.h>

#include <mutex>

RZCItemsSynchronizerProtocol::~RZCItemsSynchronizerProtocol() = default;
RZCMyEbayBuyingRefreshProtocol::~RZCMyEbayBuyingRefreshProtocol() = default;
RZCAnalyticsSink::~RZCAnalyticsSink() = default;

void RZCLogAnalyticsSink::recordEvent(const QString& name)
{
    MVLogDebug("analytics event %@", name);
}

namespace {

std::mutex g_mutex;
std::shared_ptr<RZCItemsSynchronizerProtocol> g_synchronizer;
std::shared_ptr<RZCMyEbayBuyingRefreshProtocol> g_myEbayRefresh;
std::shared_ptr<RZCAnalyticsSink> g_analytics;

} // namespace

namespace RZCFavoritesServices {

std::shared_ptr<RZCItemsSynchronizerProtocol> synchronizer()
{
    std::lock_guard lock(g_mutex);
    return g_synchronizer;
}

void setSynchronizer(const std::shared_ptr<RZCItemsSynchronizerProtocol>& synchronizer)
{
    std::lock_guard lock(g_mutex);
    g_synchronizer = synchronizer;
}

std::shared_ptr<RZCMyEbayBuyingRefreshProtocol> myEbayRefresh()
{
    std::lock_guard lock(g_mutex);
    return g_myEbayRefresh;
}

void setMyEbayRefresh(const std::shared_ptr<RZCMyEbayBuyingRefreshProtocol>& refresh)
{
    std::lock_guard lock(g_mutex);
    g_myEbayRefresh = refresh;
}

std::shared_ptr<RZCAnalyticsSink> analytics()
{
    std::lock_guard lock(g_mutex);
    if (!g_analytics)
        g_analytics = std::make_shared<RZCLogAnalyticsSink>();
    return g_analytics;
}

void setAnalytics(const std::shared_ptr<RZCAnalyticsSink>& analytics)
{
    std::lock_guard lock(g_mutex);
    g_analytics = analytics;
}

} // namespace RZCFavoritesServices
