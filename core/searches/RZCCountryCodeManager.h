#pragma once

#include <QStringList>
#include <QVariantMap>

// The countries of the location filter and of the buyer country setting,
// named in the current locale (ICU knows every territory's name in every
// language; Qt names them in English only).
class RZCCountryCodeManager
{
public:
    // Localised country name -> two-letter ISO 3166 code, for every code of
    // ICU's country list but the 23 left out below (a code without a name
    // is its own name; a later code wins an equal name).
    static QVariantMap countryCodeDictionary();
    // Removes the entries whose code is one of the left-out ones.
    static void removeUnknownCountriesFromMutableDict(QVariantMap& dictionary);
    // "AX", "UM", "AQ", "BV", "IO", "FO", "TF", "GG", "HM", "IM", "JE", "CC",
    // "NF", "MP", "TL", "PS", "PN", "ST", "BL", "MF", "GS", "TK", "CX".
    static QStringList unknownCountryCodes();
};
