#pragma once

#include <MVKit/MVLocalization.h>

// Every text the updater shows comes from its own table, keyed by the English
// text, so a missing translation shows the key.
inline QString MVUpdaterLocalizedString(const char* key)
{
    return MVLocalizedStringFromTable(QString::fromUtf8(key), kMVUpdaterLocalizationTable);
}
