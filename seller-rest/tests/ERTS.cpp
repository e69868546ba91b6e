/*
 * Expands the framework's implementation macro once for the ERTS prefix.
 */
#include "ERTS.h"

#include <seller-rest/framework/PrefixImpl.h>

QV_REST_DEFINE_PREFIX(ERTS)
