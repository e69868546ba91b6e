#include "RZCItemServices.h"

#include <mutex>

RZCWatchListOperationsProtocol::~RZCWatchListOperationsProtocol() = default;
RZCItemFavoritesProtocol::~RZCItemFavoritesProtocol() = default;

namespace {

std::mutex g_mutex;
std::shared_ptr<RZCWatchListOperationsProtocol> g_watchList;
std::shared_ptr<RZCItemFavoritesProtocol> g_favorites;

} // namespace

namespace RZCItemServices {

std::shared_ptr<RZCWatchListOperationsProtocol> watchListOperations()
{
    std::lock_guard lock(g_mutex);
    return g_watchList;
}

void setWatchListOperations(const std::shared_ptr<RZCWatchListOperationsProtocol>& operations)
{
    std::lock_guard lock(g_mutex);
    g_watchList = operations;
}

std::shared_ptr<RZCItemFavoritesProtocol> favorites()
{
    std::lock_guard lock(g_mutex);
    return g_favorites;
}

void setFavorites(const std::shared_ptr<RZCItemFavoritesProtocol>& favorites)
{
    std::lock_guard lock(g_mutex);
    g_favorites = favorites;
}

} // namespace RZCItemServices
