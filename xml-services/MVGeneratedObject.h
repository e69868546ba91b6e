#pragma once

#include "MVGeneratedObjectFields.h"

#include <platform/Error.h>
#include <platform/Object.h>

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

// The value of a list field. Shared: a list handed from one record to another
// stays the same object. Items are QStrings, numbers (durations in seconds)
// or records (carried as qv::ObjectPtr).
class MVArray
{
public:
    qsizetype count() const { return m_items.size(); }
    bool isEmpty() const { return m_items.isEmpty(); }
    const QVariant& at(qsizetype i) const { return m_items.at(i); }
    QString stringAt(qsizetype i) const { return m_items.at(i).toString(); }
    MVGeneratedObjectPtr objectAt(qsizetype i) const;
    template <typename T> std::shared_ptr<T> objectAt(qsizetype i) const
    {
        return std::dynamic_pointer_cast<T>(objectAt(i));
    }
    void append(const QVariant& v) { m_items.append(v); }
    void append(QVariant&& v) { m_items.append(std::move(v)); }
    void append(const MVGeneratedObjectPtr& o);
    void append(MVGeneratedObjectPtr&& o);
    const QList<QVariant>& items() const { return m_items; }
    QList<QVariant>& items() { return m_items; }

private:
    QList<QVariant> m_items;
};
Q_DECLARE_TYPEINFO(MVArrayPtr, Q_RELOCATABLE_TYPE); // as qv::ObjectPtr
Q_DECLARE_METATYPE(MVArrayPtr)

class MVClassInfo;
struct _xmlNode; // libxml2's tree node

// The scalar view beside an optional number.
enum class MVScalar : std::uint8_t { None, Int64, UInt64, Float, Double, Bool };
enum class MVTriState : std::uint8_t { Inherit, No, Yes };

// One declared field of a record class, as the generator emits it: the
// generator knows each field's names and kinds, so the table takes them as
// written and derives nothing. Its place in the class's table (base fields
// first) is its index in the record's storage.
struct MVDeclaredField
{
    const char* name = nullptr;        // the row's name: "bidCount" (the key by-name access uses)
    const char* refName = nullptr;     // numbers: the optional number's own name, "bidCountRef"
    const char* xmlName = nullptr;     // the element or attribute name
    MVFieldKind kind = MVFieldKind::Text;
    MVFieldKind itemKind = MVFieldKind::Text; // lists: what the items are (a code type's items are text)
    MVScalar scalar = MVScalar::None;  // numbers only
    bool attribute = false;
    const char* recordClass = nullptr; // records: the class name; lists: the items' type tag
    // The class of a record field, or of a list's record items (a direct
    // reference, so the linker keeps that class).
    const MVClassInfo& (*recordInfo)() = nullptr;
};

struct MVNamePair
{
    const char* key;
    const char* value;
};

class MVClassInfo;

// Class-level data of a record class: its declared fields and its hooks.
struct MVClassSpec
{
    const char* name = nullptr;
    const MVClassInfo& (*superclass)() = nullptr; // none: derives from MVGeneratedObject
    // A new empty record with room for the given fields and 8-byte units of
    // values in its own allocation (none: room as it is needed).
    MVGeneratedObjectPtr (*create)(int fields, int units) = nullptr;
    std::span<const MVDeclaredField> fields = {};
    std::span<const MVNamePair> specialXMLNames = {};
    std::span<const MVNamePair> preparsedMultiElementTypes = {};
    std::span<const char* const> attributeNames = {};
    MVTriState uppercaseFirstCharacter = MVTriState::Inherit;
    MVTriState hasSimpleContent = MVTriState::Inherit;
    const char* elementName = nullptr; // none: inherited
    const char* xmlNamespace = nullptr; // none: inherited
    std::uint16_t fieldCount = 0;        // the table's rows, the superclass's included
};

struct MVFieldTable;

// One row of a field table.
struct MVFieldRow
{
    QString name;      // field name without a trailing "Ref"
    QString xmlName;
    QString type;      // "NSString", "NSDate", "NSNumber", "NSData", "NSMutableArray" or a record class name
    QString multiType; // lists only
    bool multi = false;
    bool attribute = false;
    bool isBool = false;
    // Used by the writer and reader.
    QByteArray xmlNameUtf8;
    const MVDeclaredField* field = nullptr;
    const MVClassInfo* recordClass = nullptr; // class of the value (or of a list's items), when a record
    bool numberItems = false;                 // a list of numbers
    std::uint16_t index = 0;                  // the row's place in the table: the field's storage index
    // What a reader last met in this field, the room the next one starts
    // with: a list's length, and a record's fields and 8-byte units of values.
    mutable std::atomic<std::uint32_t> listLengthSeen{0};
    mutable std::atomic<std::uint32_t> recordRoomSeen{0};
    // Records: the value's class's table, once a reader has asked for it.
    mutable std::atomic<const MVFieldTable*> recordTable{nullptr};
};

