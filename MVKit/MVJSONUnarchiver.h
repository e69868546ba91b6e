#pragma once

#include <platform/Coder.h>

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QVariant>
#include <vector>

// Reads the typed JSON archive written by MVJSONArchiver. The data comes from
// the cloud server, so only classes in the registry (an allow-list) are
// built; any other class name reads as nothing.
class MVJSONUnarchiver : public qv::Coder
{
public:
    explicit MVJSONUnarchiver(const QJsonObject& document);

    // JSON data, or an already parsed JSON object (QJsonObject, QJsonDocument
    // or QVariantMap): the object under "root", or nothing. Never raises for
    // bad data; a document that is not a JSON object is logged.
    static QVariant unarchiveObjectWithData(const QVariant& dataOrObject);
    static QVariant unarchiveObjectWithData(const QByteArray& data) { return unarchiveObjectWithData(QVariant(data)); }

    // The allow-list: the classes that may be built from archives.
    static void registerClass(const QString& className, qv::CodingFactory factory);
    static bool isClassRegistered(const QString& className);

    QVariant decodeObjectForKey(const QString& key) override;
    bool decodeBoolForKey(const QString& key) override;
    int decodeIntForKey(const QString& key) override;
    qint32 decodeInt32ForKey(const QString& key) override;
    qint64 decodeInt64ForKey(const QString& key) override;
    float decodeFloatForKey(const QString& key) override;
    double decodeDoubleForKey(const QString& key) override;

    // The class name an entry key's tag stands for, and the entry's name;
    // empty (null) for a key that does not split. The tag ends at the second
    // "_"; the rest of the key is the name, so names may contain "_".
    QString classNameForDictKey(const QString& dictKey, QString* key) const;
    // Rebuilds the object whose JSON object is on top of the stack.
    QVariant decodeObjectWithClassname(const QString& className, const QString& dictKey);

    // Not provided; each raises "not yet impl'd".
    void finishDecoding();
    void setClass(const QString& className, const QString& forClassName);
    static void setDefaultClass(const QString& className, const QString& forClassName);
    QString classForClassName(const QString& className) const;
    static QString defaultClassForClassName(const QString& className);
    bool containsValueForKey(const QString& key) override;
    QByteArray decodeBytesForKey(const QString& key) override;

private:
    QVariant rebuildValue(const QJsonValue& value, const QString& className, const QString& dictKey);
    QVariantMap rebuildDictionary();
    QJsonValue scalar(const QString& key) const;
    const QJsonObject& top() const { return m_dictionaryStack.back(); }

    std::vector<QJsonObject> m_dictionaryStack;
};
