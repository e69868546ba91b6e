/*
 * Reads and writes named values in maps, hashes, QObjects and key-value objects, and compares,
 * sorts, copies and joins loosely typed values. The QVariant overloads choose a branch by the
 * stored type and mostly hand over to the typed overloads. The comparison functions share
 * isMissing and mvIsEqual and differ in what a missing value means to them. The remaining helpers
 * stand alone: yes/no texts, lock probes, an XPath lookup and appending to a text document. No
 * state is kept between calls.
 */
#include "MVCollectionExtensions.h"
#include <platform/VariantKinds.h>

#include "MVLocalization.h"

#include <platform/Object.h>

#include <QDate>
#include <QDateTime>
#include <QMutex>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTime>

#include <algorithm>
#include <libxml/xpath.h>

namespace {

const QString kMVKitErrorDomain = QStringLiteral("com.tessarine.error.mvkit");

// Covers an invalid variant as well as one that has a type but no value, or that holds a null
// pointer.
bool isMissing(const QVariant& v)
{
    return !v.isValid() || v.isNull();
}



// Gives null both for another stored type and for an object that doesn't implement
// MVKeyValueCoding, so callers need one test. The pointer is borrowed: it is good while the
// variant keeps the object alive.
const MVKeyValueCoding* keyValueObject(const QVariant& v)
{
    if (v.metaType() != QMetaType::fromType<qv::ObjectPtr>())
        return nullptr;
    return dynamic_cast<const MVKeyValueCoding*>(qv::objectFromVariant(v).get());
}

QObject* qobjectIn(const QVariant& v)
{
    // The flag is set for pointers to QObject subclasses too, which a comparison with the QObject*
    // type alone would miss.
    if (!(v.metaType().flags() & QMetaType::PointerToQObject))
        return nullptr;
    return v.value<QObject*>();
}

} // namespace

// --- Key-value access ---

QVariant mvValueForKey(const QVariantMap& element, const QString& key)
{
    return element.value(key);
}

QVariant mvValueForKey(const QObject* element, const QString& key)
{
    if (!element)
        return {};
    const QByteArray name = key.toUtf8();
    return element->property(name.constData());
}

QVariant mvValueForKey(const QVariant& element, const QString& key)
{
    // The type check makes the cast valid, and the stored map is read in place.
    if (element.typeId() == QMetaType::QVariantMap)
        return mvValueForKey(*static_cast<const QVariantMap*>(element.constData()), key);
    if (element.typeId() == QMetaType::QVariantHash)
        return static_cast<const QVariantHash*>(element.constData())->value(key);
    if (QObject* o = qobjectIn(element))
        return mvValueForKey(static_cast<const QObject*>(o), key);
    if (const MVKeyValueCoding* kv = keyValueObject(element))
        return kv->valueForKey(key);
    return {};
}

bool mvSetValueForKey(QVariantMap& element, const QVariant& value, const QString& key)
{
    // An invalid value removes the key, but a valid variant holding a null value is stored like
    // any other.
    if (value.isValid())
        element.insert(key, value);
    else
        element.remove(key);
    return true;
}

bool mvSetValueForKey(QObject* element, const QVariant& value, const QString& key)
{
    if (!element)
        return false;
    const QByteArray name = key.toUtf8();
    // Setting a name the class doesn't declare creates a dynamic property. The true returned below
    // means that there was an object, not that a declared property took the value.
    element->setProperty(name.constData(), value);
    return true;
}

bool mvSetValueForKey(QVariant& element, const QVariant& value, const QString& key)
{
    // data() detaches shared contents, so writing to a map or hash changes this variant and not
    // its copies. With the objects handled further down, each holder sees the change.
    if (element.typeId() == QMetaType::QVariantMap)
        return mvSetValueForKey(*static_cast<QVariantMap*>(element.data()), value, key);
    if (element.typeId() == QMetaType::QVariantHash) {
        auto* hash = static_cast<QVariantHash*>(element.data());
        if (value.isValid())
            hash->insert(key, value);
        else
            hash->remove(key);
        return true;
    }
    if (QObject* o = qobjectIn(element))
        return mvSetValueForKey(o, value, key);
    if (const MVKeyValueCoding* kv = keyValueObject(element)) {
        // The variant shares the object; setting through it changes the object.
        const_cast<MVKeyValueCoding*>(kv)->setValueForKey(value, key);
        return true;
    }
    return false;
}

