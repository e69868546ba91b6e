// The reader entry points of the record base, and the document-tree reader.
#include "MVGeneratedObject.h"

#include "MVGeneratedObjectLibXML2Parser.h"
#include "MVGeneratedObjectXMLParser.h"

#include <MVKit/MVLog.h>
#include <MVKit/MVXMLParserInit.h>

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>

#include <cstring>
#include <limits>
#include <memory>

bool MVGeneratedObject::initWithXMLRequest(const QString& text, qv::Error* error)
{
    return initWithXMLRequestData(text.toUtf8(), error);
}

bool MVGeneratedObject::initWithXMLRequestData(const QByteArray& data, qv::Error* error)
{
    // False selects the event parser, which fills the record without building a tree.
    return initWithXMLRequestData(data, false, error);
}

namespace {

// Takes the place of libxml2's message callbacks, so nothing is printed; parseDocument reads the
// message from the context afterwards.
void quietly(void*, const char*, ...) {}

struct DocFree
{
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;

// The document of the data, or none with the parser's message. Bounded as
// the event reader is: no network, no DTD loading, and entity declarations
// are not kept, so nothing is expanded or loaded.
DocPtr parseDocument(const QByteArray& data, QString* message)
{
    if (data.isEmpty()) {
        *message = QStringLiteral("Document is empty");
        return nullptr;
    }
    // The libxml2 call below takes its length as an int, so a larger size would not survive the
    // cast.
    if (data.size() > std::numeric_limits<int>::max()) {
        *message = QStringLiteral("Document is too large");
        return nullptr;
    }
    MVInitXMLParser();
    xmlParserCtxtPtr ctxt = xmlCreateMemoryParserCtxt(data.constData(), int(data.size()));
    if (!ctxt) {
        *message = QStringLiteral("Could not create the XML parser");
        return nullptr;
    }
    xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR);
    xmlSAXHandler* sax = ctxt->sax;
    // The handlers are changed after the options are applied, because applying options can itself
    // replace the error and warning handlers.
    sax->internalSubset = nullptr;
    sax->externalSubset = nullptr;
    sax->entityDecl = nullptr;
    sax->unparsedEntityDecl = nullptr;
    sax->resolveEntity = nullptr;
    sax->reference = nullptr;
    sax->serror = nullptr;
    sax->error = quietly;
    sax->fatalError = quietly;
    sax->warning = quietly;
    ctxt->vctxt.error = quietly;
    ctxt->vctxt.warning = quietly;
    const int rc = xmlParseDocument(ctxt);
    // Takes the tree over from the context and clears the context's pointer, so the tree has one
    // owner. Freeing a parser context does not free its document, which is why a partial tree must
    // be held here even when the parse failed.
    DocPtr doc(ctxt->myDoc);
    ctxt->myDoc = nullptr;
    if (rc != 0 || !ctxt->wellFormed || !doc) {
        // The error record belongs to the context, so its text is copied into the message before
        // the context is freed.
        const xmlError* e = xmlCtxtGetLastError(ctxt);
        *message =
            e && e->message ? QString::fromUtf8(e->message).trimmed() : QStringLiteral("XML parse error");
        doc.reset();
    }
    xmlFreeParserCtxt(ctxt);
    return doc;
}

// Names as written: the prefix, when there is one, and the local name.
QByteArray qualifiedName(const xmlNs* ns, const xmlChar* name)
{
    // Prefix "ns" and name "Item" give "ns:Item". The namespace address plays no part, so a
    // document that uses another prefix for the same namespace does not match.
    QByteArray out;
    if (ns && ns->prefix) {
        out = reinterpret_cast<const char*>(ns->prefix);
        out += ':';
    }
    out += reinterpret_cast<const char*>(name);
    return out;
}

// The first element that the path (names separated by "/") finds from the
// document; none when a step finds nothing.
const xmlNode* elementAtPath(const xmlDoc* doc, const QString& path)
{
    // libxml2's document and node structures begin with the same fields, children among them, so
    // the document can serve as the first parent.
    const xmlNode* parent = reinterpret_cast<const xmlNode*>(doc);
    for (const QString& step : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        const QByteArray name = step.toUtf8();
        const xmlNode* found = nullptr;
        // Takes the first match at each level and does not go back. For the path "A/B", if the
        // first A has no B, the answer is none even when a later sibling A has one.
        for (const xmlNode* c = parent->children; c && !found; c = c->next)
            if (c->type == XML_ELEMENT_NODE && qualifiedName(c->ns, c->name) == name)
                found = c;
        if (!found)
            return nullptr;
        parent = found;
    }
    // A path without steps leaves parent at the document, which is not an element, so the answer
    // is none.
    return parent == reinterpret_cast<const xmlNode*>(doc) ? nullptr : parent;
}

// An element's own text and CDATA, in order (as the event reader keeps
// them: markup inside a value is not part of it); an attribute's value.
QString textOf(const xmlNode* node)
{
    // The pieces are joined as bytes and decoded once at the end. An attribute keeps its value in
    // child text nodes, so the same loop serves both.
    QByteArray text;
    for (const xmlNode* c = node->children; c; c = c->next)
        if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content)
            text += reinterpret_cast<const char*>(c->content);
    return QString::fromUtf8(text);
}

} // namespace

