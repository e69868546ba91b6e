#pragma once

// A client of the tests' own: the framework instantiated once more, with a
// small API (TestApi.models, TestApi.endpoints) that shows each of its paths.

#include <seller-rest/framework/Prefix.h>

QV_REST_DECLARE_PREFIX(ERTS, "/sell/test/v1")
