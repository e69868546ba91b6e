/*
 * Gives record classes their behaviour from tables instead of per-class code. Each class describes
 * its fields in a spec; on first use MVClassInfo::table turns that spec, together with the
 * superclass's table, into rows and lookup maps. A row's index is also the place of the field's
 * value in the record's store, so lookups by field name or XML name end in the same indexed
 * getters and setters that the generated accessors use. A separate registry, guarded by a lock,
 * finds classes by name and creates empty records. Numbers are kept as optional values and
 * converted to a scalar type when they are read.
 */
#include "MVGeneratedObject.h"

#include "MVXMLValues.h"

#include <MVKit/MVLog.h>
#include <platform/Assert.h>

#include <QReadWriteLock>
#include <cmath>
#include <limits>

// ---- MVArray

MVGeneratedObjectPtr MVArray::objectAt(qsizetype i) const
{
    // The cast yields null when the object held is not a record. The index must be in range, as
    // QList::at demands.
    return std::dynamic_pointer_cast<MVGeneratedObject>(qv::objectFromVariant(m_items.at(i)));
}

void MVArray::append(const MVGeneratedObjectPtr& o)
{
    m_items.append(qv::objectVariant(o));
}

void MVArray::append(MVGeneratedObjectPtr&& o)
{
    // A null record still takes a place in the list, as an invalid variant, so the count and the
    // indexes of later items hold.
    if (!o)
        return m_items.append(QVariant());
    // Making a variant from a handle goes through Qt's type-erased copy; a
    // copy of one holding an empty handle, with the handle moved into it,
    // costs a fraction. The handle is held inside the variant (it is
    // relocatable), so the copy shares nothing with the empty one.
    static const QVariant kEmptyHandle = QVariant::fromValue(qv::ObjectPtr());
    // The assignment further down writes straight into the variant's own storage, which works only
    // while the handle is kept there. This checks size and relocatability at compile time;
    // kHeldInside asks Qt itself at run time, and the slower path serves when the answer is no.
    static_assert(QTypeInfo<qv::ObjectPtr>::isRelocatable && sizeof(qv::ObjectPtr) <= 3 * sizeof(void*));
    static const bool kHeldInside =
        QVariant::Private::canUseInternalSpace(QMetaType::fromType<qv::ObjectPtr>().iface());
    if (!kHeldInside) [[unlikely]]
        return m_items.append(QVariant::fromValue(qv::ObjectPtr(std::move(o))));
    QVariant v = kEmptyHandle;
    *static_cast<qv::ObjectPtr*>(const_cast<void*>(v.constData())) = std::move(o);
    m_items.append(std::move(v));
}

// ---- registry

namespace {

// Class descriptions by name, with the lock that guards them. Only addresses are stored, so a
// registered MVClassInfo has to stay alive for as long as lookups can happen.
struct Registry
{
    QReadWriteLock lock;
    QHash<QString, const MVClassInfo*> classes;
};

Registry& registry()
{
    // Built on the first call, so static initialisers in other sources can register classes in
    // whatever order they run.
    static Registry r;
    return r;
}

} // namespace

void MVGeneratedObject::registerClasses(std::initializer_list<const MVClassInfo& (*)()> classes)
{
    Registry& r = registry();
    QWriteLocker locker(&r.lock);
    for (auto fn : classes) {
        // The function runs with the write lock held. It must not register or look up classes
        // itself, since the lock is not recursive and would block forever.
        const MVClassInfo& info = fn();
        // A later class of the same name replaces the earlier one.
        r.classes.insert(info.name(), &info);
    }
}

const MVClassInfo* MVGeneratedObject::classNamed(const QString& name)
{
    Registry& r = registry();
    QReadLocker locker(&r.lock);
    return r.classes.value(name, nullptr);
}

MVGeneratedObjectPtr MVGeneratedObject::createObject(const QString& className)
{
    // An unregistered name gives null rather than an error, so callers have to check the result.
    const MVClassInfo* info = classNamed(className);
    return info ? info->create() : nullptr;
}

// ---- field table