bool mvIsEqual(const QVariant& a, const QVariant& b)
{
    // Numbers of different types may be equal, as int 1 and double 1.0 are, but the text "1" never
    // equals the number 1.
    if (a.metaType() == b.metaType() || (qv::isNumberVariant(a) && qv::isNumberVariant(b)))
        return a == b;
    return false;
}

// A missing found value matches nothing, not even a missing value; mvValuesEqualOrBothMissing
// treats two missing values as equal.
bool mvValueMatches(const QVariant& found, const QVariant& value)
{
    return !isMissing(found) && mvIsEqual(found, value);
}

bool mvValuesEqualOrBothMissing(const QVariant& a, const QVariant& b)
{
    if (isMissing(a) || isMissing(b))
        return isMissing(a) && isMissing(b);
    return mvIsEqual(a, b);
}

qint64 mvIntValue(const QVariant& value)
{
    if (qv::isStringVariant(value))
        return mvIntegerValue(value.toString());
    if (value.typeId() == QMetaType::QByteArray)
        return mvIntegerValue(QString::fromUtf8(value.toByteArray()));
    if (qv::isNumberVariant(value)) {
        if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
            const double d = value.toDouble();
            // NaN is the one value that differs from itself. It has to be caught here because it
            // passes both range checks below, and converting it to an integer is undefined.
            if (!(d == d))
                return 0;
            // The limit lies just under 2^63, about 9.223e18, so the cast below stays in range;
            // 1e19 gives the largest qint64. Within the limits the cast cuts towards zero, making
            // 2.9 into 2 and -2.9 into -2.
            if (d >= 9.2e18)
                return std::numeric_limits<qint64>::max();
            if (d <= -9.2e18)
                return std::numeric_limits<qint64>::min();
            return qint64(d);
        }
        return value.toLongLong();
    }
    return 0;
}

// --- Arrays ---

QStringList sortedArrayByLocalizedStringValue(const QStringList& strings)
{
    QStringList out = strings;
    // The stable sort keeps strings that compare as equal in their given order.
    std::stable_sort(out.begin(), out.end(),
                     [](const QString& a, const QString& b) { return compareByLocalizedStringValue(a, b) < 0; });
    return out;
}

QVariantList sortedArrayByIntValue(const QVariantList& values)
{
    QVariantList out = values;
    // Compares by number, so "9" comes before "10". Values that mvIntValue can't read count as 0
    // and keep their order among themselves.
    std::stable_sort(out.begin(), out.end(),
                     [](const QVariant& a, const QVariant& b) { return mvIntValue(a) < mvIntValue(b); });
    return out;
}

QStringList sortedArrayByIntValue(const QStringList& values)
{
    QStringList out = values;
    std::stable_sort(out.begin(), out.end(),
                     [](const QString& a, const QString& b) { return mvIntegerValue(a) < mvIntegerValue(b); });
    return out;
}

QString localizedComponentsFromTable(const QStringList& strings, const QString& table, const QString& separator)
{
    QStringList localized;
    localized.reserve(strings.size());
    for (const QString& s : strings)
        localized.append(MVLocalizedString(s, table));
    return localized.join(separator);
}

QString localizedComponentsJoinedByString(const QStringList& strings, const QString& separator)
{
    return localizedComponentsFromTable(strings, QString(), separator);
}

namespace {
// Recurses through nested lists and maps by way of the two functions below. Other values, hashes
// included, are returned as they are, so an object held by pointer is shared with the source.
QVariant deepCopied(const QVariant& v)
{
    if (v.typeId() == QMetaType::QVariantList)
        return qzMakeMutableArrayDeep(v.toList());
    if (v.typeId() == QMetaType::QVariantMap)
        return qzMakeMutableDictionaryDeep(v.toMap());
    return v;
}
} // namespace

QVariantList qzMakeMutableArrayDeep(const QVariantList& list)
{
    QVariantList out;
    out.reserve(list.size());
    for (const QVariant& v : list)
        out.append(deepCopied(v));
    return out;
}

QVariantMap qzMakeMutableDictionaryDeep(const QVariantMap& map)
{
    QVariantMap out;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        out.insert(it.key(), deepCopied(it.value()));
    return out;
}

// --- Dictionaries ---

QVariantMap dictionaryBySettingObject(const QVariantMap& map, const QVariant& value, const QString& key)
{
    QVariantMap out = map;
    // Works on a copy, so the caller's map is unchanged. An invalid value is stored under the key
    // here, whereas mvSetValueForKey would remove the key.
    out.insert(key, value);
    return out;
}

