// The request writer: plain request XML and the SOAP envelope, driven by the
// field table alone.
#include "MVGeneratedObject.h"

#include "MVXMLValues.h"

#include <MVKit/MVLog.h>

namespace {

// Used as the element name when neither the caller nor the field table gives one.
const QString kQuestionMark = QStringLiteral("?");

// Decides by the stored type and not by whether a value could be converted, so a string holding
// "12" is not a number here and is written as text.
bool isNumberVariant(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// The present fields in table order, with their rows.
template <typename F> void forEachPresent(const MVGeneratedObject& o, const MVFieldTable& t, F&& f)
{
    // The store is walked by position, while the table is indexed by field. A store that holds
    // fields 1 and 4 runs the callback twice, with rows 1 and 4. The value is passed as an untyped
    // pointer, so the callback must cast it to the type that belongs to the row's kind.
    const MVFieldStore& s = o.fieldStore();
    for (int n = 0, count = s.count(); n < count; ++n) {
        const std::uint16_t i = s.indexAt(n);
        if (i < t.rows.size())
            f(*t.rows[i], s.valueAt(n));
    }
}

// Appends the present attributes to an open start tag. The caller must have written the name and a
// space already.
void writeAttributes(QString& out, const MVGeneratedObject& o, const MVFieldTable& t)
{
    if (t.attributeRows.empty())
        return;
    forEachPresent(o, t, [&out](const MVFieldRow& r, const void* value) {
        if (!r.attribute || r.multi)
            return;
        if (r.field->kind == MVFieldKind::Text) {
            const QString& s = *static_cast<const QString*>(value);
            // Null means not set and is left out; a text that is empty but not null is written as
            // name="".
            if (s.isNull())
                return;
            out += r.xmlName;
            out += QLatin1String("=\"");
            mvxml::appendEscaped(out, s, true);
        } else if (r.field->kind == MVFieldKind::Number) {
            // A number attribute that holds no number is not written.
            const QVariant& n = *static_cast<const QVariant*>(value);
            if (!n.isValid())
                return;
            out += r.xmlName;
            out += QLatin1String("=\"");
            mvxml::appendEscaped(out, mvxml::numberText(n), true);
        } else {
            // Attributes of the other kinds are left out, and returning here also skips the
            // closing quote below.
            return;
        }
        // The trailing space lets another attribute or the xmlns follow directly. A plain element
        // with one attribute and no namespace comes out as <Item id="7" >.
        out += QLatin1String("\" ");
    });
}

// Writes the value between the tags of a simple-content record. Text from stringContents() wins
// over the stored field; after that the contents row is tried by its kind, and the first usable
// value ends the function.
void writeSimpleContent(QString& out, const MVGeneratedObject& o, const MVFieldTable& t)
{
    if (auto s = o.stringContents()) {
        mvxml::appendEscaped(out, *s, false);
        return;
    }
    const MVFieldRow* c = t.contents;
    const MVFieldStore& store = o.fieldStore();
    if (c && c->field->kind == MVFieldKind::Text) {
        const QString* text = store.get<QString>(c->index);
        if (text && !text->isNull()) {
            mvxml::appendElementText(out, *text);
            return;
        }
    }
    if (c && c->field->kind == MVFieldKind::Number) {
        const QVariant* number = store.get<QVariant>(c->index);
        if (number && number->isValid()) {
            out += mvxml::numberText(*number);
            return;
        }
    }
    if (c && c->field->kind == MVFieldKind::Bytes) {
        const QByteArray* bytes = store.get<QByteArray>(c->index);
        // The test is for null, not for empty: bytes that are set but empty leave the element
        // empty instead of falling through to the zero below.
        if (bytes && !bytes->isNull()) {
            out += QLatin1String(bytes->toBase64());
            return;
        }
    }
    // Reached when the contents value is unset, when there is no contents row, or when its kind is
    // not text, number or bytes. The element then holds 0.
    out += QLatin1Char('0');
}

void writeTextChild(QString& out, const QString& key, const QString& text, bool soap)
{
    out += QLatin1Char('<');
    out += key;
    if (soap)
        out += QLatin1String(" type=\"xs:string\"");
    out += QLatin1Char('>');
    mvxml::appendElementText(out, text);
    out += QLatin1String("</");
    out += key;
    out += QLatin1String(">\n");
}

// Writes the text without escaping, so callers must pass text that holds no markup characters. The
// callers here pass number, date and Base64 text; free text goes through writeTextChild.
void writeSimpleChild(QString& out, const QString& key, const QString& text)
{
    out += QLatin1Char('<');
    out += key;
    out += QLatin1Char('>');
    out += text;
    out += QLatin1String("</");
    out += key;
    out += QLatin1String(">\n");
}

// Writes the child elements of one record in either format. Nested records go through record()
// into the public string methods, which build a writer of their own, so the settings here cover
// one level. The owner is held by reference and must outlive the writer.
struct ChildWriter
{
    const MVGeneratedObject& owner;
    bool soap;
    // Matters for SOAP alone, where record() hands it on to nested records.
    bool doAddVersion;
    // Names of the number elements that are written even when zero in the plain format. Without a
    // list, zeros are left out.
    std::optional<QStringList> required;

    void number(QString& out, const QString& key, const QVariant& n) const
    {
        if (!n.isValid())
            return;
        const QString text = mvxml::numberText(n);
        // A zero is dropped unless the format is plain and the key is listed. With "Quantity"
        // listed, 0 gives <Quantity>0</Quantity> in plain XML and nothing in SOAP, while 5 is
        // written in both. The test is on the text, so it catches values that numberText writes as
        // exactly "0", and it applies to list items too.
        if (text == QLatin1String("0") && (soap || !required || !required->contains(key)))
            return;
        writeSimpleChild(out, key, text);
    }

    void record(QString& out, const QString& key, const MVGeneratedObject& r) const;

    // Chooses the form by the type the variant holds, because list items and loose values arrive
    // without a field row. A value that fits no branch is logged and adds nothing to the output.
    void variant(QString& out, const QString& key, const QVariant& v) const
    {
        if (v.typeId() == QMetaType::QString) {
            writeTextChild(out, key, v.toString(), soap);
        } else if (isNumberVariant(v)) {
            number(out, key, v);
        } else if (v.typeId() == QMetaType::QDateTime) {
            writeSimpleChild(out, key, mvxml::dateText(v.toDateTime()));
        } else if (auto o = std::dynamic_pointer_cast<MVGeneratedObject>(qv::objectFromVariant(v))) {
            record(out, key, *o);
        } else {
            MVLog("No rule to to serialize element %@ with xmlKey %@", v, key);
        }
    }

    // A single element field.
    void row(QString& out, const MVFieldRow& r, const void* value) const
    {
        // The kind fixes the type behind the untyped pointer, so each cast must stay in step with
        // its case. A field can be present yet hold a null or invalid value; the checks keep such
        // fields out of the output.
        switch (r.field->kind) {
        case MVFieldKind::Text: {
            const QString& s = *static_cast<const QString*>(value);
            if (!s.isNull())
                writeTextChild(out, r.xmlName, s, soap);
            break;
        }
        case MVFieldKind::Date: {
            const QDateTime& d = *static_cast<const QDateTime*>(value);
            if (d.isValid())
                writeSimpleChild(out, r.xmlName, mvxml::dateText(d));
            break;
        }
        case MVFieldKind::Number:
            number(out, r.xmlName, *static_cast<const QVariant*>(value));
            break;
        case MVFieldKind::Record: {
            const MVGeneratedObjectPtr& rec = *static_cast<const MVGeneratedObjectPtr*>(value);
            if (rec)
                record(out, r.xmlName, *rec);
            break;
        }
        case MVFieldKind::Bytes: {
            const QByteArray& b = *static_cast<const QByteArray*>(value);
            if (!b.isNull())
                writeSimpleChild(out, r.xmlName, QLatin1String(b.toBase64()));
            break;
        }
        // Nothing is written here, since children() sends multi rows to list().
        case MVFieldKind::List:
            break;
        }
    }

    void list(QString& out, const MVFieldRow& r, const void* value) const
    {
        const MVArrayPtr& l = *static_cast<const MVArrayPtr*>(value);
        if (!l)
            return;
        // Items become sibling elements under the same name, with no element around the list. The
        // items "a" and "b" of a field named Name give two Name elements in that order.
        for (const QVariant& item : l->items())
            variant(out, r.xmlName, item);
    }

    // The single elements, then the lists, each in table order.
    void children(QString& out, const MVFieldTable& t) const
    {
        // Two passes over the same store, with opposite tests on multi, so a present element field
        // is handled in one of them. If the table has list A before single field B, B is still
        // written first.
        forEachPresent(owner, t, [&](const MVFieldRow& r, const void* value) {
            if (!r.multi && !r.attribute)
                row(out, r, value);
        });
        forEachPresent(owner, t, [&](const MVFieldRow& r, const void* value) {
            if (r.multi && !r.attribute)
                list(out, r, value);
        });
    }
};

} // namespace

// The element takes its name from the parent's field and not from the nested record's own table.
// In plain XML the namespace is left to the outer element; in SOAP the nested element states its
// own.
void ChildWriter::record(QString& out, const QString& key, const MVGeneratedObject& r) const
{
    // Friend-free access to the private writers goes through the public entry points.
    if (soap)
        out += r.soapXmlStringWithElementName(key, doAddVersion);
    else
        out += r.xmlStringWithElementName(key, false);
}

QString MVGeneratedObject::xmlRequest() const
{
    QString out;
    out.reserve(1024);
    out += QLatin1String("<?xml version='1.0' encoding='utf-8'?>\n");
    // The empty name makes writePlain fall back to the table's element name, and the root carries
    // the namespace.
    writePlain(out, QString(), true);
    return out;
}

QString MVGeneratedObject::xmlStringWithElementName(const QString& name, bool includeNamespace) const
{
    QString out;
    writePlain(out, name, includeNamespace);
    return out;
}

// Appends this record as one plain element, and is the common end of xmlRequest and
// xmlStringWithElementName. Nested records return here through ChildWriter::record, each building
// its own string that the parent then appends.
void MVGeneratedObject::writePlain(QString& out, const QString& givenName, bool includeNamespace) const
{
    const MVFieldTable& t = parsedProperties();
    // All the choices are existing const strings, so the reference binds to one of them without a
    // copy.
    const QString& name = !givenName.isEmpty() ? givenName : !t.elementName.isEmpty() ? t.elementName : kQuestionMark;
    out += QLatin1Char('<');
    out += name;
    // The space parts the name from what follows. It depends on the class having attribute rows,
    // not on values being present, so a record with no attribute set gives <Item >.
    if (includeNamespace || !t.attributeRows.empty())
        out += QLatin1Char(' ');
    writeAttributes(out, *this, t);
    if (includeNamespace) {
        out += QLatin1String("xmlns=\"");
        mvxml::appendEscaped(out, t.xmlNamespace, true);
        out += QLatin1Char('"');
    }
    out += QLatin1Char('>');
    if (t.hasSimpleContent) {
        writeSimpleContent(out, *this, t);
    } else {
        out += QLatin1Char('\n');
        ChildWriter w{*this, false, false, requiredNumberElements()};
        w.children(out, t);
    }
    out += QLatin1String("</");
    out += name;
    out += QLatin1String(">\n");
}

// Writes one loose value under the given key by the same rules as a list item. The result is empty
// for an unlisted zero or for a type that variant() does not handle.
QString MVGeneratedObject::xmlStringForElement(const QVariant& value, const QString& xmlKey) const
{
    QString out;
    ChildWriter w{*this, false, false, requiredNumberElements()};
    w.variant(out, xmlKey, value);
    return out;
}

QString MVGeneratedObject::soapRequest() const
{
    QString out;
    out.reserve(2048);
    out += QLatin1String("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<SOAP-ENV:Envelope xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"\n"
                         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n"
                         "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\"\n"
                         "SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"\n"
                         "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">\n"
                         "<SOAP-ENV:Body>\n");
    // The payload goes inside the body under its own table name. The false is handed down through
    // the nested records too, so no Version element is added at any depth.
    writeSoap(out, QString(), false);
    out += QLatin1String("</SOAP-ENV:Body>\n</SOAP-ENV:Envelope>\n");
    return out;
}

QString MVGeneratedObject::soapXmlStringWithElementName(const QString& name, bool doAddVersion) const
{
    QString out;
    writeSoap(out, name, doAddVersion);
    return out;
}

// The SOAP counterpart of writePlain. The namespace is written on the element at every level, so
// the space after the name is needed whether or not there are attributes.
void MVGeneratedObject::writeSoap(QString& out, const QString& givenName, bool doAddVersion) const
{
    const MVFieldTable& t = parsedProperties();
    const QString& name = !givenName.isEmpty() ? givenName : !t.elementName.isEmpty() ? t.elementName : kQuestionMark;
    out += QLatin1Char('<');
    out += name;
    out += QLatin1Char(' ');
    writeAttributes(out, *this, t);
    out += QLatin1String("xmlns=\"");
    mvxml::appendEscaped(out, t.xmlNamespace, true);
    out += QLatin1String("\">");
    // Placed ahead of the record's content, simple or not, and repeated in nested records because
    // ChildWriter::record passes the flag on. The test is on the name being written, so a record
    // under a field named Amount goes without it whatever its class.
    if (doAddVersion && name != QLatin1String("Amount"))
        out += QLatin1String("<Version xmlns=\"urn:ebay:apis:eBLBaseComponents\" xsi:type=\"xsd:string\">56.0</Version>");
    if (t.hasSimpleContent) {
        writeSimpleContent(out, *this, t);
    } else {
        out += QLatin1Char('\n');
        // No list of required numbers is given, because number() drops zeros in SOAP before it
        // would look at one.
        ChildWriter w{*this, true, doAddVersion, std::nullopt};
        w.children(out, t);
    }
    out += QLatin1String("</");
    out += name;
    out += QLatin1String(">\n");
}

// The flag has an effect only when the value is a record; texts, numbers and dates are written the
// same either way.
QString MVGeneratedObject::soapXmlStringForElement(const QVariant& value, const QString& xmlKey, bool doAddVersion) const
{
    QString out;
    ChildWriter w{*this, true, doAddVersion, std::nullopt};
    w.variant(out, xmlKey, value);
    return out;
}