bool MVClassInfo::isSubclassOf(const MVClassInfo& other) const
{
    // The walk starts at the class itself, so a class counts as a subclass of its own. Classes are
    // compared by address, which relies on there being one MVClassInfo for each.
    for (const MVClassInfo* c = this; c; c = c->superclass())
        if (c == &other)
            return true;
    return false;
}

namespace {

// These tags are the strings that valueForString compares with to choose a conversion. A record
// field has its class name as the tag instead.
QString typeTagOf(const MVDeclaredField& f)
{
    switch (f.kind) {
    case MVFieldKind::Text: return QStringLiteral("NSString");
    case MVFieldKind::Date: return QStringLiteral("NSDate");
    case MVFieldKind::Number: return QStringLiteral("NSNumber");
    case MVFieldKind::List: return QStringLiteral("NSMutableArray");
    case MVFieldKind::Record: return QString::fromLatin1(f.recordClass);
    case MVFieldKind::Bytes: return QStringLiteral("NSData");
    }
    return {};
}

} // namespace

const MVFieldTable& MVClassInfo::table() const
{
    // Threads that ask for the table while it is being built wait here until it is complete; later
    // calls go straight to the return.
    std::call_once(m_once, [this] {
        auto t = std::make_unique<MVFieldTable>();
        const MVClassInfo* super = superclass();
        // Builds the superclass's table first if need be. The nested call does not block, because
        // each class has its own once flag.
        const MVFieldTable* st = super ? &super->table() : nullptr;

        // Hooks: own entries first, then the superclass's (which win on a clash).
        for (const MVNamePair& p : m_spec.specialXMLNames)
            t->specialXMLNames.insert(QString::fromLatin1(p.key), QString::fromLatin1(p.value));
        for (const MVNamePair& p : m_spec.preparsedMultiElementTypes)
            t->preparsedMultiElementTypes.insert(QString::fromLatin1(p.key), QString::fromLatin1(p.value));
        for (const char* a : m_spec.attributeNames)
            t->attributeNames.append(QString::fromLatin1(a));
        // Inserting overwrites, so copying the superclass's pairs last is what gives them
        // precedence. The attribute names are simply joined, own names first, and duplicates stay.
        if (st) {
            for (auto it = st->specialXMLNames.begin(); it != st->specialXMLNames.end(); ++it)
                t->specialXMLNames.insert(it.key(), it.value());
            for (auto it = st->preparsedMultiElementTypes.begin(); it != st->preparsedMultiElementTypes.end(); ++it)
                t->preparsedMultiElementTypes.insert(it.key(), it.value());
            t->attributeNames.append(st->attributeNames);
        }
        // Inherit takes the superclass's answer. A class without a superclass falls back to an
        // upper-case first character and no simple content.
        auto tri = [](MVTriState s, bool inherited) { return s == MVTriState::Inherit ? inherited : s == MVTriState::Yes; };
        t->uppercaseFirstCharacter = tri(m_spec.uppercaseFirstCharacter, st ? st->uppercaseFirstCharacter : true);
        t->hasSimpleContent = tri(m_spec.hasSimpleContent, st ? st->hasSimpleContent : false);
        t->elementName = m_spec.elementName ? QString::fromLatin1(m_spec.elementName) : (st ? st->elementName : QString());
        t->xmlNamespace = m_spec.xmlNamespace ? QString::fromLatin1(m_spec.xmlNamespace) : (st ? st->xmlNamespace : QString());

        // Inherited rows are shared by pointer and stay owned by the superclass's table. They come
        // first and keep their index, so accessors of the base class address the right values in a
        // derived record. With 3 inherited rows, the first own field gets index 3.
        if (st)
            t->rows = st->rows;
        // The generator wrote each field's names and kinds; they are taken as they are.
        for (const MVDeclaredField& f : m_spec.fields) {
            auto row = std::make_unique<MVFieldRow>();
            // Points into the array behind the class's spec, which therefore has to live as long
            // as the table.
            row->field = &f;
            row->index = std::uint16_t(t->rows.size());
            row->multi = f.kind == MVFieldKind::List;
            row->type = typeTagOf(f);
            row->name = QString::fromLatin1(f.name);
            row->xmlName = QString::fromLatin1(f.xmlName);
            if (row->multi) {
                row->multiType = QString::fromLatin1(f.recordClass);
                row->numberItems = f.itemKind == MVFieldKind::Number;
            }
            row->attribute = f.attribute;
            row->isBool = f.kind == MVFieldKind::Number && f.scalar == MVScalar::Bool;
            row->xmlNameUtf8 = QByteArray(f.xmlName);
            // Fetches only the class description, not its table. Record classes may refer to
            // themselves or to each other, and building their tables from here could re-enter a
            // once flag that is still running.
            if (f.recordInfo && (f.kind == MVFieldKind::Record || f.itemKind == MVFieldKind::Record))
                row->recordClass = &f.recordInfo();
            // The row sits on the heap, so this pointer stays valid when ownership moves into
            // ownRows and when that vector grows.
            t->rows.push_back(row.get());
            t->ownRows.push_back(std::move(row));
        }
        // The generated accessors address the fields by these places.
        QV_ASSERT_TEXT(t->rows.size() == m_spec.fieldCount,
                       QStringLiteral("%1: the table has %2 rows, the class declares %3")
                           .arg(name()).arg(t->rows.size()).arg(m_spec.fieldCount));
        for (const MVFieldRow* r : t->rows) {
            // The first row in table order wins, so where names clash a superclass's field is
            // found before the class's own.
            if (!t->byXmlName.contains(r->xmlNameUtf8))
                t->byXmlName.insert(r->xmlNameUtf8, r);
            if (!t->byName.contains(r->name))
                t->byName.insert(r->name, r);
            // Makes a number reachable under both of its names: "bidCount" and "bidCountRef" lead
            // to the same row, and valueForKey tells them apart by comparing the key with the
            // row's name.
            if (r->field->refName) {
                const QString declared = QString::fromLatin1(r->field->refName);
                if (!t->byName.contains(declared))
                    t->byName.insert(declared, r);
            }
            // Sorts the row into one of three groups. A list marked as an attribute enters none of
            // them and is found only through rows and the two maps.
            if (r->multi) {
                if (!r->attribute)
                    t->listRows.push_back(r);
            } else if (r->attribute) {
                t->attributeRows.push_back(r);
            } else {
                t->elementRows.push_back(r);
                if (r->name == QLatin1String("contents") && !t->contents)
                    t->contents = r;
            }
        }
        m_table = std::move(t);
    });
    return *m_table;
}

