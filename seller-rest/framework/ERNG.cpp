/*
 * Applies the defining macro to the prefix declared in ERNG.h.
 */
#include "ERNG.h"

#include "PrefixImpl.h"

QV_REST_DEFINE_PREFIX(ERNG)
