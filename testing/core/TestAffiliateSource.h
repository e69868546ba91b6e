#pragma once

#include <core/searches/RZCFindingAPIRequestFactory.h>

#include <QList>
#include <mutex>

namespace qv::test {

// Takes the place of the affiliate manager's efAffiliateForSiteID while it is
// installed (for its lifetime): every site gets the network ID "9" and the
// tracking ID "tracking-<site ID>". Records the sites asked for.
// Thread-safe: the request factory asks on operation threads.
class TestAffiliateSource
{
public:
    TestAffiliateSource();
    ~TestAffiliateSource();
    TestAffiliateSource(const TestAffiliateSource&) = delete;
    TestAffiliateSource& operator=(const TestAffiliateSource&) = delete;

    QList<qint64> requestedSiteIDs() const;

private:
    mutable std::mutex m_mutex;
    QList<qint64> m_requested;
};

} // namespace qv::test