// ---- MVGeneratedObject

MVGeneratedObject::~MVGeneratedObject() = default;

const MVClassInfo& MVGeneratedObject::classInfo() const
{
    // The base has no table of its own, so a class that does not override this raises here on the
    // first use of its fields.
    qv::raiseAssertion(QStringLiteral("implement in subclasses"));
}

QString MVGeneratedObject::className() const
{
    return classInfo().name();
}

// Walks the rows and keeps those whose list and attribute flags both equal the arguments. The
// entry for the map's value is passed before the one for its key: with Name and XmlName the result
// leads from XML name to field name. When two kept rows share a key the later one replaces the
// earlier, whereas byXmlName keeps the first.
QHash<QString, QString> MVGeneratedObject::propertiesDictionaryWithObjectKey(MVRowEntry valueKey, MVRowEntry keyKey,
                                                                            bool multiOnly, bool attributesOnly) const
{
    auto entry = [](const MVFieldRow& r, MVRowEntry e) -> const QString& {
        switch (e) {
        case MVRowEntry::Name: return r.name;
        case MVRowEntry::XmlName: return r.xmlName;
        case MVRowEntry::Type: return r.type;
        case MVRowEntry::MultiType: return r.multiType;
        }
        return r.name;
    };
    QHash<QString, QString> out;
    for (const MVFieldRow* r : parsedProperties().rows)
        if (r->multi == multiOnly && r->attribute == attributesOnly)
            out.insert(entry(*r, keyKey), entry(*r, valueKey));
    return out;
}

