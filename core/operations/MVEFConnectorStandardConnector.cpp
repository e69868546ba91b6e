/*
 * Maps the preferred site to a Finding global ID, then builds a connector from it and adds the
 * application ID and logging choice.
 */
#include "MVEFConnectorStandardConnector.h"

#include "RZCCredentialsManager.h"
#include "RZCSharedPreferences.h"

#include <core/searches/RZCSiteDescriptionManager.h>

MVEFConnectorPtr MVEFConnectorStandardConnector::standardConnector()
{
    const auto prefs = RZCSharedPreferences();
    QString globalID =
        RZCSiteDescriptionManager::sharedRZCSiteDescriptionManager().findingApiGlobalIDWithSiteID(
            prefs->defaultSiteID());
    if (globalID.isEmpty())
        globalID = kFallbackGlobalID;
    auto connector = std::make_shared<MVEFConnector>(MVEFAPIURL(), globalID, 0);
    // Without a credentials manager the connector is still returned, but no application ID is set
    // here.
    if (const auto credentials = RZCCredentialsManager::sharedEbayCredentialsManager())
        connector->setEbayApplicationID(credentials->appID());
    connector->setLoggingEnabled(prefs->shouldLogXMLRequests());
    return connector;
}
