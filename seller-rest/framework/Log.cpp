/*
 * Defines the log category, with info as its default lowest level.
 */
#include "Log.h"

Q_LOGGING_CATEGORY(lcSellerRest, "quorvane.seller-rest", QtInfoMsg)