QHash<QString, QString> MVGeneratedObject::elements() const
{
    return propertiesDictionaryWithObjectKey(MVRowEntry::Name, MVRowEntry::XmlName, false, false);
}
QHash<QString, QString> MVGeneratedObject::elementTypes() const
{
    return propertiesDictionaryWithObjectKey(MVRowEntry::Type, MVRowEntry::XmlName, false, false);
}
QHash<QString, QString> MVGeneratedObject::multiElements() const
{
    return propertiesDictionaryWithObjectKey(MVRowEntry::Name, MVRowEntry::XmlName, true, false);
}
QHash<QString, QString> MVGeneratedObject::multiElementsTypes() const
{
    // Takes MultiType because the type tag of a list field is "NSMutableArray", which says nothing
    // about its items.
    return propertiesDictionaryWithObjectKey(MVRowEntry::MultiType, MVRowEntry::XmlName, true, false);
}
QHash<QString, QString> MVGeneratedObject::attributeKeys() const
{
    return propertiesDictionaryWithObjectKey(MVRowEntry::Name, MVRowEntry::XmlName, false, true);
}
QHash<QString, QString> MVGeneratedObject::attributeTypes() const
{
    return propertiesDictionaryWithObjectKey(MVRowEntry::Type, MVRowEntry::XmlName, false, true);
}

QStringList MVGeneratedObject::booleanElements() const
{
    QStringList out;
    for (const MVFieldRow* r : parsedProperties().rows)
        if (r->isBool)
            out.append(r->xmlName);
    return out;
}

bool MVGeneratedObject::isBooleanElement(const QString& xmlName) const
{
    // Scans the rows instead of asking byXmlName, so a boolean row counts even when an earlier row
    // has the same XML name.
    for (const MVFieldRow* r : parsedProperties().rows)
        if (r->isBool && r->xmlName == xmlName)
            return true;
    return false;
}

QString MVGeneratedObject::keyForElement(const QString& xmlName) const
{
    // The map is keyed by UTF-8 bytes, hence the conversion before the lookup.
    const MVFieldRow* r = parsedProperties().byXmlName.value(xmlName.toUtf8(), nullptr);
    return r ? r->name : QString();
}

bool MVGeneratedObject::elementIsMulti(const QString& xmlName) const
{
    const MVFieldRow* r = parsedProperties().byXmlName.value(xmlName.toUtf8(), nullptr);
    return r && r->multi;
}

QString MVGeneratedObject::classnameForElement(const QString& xmlName) const
{
    const MVFieldRow* r = parsedProperties().byXmlName.value(xmlName.toUtf8(), nullptr);
    if (!r)
        return {};
    // For a list this answers the type of its items, for other fields the type of the value
    // itself.
    return r->multiType.isEmpty() ? r->type : r->multiType;
}

// ---- scalar conversions

qint64 MVGeneratedObject::int64Value(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = v.toDouble();
        // Casting NaN, an infinity or an out-of-range double to an integer is undefined in C++, so
        // these cases are settled before the cast below.
        if (!std::isfinite(d))
            return 0;
        // The literal is 2^63, one more than the largest qint64. That maximum has no exact double
        // and would round up to 2^63, so the test has to include equality.
        if (d >= 9.2233720368547758e18)
            return std::numeric_limits<qint64>::max();
        if (d <= -9.2233720368547758e18)
            return std::numeric_limits<qint64>::min();
        // QVariant's own toLongLong rounds a double, so 2.7 would become 3; the cast gives 2, and
        // -2.7 gives -2.
        return qint64(d); // truncates, as the integer views of the services do
    }
    case QMetaType::ULongLong:
        // Keeps the bits: 2^64 - 1 comes out as -1, which uint64Value turns back into 2^64 - 1.
        return qint64(v.toULongLong());
    case QMetaType::QString:
        // QVariant's own conversion gives 0 unless the whole text is a number, so text goes
        // through the XML number parser instead.
        return mvxml::leadingNumber(v.toString().toUtf8(), MVScalar::Int64).toLongLong();
    default:
        return v.toLongLong();
    }
}

