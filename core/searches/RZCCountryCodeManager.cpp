/*
 * Builds a map from localised country name to ISO code: it walks ICU's country list, asks ICU for
 * each name in the language of the default QLocale, then filters out a fixed set of codes. Nothing
 * is kept between calls, so a changed default locale shows at the next one.
 */
#include "RZCCountryCodeManager.h"

#include <QLocale>

#include <unicode/uloc.h>
#include <unicode/utypes.h>

QStringList RZCCountryCodeManager::unknownCountryCodes()
{
    return {QStringLiteral("AX"), QStringLiteral("UM"), QStringLiteral("AQ"), QStringLiteral("BV"),
            QStringLiteral("IO"), QStringLiteral("FO"), QStringLiteral("TF"), QStringLiteral("GG"),
            QStringLiteral("HM"), QStringLiteral("IM"), QStringLiteral("JE"), QStringLiteral("CC"),
            QStringLiteral("NF"), QStringLiteral("MP"), QStringLiteral("TL"), QStringLiteral("PS"),
            QStringLiteral("PN"), QStringLiteral("ST"), QStringLiteral("BL"), QStringLiteral("MF"),
            QStringLiteral("GS"), QStringLiteral("TK"), QStringLiteral("CX")};
}

QVariantMap RZCCountryCodeManager::countryCodeDictionary()
{
    // ICU takes locale IDs with underscores ("de_CH"), as QLocale names them.
    const QByteArray displayLocale = QLocale().name().toLatin1();
    QVariantMap out;
    for (const char* const* code = uloc_getISOCountries(); code && *code; ++code) {
        const QString iso = QString::fromLatin1(*code);
        // A locale of the territory alone ("_DE") names the country.
        const QByteArray territory = "_" + QByteArray(*code);
        UChar name[256];
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length =
            uloc_getDisplayCountry(territory.constData(), displayLocale.constData(), name, 256, &status);
        // A name too long for the buffer is a failure status, and the code then stands in for the
        // name. One of exactly 256 units is a success but has no terminator, so the length has to
        // be passed along.
        const QString display = U_SUCCESS(status) && length > 0 && length <= 256
                                    ? QString::fromUtf16(reinterpret_cast<const char16_t*>(name), length)
                                    : iso;
        out.insert(display, iso);
    }
    removeUnknownCountriesFromMutableDict(out);
    return out;
}

void RZCCountryCodeManager::removeUnknownCountriesFromMutableDict(QVariantMap& dictionary)
{
    const QStringList unknown = unknownCountryCodes();
    // Tests the value (the code), not the key, so the filter works the same in every language.
    dictionary.removeIf(
        [&](QVariantMap::iterator entry) { return unknown.contains(entry.value().toString()); });
}
