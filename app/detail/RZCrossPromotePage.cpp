/*
 * Reads a stored address in strict mode, turning malformed or scheme-less text into an empty URL.
 */
#include "RZCrossPromotePage.h"

#include <platform/UserDefaults.h>

QUrl RZCrossPromotePage::settingURL(const QString& key)
{
    const QUrl url(qv::UserDefaults::standard().stringForKey(key), QUrl::StrictMode);
    return url.isValid() && !url.scheme().isEmpty() ? url : QUrl();
}
