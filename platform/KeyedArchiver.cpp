/*
 * Turns a graph of QVariant values and Coding objects into a flat keyed archive, and reads such
 * archives back. When writing, each value goes into an object table and is mentioned elsewhere by
 * its index, a PlistUid; objects fill a frame on m_stack through encodeWithCoder, and encodedData
 * turns table and bottom frame into a binary property list. Reading checks the header first, then
 * follows references from the top frame on demand, remembering each finished result, and finds
 * factories in a process-wide registry guarded by a mutex. Both directions keep the first error in
 * m_error, after which object coding yields nil and no result is handed out.
 */
#include "KeyedArchiver.h"
#include "VariantKinds.h"

#include "AtomicFile.h"
#include "PropertyList.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

namespace qv {

namespace {

// Seconds between the Unix epoch and 2001-01-01, the reference date of "NS.time".
constexpr double kReferenceDateOffset = 978307200.0;
// Bounds three recursions, in normalizedUids, encodeValue and decodeUid, so that deep input ends
// in an error or an unchanged value and not in an exhausted stack. The 256th nested encodeValue
// call still passes; the 257th finds m_depth at 256 and fails.
constexpr int kMaxDepth = 256;

const QString kArchiverKey = QStringLiteral("$archiver");
const QString kVersionKey = QStringLiteral("$version");
const QString kTopKey = QStringLiteral("$top");
const QString kObjectsKey = QStringLiteral("$objects");
const QString kClassKey = QStringLiteral("$class");
const QString kClassNameKey = QStringLiteral("$classname");
const QString kClassesKey = QStringLiteral("$classes");
// Entry 0 of the object table. A reference to 0 therefore means nil on both sides, and no real
// value may ever take that index.
const QString kNull = QStringLiteral("$null");
const QString kArchiverName = QStringLiteral("NSKeyedArchiver");
constexpr qint64 kArchiveVersion = 100000;
const QString kRootKey = QStringLiteral("root");
// The element references inside one collection, not to be confused with kObjectsKey, which names
// the table of the whole archive.
const QString kObjects = QStringLiteral("NS.objects");
const QString kKeys = QStringLiteral("NS.keys");
const QString kTime = QStringLiteral("NS.time");
const QString kString = QStringLiteral("NS.string");
const QString kBytes = QStringLiteral("NS.bytes");
const QString kData = QStringLiteral("NS.data");

struct Registry
{
    // Guards both maps below. It is not recursive, so no factory may be called while it is held.
    QMutex mutex;
    QHash<QString, CodingFactory> factories;
    QHash<QString, QString> classMap;
};

Registry& registry()
{
    // Built on first use, so classes can be registered from static initialisers elsewhere,
    // whatever order those run in. The language makes this first construction thread-safe.
    static Registry r;
    return r;
}

bool isUid(const QVariant& v)
{
    return v.metaType() == QMetaType::fromType<PlistUid>();
}


// XML keyed archives spell a UID as a dictionary with the one key "CF$UID".
QVariant normalizedUids(const QVariant& v, int depth)
{
    // A real archive is shallow: root, table, entry, element list and reference reach only depth
    // 4. Anything below the limit of nesting is returned as it is, and a UID dictionary left there
    // is later refused wherever a reference is required.
    if (depth > kMaxDepth)
        return v;
    if (v.metaType().id() == QMetaType::QVariantMap) {
        QVariantMap m = v.toMap();
        // The size test must come first, because first() and firstKey() need a non-empty map.
        // {"CF$UID": 5} becomes PlistUid{5}, while a negative number or a second key leaves an
        // ordinary dictionary.
        if (m.size() == 1 && m.first().metaType().id() == QMetaType::LongLong &&
            m.firstKey() == QLatin1String("CF$UID") && m.first().toLongLong() >= 0)
            return QVariant::fromValue(PlistUid{quint64(m.first().toLongLong())});
        for (auto it = m.begin(); it != m.end(); ++it)
            it.value() = normalizedUids(it.value(), depth + 1);
        return m;
    }
    if (v.metaType().id() == QMetaType::QVariantList) {
        QVariantList l = v.toList();
        for (QVariant& item : l)
            item = normalizedUids(item, depth + 1);
        return l;
    }
    return v;
}

Error archiveError(qint64 code, const QString& text)
{
    return Error::withDescription(KeyedArchiveErrorDomain, code, text);
}

} // namespace

// ---------------------------------------------------------------- archiver

KeyedArchiver::KeyedArchiver()
{
    // The placeholder has to be in the table before anything is encoded, so that the first real
    // value gets index 1. The frame added next collects the values encoded outside any object.
    m_objects.append(kNull);
    m_stack.emplace_back();
}

// An invalid root is no error: it is stored as reference 0 and reads back as an invalid QVariant.
QByteArray KeyedArchiver::archivedDataWithRootObject(const QVariant& root, Error* error)
{
    KeyedArchiver archiver;
    archiver.encodeObject(root, kRootKey);
    return archiver.encodedData(error);
}

bool KeyedArchiver::archiveRootObjectToFile(const QVariant& root, const QString& path, Error* error)
{
    const QByteArray data = archivedDataWithRootObject(root, error);
    // Empty data stands for failure, and encodedData has already filled in the error. Returning
    // here leaves a file already at the path untouched.
    if (data.isEmpty())
        return false;
    return writeFileAtomically(path, data, error);
}

void KeyedArchiver::fail(const QString& text)
{
    // The first error wins, since later ones are usually consequences of it.
    if (!m_error)
        m_error = archiveError(KeyedArchiveInvalidValue, text);
}

// Takes a table index before the contents are known, so a container comes ahead of its elements.
// Callers fill the slot later by index and not through a kept reference, because encoding the
// contents appends to m_objects and may move its storage. A slot left empty by a failure does not
// get out through encodedData, which refuses once m_error is set.
quint64 KeyedArchiver::reserve()
{
    m_objects.append(QVariant());
    return quint64(m_objects.size() - 1);
}

quint64 KeyedArchiver::classUid(const QString& name, const QStringList& classes)
{
    // One description per class name serves all its instances, so a thousand dates add a single
    // NSDate entry. The chain passed with the first use of a name is the one that is kept.
    auto it = m_classUids.constFind(name);
    if (it != m_classUids.constEnd())
        return it.value();
    QVariantList chain;
    for (const QString& c : classes)
        chain.append(c);
    m_objects.append(QVariantMap{{kClassNameKey, name}, {kClassesKey, chain}});
    const quint64 uid = quint64(m_objects.size() - 1);
    m_classUids.insert(name, uid);
    return uid;
}

// Adds the value to the table and returns its reference. Strings and objects are shared between
// mentions; numbers, bytes, dates and collections get a new entry each time. For the root list
// ["x", "x"] the list takes index 1, the string 2 and the class 3, and the element references are
// 2 and 2.
PlistUid KeyedArchiver::encodeValue(const QVariant& value)
{
    // After a failure each further call returns nil at once, so the recursion unwinds quickly and
    // callers need not check for errors between values.
    if (!value.isValid() || m_error)
        return {0};
    if (m_depth >= kMaxDepth) {
        fail(QStringLiteral("The object graph is nested too deeply to archive."));
        return {0};
    }
    // Lowers the depth again on each of the many returns below, and also if encodeWithCoder
    // throws.
    struct DepthGuard
    {
        int& d;
        explicit DepthGuard(int& depth) : d(depth) { ++d; }
        ~DepthGuard() { --d; }
    } guard(m_depth);

    const QMetaType type = value.metaType();
    if (type.id() == QMetaType::QString) {
        const QString s = value.toString();
        auto it = m_stringUids.constFind(s);
        if (it != m_stringUids.constEnd())
            return {it.value()};
        m_objects.append(s);
        const quint64 uid = quint64(m_objects.size() - 1);
        m_stringUids.insert(s, uid);
        return {uid};
    }
    if (qv::isNumberVariant(value)) {
        QVariant stored;
        // Brings each number to one of the types decodeUid accepts: bool, double, qint64 or
        // quint64. Unsigned values stay unsigned only when they don't fit in qint64, so 5u is
        // stored as a signed 5 and 2^63 as quint64.
        switch (type.id()) {
        case QMetaType::Bool:
            stored = value.toBool();
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            stored = value.toDouble();
            break;
        case QMetaType::UInt:
        case QMetaType::ULongLong:
        case QMetaType::UShort:
        case QMetaType::ULong:
        case QMetaType::UChar:
            if (value.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
                stored = value.toULongLong();
            else
                stored = qint64(value.toULongLong());
            break;
        default:
            stored = value.toLongLong();
        }
        m_objects.append(stored);
        return {quint64(m_objects.size() - 1)};
    }
    if (type.id() == QMetaType::QByteArray) {
        m_objects.append(value.toByteArray());
        return {quint64(m_objects.size() - 1)};
    }
    if (type.id() == QMetaType::QDateTime || type.id() == QMetaType::QDate) {
        const QDateTime dt = value.toDateTime();
        if (!dt.isValid())
            return {0};
        const quint64 uid = reserve();
        // Half a second past 00:00:01 UTC on the reference day is 978307201500 ms since the Unix
        // epoch, which gives 978307201.5 - 978307200 = 1.5.
        const double t = double(dt.toMSecsSinceEpoch()) / 1000.0 - kReferenceDateOffset;
        const quint64 cls = classUid(QStringLiteral("NSDate"), {QStringLiteral("NSDate"), QStringLiteral("NSObject")});
        m_objects[qsizetype(uid)] = QVariantMap{{kTime, t}, {kClassKey, QVariant::fromValue(PlistUid{cls})}};
        return {uid};
    }
    if (type.id() == QMetaType::QVariantList || type.id() == QMetaType::QStringList || isVariantSet(value)) {
        const bool set = isVariantSet(value);
        const QVariantList items = set ? value.value<VariantSet>().values() : value.toList();
        const quint64 uid = reserve();
        QVariantList refs;
        refs.reserve(items.size());
        for (const QVariant& item : items) {
            // An invalid item would become reference 0, and decodeBuiltin refuses nil in a
            // collection, so the mistake is reported at save time and not at load.
            if (!item.isValid()) {
                fail(QStringLiteral("A collection cannot hold nil."));
                return {0};
            }
            refs.append(QVariant::fromValue(encodeValue(item)));
        }
        const QString name = set ? QStringLiteral("NSSet") : QStringLiteral("NSArray");
        const quint64 cls = classUid(name, {name, QStringLiteral("NSObject")});
        m_objects[qsizetype(uid)] = QVariantMap{{kObjects, refs}, {kClassKey, QVariant::fromValue(PlistUid{cls})}};
        return {uid};
    }
    if (type.id() == QMetaType::QVariantMap || type.id() == QMetaType::QVariantHash) {
        const QVariantMap map = value.toMap();
        const quint64 uid = reserve();
        QVariantList keys, objects;
        // Keys and values go into two parallel lists, so both loops must walk the map in the same
        // order. For {"a": 1, "b": 1} as root, the map takes index 1, the keys 2 and 3, and the
        // values 4 and 5, since equal numbers are not shared.
        for (auto it = map.begin(); it != map.end(); ++it)
            keys.append(QVariant::fromValue(encodeValue(it.key())));
        for (auto it = map.begin(); it != map.end(); ++it) {
            if (!it.value().isValid()) {
                fail(QStringLiteral("A dictionary cannot hold nil (key %1).").arg(it.key()));
                return {0};
            }
            objects.append(QVariant::fromValue(encodeValue(it.value())));
        }
        const quint64 cls =
            classUid(QStringLiteral("NSDictionary"), {QStringLiteral("NSDictionary"), QStringLiteral("NSObject")});
        m_objects[qsizetype(uid)] =
            QVariantMap{{kKeys, keys}, {kObjects, objects}, {kClassKey, QVariant::fromValue(PlistUid{cls})}};
        return {uid};
    }
    // A null pointer is a valid QVariant, unlike nil, so it may stand inside collections and needs
    // an entry of its own.
    if (type == QMetaType::fromType<std::nullptr_t>()) {
        const quint64 uid = reserve();
        const quint64 cls = classUid(QStringLiteral("NSNull"), {QStringLiteral("NSNull"), QStringLiteral("NSObject")});
        m_objects[qsizetype(uid)] = QVariantMap{{kClassKey, QVariant::fromValue(PlistUid{cls})}};
        return {uid};
    }
    if (type == QMetaType::fromType<ObjectPtr>()) {
        const ObjectPtr object = value.value<ObjectPtr>();
        if (!object)
            return {0};
        // Looked up by address, not by equality: one object mentioned twice is written once, while
        // two equal objects give two entries.
        auto known = m_objectUids.constFind(object.get());
        if (known != m_objectUids.constEnd())
            return {known.value()};
        const Coding* coding = dynamic_cast<const Coding*>(object.get());
        if (!coding) {
            fail(QStringLiteral("Objects of class %1 cannot be archived.").arg(object->className()));
            return {0};
        }
        // The UID is taken before the fields are written, so an object that
        // refers back to itself gets a reference to itself.
        const quint64 uid = reserve();
        m_objectUids.insert(object.get(), uid);
        // m_objectUids knows objects only by raw pointer. If a temporary made in encodeWithCoder
        // were freed, a new object could get its address and be taken for the old one, so each
        // object is held as long as the archiver lives.
        m_keepAlive.push_back(object);
        // The object's encode calls write to this new frame and not to that of the object around
        // it. It is popped before the class reference is added, and its contents become the
        // object's table entry.
        m_stack.emplace_back();
        coding->encodeWithCoder(*this);
        QVariantMap fields = std::move(m_stack.back());
        m_stack.pop_back();
        const QString name = object->className();
        QStringList chain = coding->classHierarchyForArchiver();
        // With no hierarchy given, the class is described as a direct child of NSObject.
        if (chain.isEmpty())
            chain = QStringList{name, QStringLiteral("NSObject")};
        fields.insert(kClassKey, QVariant::fromValue(PlistUid{classUid(name, chain)}));
        m_objects[qsizetype(uid)] = fields;
        return {uid};
    }
    fail(QStringLiteral("Values of type %1 cannot be archived.")
             .arg(QString::fromLatin1(type.name() ? type.name() : "unknown")));
    return {0};
}

void KeyedArchiver::encodeObject(const QVariant& object, const QString& key)
{
    // The value is encoded before top() is asked for, so any frames pushed for nested objects are
    // gone again and the reference lands in the caller's frame. Encoding the same key twice keeps
    // the later value.
    const PlistUid uid = encodeValue(object);
    top().insert(key, QVariant::fromValue(uid));
}

// This and the other plain encoders store the value directly in the current frame and use no table
// entry. Such a key must be read with the matching plain decoder, because decodeObjectForKey takes
// references only.
void KeyedArchiver::encodeBool(bool value, const QString& key)
{
    top().insert(key, value);
}

void KeyedArchiver::encodeInt(int value, const QString& key)
{
    top().insert(key, qint64(value));
}

void KeyedArchiver::encodeInt32(qint32 value, const QString& key)
{
    top().insert(key, qint64(value));
}

void KeyedArchiver::encodeInt64(qint64 value, const QString& key)
{
    top().insert(key, value);
}

void KeyedArchiver::encodeFloat(float value, const QString& key)
{
    // Widening to double loses nothing: 0.1f is stored as about 0.10000000149 and gives the same
    // float when cast back.
    top().insert(key, double(value));
}

void KeyedArchiver::encodeDouble(double value, const QString& key)
{
    top().insert(key, value);
}

void KeyedArchiver::encodeBytes(const QByteArray& bytes, const QString& key)
{
    top().insert(key, bytes);
}

QVariantMap KeyedArchiver::propertyList() const
{
    // The bottom frame becomes "$top". Frames of objects still being encoded are not part of the
    // result, so this is meant to be taken once encoding is finished.
    return {
        {kArchiverKey, kArchiverName},
        {kVersionKey, kArchiveVersion},
        {kTopKey, m_stack.front()},
        {kObjectsKey, m_objects},
    };
}

QByteArray KeyedArchiver::encodedData(Error* error) const
{
    if (m_error) {
        setError(error, m_error);
        return {};
    }
    Error plistError;
    const QByteArray data = PropertyList::toData(propertyList(), PropertyList::Format::Binary, &plistError);
    if (data.isEmpty())
        setError(error, archiveError(KeyedArchiveInvalidValue, plistError.localizedDescription()));
    return data;
}

// -------------------------------------------------------------- unarchiver

KeyedUnarchiver::KeyedUnarchiver(const QByteArray& data)
{
    // Pushed before any check can return, so top() has a frame to read even when the data is
    // refused.
    m_stack.emplace_back();
    // As for a binary list's shared containers: sound archives refer to
    // arrays and dictionaries from one place, so a few nodes per byte hold.
    m_mostWritten = 8 * quint64(data.size()) + 65536;
    Error plistError;
    const QVariant plist = normalizedUids(PropertyList::fromData(data, &plistError), 0);
    if (plist.metaType().id() != QMetaType::QVariantMap) {
        fail(QStringLiteral("not a property list"));
        return;
    }
    const QVariantMap root = plist.toMap();
    const QVariant top = root.value(kTopKey);
    const QVariant objects = root.value(kObjectsKey);
    // The version must be an integer and match exactly; other versions are refused and not read on
    // a guess.
    if (root.value(kArchiverKey).toString() != kArchiverName || root.value(kVersionKey).metaType().id() != QMetaType::LongLong ||
        root.value(kVersionKey).toLongLong() != kArchiveVersion || top.metaType().id() != QMetaType::QVariantMap ||
        objects.metaType().id() != QMetaType::QVariantList) {
        fail(QStringLiteral("not a keyed archive"));
        return;
    }
    m_objects = objects.toList();
    // decodeUid treats index 0 as nil without looking at the table, so a table with a real value
    // there would lose it silently.
    if (m_objects.isEmpty() || m_objects.first().toString() != kNull) {
        fail(QStringLiteral("the object table does not begin with $null"));
        return;
    }
    m_stack.back() = top.toMap();
}

QVariant KeyedUnarchiver::unarchiveObjectWithData(const QByteArray& data, Error* error)
{
    KeyedUnarchiver unarchiver(data);
    QVariant root;
    if (!unarchiver.error()) {
        // A missing root is damage, but a root that refers to nil is not. Callers must therefore
        // look at the error, not at whether the result is valid.
        if (!unarchiver.containsValueForKey(kRootKey))
            unarchiver.fail(QStringLiteral("no root object"));
        else
            root = unarchiver.decodeObjectForKey(kRootKey);
    }
    if (unarchiver.error()) {
        setError(error, unarchiver.error());
        return {};
    }
    return root;
}

QVariant KeyedUnarchiver::unarchiveObjectWithFile(const QString& path, Error* error)
{
    QFile file(path);
    if (!QFileInfo::exists(path)) {
        setError(error, archiveError(KeyedArchiveFileNotFound, QStringLiteral("The file %1 does not exist.").arg(path)));
        return {};
    }
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, archiveError(KeyedArchiveReadFailed,
                                     QStringLiteral("The file %1 cannot be read: %2").arg(path, file.errorString())));
        return {};
    }
    const QByteArray data = file.readAll();
    Error readError;
    QVariant root = unarchiveObjectWithData(data, &readError);
    if (readError) {
        // Keeps the code of the inner error, so callers can still tell the cause, and adds the
        // path to its text.
        setError(error, archiveError(readError.code(),
                                     QStringLiteral("%1 (%2)").arg(readError.localizedDescription(), path)));
        return {};
    }
    return root;
}

