#pragma once

#include <platform/Coder.h>

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QVariant>
#include <vector>

// Turns an object graph into the typed JSON archive: every object entry is
// named "_<tag>_<name>", the tag being "str", "num", "dict", "arr", "set" or
// the class name of a self-coding object; scalars written by self-coding
// objects go under their bare name.
class MVJSONArchiver : public qv::Coder
{
public:
    MVJSONArchiver();

    // The object under "root", as compact UTF-8 JSON; empty when the JSON
    // cannot be written (a number that is not finite).
    static QByteArray archivedDataWithRootObject(const QVariant& object);

    void encodeObject(const QVariant& object, const QString& key) override;
    void encodeBool(bool value, const QString& key) override;
    void encodeInt(int value, const QString& key) override;
    void encodeInt32(qint32 value, const QString& key) override;
    void encodeInt64(qint64 value, const QString& key) override;
    void encodeFloat(float value, const QString& key) override;
    void encodeDouble(double value, const QString& key) override;

    QString classKeyNameForObject(const QVariant& object) const;
    QString classKeyNameForObject(const QVariant& object, const QString& key) const;

    const QJsonObject& rootDictionary() const { return m_dictionaryStack.front(); }

    // Not provided; each raises "not yet impl'd".
    void finishEncoding();
    void setClassName(const QString& codedName, const QString& forClass);
    static void setDefaultClassName(const QString& codedName, const QString& forClass);
    QString classNameForClass(const QString& className) const;
    static QString defaultClassNameForClass(const QString& className);
    void encodeConditionalObject(const QVariant& object, const QString& key) override;
    void encodeBytes(const QByteArray& bytes, const QString& key) override;

private:
    QJsonObject& top() { return m_dictionaryStack.back(); }
    void setScalar(const QString& key, const QJsonValue& value);

    std::vector<QJsonObject> m_dictionaryStack;
    bool m_failed = false;
};
