/*
 * Copies preferences in both directions between the standard user defaults and a cloud dictionary,
 * one row of a key list at a time. Both directions use the cached list unless the caller passes
 * its own, turn each row into a typed SyncEntry with checkedEntry() and switch on its type.
 * Uploading then adds the language, time zone, locale and currency pattern of this computer.
 * Downloading tests the kind of a value before it is stored, and logs and skips one that does not
 * fit.
 */
#include "RZCSynchHelper.h"

#include <core/operations/RZCPreferencesManager.h>
#include <core/operations/RZCoreBundle.h>

#include <MVKit/MVBundle.h>
#include <MVKit/MVLog.h>
#include <platform/Assert.h>
#include <platform/PropertyList.h>
#include <platform/UserDefaults.h>

#include <QLocale>
#include <QTimeZone>

#include <optional>

#include <unicode/unum.h>

namespace {

const QString kTypeKey = QStringLiteral("type");
const QString kGaeKey = QStringLiteral("gaeKey");
const QString kPrefKey = QStringLiteral("prefKey");
const QString kTypeString = QStringLiteral("string");
const QString kTypeArray = QStringLiteral("array");
const QString kTypeInt = QStringLiteral("int");
const QString kTypeBool = QStringLiteral("bool");
const QString kResourceName = QStringLiteral("PreferencesSyncKeys");

enum class SyncType
{
    String,
    Array,
    Int,
    Bool
};

struct SyncEntry
{
    SyncType type;
    QString gaeKey;
    QString prefKey;
};

// Turns one row of the key list into a SyncEntry. A row that is not a dictionary reads as an empty
// map, so it fails the same check as a row without keys. The last branch leaves kind unassigned,
// so this relies on raiseAssertion() not returning.
SyncEntry checkedEntry(const QVariant& value)
{
    const QVariantMap entry = value.toMap();
    const QString gaeKey = entry.value(kGaeKey).toString();
    const QString prefKey = entry.value(kPrefKey).toString();
    QV_ASSERT_TEXT(!gaeKey.isEmpty() && !prefKey.isEmpty(),
                   QStringLiteral("No gaeKey in PreferencesSyncKeys.plist"));
    const QString type = entry.value(kTypeKey).toString();
    SyncType kind;
    if (type == kTypeString)
        kind = SyncType::String;
    else if (type == kTypeArray)
        kind = SyncType::Array;
    else if (type == kTypeInt)
        kind = SyncType::Int;
    else if (type == kTypeBool)
        kind = SyncType::Bool;
    else
        qv::raiseAssertion(QStringLiteral("Unknown type in PreferencesSyncKeys.plist: %1").arg(type));
    return {kind, gaeKey, prefKey};
}

// Boolean is not among these types: an "int" preference that arrives as true is skipped, and the
// "bool" case has to test for a Boolean separately. A number written as text does not count
// either.
bool isNumber(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// A number's integer reading (fractions cut off); none for a number
// outside the 64-bit range.
std::optional<qint64> integerReading(const QVariant& value)
{
    if (!isNumber(value))
        return std::nullopt;
    // Integer types are read directly, since a detour through double would lose digits above 2^53.
    // Floating-point values go on to the range check below.
    if (value.metaType() != QMetaType::fromType<double>() &&
        value.metaType() != QMetaType::fromType<float>()) {
        bool ok = false;
        const qint64 integer = value.toLongLong(&ok);
        return ok ? std::optional<qint64>(integer) : std::nullopt;
    }
    // Casting a double outside the 64-bit range is undefined in C++, so the range is tested before
    // the cast. NaN fails the comparisons and gives none. 3.9 becomes 3 and -3.9 becomes -3.
    const double number = value.toDouble();
    // 2^63 is exactly representable; everything below it converts.
    if (!(number > -9223372036854775808.0 && number < 9223372036854775808.0))
        return std::nullopt;
    return qint64(number);
}

bool isText(const QVariant& value)
{
    return value.metaType() == QMetaType::fromType<QString>();
}

// Qt keeps a list of strings under a type of its own, so both types are tested. The caller stores
// either one as a QVariantList through toList().
bool isList(const QVariant& value)
{
    return value.metaType() == QMetaType::fromType<QVariantList>() ||
           value.metaType() == QMetaType::fromType<QStringList>();
}

// The quiet-hours texts are read back with a strict format; a text from
// another computer that does not fit would otherwise be stored and break
// the reader.
bool isQuietHoursKey(const QString& prefKey)
{
    return prefKey == QLatin1String("notifSleepStartTime") || prefKey == QLatin1String("notifSleepEndTime");
}

void logSkipped(const SyncEntry& entry, const QVariant& value)
{
    MVLogError("Skipping downloaded preference %@ (%@): unusable value %@", entry.gaeKey, entry.prefKey,
               value);
}

// The positive sub-pattern: everything before the first ";" outside quotes.
QString positivePart(const QString& pattern)
{
    // True while the scan is inside a quoted literal, where ";" is plain text. A doubled quote
    // flips it twice and so changes nothing. "#,##0.00;(#,##0.00)" gives "#,##0.00"; a pattern
    // without a separator is returned whole.
    bool quoted = false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        else if (c == QLatin1Char(';') && !quoted)
            return pattern.left(i);
    }
    return pattern;
}

// The first of the locale's languages as the other devices write it:
// "en-US", "de" (Qt adds a script, "en-Latn-US", which they do not know).
QString preferredLanguage(const QLocale& locale)
{
    QStringList parts = locale.uiLanguages().value(0).split(QLatin1Char('-'));
    // A script is a four-letter second part with something after it. "en-Latn-US" becomes "en-US",
    // while "zh-Hant" has only two parts and stays as it is.
    if (parts.size() > 2 && parts.at(1).size() == 4)
        parts.removeAt(1);
    const QString language = parts.join(QLatin1Char('-'));
    // Qt's neutral "C" locale names no real language, so it reads as unknown and no "lang" is
    // sent.
    return language == QLatin1String("C") ? QString() : language;
}

} // namespace

