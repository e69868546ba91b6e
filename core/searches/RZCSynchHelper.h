#pragma once

#include <QString>
#include <QVariantList>
#include <QVariantMap>

class MVBundle;

// Moves the user's synchronised preferences between the standard user
// defaults and the cloud's preference dictionary ("prefs"), driven by the
// key list "PreferencesSyncKeys.plist" of the core resources: one entry per
// preference with "type" ("string", "array", "int" or "bool"), "gaeKey" (its
// key in the cloud dictionary) and "prefKey" (its user-defaults key). The
// three push switches travel separately (as "notiftypes"). Class operations
// only; any thread (the user defaults are thread-safe).
//
// Errors in the key list are programming errors: an entry without "gaeKey"
// or "prefKey" ("No gaeKey in PreferencesSyncKeys.plist"), an unknown type
// ("Unknown type in PreferencesSyncKeys.plist: <type>").
class RZCSynchHelper
{
public:
    RZCSynchHelper() = delete;

    // The key list, read once per process from the core resources and kept.
    // A missing or unreadable list is a programming error ("Could not find
    // PreferencesSyncKeys.plist in bundle").
    static QVariantList preferencesSyncKeys();
    // The list of a given bundle, read anew on every call (same error).
    static QVariantList preferencesSyncKeysFromBundle(const MVBundle& bundle);

    // Adds every listed preference under its cloud key: a set text or list
    // as it is (an unset list as an empty list, an unset text not at all),
    // an integer as a number (0 when unset), a Boolean as a Boolean (NO when
    // unset). Then, each when it is known, "lang" (the first preferred
    // language), "tzname" (the local time zone's name), "locale" (language
    // and country code joined by "_") and "cnumformat" (the positive pattern
    // of the current locale's currency format).
    static void addPreferencesKeysToJSONDictionary(QVariantMap& dictionary);
    static void addPreferencesKeysToJSONDictionary(QVariantMap& dictionary, const QVariantList& syncKeys);

    // Writes the downloaded values of the listed preferences into the user
    // defaults. A preference the dictionary lacks is left as it is; a value
    // of the wrong kind (not a text, list, number or Boolean as the type
    // asks) is logged and skipped; a quiet-hours time ("notifSleepStartTime",
    // "notifSleepEndTime") is stored only when it reads as "HH:mm:ss". The
    // extra keys are not read.
    static void setPreferencesFromJSONDictionary(const QVariantMap& dictionary);
    static void setPreferencesFromJSONDictionary(const QVariantMap& dictionary, const QVariantList& syncKeys);

    // The positive part of the currency pattern of an ICU locale name
    // ("en_US" gives "¤#,##0.00"); empty when ICU has none.
    static QString currencyPatternForLocale(const QString& localeName);
};
