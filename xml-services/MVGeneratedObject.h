#pragma once

#include <platform/Error.h>
#include <platform/Object.h>

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

class MVGeneratedObject;
using MVGeneratedObjectPtr = std::shared_ptr<MVGeneratedObject>;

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
using MVArrayPtr = std::shared_ptr<MVArray>;
Q_DECLARE_METATYPE(MVArrayPtr)

class MVClassInfo;

// Declared kinds of a record's serialisable fields.
enum class MVFieldKind : std::uint8_t { Text, Date, Number, List, Record };
// The scalar view beside an optional number.
enum class MVScalar : std::uint8_t { None, Int64, UInt64, Float, Double, Bool };
enum class MVTriState : std::uint8_t { Inherit, No, Yes };

// One declared field of a record class, as the generator emits it: the
// generator knows each field's XML name and kinds, so the table takes them
// as written and derives nothing. The member pointers address the typed
// member in the record; only the one of `kind` is set.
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
    QString MVGeneratedObject::*text = nullptr;
    QDateTime MVGeneratedObject::*date = nullptr;
    QVariant MVGeneratedObject::*number = nullptr;
    MVArrayPtr MVGeneratedObject::*list = nullptr;
    MVGeneratedObjectPtr MVGeneratedObject::*record = nullptr;
};

// What the generator knows of a field besides its kind and member.
struct MVFieldNames
{
    const char* name;
    const char* xmlName;
    bool attribute = false;
};

template <typename C> constexpr MVDeclaredField mvTextField(MVFieldNames n, QString C::*m)
{
    MVDeclaredField f;
    f.name = n.name;
    f.xmlName = n.xmlName;
    f.attribute = n.attribute;
    f.kind = MVFieldKind::Text;
    f.text = static_cast<QString MVGeneratedObject::*>(m);
    return f;
}
template <typename C> constexpr MVDeclaredField mvDateField(MVFieldNames n, QDateTime C::*m)
{
    MVDeclaredField f;
    f.name = n.name;
    f.xmlName = n.xmlName;
    f.attribute = n.attribute;
    f.kind = MVFieldKind::Date;
    f.date = static_cast<QDateTime MVGeneratedObject::*>(m);
    return f;
}
template <typename C>
constexpr MVDeclaredField mvNumberField(MVFieldNames n, const char* refName, MVScalar s, QVariant C::*m)
{
    MVDeclaredField f;
    f.name = n.name;
    f.refName = refName;
    f.xmlName = n.xmlName;
    f.attribute = n.attribute;
    f.kind = MVFieldKind::Number;
    f.scalar = s;
    f.number = static_cast<QVariant MVGeneratedObject::*>(m);
    return f;
}
// itemType: the items' type tag; items: their class, for record items.
template <typename C>
constexpr MVDeclaredField mvListField(MVFieldNames n, MVFieldKind itemKind, const char* itemType, MVArrayPtr C::*m,
                                      const MVClassInfo& (*items)() = nullptr)
{
    MVDeclaredField f;
    f.name = n.name;
    f.xmlName = n.xmlName;
    f.attribute = n.attribute;
    f.kind = MVFieldKind::List;
    f.itemKind = itemKind;
    f.recordClass = itemType;
    f.recordInfo = items;
    f.list = static_cast<MVArrayPtr MVGeneratedObject::*>(m);
    return f;
}
template <typename C>
constexpr MVDeclaredField mvRecordField(MVFieldNames n, const char* cls, MVGeneratedObjectPtr C::*m,
                                        const MVClassInfo& (*info)())
{
    MVDeclaredField f;
    f.name = n.name;
    f.xmlName = n.xmlName;
    f.attribute = n.attribute;
    f.kind = MVFieldKind::Record;
    f.recordClass = cls;
    f.recordInfo = info;
    f.record = static_cast<MVGeneratedObjectPtr MVGeneratedObject::*>(m);
    return f;
}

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
    MVGeneratedObjectPtr (*create)() = nullptr;
    std::span<const MVDeclaredField> fields = {};
    std::span<const MVNamePair> specialXMLNames = {};
    std::span<const MVNamePair> preparsedMultiElementTypes = {};
    std::span<const char* const> attributeNames = {};
    MVTriState uppercaseFirstCharacter = MVTriState::Inherit;
    MVTriState hasSimpleContent = MVTriState::Inherit;
    const char* elementName = nullptr; // none: inherited
    const char* xmlNamespace = nullptr; // none: inherited
};

// One row of a field table.
struct MVFieldRow
{
    QString name;      // field name without a trailing "Ref"
    QString xmlName;
    QString type;      // "NSString", "NSDate", "NSNumber", "NSMutableArray" or a record class name
    QString multiType; // lists only
    bool multi = false;
    bool attribute = false;
    bool isBool = false;
    // Used by the writer and reader.
    QByteArray xmlNameUtf8;
    const MVDeclaredField* field = nullptr;
    const MVClassInfo* recordClass = nullptr; // class of the value (or of a list's items), when a record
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
    MVGeneratedObjectPtr create() const { return m_spec.create(); }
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
    bool initWithSOAPRequestData(const QByteArray& data, qv::Error* error = nullptr);
    bool initWithFileAtPath(const QString& path, qv::Error* error = nullptr);
    // A new record of the class, or none when the data cannot be read.
    static MVGeneratedObjectPtr requestWithXMLData(const MVClassInfo& cls, const QByteArray& data, qv::Error* error = nullptr);
    static MVGeneratedObjectPtr requestWithSOAPData(const MVClassInfo& cls, const QByteArray& data, qv::Error* error = nullptr);

    // Typed helpers for the generated accessors.
    static qint64 int64Value(const QVariant& v);
    static quint64 uint64Value(const QVariant& v);
    static float floatValue(const QVariant& v);
    static double doubleValue(const QVariant& v);
    static bool boolValue(const QVariant& v);
    // Out of line on purpose: the generated accessors are one call each,
    // which keeps the family sources small and quick to compile.
    static void assign(QString& m, const QString& v);
    static void assign(QDateTime& m, const QDateTime& v);
    static void assign(QVariant& m, const QVariant& v);
    static void assign(MVArrayPtr& m, const MVArrayPtr& v);
    static void assign(MVGeneratedObjectPtr& m, const MVGeneratedObjectPtr& v);
    static void setInt64(QVariant& m, qint64 v);
    static void setUInt64(QVariant& m, quint64 v);
    static void setFloat(QVariant& m, float v);
    static void setDouble(QVariant& m, double v);
    static void setBool(QVariant& m, bool v);
    static void appendTo(MVArrayPtr& list, const QVariant& item);
    static void appendTo(MVArrayPtr& list, QVariant&& item);
    static void appendTo(MVArrayPtr& list, const MVGeneratedObjectPtr& item);
    static void appendTo(MVArrayPtr& list, MVGeneratedObjectPtr&& item);

protected:
    MVGeneratedObject() = default;

private:
    void writePlain(QString& out, const QString& name, bool includeNamespace) const;
    void writeSoap(QString& out, const QString& name, bool doAddVersion) const;
};

template <typename T> std::shared_ptr<T> mvRecordCast(const MVGeneratedObjectPtr& p)
{
    return std::dynamic_pointer_cast<T>(p);
}
