#pragma once

#include <xml-services/MVEFConnector.h>

#include <QString>
#include <functional>
#include <memory>

using MVEFConnectorPtr = std::shared_ptr<MVEFConnector>;

// The Finding connector factory: a new connector on every call with the
// Finding URL, the Finding global ID of the preferences' site ("EBAY-US"
// when the sites table has none), API version 0, the application ID of the
// preferences' mode and logging when the log level admits the connectors'
// traffic. It never carries a user token. Any thread.
struct MVEFConnectorStandardConnector
{
    MVEFConnectorStandardConnector() = delete;

    static inline const QString kFallbackGlobalID = QStringLiteral("EBAY-US");

    static MVEFConnectorPtr standardConnector();

    // How a site ID becomes its Finding global ID (empty: none). The sites
    // table installs its look-up here; until then every site falls back.
    using GlobalIDLookup = std::function<QString(qint64 siteID)>;
    static void setFindingGlobalIDLookup(GlobalIDLookup lookup);
};
