/*
 * Turns a variant tree into nested JSON objects, written out as compact text. A stack holds the
 * dictionaries still open: a container pushes one, encodes its children into it, pops it and
 * inserts it into its parent. Objects that implement Coding fill their own dictionary by calling
 * back into the encode methods. Keys passed to encodeObject gain a type prefix, so the string "a"
 * as root gives {"_str_root":"a"}, while the scalar methods use the key as it is. A number that is
 * not finite marks the whole archive as failed, and the result is then empty.
 */
#include "MVJSONArchiver.h"
#include <platform/VariantKinds.h>

#include <platform/Assert.h>
#include <platform/VariantSet.h>

#include <QJsonDocument>
#include <QJsonValue>

#include <cmath>
#include <limits>

namespace {

// Being noreturn, it lets the methods with a return type end in this call without returning a
// value.
[[noreturn]] void notYetImplemented()
{
    qv::raiseAssertion(QStringLiteral("not yet impl'd"));
}



bool isDictionary(const QVariant& v)
{
    return v.metaType().id() == QMetaType::QVariantMap || v.metaType().id() == QMetaType::QVariantHash;
}

bool isList(const QVariant& v)
{
    return v.metaType().id() == QMetaType::QVariantList || v.metaType().id() == QMetaType::QStringList;
}

} // namespace

MVJSONArchiver::MVJSONArchiver()
{
    // The bottom dictionary receives the root entry, so it must exist before anything is encoded.
    m_dictionaryStack.emplace_back();
}

QByteArray MVJSONArchiver::archivedDataWithRootObject(const QVariant& object)
{
    MVJSONArchiver archiver;
    archiver.encodeObject(object, QStringLiteral("root"));
    if (archiver.m_failed)
        return {};
    return QJsonDocument(archiver.rootDictionary()).toJson(QJsonDocument::Compact);
}

QString MVJSONArchiver::classKeyNameForObject(const QVariant& object) const
{
    if (qv::isStringVariant(object))
        return QStringLiteral("str");
    if (qv::isNumberVariant(object))
        return QStringLiteral("num");
    if (isDictionary(object))
        return QStringLiteral("dict");
    if (isList(object))
        return QStringLiteral("arr");
    if (qv::isVariantSet(object))
        return QStringLiteral("set");
    if (const qv::ObjectPtr o = qv::objectFromVariant(object))
        return o->className();
    // An invalid variant has no type name and becomes "nil".
    return QString::fromLatin1(object.metaType().name() ? object.metaType().name() : "nil");
}

QString MVJSONArchiver::classKeyNameForObject(const QVariant& object, const QString& key) const
{
    // Both parts are filled in by one arg call, so a key that itself contains "%1" is kept
    // literally.
    return QStringLiteral("_%1_%2").arg(classKeyNameForObject(object), key);
}