void KeyedUnarchiver::registerClass(const QString& className, CodingFactory factory)
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    // Registering a name again replaces the earlier factory.
    r.factories.insert(className, std::move(factory));
}

bool KeyedUnarchiver::isClassRegistered(const QString& className)
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    return r.factories.contains(className);
}

// Applies to every unarchiver in the process, whereas setClass affects one instance. An empty
// class name takes the mapping away.
void KeyedUnarchiver::setDefaultClass(const QString& className, const QString& forClassName)
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    if (className.isEmpty())
        r.classMap.remove(forClassName);
    else
        r.classMap.insert(forClassName, className);
}

void KeyedUnarchiver::setClass(const QString& className, const QString& forClassName)
{
    if (className.isEmpty())
        m_classMap.remove(forClassName);
    else
        m_classMap.insert(forClassName, className);
}

QString KeyedUnarchiver::mappedClassName(const QString& archivedName) const
{
    // The instance's own mapping beats the process-wide one, and an unmapped name stands for
    // itself. Only one step is taken: with A mapped to B and B to C, an archived A becomes B.
    auto it = m_classMap.constFind(archivedName);
    if (it != m_classMap.constEnd())
        return it.value();
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    return r.classMap.value(archivedName, archivedName);
}

void KeyedUnarchiver::fail(const QString& text)
{
    if (!m_error)
        m_error = archiveError(KeyedArchiveCorrupt, QStringLiteral("The archive is damaged: %1.").arg(text));
}

