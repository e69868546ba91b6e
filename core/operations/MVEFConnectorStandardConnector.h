#pragma once

#include <xml-services/MVEFConnector.h>

#include <QString>
#include <memory>

using MVEFConnectorPtr = std::shared_ptr<MVEFConnector>;

// The Finding connector factory: a new connector on every call with the
// Finding URL, the Finding global ID of the preferences' site from the sites
// table ("EBAY-US" when the table has none), API version 0, the application
// ID of the preferences' mode and logging when the log level admits the
// connectors' traffic. It never carries a user token. Any thread.
struct MVEFConnectorStandardConnector
{
    MVEFConnectorStandardConnector() = delete;

    static inline const QString kFallbackGlobalID = QStringLiteral("EBAY-US");

    static MVEFConnectorPtr standardConnector();
};