void MVJSONArchiver::encodeObject(const QVariant& object, const QString& key)
{
    QV_ASSERT_TEXT(!key.isNull(), QStringLiteral("MVJSONArchiver: keys can only be NSStrings!"));
    // An invalid value writes no entry, but in a list it still uses up its index: a gap at
    // position 1 leaves 000000 and 000002.
    if (!object.isValid())
        return;
    const QString entryKey = classKeyNameForObject(object, key);

    if (qv::isStringVariant(object)) {
        top().insert(entryKey, object.toString());
        return;
    }
    if (qv::isNumberVariant(object)) {
        QJsonValue value;
        switch (object.metaType().id()) {
        case QMetaType::Bool:
            value = object.toBool();
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            // JSON has no infinity or NaN. Encoding carries on, and archivedDataWithRootObject
            // checks the flag at the end.
            if (!std::isfinite(object.toDouble()))
                m_failed = true;
            value = object.toDouble();
            break;
        case QMetaType::UInt:
        case QMetaType::ULongLong:
        case QMetaType::UShort:
        case QMetaType::ULong:
        case QMetaType::UChar:
            // Above the signed 64-bit maximum a cast would turn negative, so the value is stored
            // as a double and may lose its low digits.
            if (object.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
                value = double(object.toULongLong());
            else
                value = qint64(object.toULongLong());
            break;
        default:
            value = object.toLongLong();
        }
        top().insert(entryKey, value);
        return;
    }
    if (isDictionary(object)) {
        m_dictionaryStack.emplace_back();
        const QVariantMap map = object.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            encodeObject(it.value(), it.key());
        // The finished dictionary has to be taken out and popped first, since only then does top()
        // mean the parent.
        QJsonObject done = std::move(m_dictionaryStack.back());
        m_dictionaryStack.pop_back();
        top().insert(entryKey, done);
        return;
    }
    if (isList(object) || qv::isVariantSet(object)) {
        const QVariantList items = isList(object) ? object.toList() : object.value<qv::VariantSet>().values();
        m_dictionaryStack.emplace_back();
        qsizetype index = 0;
        // The index in the key carries the position, because QJsonObject sorts by key and the type
        // prefix comes first: in ["a", 5], "_num_000001" sorts before "_str_000000".
        for (const QVariant& item : items)
            encodeObject(item, QString::asprintf("%06lu", static_cast<unsigned long>(index++)));
        QJsonObject done = std::move(m_dictionaryStack.back());
        m_dictionaryStack.pop_back();
        top().insert(entryKey, done);
        return;
    }
    const qv::ObjectPtr o = qv::objectFromVariant(object);
    // The cast gives null both for a variant that holds no object and for an object without
    // Coding, so one check covers both.
    const qv::Coding* coding = dynamic_cast<const qv::Coding*>(o.get());
    if (!coding)
        qv::raiseAssertion(QStringLiteral("object to encode of class %1 does not respond to selector encodeWithSelector:")
                               .arg(classKeyNameForObject(object)));
    m_dictionaryStack.emplace_back();
    // The object's own encode calls land in the dictionary just pushed, so its keys cannot clash
    // with those of the parent.
    coding->encodeWithCoder(*this);
    QJsonObject done = std::move(m_dictionaryStack.back());
    m_dictionaryStack.pop_back();
    top().insert(entryKey, done);
}

void MVJSONArchiver::setScalar(const QString& key, const QJsonValue& value)
{
    // A second value under the same key replaces the first.
    top().insert(key, value);
}

void MVJSONArchiver::encodeBool(bool value, const QString& key)
{
    setScalar(key, value);
}

void MVJSONArchiver::encodeInt(int value, const QString& key)
{
    setScalar(key, qint64(value));
}

void MVJSONArchiver::encodeInt32(qint32 value, const QString& key)
{
    setScalar(key, qint64(value));
}

void MVJSONArchiver::encodeInt64(qint64 value, const QString& key)
{
    setScalar(key, value);
}

void MVJSONArchiver::encodeFloat(float value, const QString& key)
{
    // Widening is exact, so 0.1f is written as the double nearest to it in value, about
    // 0.100000001, and the check for finite values applies here too.
    encodeDouble(double(value), key);
}

void MVJSONArchiver::encodeDouble(double value, const QString& key)
{
    if (!std::isfinite(value))
        m_failed = true;
    setScalar(key, value);
}

void MVJSONArchiver::finishEncoding()
{
    // Archiving does not pass through here: archivedDataWithRootObject reads the root dictionary
    // directly.
    notYetImplemented();
}

void MVJSONArchiver::setClassName(const QString&, const QString&)
{
    notYetImplemented();
}

void MVJSONArchiver::setDefaultClassName(const QString&, const QString&)
{
    notYetImplemented();
}

QString MVJSONArchiver::classNameForClass(const QString&) const
{
    notYetImplemented();
}

QString MVJSONArchiver::defaultClassNameForClass(const QString&)
{
    notYetImplemented();
}

void MVJSONArchiver::encodeConditionalObject(const QVariant&, const QString&)
{
    notYetImplemented();
}

void MVJSONArchiver::encodeBytes(const QByteArray&, const QString&)
{
    notYetImplemented();
}