QVariantList RZCSynchHelper::preferencesSyncKeys()
{
    // The static initialiser runs once even when several threads arrive together; they wait for
    // the one load.
    static const QVariantList keys = [] {
        const std::optional<MVBundle> bundle = RZCoreBundle();
        if (!bundle)
            qv::raiseAssertion(QStringLiteral("Could not find PreferencesSyncKeys.plist in bundle"));
        return preferencesSyncKeysFromBundle(*bundle);
    }();
    return keys;
}

QVariantList RZCSynchHelper::preferencesSyncKeysFromBundle(const MVBundle& bundle)
{
    const QString path = bundle.pathForResource(kResourceName, QStringLiteral("plist"));
    // A missing file becomes an invalid value, which fails the type test below just as a file
    // whose root is not a list does.
    const QVariant list = path.isEmpty() ? QVariant() : qv::PropertyList::fromFile(path);
    if (list.metaType() != QMetaType::fromType<QVariantList>())
        qv::raiseAssertion(QStringLiteral("Could not find PreferencesSyncKeys.plist in bundle"));
    return list.toList();
}

void RZCSynchHelper::addPreferencesKeysToJSONDictionary(QVariantMap& dictionary)
{
    addPreferencesKeysToJSONDictionary(dictionary, preferencesSyncKeys());
}