// Adds to the estimated size of the graph when written out again. An archive of 1000 bytes may
// reach 8 * 1000 + 65536 = 73536. At 73000 there is room for 536: a charge of 500 gives 73500,
// while 600 sets the total to 73537 and fails. Comparing with the room left, not with the sum,
// keeps huge costs from wrapping around.
void KeyedUnarchiver::charge(quint64 nodes)
{
    m_writtenTotal = nodes > m_mostWritten - std::min(m_writtenTotal, m_mostWritten) ? m_mostWritten + 1
                                                                                     : m_writtenTotal + nodes;
    // Forty levels of an array holding the next one twice are 2^40 copies
    // at the next save.
    if (m_writtenTotal > m_mostWritten)
        fail(QStringLiteral("it refers to the same objects so often that saving it would multiply them"));
}

// False for a missing list or for any element that is not a reference; out may then already hold
// the elements before it. An empty list is fine.
bool KeyedUnarchiver::uidList(const QVariant& value, QList<quint64>* out)
{
    if (value.metaType().id() != QMetaType::QVariantList)
        return false;
    const QVariantList list = value.toList();
    out->reserve(list.size());
    for (const QVariant& v : list) {
        if (!isUid(v))
            return false;
        out->append(v.value<PlistUid>().value);
    }
    return true;
}