// A class's table and what is derived from it, built once per class.
struct MVFieldTable
{
    std::vector<const MVFieldRow*> rows;
    std::vector<std::unique_ptr<MVFieldRow>> ownRows;
    QHash<QByteArray, const MVFieldRow*> byXmlName; // first row in table order
    QHash<QString, const MVFieldRow*> byName;       // row name and declared name ("xRef")
    std::vector<const MVFieldRow*> attributeRows;   // single attributes
    std::vector<const MVFieldRow*> elementRows;     // single elements
    std::vector<const MVFieldRow*> listRows;        // lists that are not attributes
    const MVFieldRow* contents = nullptr;
    QHash<QString, QString> specialXMLNames;
    QHash<QString, QString> preparsedMultiElementTypes;
    QStringList attributeNames;
    bool uppercaseFirstCharacter = true;
    bool hasSimpleContent = false;
    QString elementName;
    QString xmlNamespace;

    const MVFieldRow* rowForXmlName(const char* name, qsizetype len) const
    {
        return byXmlName.value(QByteArray::fromRawData(name, len), nullptr);
    }
};

class MVClassInfo
{
public:
    explicit MVClassInfo(const MVClassSpec& spec) : m_spec(spec) {}
    MVClassInfo(const MVClassInfo&) = delete;
    MVClassInfo& operator=(const MVClassInfo&) = delete;

    const MVClassSpec& spec() const { return m_spec; }
    QString name() const { return QString::fromLatin1(m_spec.name); }
    const MVClassInfo* superclass() const { return m_spec.superclass ? &m_spec.superclass() : nullptr; }
    MVGeneratedObjectPtr create() const { return m_spec.create(0, 0); }
    MVGeneratedObjectPtr create(int fields, int units) const { return m_spec.create(fields, units); }
    bool isSubclassOf(const MVClassInfo& other) const;
    // Built on first use, under a once-guard; lives for the process.
    const MVFieldTable& table() const;

private:
    MVClassSpec m_spec;
    mutable std::once_flag m_once;
    mutable std::unique_ptr<MVFieldTable> m_table;
};

// Which entry of a row a derived map takes.
enum class MVRowEntry { Name, XmlName, Type, MultiType };

// Base of every generated record class. Holds no data of its own: the
// writer and reader work from the class's field table alone.
class MVGeneratedObject : public qv::Object
{
public:
    ~MVGeneratedObject() override;

    // The class's table and hooks; generated classes answer their own.
    virtual const MVClassInfo& classInfo() const;
    QString className() const override;
    const MVFieldTable& parsedProperties() const { return classInfo().table(); }

    // Registry of record classes by name (filled by the generated sources).
    static void registerClasses(std::initializer_list<const MVClassInfo& (*)()> classes);
    static const MVClassInfo* classNamed(const QString& name);
    static MVGeneratedObjectPtr createObject(const QString& className);

    // Class hooks, merged over the superclasses.
    QHash<QString, QString> specialXMLNames() const { return parsedProperties().specialXMLNames; }
    QHash<QString, QString> preparsedMultiElementTypes() const { return parsedProperties().preparsedMultiElementTypes; }
    QStringList attributeNames() const { return parsedProperties().attributeNames; }
    bool uppercaseFirstCharacter() const { return parsedProperties().uppercaseFirstCharacter; }
    bool hasSimpleContent() const { return parsedProperties().hasSimpleContent; }
    QString elementName() const { return parsedProperties().elementName; }
    QString xmlNamespace() const { return parsedProperties().xmlNamespace; }
    // Optional hooks of hand-written extensions.
    virtual std::optional<QStringList> requiredNumberElements() const { return std::nullopt; }
    virtual std::optional<QString> stringContents() const { return std::nullopt; }

