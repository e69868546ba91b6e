/*
 * Holds the one shared pointer through which calendar code reaches the favourites. A mutex guards
 * both reading and replacing it, and readers get their own strong reference.
 */
#include "RZCCalendarFavorites.h"

#include <mutex>

RZCCalendarFavoritesProtocol::~RZCCalendarFavoritesProtocol() = default;

namespace RZCCalendarServices {

namespace {
std::mutex g_mutex;
std::shared_ptr<RZCCalendarFavoritesProtocol> g_favorites;
} // namespace

std::shared_ptr<RZCCalendarFavoritesProtocol> favorites()
{
    std::lock_guard lock(g_mutex);
    return g_favorites;
}

void setFavorites(const std::shared_ptr<RZCCalendarFavoritesProtocol>& favorites)
{
    std::lock_guard lock(g_mutex);
    g_favorites = favorites;
}

} // namespace RZCCalendarServices
