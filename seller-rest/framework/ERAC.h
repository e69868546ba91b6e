#pragma once

// The Account client: prefix ERAC, base path "/sell/account/v1".

#include <seller-rest/framework/Prefix.h>

QV_REST_DECLARE_PREFIX(ERAC, "/sell/account/v1")