QString sortedURLParameterString(const QVariantMap& map)
{
    // QVariantMap iterates in ascending key order.
    QStringList pairs;
    // Keys and values are both escaped, so a "&" or "=" within them can't be mistaken for a
    // delimiter. The sorted order makes equal maps give equal strings: b=2 and a=1 become
    // "a=1&b=2".
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        pairs.append(stringByAddingURLQueryValuePercentEscapes(it.key()) + u'=' +
                     stringByAddingURLQueryValuePercentEscapes(it.value().toString()));
    return pairs.join(u'&');
}

void setObjectForKeyIfNotExistant(QVariantMap& map, const QVariant& value, const QString& key)
{
    // Presence counts, not content: a key that holds a null value is left alone.
    if (!map.contains(key))
        map.insert(key, value);
}

// --- Numbers ---

bool numberWithBoolByInterpretingString(const QString& text, bool defaultBool)
{
    // Empty text is false even when defaultBool is true; the default applies to unrecognised text
    // such as "maybe". Nothing is trimmed, so " yes" gets the default too.
    if (text.isEmpty())
        return false;
    if (text == u"1")
        return true;
    if (text == u"0")
        return false;
    const QString lower = text.toLower();
    if (lower == u"yes" || lower == u"true")
        return true;
    if (lower == u"no" || lower == u"false")
        return false;
    return defaultBool;
}

bool numberWithBoolByInterpretingString(const QString& text)
{
    return numberWithBoolByInterpretingString(text, false);
}

// --- Generic objects ---

bool mvValueUnchanged(const QVariant& current, const QVariant& newValue)
{
    const bool currentMissing = isMissing(current);
    const bool newMissing = isMissing(newValue);
    // Missing before and after counts as unchanged; a step from missing to a value, or back, is a
    // change.
    if (currentMissing || newMissing)
        return currentMissing && newMissing;
    // Texts, dates and numbers only equal values of their own kind.
    return mvIsEqual(current, newValue);
}

// --- Lock ---

bool isLocked(std::mutex& lock)
{
    // The probe takes the lock for a moment, and its answer may be out of date on return, so it
    // can't guard an access. The calling thread must not hold this mutex itself, as try_lock is
    // then undefined for std::mutex.
    if (lock.try_lock()) {
        lock.unlock();
        return false;
    }
    return true;
}

bool isLocked(QMutex& lock)
{
    // Unlike std::mutex, a non-recursive QMutex held by the calling thread simply fails tryLock(),
    // so the answer is true.
    if (lock.tryLock()) {
        lock.unlock();
        return false;
    }
    return true;
}

// --- XML and rich text ---

_xmlNode* firstNodeForXPath(_xmlNode* node, const QString& xpath, qv::Error* error)
{
    // The evaluation context is made for a document, so a node that belongs to none can't be
    // searched.
    if (!node || !node->doc)
        return nullptr;
    xmlXPathContextPtr context = xmlXPathNewContext(node->doc);
    if (!context)
        return nullptr;
    // Makes relative expressions start at this node; it has to be set before the evaluation.
    context->node = node;
    const QByteArray expression = xpath.toUtf8();
    xmlXPathObjectPtr result = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expression.constData()), context);
    xmlNodePtr first = nullptr;
    // A null result means that the evaluation failed, and this is where the error is set. An
    // expression that matches nothing also returns null but leaves the error untouched, which lets
    // callers tell the two apart.
    if (!result) {
        qv::setError(error, qv::Error::withDescription(kMVKitErrorDomain, 0,
                                                       QStringLiteral("Invalid XPath expression: %1").arg(xpath)));
    } else {
        // Expressions such as "count(a)" give a number instead of a node set and so yield no node.
        // The set itself may be null when nothing matched.
        if (result->type == XPATH_NODESET && result->nodesetval && result->nodesetval->nodeNr > 0)
            first = result->nodesetval->nodeTab[0];
        // Frees the result and its list, but not the document's elements and attributes, so a
        // returned element stays valid as long as its document keeps it.
        xmlXPathFreeObject(result);
    }
    xmlXPathFreeContext(context);
    return first;
}

void appendString(QTextDocument* document, const QString& text, const QTextCharFormat& attributes)
{
    if (!document)
        return;
    QTextCursor cursor(document);
    // A new cursor stands at the start of the document, so without this move the text would be put
    // in front.
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text, attributes);
}
