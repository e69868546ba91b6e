/*
 * Reads single values from a coder and checks their kind before handing them on. The typed readers
 * share one pattern: an absent value returns quietly, a value of the wrong kind is logged and then
 * returned like an absent one, and a matching value is converted to one form. Callers therefore
 * need to handle just one failure result. keyedArchiveCopy uses the same archive format to
 * duplicate a whole object.
 */
#include "RZCCodedValues.h"

#include "RZCSearchArchiving.h"

#include <MVKit/MVLog.h>
#include <platform/KeyedArchiver.h>
#include <platform/VariantKinds.h>
#include <platform/VariantSet.h>

namespace rzc::coded {

namespace {

// Names the kind for the log. Objects and sets are tested first, because their metatype name would
// say less than the class name or "set"; an invalid value has no type name and gives "nil".
QString kindOf(const QVariant& value)
{
    if (const qv::ObjectPtr o = qv::objectFromVariant(value))
        return o->className();
    if (qv::isVariantSet(value))
        return QStringLiteral("set");
    return QString::fromLatin1(value.metaType().name() ? value.metaType().name() : "nil");
}

// Text lists count too, since QVariant holds them under a type of their own; list() turns both
// into a QVariantList.
bool isList(const QVariant& v)
{
    return v.metaType().id() == QMetaType::QVariantList || v.metaType().id() == QMetaType::QStringList;
}

// Accepts the hash form as well; dictionary() converts it to a map, so callers see one type with
// sorted keys.
bool isDictionary(const QVariant& v)
{
    return v.metaType().id() == QMetaType::QVariantMap || v.metaType().id() == QMetaType::QVariantHash;
}

} // namespace

void logWrongKind(const QString& owner, const QString& key, const QVariant& value, const QString& what)
{
    MVLogError("%@: the archived \"%@\" is a %@, not a %@; read as absent", owner, key, kindOf(value), what);
}

QVariant any(qv::Coder& coder, const QString& key)
{
    return coder.decodeObjectForKey(key);
}

// A stored empty text comes back empty but not null, so a caller can tell it from an absent one
// with isNull().
QString string(qv::Coder& coder, const QString& key, const QString& owner)
{
    const QVariant v = coder.decodeObjectForKey(key);
    if (!v.isValid())
        return {};
    if (!qv::isStringVariant(v)) {
        logWrongKind(owner, key, v, QStringLiteral("text"));
        return {};
    }
    return v.toString();
}

// Returns the variant as decoded, without converting it, so the caller chooses the width and must
// handle an invalid result.
QVariant number(qv::Coder& coder, const QString& key, const QString& owner)
{
    const QVariant v = coder.decodeObjectForKey(key);
    if (!v.isValid())
        return {};
    if (!qv::isNumberVariant(v)) {
        logWrongKind(owner, key, v, QStringLiteral("number"));
        return {};
    }
    return v;
}

QVariant list(qv::Coder& coder, const QString& key, const QString& owner)
{
    const QVariant v = coder.decodeObjectForKey(key);
    if (!v.isValid())
        return {};
    if (!isList(v)) {
        logWrongKind(owner, key, v, QStringLiteral("list"));
        return {};
    }
    return v.toList();
}

QVariant dictionary(qv::Coder& coder, const QString& key, const QString& owner)
{
    const QVariant v = coder.decodeObjectForKey(key);
    if (!v.isValid())
        return {};
    if (!isDictionary(v)) {
        logWrongKind(owner, key, v, QStringLiteral("dictionary"));
        return {};
    }
    return v.toMap();
}

QStringList strings(const QVariantList& values, const QString& owner, const QString& key)
{
    QStringList out;
    for (const QVariant& v : values) {
        if (qv::isStringVariant(v))
            out.append(v.toString());
        else
            logWrongKind(owner, key + QStringLiteral(" element"), v, QStringLiteral("text"));
    }
    return out;
}

// For {"Color": ["Red", 5], "Size": "M"} the result is "Color" with the set {"Red"}: the 5 is
// dropped as an element, and "Size" as an entry that is neither set nor list. An entry whose
// elements are all dropped keeps its key with an empty set.
QVariantMap aspectSets(const QVariantMap& value, const QString& owner)
{
    const QString key = QStringLiteral("aspectSets");
    QVariantMap out;
    for (auto it = value.begin(); it != value.end(); ++it) {
        const QVariant& values = it.value();
        QVariantList items;
        if (qv::isVariantSet(values))
            items = values.value<qv::VariantSet>().values();
        else if (isList(values))
            items = values.toList();
        else {
            logWrongKind(owner, key + QStringLiteral(" entry ") + it.key(), values, QStringLiteral("set"));
            continue;
        }
        qv::VariantSet set;
        for (const QString& v : strings(items, owner, key))
            set.insert(v);
        out.insert(it.key(), QVariant::fromValue(set));
    }
    return out;
}

QVariant keyedArchiveCopy(const qv::Object& object)
{
    // Has to run before the object is archived and read back, since both steps below work with the
    // search classes.
    RZCRegisterSearchArchiveClasses();
    // The archiver holds objects by shared pointer; one that nobody owns
    // through a shared pointer is lent for the call.
    qv::ObjectPtr self = std::const_pointer_cast<qv::Object>(object.weak_from_this().lock());
    // The empty deleter keeps this temporary pointer from destroying an object it doesn't own. The
    // cast drops const because the archiver takes a non-const pointer.
    if (!self)
        self = qv::ObjectPtr(const_cast<qv::Object*>(&object), [](qv::Object*) {});
    qv::Error error;
    const QByteArray data = qv::KeyedArchiver::archivedDataWithRootObject(qv::objectVariant(self), &error);
    if (data.isEmpty()) {
        MVLogError("%@ could not be copied: %@", object.className(), error);
        return {};
    }
    qv::KeyedUnarchiver unarchiver(data);
    // Must be set before decoding starts, as the substitution applies while the objects are being
    // created.
    unarchiver.setClass(QStringLiteral("RZCAdvancedSearchFilter"), QStringLiteral("RZCSearchFilter"));
    const QVariant copy = unarchiver.decodeObjectForKey(QStringLiteral("root"));
    if (unarchiver.error())
        MVLogError("%@ could not be copied: %@", object.className(), unarchiver.error());
    // An error discards the copy even if a root object was decoded, so a caller doesn't get a
    // partly read graph.
    return unarchiver.error() ? QVariant() : copy;
}

} // namespace rzc::coded
