/*
 * Keeps the allowed ports in one process-wide set, with each public function holding the mutex
 * while it uses the set.
 */
#include "RZDetailPageServers.h"

#include <QSet>
#include <mutex>

namespace {

std::mutex g_mutex;

// Call only with g_mutex held; the reference itself gives no protection.
QSet<quint16>& ports()
{
    static QSet<quint16> allowed;
    return allowed;
}

} // namespace

void RZDetailPageServers::allow(quint16 port)
{
    std::lock_guard lock(g_mutex);
    ports().insert(port);
}

void RZDetailPageServers::forget()
{
    std::lock_guard lock(g_mutex);
    ports().clear();
}

bool RZDetailPageServers::contains(quint16 port)
{
    std::lock_guard lock(g_mutex);
    return ports().contains(port);
}
