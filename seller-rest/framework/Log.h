#pragma once

#include <QLoggingCategory>

// The seller REST clients' lines in the system log (journal or standard
// error): the debug logger's entries without a log file, and warnings.
Q_DECLARE_LOGGING_CATEGORY(lcSellerRest)
