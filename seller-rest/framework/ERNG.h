#pragma once

// The Negotiation client: prefix ERNG, base path "/sell/negotiation/v1".

#include <seller-rest/framework/Prefix.h>

QV_REST_DECLARE_PREFIX(ERNG, "/sell/negotiation/v1")