quint64 MVGeneratedObject::uint64Value(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = v.toDouble();
        if (!std::isfinite(d) || d <= 0)
            return 0;
        if (d >= 1.8446744073709552e19)
            return std::numeric_limits<quint64>::max();
        return quint64(d);
    }
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Long:
        // Negative integers keep their bits, while negative doubles become 0 above: -1 gives
        // 18446744073709551615, but -1.0 gives 0.
        return quint64(v.toLongLong());
    case QMetaType::QString:
        return mvxml::leadingNumber(v.toString().toUtf8(), MVScalar::UInt64).toULongLong();
    default:
        return v.toULongLong();
    }
}

float MVGeneratedObject::floatValue(const QVariant& v)
{
    return float(doubleValue(v));
}

double MVGeneratedObject::doubleValue(const QVariant& v)
{
    if (v.typeId() == QMetaType::QString)
        return mvxml::leadingNumber(v.toString().toUtf8(), MVScalar::Double).toDouble();
    return v.toDouble();
}

bool MVGeneratedObject::boolValue(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::Double:
    case QMetaType::Float:
        // Compared as a double so that a fraction counts as true: 0.25 would become 0 in an
        // integer conversion.
        return v.toDouble() != 0;
    case QMetaType::QString:
        return mvxml::leadingNumber(v.toString().toUtf8(), MVScalar::Bool).toBool();
    default:
        return v.toLongLong() != 0;
    }
}

// ---- field values

namespace {

// The getters return references, so an absent field needs an object that outlives the call.
// valueOr hands out these shared empty values for that.
const QString kNoText;
const QDateTime kNoDate;
const QByteArray kNoBytes;
const QVariant kNoNumber;
const MVArrayPtr kNoList;
const MVGeneratedObjectPtr kNoRecord;

template <typename T> const T& valueOr(const MVFieldStore& s, std::uint16_t i, const T& none)
{
    const T* v = s.get<T>(i);
    return v ? *v : none;
}

// An empty value for an absent field needs no room: it reads the same.
template <typename T> void store(MVFieldStore& s, std::uint16_t i, const T& v, bool empty)
{
    // Skips the write only while the field has no slot. Once it has one, the empty value must be
    // written over the old value, or clearing a field would leave it as it was.
    if (empty && !s.get<T>(i))
        return;
    s.slot<T>(i) = v;
}

// Most lists of an answer hold a few items; one allocation covers them.
MVArrayPtr newList()
{
    auto l = std::make_shared<MVArray>();
    l->items().reserve(4);
    return l;
}

} // namespace

const QString& MVGeneratedObject::mv_text(std::uint16_t i) const { return valueOr(m_fields, i, kNoText); }
const QDateTime& MVGeneratedObject::mv_date(std::uint16_t i) const { return valueOr(m_fields, i, kNoDate); }
const QByteArray& MVGeneratedObject::mv_bytes(std::uint16_t i) const { return valueOr(m_fields, i, kNoBytes); }
const QVariant& MVGeneratedObject::mv_number(std::uint16_t i) const { return valueOr(m_fields, i, kNoNumber); }
const MVArrayPtr& MVGeneratedObject::mv_list(std::uint16_t i) const { return valueOr(m_fields, i, kNoList); }
const MVGeneratedObjectPtr& MVGeneratedObject::mv_record(std::uint16_t i) const
{
    return valueOr(m_fields, i, kNoRecord);
}
// An absent number reaches the conversions as an invalid variant, so these views answer 0 or false
// for it; only mv_number shows the difference.
qint64 MVGeneratedObject::mv_int64(std::uint16_t i) const { return int64Value(mv_number(i)); }
quint64 MVGeneratedObject::mv_uint64(std::uint16_t i) const { return uint64Value(mv_number(i)); }
float MVGeneratedObject::mv_float(std::uint16_t i) const { return floatValue(mv_number(i)); }
double MVGeneratedObject::mv_double(std::uint16_t i) const { return doubleValue(mv_number(i)); }
bool MVGeneratedObject::mv_bool(std::uint16_t i) const { return boolValue(mv_number(i)); }

