#include "MVEFConnectorStandardConnector.h"

#include "RZCCredentialsManager.h"
#include "RZCSharedPreferences.h"

#include <platform/Guarded.h>

namespace {

qv::Guarded<MVEFConnectorStandardConnector::GlobalIDLookup>& lookup()
{
    static qv::Guarded<MVEFConnectorStandardConnector::GlobalIDLookup> installed;
    return installed;
}

} // namespace

void MVEFConnectorStandardConnector::setFindingGlobalIDLookup(GlobalIDLookup fn)
{
    lookup().set(std::move(fn));
}

MVEFConnectorPtr MVEFConnectorStandardConnector::standardConnector()
{
    const auto prefs = RZCSharedPreferences();
    const GlobalIDLookup globalIDOf = lookup().get();
    QString globalID = globalIDOf ? globalIDOf(prefs->defaultSiteID()) : QString();
    if (globalID.isEmpty())
        globalID = kFallbackGlobalID;
    auto connector = std::make_shared<MVEFConnector>(MVEFAPIURL(), globalID, 0);
    if (const auto credentials = RZCCredentialsManager::sharedEbayCredentialsManager())
        connector->setEbayApplicationID(credentials->appID());
    connector->setLoggingEnabled(prefs->shouldLogXMLRequests());
    return connector;
}
