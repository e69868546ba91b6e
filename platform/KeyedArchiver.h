#pragma once

#include "Coder.h"
#include "Error.h"
#include "PropertyList.h"
#include "VariantSet.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <vector>

namespace qv {

// Keyed archives in the binary property-list layout of "NSKeyedArchiver"
// files: "$archiver", "$version" 100000, "$top", and "$objects" with "$null"
// first; objects refer to each other and to their class descriptions
// ("$classname", "$classes") by UID. Strings, numbers, Booleans and data are
// stored inline; dates ("NS.time"), arrays and sets ("NS.objects") and
// dictionaries ("NS.keys", "NS.objects") as objects of the NS classes; our own
// classes through Coding.
inline const QString KeyedArchiveErrorDomain = QStringLiteral("com.quorvane.keyedarchive");

enum KeyedArchiveErrorCode : qint64 {
    KeyedArchiveReadFailed = 256,
    KeyedArchiveFileNotFound = 260,
    KeyedArchiveWriteFailed = 512,
    KeyedArchiveCorrupt = 4864,
    KeyedArchiveInvalidValue = 4866,
};

class KeyedArchiver : public Coder
{
public:
    KeyedArchiver();

    // The archive of one root object under "root"; empty with an error when a
    // value cannot be archived.
    static QByteArray archivedDataWithRootObject(const QVariant& root, Error* error = nullptr);
    // Writes the archive through a temporary file and a rename; the old file
    // stays untouched when anything fails.
    static bool archiveRootObjectToFile(const QVariant& root, const QString& path, Error* error = nullptr);

    void encodeObject(const QVariant& object, const QString& key) override;
    void encodeBool(bool value, const QString& key) override;
    void encodeInt(int value, const QString& key) override;
    void encodeInt32(qint32 value, const QString& key) override;
    void encodeInt64(qint64 value, const QString& key) override;
    void encodeFloat(float value, const QString& key) override;
    void encodeDouble(double value, const QString& key) override;
    void encodeBytes(const QByteArray& bytes, const QString& key) override;

    // The archive as a property list (top-level keys as encoded so far) and
    // as binary property-list data. Empty data with an error after a failure.
    QVariantMap propertyList() const;
    QByteArray encodedData(Error* error = nullptr) const;
    const Error& error() const { return m_error; }

private:
    PlistUid encodeValue(const QVariant& value);
    quint64 classUid(const QString& name, const QStringList& classes);
    quint64 reserve();
    QVariantMap& top() { return m_stack.back(); }
    void fail(const QString& text);

    QVariantList m_objects;
    std::vector<QVariantMap> m_stack;
    QHash<const void*, quint64> m_objectUids;
    QHash<QString, quint64> m_stringUids;
    QHash<QString, quint64> m_classUids;
    std::vector<ObjectPtr> m_keepAlive; // identities in m_objectUids stay valid
    int m_depth = 0;
    Error m_error;
};

class KeyedUnarchiver : public Coder
{
public:
    // Reads the archive's structure; error() tells whether it is a keyed archive.
    explicit KeyedUnarchiver(const QByteArray& data);

    // The root object; invalid with an error for damaged data. Never throws
    // for bad input.
    static QVariant unarchiveObjectWithData(const QByteArray& data, Error* error = nullptr);
    // Only reads: a damaged file stays where it is (code KeyedArchiveCorrupt),
    // a missing one gives KeyedArchiveFileNotFound.
    static QVariant unarchiveObjectWithFile(const QString& path, Error* error = nullptr);

    // The class registry: a class name and the factory that makes its objects.
    static void registerClass(const QString& className, CodingFactory factory);
    static bool isClassRegistered(const QString& className);
    // Reads objects archived as forClassName as className, in every
    // unarchiver; the instance form holds for this unarchiver only and wins.
    static void setDefaultClass(const QString& className, const QString& forClassName);
    void setClass(const QString& className, const QString& forClassName);

    QVariant decodeObjectForKey(const QString& key) override;
    bool decodeBoolForKey(const QString& key) override;
    int decodeIntForKey(const QString& key) override;
    qint32 decodeInt32ForKey(const QString& key) override;
    qint64 decodeInt64ForKey(const QString& key) override;
    float decodeFloatForKey(const QString& key) override;
    double decodeDoubleForKey(const QString& key) override;
    QByteArray decodeBytesForKey(const QString& key) override;
    bool containsValueForKey(const QString& key) override;

    // The first failure; decoding stops giving values after it.
    const Error& error() const { return m_error; }

private:
    QVariant decodeUid(quint64 uid);
    QVariant decodeInstance(quint64 uid, const QVariantMap& object);
    QVariant decodeBuiltin(const QString& className, const QVariantMap& object, bool* handled);
    bool uidList(const QVariant& value, QList<quint64>* out);
    QString mappedClassName(const QString& archivedName) const;
    const QVariantMap& top() const { return m_stack.back(); }
    void fail(const QString& text);
    void charge(quint64 nodes);

    QVariantList m_objects;
    std::vector<QVariantMap> m_stack;
    QHash<quint64, QVariant> m_decoded;
    // What writing the decoded objects back would make: the archive's
    // objects once for each path to them, but for strings and our own
    // objects, which the writer shares. Bounded by the archive's size.
    QHash<quint64, quint64> m_written; // per decoded object, its subtree
    quint64 m_writtenTotal = 0;
    quint64 m_mostWritten = 0;
    QSet<quint64> m_inProgress;
    QHash<QString, QString> m_classMap;
    int m_depth = 0;
    Error m_error;
};

} // namespace qv
