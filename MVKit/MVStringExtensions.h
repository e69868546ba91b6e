#pragma once

#include <platform/NotificationCenter.h>

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <optional>

// String helpers: free functions of one string (the first argument). Lengths
// and indexes count UTF-16 code units, as QString does.

// A set of characters: membership of one code unit.
using MVCharacterPredicate = std::function<bool(QChar)>;

// --- Identifiers and comparison ---

// A new random (version 4) UUID: 36 upper-case characters, 8-4-4-4-12.
QString UUID();
// Both looked up in the default localisation table first, then compared case-insensitively.
int compareByLocalizedStringValue(const QString& text, const QString& other);
bool isEqualToStringIgnoringCase(const QString& text, const QString& other);
bool hasPrefixCaseInsensitive(const QString& text, const QString& prefix);

// The leading integer of a text (blanks, an optional sign, digits); 0 when
// there is none, saturated on overflow.
qint64 mvIntegerValue(QStringView text);

// --- Replacement and filtering ---

QString stringByReplacingEveryOccurrenceOfString(const QString& text, const QString& target,
                                                 const QString& replacement);
QString stringByReplacingEveryOccurrenceOfString(const QString& text, const QString& target,
                                                 const QString& replacement, Qt::CaseSensitivity options);
QString stringByRemovingCharactersInSet(const QString& text, const MVCharacterPredicate& set);
QString stringByRemovingCharactersInSet(const QString& text, QStringView characters);
QString stringByRemovingEverythingExceptCharactersInSet(const QString& text, const MVCharacterPredicate& set);
QString stringByRemovingEverythingExceptCharactersInSet(const QString& text, QStringView characters);
QString stringByRemovingEverythingExceptlowercaseASCIILetters(const QString& text);
// Removes control and format characters (Cc, Cf) but keeps line feed and carriage return.
QString stringByRemovingControlCharacters(const QString& text);
// Removes the suffix from the end for as long as the text ends with it.
QString substringWithoutTrailingString(const QString& text, const QString& suffix);
// Consecutive pieces of `length` (at least 1), the last holding the rest.
QStringList substringsOfLength(const QString& text, qsizetype length);
QString sanitizedFileNameString(const QString& text);
// "<path without extension> N.<extension>" for the first N in 2...9999 that
// names no existing file; "" when all exist.
QString nextAvailablePathByAppendingNumber(const QString& path);

// --- Escaping ---

// Percent-encodes everything outside the URL-query-allowed set, so "&", "=",
// "+", "?" and "/" stay as they are. Not for values inside a query: use
// stringByAddingURLQueryValuePercentEscapes there.
QString stringByAddingURLPercentEscapes(const QString& text);
// The same, also leaving "#", "[" and "]" unencoded.
QString stringByAddingURLPercentEscapesIncludingReservedCharacters(const QString& text);
// For a value (or key) inside a query: encodes everything but the unreserved
// characters A-Z a-z 0-9 - . _ ~, so the text can never add a parameter.
QString stringByAddingURLQueryValuePercentEscapes(const QString& text);
// Decodes %XX escapes as UTF-8; none for a malformed escape or bytes that are
// not UTF-8. "+" stays "+".
std::optional<QString> stringByReplacingURLPercentEscapes(const QString& text);
QString stringByAddingMailtoSavePercentEscapes(const QString& text);
QString stringByAppendingURLComponent(const QString& text, const QString& component);
QString stringByRemovingCSVUnsafeCharacters(const QString& text);
// Escapes backslashes and double quotes for a script string literal.
QString stringByEscapingForbiddenAppleScriptCharacters(const QString& text);
QString stringFormattedForRTF(const QString& text);

// --- CDATA ---

// Wraps text for an XML element; a "]]>" inside survives as two sections.
QString cdataString(const QString& text);
// The reverse; logs and returns the text unchanged when a section is not closed properly.
QString stringByUnwrappingCData(const QString& text);

// --- URL parameters ---

// text + "?" + "key=value&..." (map order), keys and values encoded with
// stringByAddingURLQueryValuePercentEscapes; the text alone for an empty map.
QString stringByAppendingURLParametersFromDictionary(const QString& text, const QVariantMap& parameters);
// Reads "a=1&b": keys and values decoded (an invalid QVariant or a null key
// where an escape is malformed); a piece without "=" maps itself to "".
QVariantMap URLParameters(const QString& text);

// --- Currency and HTML ---

QString currencyCodeToSymbol(const QString& code);
// An amount in hundredths written with the current locale's decimal separator.
QString currencyValue(const QString& text);
bool containsHTML(const QString& text);

// --- Observation by notification name ---

[[nodiscard]] qv::Observation observeObject(const QString& name, const qv::Object* object,
                                            qv::NotificationCenter::Callback callback);
[[nodiscard]] qv::Observation observeUsingBlock(const QString& name, qv::NotificationCenter::Callback callback);
