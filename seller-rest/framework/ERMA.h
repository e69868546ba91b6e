#pragma once

// The Marketing client: prefix ERMA, base path "/sell/marketing/v1".

#include <seller-rest/framework/Prefix.h>

QV_REST_DECLARE_PREFIX(ERMA, "/sell/marketing/v1")