// Null marks absence, not emptiness: a text of length 0 that is not null gets stored and can be
// told from a missing field.
void MVGeneratedObject::mv_setText(std::uint16_t i, const QString& v) { store(m_fields, i, v, v.isNull()); }
void MVGeneratedObject::mv_setDate(std::uint16_t i, const QDateTime& v) { store(m_fields, i, v, !v.isValid()); }
void MVGeneratedObject::mv_setBytes(std::uint16_t i, const QByteArray& v) { store(m_fields, i, v, v.isNull()); }
void MVGeneratedObject::mv_setNumber(std::uint16_t i, const QVariant& v) { store(m_fields, i, v, !v.isValid()); }
void MVGeneratedObject::mv_setList(std::uint16_t i, const MVArrayPtr& v) { store(m_fields, i, v, !v); }
void MVGeneratedObject::mv_setRecord(std::uint16_t i, const MVGeneratedObjectPtr& v) { store(m_fields, i, v, !v); }
// The scalar setters bypass store, because 0 and false are values like others: setting one makes
// the field present.
void MVGeneratedObject::mv_setInt64(std::uint16_t i, qint64 v) { m_fields.slot<QVariant>(i) = QVariant(qlonglong(v)); }
void MVGeneratedObject::mv_setUInt64(std::uint16_t i, quint64 v) { m_fields.slot<QVariant>(i) = QVariant(qulonglong(v)); }
void MVGeneratedObject::mv_setFloat(std::uint16_t i, float v) { m_fields.slot<QVariant>(i) = QVariant(v); }
void MVGeneratedObject::mv_setDouble(std::uint16_t i, double v) { m_fields.slot<QVariant>(i) = QVariant(v); }
void MVGeneratedObject::mv_setBool(std::uint16_t i, bool v) { m_fields.slot<QVariant>(i) = QVariant(v); }

void MVGeneratedObject::mv_append(std::uint16_t i, const QVariant& item)
{
    // A reference to the slot itself, so a list made here is kept by the record. Lists are shared
    // handles: when another record holds the same one, the appended item shows up there too.
    MVArrayPtr& list = m_fields.slot<MVArrayPtr>(i);
    if (!list)
        list = newList();
    list->append(item);
}

void MVGeneratedObject::mv_append(std::uint16_t i, const MVGeneratedObjectPtr& item)
{
    MVArrayPtr& list = m_fields.slot<MVArrayPtr>(i);
    if (!list)
        list = newList();
    list->append(item);
}

// ---- key-value access

namespace {

// Wraps the number in the field's scalar type and gives a valid variant even for an absent number,
// holding 0 or false. A scalar of None is read as a signed 64-bit integer.
QVariant scalarView(const QVariant& n, MVScalar s)
{
    switch (s) {
    case MVScalar::Bool: return QVariant(n.isValid() ? MVGeneratedObject::boolValue(n) : false);
    case MVScalar::Float: return QVariant(n.isValid() ? MVGeneratedObject::floatValue(n) : 0.0f);
    case MVScalar::Double: return QVariant(n.isValid() ? MVGeneratedObject::doubleValue(n) : 0.0);
    case MVScalar::UInt64: return QVariant::fromValue(n.isValid() ? MVGeneratedObject::uint64Value(n) : quint64(0));
    default: return QVariant::fromValue(n.isValid() ? MVGeneratedObject::int64Value(n) : qint64(0));
    }
}

} // namespace

QVariant MVGeneratedObject::valueForKey(const QString& key) const
{
    const MVFieldRow* r = parsedProperties().byName.value(key, nullptr);
    if (!r)
        return {};
    const MVDeclaredField& f = *r->field;
    const std::uint16_t i = r->index;
    switch (f.kind) {
    // An absent text comes back as a valid variant holding a null QString, while an absent date,
    // list or byte field gives an invalid variant.
    case MVFieldKind::Text: return mv_text(i);
    case MVFieldKind::Date: {
        const QDateTime& d = mv_date(i);
        return d.isValid() ? QVariant(d) : QVariant();
    }
    case MVFieldKind::Number:
        // The row's name asks for the scalar view; the declared name asks for the stored number.
        // With the number absent, "bidCount" gives 0 and "bidCountRef" an invalid variant.
        if (key == r->name)
            return scalarView(mv_number(i), f.scalar);
        return mv_number(i);
    case MVFieldKind::List: {
        const MVArrayPtr& l = mv_list(i);
        return l ? QVariant::fromValue(l) : QVariant();
    }
    case MVFieldKind::Record: return qv::objectVariant(mv_record(i));
    case MVFieldKind::Bytes: {
        const QByteArray& b = mv_bytes(i);
        return b.isNull() ? QVariant() : QVariant(b);
    }
    }
    return {};
}

