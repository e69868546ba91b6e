#pragma once

#include <platform/Error.h>

#include <QString>

// The kit's errors: domain "com.tessarine.error.mvkit", code 0. A null
// description (or suggestion) is an assertion failure.
qv::Error mv_errorWithLocalizedDescription(const QString& inLocalizedDescription);
qv::Error mv_errorWithLocalizedDescription(const QString& inLocalizedDescription,
                                           const QString& inRecoverySuggestion);
