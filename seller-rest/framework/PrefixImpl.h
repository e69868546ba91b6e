#pragma once

// The framework's template definitions, for the one source file per prefix
// that instantiates them (QV_REST_DEFINE_PREFIX).

#include "ApiClientImpl.h"
#include "ApiImpl.h"
#include "ConfigurationImpl.h"
#include "LoggerImpl.h"
#include "ResponseDeserializerImpl.h"
#include "SanitizerImpl.h"