bool MVGeneratedObject::initWithXMLRequestData(const QByteArray& data, bool useXMLDocument, qv::Error* error)
{
    if (!useXMLDocument)
        return MVGeneratedObjectXMLParser::parseData(data, *this, error);
    QString message;
    const DocPtr doc = parseDocument(data, &message);
    if (!doc) {
        MVLog("%@: failed to init with error: %@\nXML request: %@", className(), message,
              QString::fromUtf8(data));
        qv::setError(error, qv::Error::withDescription(kMVLibXMLParserErrorDomain, 0, message));
        return false;
    }
    // elementName() is used as a path from the document, so the record's element may lie below the
    // root.
    const xmlNode* element = elementAtPath(doc.get(), elementName());
    if (!element) {
        MVLog("%@: failed to init with XML request %@", className(), QString::fromUtf8(data));
        qv::setError(error, qv::Error::withDescription(kMVLibXMLParserErrorDomain, 0,
                                                       QStringLiteral("No element %1").arg(elementName())));
        return false;
    }
    initWithXMLElement(element);
    return true;
}

// Fills this record from a parsed element: attributes first, then either its own text or its child
// elements. Nested records come back here through valueForXMLElement, so the recursion is as deep
// as the nesting of record fields. The tree is only read, and names without a row in the table are
// passed over. A null element leaves the record unchanged.
void MVGeneratedObject::initWithXMLElement(const _xmlNode* element)
{
    if (!element)
        return;
    const MVFieldTable& table = parsedProperties();
    // The test on attributeRows ends the loop at once for a class that declares no attributes.
    for (const xmlAttr* a = element->properties; a && !table.attributeRows.empty(); a = a->next) {
        const QByteArray name = qualifiedName(a->ns, a->name);
        const MVFieldRow* row = table.byXmlName.value(name, nullptr);
        // Attributes and child elements are looked up in the same map, so the flag keeps an
        // attribute from filling an element's row; the child loop below makes the opposite test.
        if (!row || !row->attribute || row->multi)
            continue;
        // An attribute structure begins with the same fields as a node, including the children
        // that textOf reads.
        insertObject(valueForXMLElement(reinterpret_cast<const xmlNode*>(a), row->type, row->xmlName),
                     row->name, false);
    }
    if (table.hasSimpleContent) {
        if (table.contents)
            insertObject(valueForString(textOf(element), table.contents->type, table.contents->xmlName),
                         table.contents->name, false);
        // With simple content the child elements are not visited, even if the table names no
        // contents row.
        return;
    }
    for (const xmlNode* c = element->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE)
            continue;
        const MVFieldRow* row = table.byXmlName.value(qualifiedName(c->ns, c->name), nullptr);
        if (!row || row->attribute)
            continue;
        // multiType, when set, gives the type of one item; otherwise the row's own type is used.
        const QString& typeTag = row->multiType.isEmpty() ? row->type : row->multiType;
        insertObject(valueForXMLElement(c, typeTag, row->xmlName), row->name, row->multi);
    }
}

// Converts one node by its type tag. A tag that names a known class gives a new record filled from
// the node, and other tags give the node's text converted by valueForString. A null node gives an
// invalid variant.
QVariant MVGeneratedObject::valueForXMLElement(const _xmlNode* node, const QString& typeTag,
                                               const QString& xmlName) const
{
    if (!node)
        return {};
    if (const MVClassInfo* cls = classNamed(typeTag)) {
        const MVGeneratedObjectPtr record = cls->create();
        record->initWithXMLElement(node);
        return qv::objectVariant(record);
    }
    return valueForString(textOf(node), typeTag, xmlName);
}

bool MVGeneratedObject::initWithSOAPRequestData(const QByteArray& data, qv::Error* error)
{
    return MVGeneratedObjectSOAPParser::parseData(data, *this, error);
}

bool MVGeneratedObject::initWithFileAtPath(const QString& path, qv::Error* error)
{
    return MVGeneratedObjectLibXML2Parser::parseFileAtPath(path, *this, error);
}

// Fills a fresh record with the event parser. That parser stores fields as it goes, so a late
// error can leave a record half filled; here such a record is dropped and the caller gets null.
// Calling initWithXMLRequestData directly leaves those fields in the caller's record.
MVGeneratedObjectPtr MVGeneratedObject::requestWithXMLData(const MVClassInfo& cls, const QByteArray& data, qv::Error* error)
{
    MVGeneratedObjectPtr r = cls.create();
    if (!r->initWithXMLRequestData(data, error))
        return nullptr;
    return r;
}

// Same contract as requestWithXMLData: a record from a completed parse, or null with the error set
// by the parser.
MVGeneratedObjectPtr MVGeneratedObject::requestWithSOAPData(const MVClassInfo& cls, const QByteArray& data, qv::Error* error)
{
    MVGeneratedObjectPtr r = cls.create();
    if (!r->initWithSOAPRequestData(data, error))
        return nullptr;
    return r;
}
