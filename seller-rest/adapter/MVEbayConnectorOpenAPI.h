#pragma once

#include <seller-rest/framework/ERAC.h>
#include <seller-rest/framework/ERMA.h>
#include <seller-rest/framework/ERNG.h>

#include <trading-records/MVEbayConnector.h>

#include <memory>

// Seller REST clients made from a Trading connector's OAuth access token.
// Each call makes a new client with a new default configuration that holds
// the connector's current access token (sent as "Bearer <token>"); nullptr
// when the connector has no OpenAPI credentials (an access token, an account
// ID and a delegate). The token is copied: a refreshed token needs a new
// client, or setAccessToken on the client's configuration.
std::shared_ptr<ERACApiClient> accountAPIClientForAccessToken(const MVEbayConnector& connector);
std::shared_ptr<ERNGApiClient> negotiationAPIClientForAccessToken(const MVEbayConnector& connector);
std::shared_ptr<ERMAApiClient> marketingAPIClientForAccessToken(const MVEbayConnector& connector);
