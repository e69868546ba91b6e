/*
 * Turns the typed JSON archive back into a graph of variants and self-coding objects. The static
 * entry point accepts bytes or parsed JSON, puts the document at the bottom of a stack and asks
 * for the entry named "root". Each nested JSON object is pushed while it is being rebuilt, and the
 * decode methods read from the top, so a factory sees the fields of its own object. Containers are
 * rebuilt here; other class names go to a factory from a process-wide registry, which has to be
 * filled by registerClass before the data is read.
 */
#include "MVJSONUnarchiver.h"

#include "MVLog.h"

#include <platform/Assert.h>
#include <platform/VariantSet.h>

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

// Being noreturn lets the methods below that have a return type end with this call and no return
// statement.
[[noreturn]] void notYetImplemented()
{
    qv::raiseAssertion(QStringLiteral("not yet impl'd"));
}

struct Registry
{
    QMutex mutex;
    QHash<QString, qv::CodingFactory> factories;
};

// Built on first use, so classes can also be registered while static objects of other files are
// still being constructed.
Registry& registry()
{
    static Registry r;
    return r;
}

// Hands out a copy, so the lock is released before the factory runs. A factory may decode nested
// objects and come back here, and QMutex is not recursive: running it under the lock would
// deadlock. An unknown name gives an empty factory.
qv::CodingFactory factoryFor(const QString& className)
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    return r.factories.value(className);
}

// A JSON value that is not an object, as the archive's reader hands it out.
QVariant plainValue(const QJsonValue& v)
{
    // toVariant() would turn a JSON null into a valid variant holding nullptr; an invalid one lets
    // rebuildDictionary drop the entry.
    if (v.isNull() || v.isUndefined())
        return {};
    return v.toVariant();
}

} // namespace

MVJSONUnarchiver::MVJSONUnarchiver(const QJsonObject& document)
{
    m_dictionaryStack.push_back(document);
}

QVariant MVJSONUnarchiver::unarchiveObjectWithData(const QVariant& dataOrObject)
{
    if (!dataOrObject.isValid())
        return {};
    QJsonObject document;
    const int type = dataOrObject.metaType().id();
    if (type == QMetaType::QByteArray) {
        const QByteArray data = dataOrObject.toByteArray();
        // Null data reads as nothing without a log line; empty but non-null data goes on to the
        // parser.
        if (data.isNull())
            return {};
        QJsonParseError parseError;
        const QJsonDocument doc = QJsonDocument::fromJson(data, &parseError);
        if (parseError.error != QJsonParseError::NoError) {
            MVLogError("MVJSONUnarchiver: error deserializing JSON: %@", parseError.errorString());
            return {};
        }
        if (!doc.isObject()) {
            MVLogError("MVJSONUnarchiver: error deserializing JSON: %@", QVariant());
            return {};
        }
        document = doc.object();
    } else if (type == QMetaType::QJsonObject) {
        document = dataOrObject.toJsonObject();
    } else if (type == QMetaType::QJsonDocument && dataOrObject.toJsonDocument().isObject()) {
        document = dataOrObject.toJsonDocument().object();
    } else if (type == QMetaType::QVariantMap) {
        document = QJsonObject::fromVariantMap(dataOrObject.toMap());
    } else {
        MVLogError("MVJSONUnarchiver: error deserializing JSON: %@", QVariant());
        return {};
    }
    MVJSONUnarchiver unarchiver(document);
    return unarchiver.decodeObjectForKey(QStringLiteral("root"));
}

// Registering a name again replaces its earlier factory.
void MVJSONUnarchiver::registerClass(const QString& className, qv::CodingFactory factory)
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    r.factories.insert(className, std::move(factory));
}

bool MVJSONUnarchiver::isClassRegistered(const QString& className)
{
    return bool(factoryFor(className));
}

// For "_str_first_name" the second underscore is at index 4, so the tag is "str", the result
// "NSString" and the name "first_name". Callers test the result with isNull(), and the name is
// written only when the key splits.
QString MVJSONUnarchiver::classNameForDictKey(const QString& dictKey, QString* key) const
{
    if (!dictKey.startsWith(QLatin1Char('_')))
        return {};
    const qsizetype second = dictKey.indexOf(QLatin1Char('_'), 1);
    if (second < 0)
        return {};
    const QString tag = dictKey.mid(1, second - 1);
    if (key)
        *key = dictKey.mid(second + 1);
    if (tag == QLatin1String("str"))
        return QStringLiteral("NSString");
    if (tag == QLatin1String("num"))
        return QStringLiteral("NSNumber");
    if (tag == QLatin1String("dict"))
        return QStringLiteral("NSDictionary");
    if (tag == QLatin1String("arr"))
        return QStringLiteral("NSArray");
    if (tag == QLatin1String("set"))
        return QStringLiteral("NSSet");
    // Not null even when empty: the key did split.
    return tag.isNull() ? QStringLiteral("") : tag;
}

// Only JSON objects need the stack and the class name; other values are returned plain whatever
// their tag says. The push and pop must stay paired, or the enclosing object's later reads would
// look in the wrong dictionary.
QVariant MVJSONUnarchiver::rebuildValue(const QJsonValue& value, const QString& className, const QString& dictKey)
{
    if (!value.isObject())
        return plainValue(value);
    m_dictionaryStack.push_back(value.toObject());
    QVariant result = decodeObjectWithClassname(className, dictKey);
    m_dictionaryStack.pop_back();
    return result;
}

