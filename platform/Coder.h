#pragma once

#include "Object.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

namespace qv {

class Coder;

// A class whose objects write themselves into an archive by key and are made
// again from a coder. Implemented by qv::Object subclasses; the archived class
// name is the object's className().
class Coding
{
public:
    virtual ~Coding();
    virtual void encodeWithCoder(Coder& coder) const = 0;
    // The class chain written into keyed archives ("$classes"), most derived
    // first; empty means { className(), "NSObject" }.
    virtual QStringList classHierarchyForArchiver() const { return {}; }
};

// Makes an object of a registered class from a coder that is positioned on the
// object's fields; null when the fields do not make an object.
using CodingFactory = std::function<ObjectPtr(Coder& coder)>;

// The keyed coder interface shared by the archivers: objects are QVariant
// values (strings, numbers, Booleans, dates, data, QVariantList, QVariantMap,
// qv::VariantSet, or a qv::Object that implements Coding); an invalid QVariant
// is nil. Operations a coder does not offer raise an assertion.
class Coder
{
public:
    virtual ~Coder();

    virtual void encodeObject(const QVariant& object, const QString& key);
    virtual void encodeConditionalObject(const QVariant& object, const QString& key);
    virtual void encodeBool(bool value, const QString& key);
    virtual void encodeInt(int value, const QString& key);
    virtual void encodeInt32(qint32 value, const QString& key);
    virtual void encodeInt64(qint64 value, const QString& key);
    // The word-size form, written as the 64-bit form.
    void encodeInteger(qint64 value, const QString& key) { encodeInt64(value, key); }
    virtual void encodeFloat(float value, const QString& key);
    virtual void encodeDouble(double value, const QString& key);
    virtual void encodeBytes(const QByteArray& bytes, const QString& key);

    virtual QVariant decodeObjectForKey(const QString& key);
    virtual bool decodeBoolForKey(const QString& key);
    virtual int decodeIntForKey(const QString& key);
    virtual qint32 decodeInt32ForKey(const QString& key);
    virtual qint64 decodeInt64ForKey(const QString& key);
    qint64 decodeIntegerForKey(const QString& key) { return decodeInt64ForKey(key); }
    virtual float decodeFloatForKey(const QString& key);
    virtual double decodeDoubleForKey(const QString& key);
    virtual QByteArray decodeBytesForKey(const QString& key);
    virtual bool containsValueForKey(const QString& key);

    // Convenience for Coding implementations.
    QString decodeStringForKey(const QString& key) { return decodeObjectForKey(key).toString(); }
    template <typename T> std::shared_ptr<T> decodeObjectOfTypeForKey(const QString& key)
    {
        return objectCast<T>(decodeObjectForKey(key));
    }

protected:
    Coder() = default;
    [[noreturn]] void notAvailable(const char* operation) const;
};

} // namespace qv