    // Derived maps and lookups.
    QHash<QString, QString> propertiesDictionaryWithObjectKey(MVRowEntry valueKey, MVRowEntry keyKey, bool multiOnly,
                                                             bool attributesOnly) const;
    QHash<QString, QString> elements() const;
    QHash<QString, QString> elementTypes() const;
    QHash<QString, QString> multiElements() const;
    QHash<QString, QString> multiElementsTypes() const;
    QHash<QString, QString> attributeKeys() const;
    QHash<QString, QString> attributeTypes() const;
    QStringList booleanElements() const;
    bool isBooleanElement(const QString& xmlName) const;
    QString keyForElement(const QString& xmlName) const;      // null when unknown
    bool elementIsMulti(const QString& xmlName) const;
    QString classnameForElement(const QString& xmlName) const; // null when unknown

    // Key-value access by field name. An optional number's name addresses its
    // scalar view (0 or false when absent); "<name>Ref" the optional number itself.
    QVariant valueForKey(const QString& key) const;
    void setValueForKey(const QString& key, const QVariant& value);
    // Stores a value under a field name; appends to a list (created when absent).
    void insertObject(const QVariant& value, const QString& key, bool isMulti);
    // The value the readers store for a text of the given type tag and XML name.
    QVariant valueForString(const QString& text, const QString& typeTag, const QString& xmlName) const;

    // Writer.
    QString xmlRequest() const;
    QString xmlStringWithElementName(const QString& name, bool includeNamespace) const;
    QString xmlStringForElement(const QVariant& value, const QString& xmlKey) const;
    QString soapRequest() const;
    QString soapXmlStringWithElementName(const QString& name, bool doAddVersion) const;
    QString soapXmlStringForElement(const QVariant& value, const QString& xmlKey, bool doAddVersion) const;

    // Readers. Each fills this record and answers false (with an error) when
    // the data is absent or not well-formed; the caller then drops the record.
    bool initWithXMLRequest(const QString& text, qv::Error* error = nullptr);
    bool initWithXMLRequestData(const QByteArray& data, qv::Error* error = nullptr);
    // useXMLDocument: through a parsed document tree (libxml2's, with the
    // event reader's bounds) instead of the event reader: the record is read
    // from the element that the class's element name finds from the
    // document, prefix included; none there is a failure.
    bool initWithXMLRequestData(const QByteArray& data, bool useXMLDocument, qv::Error* error = nullptr);
    // The document-tree reader: the element's attributes, then its simple
    // content or the child elements that have a field, child records read
    // the same way. Unknown elements and loose text are passed over.
    void initWithXMLElement(const _xmlNode* element);
    // The value of a node (an element or an attribute) for a field of that
    // type tag: a record read from it for a record class, else the
    // conversion of its text (valueForString).
    QVariant valueForXMLElement(const _xmlNode* node, const QString& typeTag, const QString& xmlName) const;
    bool initWithSOAPRequestData(const QByteArray& data, qv::Error* error = nullptr);
    bool initWithFileAtPath(const QString& path, qv::Error* error = nullptr);
    // A new record of the class, or none when the data cannot be read.
    static MVGeneratedObjectPtr requestWithXMLData(const MVClassInfo& cls, const QByteArray& data, qv::Error* error = nullptr);
    static MVGeneratedObjectPtr requestWithSOAPData(const MVClassInfo& cls, const QByteArray& data, qv::Error* error = nullptr);

    // Conversions of an optional number to its scalar view.
    static qint64 int64Value(const QVariant& v);
    static quint64 uint64Value(const QVariant& v);
    static float floatValue(const QVariant& v);
    static double doubleValue(const QVariant& v);
    static bool boolValue(const QVariant& v);

    // The fields that are present, by storage index (a row's place in the table).
    const MVFieldStore& fieldStore() const { return m_fields; }
    // The fields of the record base: none.
    static constexpr std::uint16_t kFieldCount = 0;

protected:
    MVGeneratedObject() = default;
    MVGeneratedObject(const MVGeneratedObject&) = default;
    MVGeneratedObject& operator=(const MVGeneratedObject&) = default;

