#pragma once

#include "MVStringExtensions.h"

#include <platform/Assert.h>
#include <platform/Error.h>

#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <algorithm>
#include <concepts>
#include <limits>
#include <memory>
#include <mutex>
#include <type_traits>

class QMutex;
class QTextCharFormat;
class QTextDocument;
struct _xmlNode;

// Collection and object helpers over QList/QVariant containers, with
// key-value access by name.
//
// Key-value access: a QVariantMap/QVariantHash answers its entry, a QObject
// its property, an object with valueForKey()/setValueForKey() (for instance
// an MVKeyValueCoding) itself; an invalid QVariant is a missing value. Key
// paths are dotted keys read one step at a time.

// Answers key-value access by name; objects carried in a QVariant as
// qv::ObjectPtr are reached through this interface.
class MVKeyValueCoding
{
public:
    virtual ~MVKeyValueCoding() = default;
    virtual QVariant valueForKey(const QString& key) const = 0;
    virtual void setValueForKey(const QVariant& value, const QString& key) = 0;
};

template <typename T>
concept MVHasValueForKey = requires(const T& t, const QString& k) {
    { t.valueForKey(k) } -> std::convertible_to<QVariant>;
};
template <typename T>
concept MVHasSetValueForKey = requires(T& t, const QVariant& v, const QString& k) { t.setValueForKey(v, k); };

// The not-found index of the index searches.
inline constexpr qint64 kMVNotFound = std::numeric_limits<qint64>::max();

QVariant mvValueForKey(const QVariant& element, const QString& key);
QVariant mvValueForKey(const QVariantMap& element, const QString& key);
QVariant mvValueForKey(const QObject* element, const QString& key);
template <MVHasValueForKey T> QVariant mvValueForKey(const T& element, const QString& key)
{
    return element.valueForKey(key);
}
template <typename T> QVariant mvValueForKey(const std::shared_ptr<T>& element, const QString& key)
{
    if (!element)
        return {};
    if constexpr (std::is_base_of_v<QObject, T>)
        return mvValueForKey(static_cast<const QObject*>(element.get()), key);
    else
        return mvValueForKey(*element, key);
}

// The first key read from the element, the rest from the values.
template <typename T> QVariant mvValueForKeyPath(const T& element, const QString& keyPath)
{
    const qsizetype dot = keyPath.indexOf(u'.');
    if (dot < 0)
        return mvValueForKey(element, keyPath);
    QVariant value = mvValueForKey(element, keyPath.left(dot));
    for (const QString& key : keyPath.mid(dot + 1).split(u'.')) {
        if (!value.isValid())
            return {};
        value = mvValueForKey(value, key);
    }
    return value;
}

// Sets the value (an invalid QVariant removes a map entry); false when the
// element cannot take values by name.
bool mvSetValueForKey(QVariant& element, const QVariant& value, const QString& key);
bool mvSetValueForKey(QVariantMap& element, const QVariant& value, const QString& key);
bool mvSetValueForKey(QObject* element, const QVariant& value, const QString& key);
template <MVHasSetValueForKey T> bool mvSetValueForKey(T& element, const QVariant& value, const QString& key)
{
    element.setValueForKey(value, key);
    return true;
}
template <typename T> bool mvSetValueForKey(const std::shared_ptr<T>& element, const QVariant& value, const QString& key)
{
    if (!element)
        return false;
    if constexpr (std::is_base_of_v<QObject, T>)
        return mvSetValueForKey(static_cast<QObject*>(element.get()), value, key);
    else
        return mvSetValueForKey(*element, value, key);
}

// General equality: values of one type by their own equality, numbers of any
// kind by value; a text never equals a number (QVariant's == would convert).
bool mvIsEqual(const QVariant& a, const QVariant& b);
template <typename T> bool mvIsEqual(const T& a, const T& b)
{
    return a == b;
}

// General equality of a found value with a compared one; a missing found
// value equals nothing.
bool mvValueMatches(const QVariant& found, const QVariant& value);
// Two missing values are equal here; a missing and a present one are not.
bool mvValuesEqualOrBothMissing(const QVariant& a, const QVariant& b);
// The integer reading of numbers and numeric texts (0 otherwise).
qint64 mvIntValue(const QVariant& value);

// --- Arrays ---

QStringList sortedArrayByLocalizedStringValue(const QStringList& strings);
QVariantList sortedArrayByIntValue(const QVariantList& values);
QStringList sortedArrayByIntValue(const QStringList& values);
// Each element looked up in the localisation table (the default one when
// `table` is empty), joined with the separator.
QString localizedComponentsFromTable(const QStringList& strings, const QString& table, const QString& separator);
QString localizedComponentsJoinedByString(const QStringList& strings, const QString& separator);

template <typename List>
List objectsWithValueForKey(const List& list, const QString& key, const QVariant& value)
{
    List out;
    for (const auto& e : list)
        if (mvValueMatches(mvValueForKey(e, key), value))
            out.append(e);
    return out;
}

// The first element whose value for the key equals the value; a
// default-constructed element (invalid QVariant, null pointer) when none.
template <typename List>
typename List::value_type firstObjectWithValueForKey(const List& list, const QString& key, const QVariant& value)
{
    for (const auto& e : list)
        if (mvValueMatches(mvValueForKey(e, key), value))
            return e;
    return {};
}

template <typename List>
typename List::value_type firstObjectWithValueForKeyPath(const List& list, const QString& keyPath,
                                                         const QVariant& value)
{
    for (const auto& e : list)
        if (mvValueMatches(mvValueForKeyPath(e, keyPath), value))
            return e;
    return {};
}

template <typename List>
typename List::value_type lastObjectWithValueForKey(const List& list, const QString& key, const QVariant& value)
{
    for (auto it = list.crbegin(); it != list.crend(); ++it)
        if (mvValueMatches(mvValueForKey(*it, key), value))
            return *it;
    return {};
}