QVariant MVJSONUnarchiver::decodeObjectForKey(const QString& key)
{
    // A copy, not a reference: rebuildValue pushes onto the vector, which may reallocate and leave
    // a reference from top() dangling in mid-loop.
    const QJsonObject current = top();
    // The caller knows the name but not the tag, so the keys are searched in turn and the first
    // match wins.
    for (auto it = current.begin(); it != current.end(); ++it) {
        QString name;
        const QString className = classNameForDictKey(it.key(), &name);
        if (className.isNull() || name != key)
            continue;
        return rebuildValue(it.value(), className, it.key());
    }
    return {};
}

// Keys that do not split are skipped, as are entries that rebuild to nothing. When two tags share
// a name, such as "_num_a" and "_str_a", the later key replaces the earlier one.
QVariantMap MVJSONUnarchiver::rebuildDictionary()
{
    QVariantMap result;
    const QJsonObject current = top();
    for (auto it = current.begin(); it != current.end(); ++it) {
        QString name;
        const QString className = classNameForDictKey(it.key(), &name);
        if (className.isNull())
            continue;
        const QVariant value = rebuildValue(it.value(), className, it.key());
        if (value.isValid())
            result.insert(name, value);
    }
    return result;
}

QVariant MVJSONUnarchiver::decodeObjectWithClassname(const QString& className, const QString& dictKey)
{
    if (className == QLatin1String("NSDictionary"))
        return rebuildDictionary();
    // The names serve only to order the elements and are then discarded; dropped entries leave no
    // gap in the list.
    if (className == QLatin1String("NSArray")) {
        // QVariantMap keeps its names sorted by character comparison.
        return QVariantList(rebuildDictionary().values());
    }
    if (className == QLatin1String("NSSet")) {
        const QVariantMap map = rebuildDictionary();
        qv::VariantSet set;
        for (const QVariant& v : map)
            set.insert(v);
        return qv::variantSet(set);
    }
    // "NSString" and "NSNumber" get here only when their value is a JSON object, and then need a
    // registered factory like other names.
    const qv::CodingFactory factory = factoryFor(className);
    if (!factory) {
        MVLogError("MVJSONUnarchiver: class %@ of entry %@ is not allowed here", className, dictKey);
        return {};
    }
    // Catching here turns a failing factory into a missing value, and lets rebuildValue reach its
    // pop, so the rest of the archive can still be read.
    try {
        return qv::objectVariant(factory(*this));
    } catch (const std::exception& e) {
        MVLogError("MVJSONUnarchiver: an object of class %@ could not be read: %s", className, e.what());
        return {};
    }
}

// A missing key gives an undefined value, which is neither bool nor double, so the readers below
// fall through to false or 0.
QJsonValue MVJSONUnarchiver::scalar(const QString& key) const
{
    return top().value(key);
}

bool MVJSONUnarchiver::decodeBoolForKey(const QString& key)
{
    const QJsonValue v = scalar(key);
    if (v.isBool())
        return v.toBool();
    return v.isDouble() && v.toDouble() != 0.0;
}

int MVJSONUnarchiver::decodeIntForKey(const QString& key)
{
    return int(decodeInt64ForKey(key));
}

qint32 MVJSONUnarchiver::decodeInt32ForKey(const QString& key)
{
    return qint32(decodeInt64ForKey(key));
}

qint64 MVJSONUnarchiver::decodeInt64ForKey(const QString& key)
{
    const QJsonValue v = scalar(key);
    if (v.isBool())
        return v.toBool() ? 1 : 0;
    if (!v.isDouble())
        return 0;
    // Whole numbers are taken as 64-bit integers, because a double is exact only up to 2^53 and
    // would round large identifiers.
    const QVariant n = v.toVariant();
    if (n.metaType().id() == QMetaType::LongLong)
        return n.toLongLong();
    const double d = v.toDouble();
    // The limit lies just under 2^63 (about 9.223e18), beyond which the cast is undefined. Within
    // it the fraction is cut towards zero: 2.9 gives 2 and -2.9 gives -2.
    if (!std::isfinite(d) || std::fabs(d) > 9.2e18)
        return 0;
    return qint64(d);
}

float MVJSONUnarchiver::decodeFloatForKey(const QString& key)
{
    return float(decodeDoubleForKey(key));
}

double MVJSONUnarchiver::decodeDoubleForKey(const QString& key)
{
    const QJsonValue v = scalar(key);
    if (v.isBool())
        return v.toBool() ? 1.0 : 0.0;
    return v.isDouble() ? v.toDouble() : 0.0;
}

void MVJSONUnarchiver::finishDecoding()
{
    notYetImplemented();
}

void MVJSONUnarchiver::setClass(const QString&, const QString&)
{
    notYetImplemented();
}

void MVJSONUnarchiver::setDefaultClass(const QString&, const QString&)
{
    notYetImplemented();
}

QString MVJSONUnarchiver::classForClassName(const QString&) const
{
    notYetImplemented();
}

QString MVJSONUnarchiver::defaultClassForClassName(const QString&)
{
    notYetImplemented();
}

bool MVJSONUnarchiver::containsValueForKey(const QString&)
{
    notYetImplemented();
}

QByteArray MVJSONUnarchiver::decodeBytesForKey(const QString&)
{
    notYetImplemented();
}