    // Field values by storage index, for the generated accessors (the mv_
    // prefix keeps them apart from any accessor a schema can name). Out of
    // line on purpose: each accessor is one call, which keeps the family
    // sources small and quick to compile. An absent field reads as empty
    // (a null text, an invalid date or number, no list, no record).
    const QString& mv_text(std::uint16_t i) const;
    const QDateTime& mv_date(std::uint16_t i) const;
    const QByteArray& mv_bytes(std::uint16_t i) const;
    const QVariant& mv_number(std::uint16_t i) const;
    const MVArrayPtr& mv_list(std::uint16_t i) const;
    const MVGeneratedObjectPtr& mv_record(std::uint16_t i) const;
    qint64 mv_int64(std::uint16_t i) const;
    quint64 mv_uint64(std::uint16_t i) const;
    float mv_float(std::uint16_t i) const;
    double mv_double(std::uint16_t i) const;
    bool mv_bool(std::uint16_t i) const;
    void mv_setText(std::uint16_t i, const QString& v);
    void mv_setDate(std::uint16_t i, const QDateTime& v);
    void mv_setBytes(std::uint16_t i, const QByteArray& v);
    void mv_setNumber(std::uint16_t i, const QVariant& v);
    void mv_setList(std::uint16_t i, const MVArrayPtr& v);
    void mv_setRecord(std::uint16_t i, const MVGeneratedObjectPtr& v);
    void mv_setInt64(std::uint16_t i, qint64 v);
    void mv_setUInt64(std::uint16_t i, quint64 v);
    void mv_setFloat(std::uint16_t i, float v);
    void mv_setDouble(std::uint16_t i, double v);
    void mv_setBool(std::uint16_t i, bool v);
    // Appends to a list field, made when absent.
    void mv_append(std::uint16_t i, const QVariant& item);
    void mv_append(std::uint16_t i, const MVGeneratedObjectPtr& item);

private:
    friend class MVRecordBinder;
    template <typename T> friend MVGeneratedObjectPtr mvMakeRecord(int fields, int units);
    void writePlain(QString& out, const QString& name, bool includeNamespace) const;
    void writeSoap(QString& out, const QString& name, bool doAddVersion) const;

    MVFieldStore m_fields;
};

// Record allocations: the control block, the record and the room for its
// first field block in one piece of memory (mvMakeRecord). While a reader
// fills an answer, that memory comes from the answer's arena, which is
// freed whole when its last record goes; otherwise from the heap. Out of
// line, so where the memory comes from is the reader's business alone.
namespace mvrecord {

class Arena;

// The arena the records this thread makes come from (none: the heap); set
// by the reader while it fills an answer.
extern constinit thread_local Arena* t_recordArena;

// The room the next allocation of this thread carries after its head, and
// where its place is answered (taken by that allocation). Kept out of the
// allocator, whose copy each control block holds.
struct Room
{
    size_t bytes = 0;
    void** at = nullptr;
};
extern constinit thread_local Room t_recordRoom;

// head bytes, then (at the next 16-byte boundary) room bytes.
void* allocateRecord(Arena* arena, size_t head, size_t room);
void freeRecord(Arena* arena, void* p, size_t head);
constexpr size_t roomOffset(size_t head)
{
    return (head + 15) & ~size_t(15);
}

template <typename T> struct Allocator
{
    using value_type = T;
    explicit Allocator(Arena* a) : arena(a) {}
    template <typename U> Allocator(const Allocator<U>& other) : arena(other.arena) {}
    T* allocate(size_t n)
    {
        static_assert(alignof(T) <= 16, "records are allocated at 16-byte boundaries");
        const Room room = t_recordRoom;
        t_recordRoom = {};
        char* p = static_cast<char*>(allocateRecord(arena, sizeof(T) * n, room.bytes));
        if (room.at)
            *room.at = room.bytes ? p + roomOffset(sizeof(T) * n) : nullptr;
        return reinterpret_cast<T*>(p);
    }
    void deallocate(T* p, size_t n) { freeRecord(arena, p, sizeof(T) * n); }
    template <typename U> bool operator==(const Allocator<U>& other) const { return arena == other.arena; }

    Arena* arena;
};

} // namespace mvrecord

// A new record of class T, with room for the given fields and units of
// values (a reader sizes records by what it met before).
template <typename T> MVGeneratedObjectPtr mvMakeRecord(int fields, int units)
{
    void* roomAt = nullptr;
    if (fields > 0 && units > 0)
        mvrecord::t_recordRoom = {MVFieldStore::Block::bytesFor(fields, units), &roomAt};
    auto p = std::allocate_shared<T>(mvrecord::Allocator<T>(mvrecord::t_recordArena));
    if (roomAt)
        static_cast<MVGeneratedObject&>(*p).m_fields.adopt(roomAt, fields, units);
    return p;
}

template <typename T> std::shared_ptr<T> mvRecordCast(const MVGeneratedObjectPtr& p)
{
    return std::dynamic_pointer_cast<T>(p);
}