// Resolves one reference, at most once per index: a later mention gets the remembered result, so
// shared objects stay shared after loading.
QVariant KeyedUnarchiver::decodeUid(quint64 uid)
{
    if (m_error || uid == 0)
        return {};
    if (uid >= quint64(m_objects.size())) {
        fail(QStringLiteral("reference %1 points outside the object table").arg(uid));
        return {};
    }
    auto cached = m_decoded.constFind(uid);
    if (cached != m_decoded.constEnd()) {
        // A repeated mention costs as much as the first. With arrays that each hold the next one
        // twice, the costs run 1, 3, 7, 15 and so on, so the limit is hit after a few levels while
        // the decoding itself stays short.
        charge(m_written.value(uid, 1));
        return m_error ? QVariant() : cached.value();
    }
    // Reached when an entry leads back to itself before it is finished. No complete value exists
    // yet to hand out, so a cycle ends the reading with an error.
    if (m_inProgress.contains(uid)) {
        fail(QStringLiteral("object %1 contains itself").arg(uid));
        return {};
    }
    if (m_depth >= kMaxDepth) {
        fail(QStringLiteral("objects are nested too deeply"));
        return {};
    }

    const QVariant& stored = m_objects.at(qsizetype(uid));
    const quint64 writtenBefore = m_writtenTotal;
    // Bytes count too: data shared by many references is written as often.
    const int type = stored.metaType().id();
    const qsizetype bytes = type == QMetaType::QString      ? stored.toString().size()
                            : type == QMetaType::QByteArray ? stored.toByteArray().size()
                                                            : 0;
    // One node plus one for each 16 units of text or bytes, so a data block of 160 bytes costs 11.
    charge(1 + quint64(bytes) / 16);
    QVariant result;
    switch (stored.metaType().id()) {
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::Bool:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        result = stored;
        break;
    case QMetaType::QVariantMap: {
        m_inProgress.insert(uid);
        ++m_depth;
        result = decodeInstance(uid, stored.toMap());
        --m_depth;
        m_inProgress.remove(uid);
        break;
    }
    default:
        fail(QStringLiteral("object %1 has an unexpected type").arg(uid));
        return {};
    }
    // Nothing is remembered after an error, so a half-built container can't come back as a
    // finished one.
    if (m_error)
        return {};
    m_decoded.insert(uid, result);
    // The archiver shares strings and objects, so each further mention of them adds only a
    // reference and costs 1. Collections and data are written out again, so they keep their full
    // cost, nested contents included.
    const bool writtenOnce =
        result.metaType().id() == QMetaType::QString || result.metaType() == QMetaType::fromType<ObjectPtr>();
    m_written.insert(uid, writtenOnce ? 1 : m_writtenTotal - writtenBefore);
    return result;
}

