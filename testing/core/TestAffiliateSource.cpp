/*
 * Hooks a predictable affiliate into the Finding request factory and logs the site asked for on
 * each call; for site 77 the tracking ID is "tracking-77".
 */
#include "TestAffiliateSource.h"

#include <xml-services/schema/Finding.h>

namespace qv::test {

TestAffiliateSource::TestAffiliateSource()
{
    // The callback captures this, so the object must outlive its use; the destructor unhooks it.
    RZCFindingAPIRequestFactory::setAffiliateForSiteID([this](qint64 siteID) {
        {
            // Held only for the append.
            std::lock_guard lock(m_mutex);
            m_requested.append(siteID);
        }
        auto affiliate = EFAffiliate::affiliate();
        affiliate->setNetworkId(QStringLiteral("9"));
        affiliate->setTrackingId(QStringLiteral("tracking-%1").arg(siteID));
        return affiliate;
    });
}

TestAffiliateSource::~TestAffiliateSource()
{
    RZCFindingAPIRequestFactory::setAffiliateForSiteID(nullptr);
}

QList<qint64> TestAffiliateSource::requestedSiteIDs() const
{
    std::lock_guard lock(m_mutex);
    return m_requested;
}

} // namespace qv::test