void RZCSynchHelper::addPreferencesKeysToJSONDictionary(QVariantMap& dictionary, const QVariantList& syncKeys)
{
    qv::UserDefaults& defaults = qv::UserDefaults::standard();
    for (const QVariant& value : syncKeys) {
        const SyncEntry entry = checkedEntry(value);
        switch (entry.type) {
        // The stored object is passed on without a check of its kind. The two types differ only
        // when nothing is stored.
        case SyncType::String:
        case SyncType::Array: {
            const QVariant object = defaults.objectForKey(entry.prefKey);
            if (object.isValid())
                dictionary.insert(entry.gaeKey, object);
            else if (entry.type == SyncType::Array)
                dictionary.insert(entry.gaeKey, QVariantList());
            break;
        }
        case SyncType::Int:
            dictionary.insert(entry.gaeKey, defaults.integerForKey(entry.prefKey));
            break;
        case SyncType::Bool:
            dictionary.insert(entry.gaeKey, defaults.boolForKey(entry.prefKey));
            break;
        }
    }

    // These extras describe this computer and do not come from the key list. Being inserted last,
    // they would replace a listed preference with the same cloud key.
    const QLocale locale;
    const QString language = preferredLanguage(locale);
    if (!language.isEmpty())
        dictionary.insert(QStringLiteral("lang"), language);
    const QString zone = QString::fromUtf8(QTimeZone::systemTimeZoneId());
    if (!zone.isEmpty())
        dictionary.insert(QStringLiteral("tzname"), zone);
    // Both codes must be known before they are joined, so a half such as "en_" is not sent.
    // English in the United States gives "en_US".
    const QString languageCode =
        locale.language() == QLocale::C ? QString() : QLocale::languageToCode(locale.language());
    const QString countryCode = locale.territory() == QLocale::AnyTerritory
                                    ? QString()
                                    : QLocale::territoryToCode(locale.territory());
    if (!languageCode.isEmpty() && !countryCode.isEmpty())
        dictionary.insert(QStringLiteral("locale"), QStringLiteral("%1_%2").arg(languageCode, countryCode));
    const QString pattern = currencyPatternForLocale(locale.name());
    if (!pattern.isEmpty())
        dictionary.insert(QStringLiteral("cnumformat"), pattern);
}

void RZCSynchHelper::setPreferencesFromJSONDictionary(const QVariantMap& dictionary)
{
    setPreferencesFromJSONDictionary(dictionary, preferencesSyncKeys());
}

void RZCSynchHelper::setPreferencesFromJSONDictionary(const QVariantMap& dictionary,
                                                      const QVariantList& syncKeys)
{
    qv::UserDefaults& defaults = qv::UserDefaults::standard();
    for (const QVariant& value : syncKeys) {
        const SyncEntry entry = checkedEntry(value);
        // Looking up the key itself separates an absent preference, passed over silently, from one
        // that is present but null, which matches no type and is logged.
        const auto found = dictionary.constFind(entry.gaeKey);
        if (found == dictionary.constEnd())
            continue;
        const QVariant& received = *found;
        switch (entry.type) {
        case SyncType::String:
            // The kind is tested first, then the format of a quiet-hours time. Other texts are
            // stored without a further check, the empty text included.
            if (!isText(received)) {
                logSkipped(entry, received);
            } else if (isQuietHoursKey(entry.prefKey) && !RZCPreferencesManager::notificationDateFormatter()
                                                              .dateFromString(received.toString())
                                                              .isValid()) {
                logSkipped(entry, received);
            } else {
                defaults.setObject(received.toString(), entry.prefKey);
            }
            break;
        case SyncType::Array:
            if (isList(received))
                defaults.setObject(received.toList(), entry.prefKey);
            else
                logSkipped(entry, received);
            break;
        case SyncType::Int:
            // A number outside the 64-bit range gives none and so is skipped like a value of the
            // wrong kind.
            if (const std::optional<qint64> integer = integerReading(received))
                defaults.setInteger(*integer, entry.prefKey);
            else
                logSkipped(entry, received);
            break;
        case SyncType::Bool:
            // Numbers are accepted beside Booleans, so 0 is stored as false and 1 as true. The
            // text "true" is skipped.
            if (received.metaType() == QMetaType::fromType<bool>() || isNumber(received))
                defaults.setBool(received.toBool(), entry.prefKey);
            else
                logSkipped(entry, received);
            break;
        }
    }
}

QString RZCSynchHelper::currencyPatternForLocale(const QString& localeName)
{
    // ICU calls do nothing when the status already holds a failure, so it must start as
    // U_ZERO_ERROR.
    UErrorCode status = U_ZERO_ERROR;
    const QByteArray name = localeName.toUtf8();
    UNumberFormat* format = unum_open(UNUM_CURRENCY, nullptr, 0, name.constData(), nullptr, &status);
    if (U_FAILURE(status) || !format)
        return QString();
    UChar buffer[256];
    // A pattern longer than the buffer sets an error status, so it is dropped rather than cut
    // short.
    const int32_t length = unum_toPattern(format, false, buffer, int32_t(std::size(buffer)), &status);
    // Closed before the status is tested, so the early return below does not leak the formatter.
    unum_close(format);
    if (U_FAILURE(status) || length <= 0)
        return QString();
    return positivePart(QString(reinterpret_cast<const QChar*>(buffer), length));
}