QVariant KeyedUnarchiver::decodeInstance(quint64 uid, const QVariantMap& object)
{
    const QVariant classRef = object.value(kClassKey);
    if (!isUid(classRef)) {
        fail(QStringLiteral("object %1 has no class").arg(uid));
        return {};
    }
    const quint64 classIndex = classRef.value<PlistUid>().value;
    // Index 0 is the nil placeholder and can't describe a class, so it is refused along with
    // indexes past the table's end.
    if (classIndex == 0 || classIndex >= quint64(m_objects.size()) ||
        m_objects.at(qsizetype(classIndex)).metaType().id() != QMetaType::QVariantMap) {
        fail(QStringLiteral("object %1 refers to a missing class description").arg(uid));
        return {};
    }
    const QString archivedName = m_objects.at(qsizetype(classIndex)).toMap().value(kClassNameKey).toString();
    if (archivedName.isEmpty()) {
        fail(QStringLiteral("class description %1 has no name").arg(classIndex));
        return {};
    }
    const QString className = mappedClassName(archivedName);

    // Built-in names are tried first and win over a factory registered under the same name. The
    // mapping has been applied by now, so an archived class can also be redirected to a built-in
    // one.
    bool handled = false;
    QVariant builtin = decodeBuiltin(className, object, &handled);
    if (handled || m_error)
        return m_error ? QVariant() : builtin;

    // The factory is copied out and called only after the lock is released. It usually decodes
    // nested objects, which come back here and take the same mutex, so holding it would deadlock.
    CodingFactory factory;
    {
        Registry& r = registry();
        QMutexLocker lock(&r.mutex);
        factory = r.factories.value(className);
    }
    if (!factory) {
        fail(QStringLiteral("objects of class %1 cannot be read").arg(archivedName));
        return {};
    }
    // The factory's decode calls read the object's own fields from this frame. A std::exception is
    // turned into an archive error, and the pop comes after the catch so that it runs in both
    // cases.
    m_stack.push_back(object);
    ObjectPtr made;
    try {
        made = factory(*this);
    } catch (const std::exception& e) {
        fail(QStringLiteral("an object of class %1 could not be made (%2)").arg(archivedName, QString::fromUtf8(e.what())));
    }
    m_stack.pop_back();
    if (m_error)
        return {};
    return objectVariant(made);
}