void MVGeneratedObject::setValueForKey(const QString& key, const QVariant& v)
{
    const MVFieldRow* r = parsedProperties().byName.value(key, nullptr);
    // An unknown key is ignored without an error, so a misspelt name loses the value.
    if (!r)
        return;
    const std::uint16_t i = r->index;
    switch (r->field->kind) {
    case MVFieldKind::Text:
        mv_setText(i, v.isValid() ? v.toString() : QString());
        break;
    case MVFieldKind::Date:
        // A variant that cannot be converted gives an invalid date, which mv_setDate treats as
        // absent.
        mv_setDate(i, v.toDateTime());
        break;
    case MVFieldKind::Number:
        // Both names of a number arrive here and store alike: unlike in valueForKey, the key makes
        // no difference.
        mv_setNumber(i, mvxml::numberForView(v, r->field->scalar));
        break;
    case MVFieldKind::List:
        // The list is shared with the caller, not copied. A variant of another type gives a null
        // handle and so clears the field.
        mv_setList(i, v.value<MVArrayPtr>());
        break;
    case MVFieldKind::Record:
        // An object that is not a record becomes null in the cast and clears the field.
        mv_setRecord(i, std::dynamic_pointer_cast<MVGeneratedObject>(qv::objectFromVariant(v)));
        break;
    case MVFieldKind::Bytes:
        mv_setBytes(i, v.isValid() ? v.toByteArray() : QByteArray());
        break;
    }
}

void MVGeneratedObject::insertObject(const QVariant& value, const QString& key, bool isMulti)
{
    const MVFieldRow* r = parsedProperties().byName.value(key, nullptr);
    if (!r)
        return;
    // Both conditions are needed: for a field that is not a list the value replaces the old one,
    // whatever isMulti says. With isMulti false, a list field expects a whole MVArrayPtr, and a
    // single item would clear it.
    if (isMulti && r->field->kind == MVFieldKind::List) {
        mv_append(r->index, value);
        return;
    }
    setValueForKey(r->name, value);
}

QVariant MVGeneratedObject::valueForString(const QString& text, const QString& typeTag, const QString& xmlName) const
{
    const QByteArray utf8 = text.toUtf8();
    if (typeTag == QLatin1String("NSDate")) {
        QDateTime dt;
        // A text that gives no date is logged and answered with an invalid variant, so the raw
        // text does not end up in a date field.
        switch (mvxml::parseDate(utf8, &dt)) {
        case mvxml::DateResult::Ok: return dt;
        case mvxml::DateResult::Unreadable: MVLogDebug("Error parsing date %@", text); return {};
        case mvxml::DateResult::Unrepresentable: MVLogDebug("Error creating date from %@", text); return {};
        }
    }
    if (typeTag == QLatin1String("NSNumber")) {
        // Booleans and durations share the "NSNumber" tag, so the XML name decides. A boolean that
        // cannot be read gives an invalid variant and does not go on to the duration parser.
        if (isBooleanElement(xmlName)) {
            if (auto b = mvxml::parseBool(utf8))
                return QVariant(*b);
            MVLog("Could not parse XML bool value %@", text);
            return {};
        }
        // When the text is no duration, control falls through to the end and the text itself is
        // returned. Stored with setValueForKey, it is then converted by numberForView according to
        // the field's scalar type.
        if (auto d = mvxml::parseDuration(utf8))
            return QVariant(*d);
    }
    if (typeTag == QLatin1String("NSData")) {
        if (auto b = mvxml::parseBase64(utf8))
            return *b;
        MVLog("Could not read the Base64 data of %@", xmlName);
        return {};
    }
    // Reached by text fields, by numbers left unconverted above, and by tags without a conversion
    // here, such as a record class name.
    return text;
}