// kMVNotFound when no element matches.
template <typename List>
qint64 indexOfFirstObjectWithValueForKey(const List& list, const QString& key, const QVariant& value)
{
    qint64 i = 0;
    for (const auto& e : list) {
        if (mvValueMatches(mvValueForKey(e, key), value))
            return i;
        ++i;
    }
    return kMVNotFound;
}

// The elements' values in order, missing ones left out, lists not flattened.
template <typename List> QVariantList arrayByMergingObjectValuesForKey(const List& list, const QString& key)
{
    QVariantList out;
    for (const auto& e : list) {
        QVariant v = mvValueForKey(e, key);
        if (v.isValid() && !v.isNull())
            out.append(std::move(v));
    }
    return out;
}

template <typename List> bool containsAllObjectsFromArray(const List& list, const List& other)
{
    for (const auto& e : other)
        if (std::none_of(list.cbegin(), list.cend(), [&e](const auto& x) { return mvIsEqual(x, e); }))
            return false;
    return true;
}

// Sets every entry of the dictionary on every element (in place for value elements).
template <typename List> void setObjectValuesForKeysWithDictionary(List& list, const QVariantMap& values)
{
    for (auto& e : list)
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            mvSetValueForKey(e, it.value(), it.key());
}

template <typename List> bool allObjectsHaveEqualValuesForKeys(const List& list, const QStringList& keyPaths)
{
    if (list.isEmpty())
        return true;
    for (const QString& path : keyPaths) {
        const QVariant first = mvValueForKeyPath(list.front(), path);
        for (const auto& e : list)
            if (!mvValuesEqualOrBothMissing(first, mvValueForKeyPath(e, path)))
                return false;
    }
    return true;
}

// Copies in which every nested list and map is itself copied deeply.
QVariantList qzMakeMutableArrayDeep(const QVariantList& list);
QVariantMap qzMakeMutableDictionaryDeep(const QVariantMap& map);

// Element i goes to subarray i mod n; n is lowered to the element count.
// n below 1 raises "number of subarrays has to be greater than zero".
template <typename List> QList<List> splitIntoSubarrays(const List& list, qint64 n)
{
    QV_ASSERT_TEXT(n >= 1, QStringLiteral("number of subarrays has to be greater than zero"));
    const qint64 count = list.size();
    if (count < n)
        n = count;
    QList<List> out(n);
    for (qint64 i = 0; i < count; ++i)
        out[i % n].append(list.at(i));
    return out;
}

// n consecutive runs of count / n elements, the last taking the rest.
template <typename List> QList<List> splitIntoContinousSubarrays(const List& list, qint64 n)
{
    QV_ASSERT_TEXT(n >= 1, QStringLiteral("number of subarrays has to be greater than zero"));
    const qint64 count = list.size();
    if (count < n)
        n = count;
    QList<List> out(n);
    if (n == 0)
        return out;
    const qint64 size = count / n;
    for (qint64 i = 0; i < count; ++i)
        out[std::min(i / size, n - 1)].append(list.at(i));
    return out;
}

// --- Dictionaries ---

QVariantMap dictionaryBySettingObject(const QVariantMap& map, const QVariant& value, const QString& key);
// "key=value" pairs in key order joined with "&"; keys and values are
// encoded with stringByAddingURLQueryValuePercentEscapes.
QString sortedURLParameterString(const QVariantMap& map);
void setObjectForKeyIfNotExistant(QVariantMap& map, const QVariant& value, const QString& key);

// --- Numbers ---

// "1"/"0" exactly, else "yes"/"true" and "no"/"false" in any case; another
// non-empty text gives the default, the empty text false.
bool numberWithBoolByInterpretingString(const QString& text, bool defaultBool);
bool numberWithBoolByInterpretingString(const QString& text);

// --- Generic objects ---

// Equality in the sense of changeValue: both missing are equal; a string,
// date or number new value also needs a current value of its own kind.
bool mvValueUnchanged(const QVariant& current, const QVariant& newValue);

// Sets the value only when it differs from the current one, and then sets
// *wasChanged (never clears it).
template <typename R> void changeValue(R&& receiver, const QVariant& newValue, const QString& key, bool* wasChanged)
{
    if (mvValueUnchanged(mvValueForKey(receiver, key), newValue))
        return;
    mvSetValueForKey(receiver, newValue, key);
    if (wasChanged)
        *wasChanged = true;
}

template <typename R>
QVariantList valuesForKeysInArray(const R& receiver, const QStringList& keys, const QVariant& undefinedMarker)
{
    QVariantList out;
    for (const QString& key : keys) {
        const QVariant v = mvValueForKey(receiver, key);
        out.append(v.isValid() && !v.isNull() ? v : undefinedMarker);
    }
    return out;
}

template <typename R>
QVariantList valuesForKeyPathsInArray(const R& receiver, const QStringList& keyPaths, const QVariant& undefinedMarker)
{
    QVariantList out;
    for (const QString& path : keyPaths) {
        const QVariant v = mvValueForKeyPath(receiver, path);
        out.append(v.isValid() && !v.isNull() ? v : undefinedMarker);
    }
    return out;
}

// --- Lock ---

// A snapshot only: never decide on it whether to take the lock.
bool isLocked(std::mutex& lock);
bool isLocked(QMutex& lock);

// --- XML and rich text ---

// The first node the XPath query on the node yields, or null (a query error
// also fills *error).
_xmlNode* firstNodeForXPath(_xmlNode* node, const QString& xpath, qv::Error* error = nullptr);

// Appends the text at the end of the document with the given format.
void appendString(QTextDocument* document, const QString& text, const QTextCharFormat& attributes);