// Builds the value for a class known here. handled starts as true, so each return below, failures
// included, counts as dealt with; only falling through to the end clears it and sends the caller
// to the registry.
QVariant KeyedUnarchiver::decodeBuiltin(const QString& className, const QVariantMap& object, bool* handled)
{
    *handled = true;
    if (className == QLatin1String("NSDictionary") || className == QLatin1String("NSMutableDictionary")) {
        QList<quint64> keys, values;
        if (!uidList(object.value(kKeys), &keys) || !uidList(object.value(kObjects), &values) ||
            keys.size() != values.size()) {
            fail(QStringLiteral("a dictionary's keys and values do not match"));
            return {};
        }
        QVariantMap map;
        for (qsizetype i = 0; i < keys.size(); ++i) {
            const QVariant key = decodeUid(keys.at(i));
            const QVariant value = decodeUid(values.at(i));
            if (m_error)
                return {};
            // Numeric keys are accepted and become text, so 5 turns into "5". If the archive also
            // has the string key "5", the later of the two replaces the earlier.
            if (key.metaType().id() != QMetaType::QString && !qv::isNumberVariant(key)) {
                fail(QStringLiteral("a dictionary key is not a string"));
                return {};
            }
            if (!value.isValid()) {
                fail(QStringLiteral("a dictionary holds nil"));
                return {};
            }
            map.insert(key.toString(), value);
        }
        return map;
    }
    const bool isArray = className == QLatin1String("NSArray") || className == QLatin1String("NSMutableArray");
    const bool isSet = className == QLatin1String("NSSet") || className == QLatin1String("NSMutableSet");
    if (isArray || isSet) {
        QList<quint64> refs;
        if (!uidList(object.value(kObjects), &refs)) {
            fail(QStringLiteral("a collection has no element list"));
            return {};
        }
        QVariantList items;
        items.reserve(refs.size());
        for (quint64 ref : refs) {
            QVariant item = decodeUid(ref);
            if (m_error)
                return {};
            if (!item.isValid()) {
                fail(QStringLiteral("a collection holds nil"));
                return {};
            }
            items.append(item);
        }
        if (isSet)
            return variantSet(VariantSet::fromList(items));
        return items;
    }
    if (className == QLatin1String("NSDate")) {
        const QVariant time = object.value(kTime);
        const double t = time.toDouble();
        const double ms = std::round((t + kReferenceDateOffset) * 1000.0);
        if (!qv::isNumberVariant(time) || !std::isfinite(ms) || std::fabs(ms) > 8.0e15) {
            fail(QStringLiteral("a date has no valid time"));
            return {};
        }
        return QDateTime::fromMSecsSinceEpoch(qint64(ms), Qt::UTC);
    }
    if (className == QLatin1String("NSString") || className == QLatin1String("NSMutableString")) {
        // The text may be stored as a string, as UTF-8 bytes or as a reference to another entry.
        // If following the reference fails, the empty string returned is dropped by
        // decodeInstance, which checks m_error.
        const QVariant s = object.contains(kString) ? object.value(kString) : object.value(kBytes);
        if (s.metaType().id() == QMetaType::QString)
            return s;
        if (s.metaType().id() == QMetaType::QByteArray)
            return QString::fromUtf8(s.toByteArray());
        if (isUid(s))
            return decodeUid(s.value<PlistUid>().value).toString();
        fail(QStringLiteral("a string has no text"));
        return {};
    }
    if (className == QLatin1String("NSData") || className == QLatin1String("NSMutableData")) {
        const QVariant d = object.value(kData);
        if (d.metaType().id() == QMetaType::QByteArray)
            return d;
        // A reference to something other than bytes falls through to the failure below.
        if (isUid(d)) {
            const QVariant inner = decodeUid(d.value<PlistUid>().value);
            if (inner.metaType().id() == QMetaType::QByteArray)
                return inner;
        }
        fail(QStringLiteral("a data object has no bytes"));
        return {};
    }
    if (className == QLatin1String("NSNull"))
        return QVariant::fromValue(nullptr);
    *handled = false;
    return {};
}

