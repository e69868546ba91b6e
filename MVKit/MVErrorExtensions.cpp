/*
 * Builds the kit's error objects. Both overloads use one domain and code 0, so the errors differ
 * in their texts and not in their code.
 */
#include "MVErrorExtensions.h"

#include <platform/Assert.h>

namespace {
const QString kMVKitErrorDomain = QStringLiteral("com.tessarine.error.mvkit");
}

qv::Error mv_errorWithLocalizedDescription(const QString& inLocalizedDescription)
{
    // Only a null string is refused; an empty but non-null one such as QString("") passes and
    // becomes the description.
    QV_ASSERT_PARAM(!inLocalizedDescription.isNull(), "inLocalizedDescription");
    return qv::Error(kMVKitErrorDomain, 0, {{qv::Error::LocalizedDescriptionKey, inLocalizedDescription}});
}

qv::Error mv_errorWithLocalizedDescription(const QString& inLocalizedDescription,
                                           const QString& inRecoverySuggestion)
{
    QV_ASSERT_PARAM(!inLocalizedDescription.isNull(), "inLocalizedDescription");
    QV_ASSERT_PARAM(!inRecoverySuggestion.isNull(), "inRecoverySuggestion");
    return qv::Error(kMVKitErrorDomain, 0,
                     {{qv::Error::LocalizedDescriptionKey, inLocalizedDescription},
                      {qv::Error::LocalizedRecoverySuggestionKey, inRecoverySuggestion}});
}
