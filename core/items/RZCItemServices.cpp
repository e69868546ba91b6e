/*
 * Holds the two managers that items call on, each in a guarded slot that is replaced as a whole
 * and read from any thread.
 */
#include "RZCItemServices.h"

#include <platform/Guarded.h>

RZCWatchListOperationsProtocol::~RZCWatchListOperationsProtocol() = default;
RZCItemFavoritesProtocol::~RZCItemFavoritesProtocol() = default;

namespace {

qv::Guarded<std::shared_ptr<RZCWatchListOperationsProtocol>> g_watchList;
qv::Guarded<std::shared_ptr<RZCItemFavoritesProtocol>> g_favorites;

} // namespace

namespace RZCItemServices {

// The caller gets its own shared pointer, so the manager stays alive for that call even if the
// slot is replaced meanwhile.
std::shared_ptr<RZCWatchListOperationsProtocol> watchListOperations()
{
    return g_watchList.get();
}

void setWatchListOperations(const std::shared_ptr<RZCWatchListOperationsProtocol>& operations)
{
    g_watchList.set(operations);
}

std::shared_ptr<RZCItemFavoritesProtocol> favorites()
{
    return g_favorites.get();
}

void setFavorites(const std::shared_ptr<RZCItemFavoritesProtocol>& favorites)
{
    g_favorites.set(favorites);
}

} // namespace RZCItemServices
