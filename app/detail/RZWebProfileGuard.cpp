/*
 * Keeps one process-wide guard in a function-local static and runs it on non-null profiles, doing
 * nothing until one is installed.
 */
#include "RZWebProfileGuard.h"

#include <utility>

namespace {

RZWebProfileGuard& installed()
{
    static RZWebProfileGuard guard;
    return guard;
}

} // namespace

RZWebProfileGuard RZSetWebProfileGuard(RZWebProfileGuard guard)
{
    return std::exchange(installed(), std::move(guard));
}

void RZGuardWebProfile(QWebEngineProfile* profile)
{
    if (profile && installed())
        installed()(profile);
}