QVariant KeyedUnarchiver::decodeObjectForKey(const QString& key)
{
    if (m_error)
        return {};
    const QVariant value = top().value(key);
    // A missing key is nil without an error, so optional fields can be told from damage: a value
    // that is present but is no reference fails.
    if (!value.isValid())
        return {};
    if (!isUid(value)) {
        fail(QStringLiteral("the value for \"%1\" is not an object reference").arg(key));
        return {};
    }
    return decodeUid(value.value<PlistUid>().value);
}

bool KeyedUnarchiver::decodeBoolForKey(const QString& key)
{
    // After an error, or for a missing or non-numeric value, the plain decoders return false, zero
    // or empty bytes and record no error of their own. A factory can thus run to its end without
    // checks, and decodeInstance then discards what it made if m_error is set.
    const QVariant v = m_error ? QVariant() : top().value(key);
    return qv::isNumberVariant(v) && v.toBool();
}

int KeyedUnarchiver::decodeIntForKey(const QString& key)
{
    return int(decodeInt64ForKey(key));
}

qint32 KeyedUnarchiver::decodeInt32ForKey(const QString& key)
{
    return qint32(decodeInt64ForKey(key));
}

qint64 KeyedUnarchiver::decodeInt64ForKey(const QString& key)
{
    const QVariant v = m_error ? QVariant() : top().value(key);
    if (!qv::isNumberVariant(v))
        return 0;
    if (v.metaType().id() == QMetaType::Double) {
        // Fractions are cut towards zero, so 2.9 gives 2 and -2.9 gives -2. The bound lies just
        // under 2^63, about 9.22e18, because casting a double outside the range of qint64 is
        // undefined.
        const double d = v.toDouble();
        if (!std::isfinite(d) || std::fabs(d) > 9.2e18)
            return 0;
        return qint64(d);
    }
    return v.toLongLong();
}

float KeyedUnarchiver::decodeFloatForKey(const QString& key)
{
    return float(decodeDoubleForKey(key));
}

double KeyedUnarchiver::decodeDoubleForKey(const QString& key)
{
    const QVariant v = m_error ? QVariant() : top().value(key);
    return qv::isNumberVariant(v) ? v.toDouble() : 0.0;
}

QByteArray KeyedUnarchiver::decodeBytesForKey(const QString& key)
{
    const QVariant v = m_error ? QVariant() : top().value(key);
    return v.metaType().id() == QMetaType::QByteArray ? v.toByteArray() : QByteArray();
}

bool KeyedUnarchiver::containsValueForKey(const QString& key)
{
    // Once an error is recorded no key counts as present, so a false result alone does not prove
    // that the key is missing from the archive.
    return !m_error && top().contains(key);
}

} // namespace qv
