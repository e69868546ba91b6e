/*
 * Turns a connector's credentials into a REST client through one template, so the three public
 * factories differ only in the client and configuration types they name.
 */
#include "MVEbayConnectorOpenAPI.h"

namespace {

template <class Client, class Configuration>
std::shared_ptr<Client> clientForAccessToken(const MVEbayConnector& connector)
{
    if (!connector.hasOpenAPICredentials())
        return nullptr;
    // A configuration of its own, not the shared one, keeps this connector's token out of clients
    // made elsewhere.
    auto configuration = std::make_shared<Configuration>();
    configuration->setAccessToken(connector.accessToken());
    return std::make_shared<Client>(configuration);
}

} // namespace

std::shared_ptr<ERACApiClient> accountAPIClientForAccessToken(const MVEbayConnector& connector)
{
    return clientForAccessToken<ERACApiClient, ERACDefaultConfiguration>(connector);
}

std::shared_ptr<ERNGApiClient> negotiationAPIClientForAccessToken(const MVEbayConnector& connector)
{
    return clientForAccessToken<ERNGApiClient, ERNGDefaultConfiguration>(connector);
}

std::shared_ptr<ERMAApiClient> marketingAPIClientForAccessToken(const MVEbayConnector& connector)
{
    return clientForAccessToken<ERMAApiClient, ERMADefaultConfiguration>(connector);
}
