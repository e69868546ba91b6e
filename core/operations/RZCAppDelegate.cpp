#include "RZCAppDelegate.h"

#include "RZCAccountManagerProtocol.h"
#include "RZCCredentialsManagerProtocol.h"

#include <platform/Assert.h>
#include <platform/MainThread.h>
#include <trading-records/MVEbayConnector.h>
#include <xml-services/MVESConnector.h>

namespace {

// Touched on the main thread only.
RZCAppDelegatePtr g_delegate;

} // namespace

RZCAccountManagerProtocol::~RZCAccountManagerProtocol() = default;

QString RZCAccountManagerProtocol::token() const
{
    return QString();
}

QString RZCAccountManagerProtocol::defaultAccountID() const
{
    return QString();
}

QString RZCAccountManagerProtocol::ebayUserIDForAccountID(const QString&) const
{
    return QString();
}

RZCCredentialsManagerProtocol::~RZCCredentialsManagerProtocol() = default;

RZCAppDelegateProtocol::~RZCAppDelegateProtocol() = default;

std::shared_ptr<MVESConnector> RZCAppDelegateProtocol::defaultESConnector()
{
    return defaultESConnectorForAccountID(QString());
}

std::shared_ptr<MVEbayConnector> RZCAppDelegateProtocol::defaultEbayConnector()
{
    return nullptr;
}

RZCAppDelegatePtr RZCAppDelegate()
{
    if (qv::isMainThread())
        return g_delegate;
    RZCAppDelegatePtr delegate;
    qv::runOnMainThread([&delegate] { delegate = g_delegate; }, true);
    return delegate;
}

void RZCSetAppDelegate(const RZCAppDelegatePtr& delegate)
{
    QV_ASSERT_MAIN_THREAD();
    g_delegate = delegate;
}
