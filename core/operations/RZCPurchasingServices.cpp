/*
 * Keeps one process-wide slot for each of four neighbour interfaces and gives the abstract classes
 * their destructors. The getters hand out a shared pointer by value, so a caller's object stays
 * alive when another is installed meanwhile; the setters replace what the slot holds. Until a
 * setter has run, the getter answers null.
 */
#include "RZCPurchasingServices.h"

#include <MVKit/MVAlertPanel.h>
#include <platform/Guarded.h>

// Defined out of line, a destructor gives its class's vtable one home instead of a copy in each
// file that includes the header.
RZCPurchasingHooks::~RZCPurchasingHooks() = default;
RZCPlaceOfferOperationProtocol::~RZCPlaceOfferOperationProtocol() = default;
RZCPurchasingTradingCalls::~RZCPurchasingTradingCalls() = default;
RZCItemDetailsDownloader::~RZCItemDetailsDownloader() = default;
RZCEbayNotificationSubscriber::~RZCEbayNotificationSubscriber() = default;
RZCSavedSearchImportTarget::~RZCSavedSearchImportTarget() = default;

void RZCPurchasingHooks::runAlertPanelWithAlertID(qint64, const QString& title, const QString& message,
                                                  const QString& cancelButtonTitle, const QString& otherButtonTitle,
                                                  const AlertBlock& otherButtonBlock)
{
    const qint64 result = MVRunAlertPanel(title, message, cancelButtonTitle, otherButtonTitle, QString());
    // The cancel button ends here without a call. The block is tested first because invoking an
    // empty std::function throws std::bad_function_call.
    if (result == MVAlertSecondButtonReturn && otherButtonBlock)
        otherButtonBlock();
}

namespace RZCPurchasingServices {

namespace {
// Built on the first call, which C++ serialises between threads, so a setter run during another
// file's static initialisation still finds a constructed slot. The other three accessors work the
// same way.
qv::Guarded<std::shared_ptr<RZCPurchasingTradingCalls>>& calls()
{
    static qv::Guarded<std::shared_ptr<RZCPurchasingTradingCalls>> c;
    return c;
}
qv::Guarded<std::shared_ptr<RZCItemDetailsDownloader>>& downloader()
{
    static qv::Guarded<std::shared_ptr<RZCItemDetailsDownloader>> d;
    return d;
}
qv::Guarded<std::shared_ptr<RZCEbayNotificationSubscriber>>& subscriber()
{
    static qv::Guarded<std::shared_ptr<RZCEbayNotificationSubscriber>> s;
    return s;
}
qv::Guarded<std::shared_ptr<RZCSavedSearchImportTarget>>& importTarget()
{
    static qv::Guarded<std::shared_ptr<RZCSavedSearchImportTarget>> t;
    return t;
}
} // namespace

std::shared_ptr<RZCEbayNotificationSubscriber> notificationSubscriber() { return subscriber().get(); }
void setNotificationSubscriber(const std::shared_ptr<RZCEbayNotificationSubscriber>& s) { subscriber().set(s); }
std::shared_ptr<RZCSavedSearchImportTarget> savedSearchImportTarget() { return importTarget().get(); }
void setSavedSearchImportTarget(const std::shared_ptr<RZCSavedSearchImportTarget>& t) { importTarget().set(t); }

std::shared_ptr<RZCPurchasingTradingCalls> tradingCalls() { return calls().get(); }
void setTradingCalls(const std::shared_ptr<RZCPurchasingTradingCalls>& c) { calls().set(c); }
std::shared_ptr<RZCItemDetailsDownloader> itemDetailsDownloader() { return downloader().get(); }
void setItemDetailsDownloader(const std::shared_ptr<RZCItemDetailsDownloader>& d) { downloader().set(d); }

} // namespace RZCPurchasingServices
