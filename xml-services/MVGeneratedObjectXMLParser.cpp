#include "MVGeneratedObjectXMLParser.h"

#include "MVXMLValues.h"

#include <MVKit/MVLog.h>

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <array>
#include <cstdarg>
#include <cstring>
#include <limits>

const QString kMVLibXMLParserErrorDomain = QStringLiteral("com.tessarine.libxmlparser");

QByteArray MVdataByRemovingNilCharacters(const QByteArray& data)
{
    if (!data.contains('\0'))
        return data;
    QByteArray out;
    out.reserve(data.size());
    for (char c : data)
        if (c != '\0')
            out.append(c);
    return out;
}

// ---- binder

const MVFieldRow* MVRecordBinder::lookup(const MVFieldTable* table, const char* name, qsizetype len)
{
    if (!m_interned && len < 0)
        len = qsizetype(std::strlen(name));
    if (!m_interned)
        return table->rowForXmlName(name, len);
    if (m_cache.empty())
        m_cache.resize(kCacheSize);
    const size_t h = (reinterpret_cast<uintptr_t>(table) >> 4) * 31 + (reinterpret_cast<uintptr_t>(name) >> 3);
    CacheEntry& e = m_cache[h % kCacheSize];
    if (e.table != table || e.name != name) {
        e.table = table;
        e.name = name;
        e.row = table->rowForXmlName(name, len < 0 ? qsizetype(std::strlen(name)) : len);
    }
    return e.row;
}

QString MVRecordBinder::textFor(const MVFieldRow& row, QByteArrayView text)
{
    if (text.size() > kShortText)
        return QString::fromUtf8(text);
    if (m_textCache.empty())
        m_textCache.resize(kTextCacheSize);
    TextEntry& e = m_textCache[(reinterpret_cast<uintptr_t>(&row) >> 4) % kTextCacheSize];
    if (e.row == &row && QByteArrayView(e.bytes.data(), qsizetype(e.bytes.size())) == text)
        return e.text;
    e.row = &row;
    e.bytes.assign(text.data(), size_t(text.size()));
    e.text = QString::fromUtf8(text);
    return e.text;
}

void MVRecordBinder::bindAttributes(const Frame& f, const char* const* atts)
{
    if (!atts || f.table->attributeRows.empty())
        return;
    for (; atts[0]; atts += 2) {
        const char* value = atts[1] ? atts[1] : "";
        const MVFieldRow* r = lookup(f.table, atts[0], -1);
        if (r && r->attribute && !r->multi)
            store(f, *r, QByteArrayView(value, qsizetype(std::strlen(value))));
    }
}

void MVRecordBinder::store(const Frame& f, const MVFieldRow& row, QByteArrayView text)
{
    MVGeneratedObject& o = *f.object;
    const MVDeclaredField& d = *row.field;
    switch (d.kind) {
    case MVFieldKind::Text:
        o.*d.text = textFor(row, text);
        break;
    case MVFieldKind::List:
        if (d.itemKind == MVFieldKind::Number)
            MVGeneratedObject::appendTo(o.*d.list, mvxml::convertText(text, row, true));
        else
            MVGeneratedObject::appendTo(o.*d.list, QVariant(textFor(row, text)));
        break;
    case MVFieldKind::Number:
        o.*d.number = mvxml::convertText(text, row, false);
        break;
    case MVFieldKind::Date:
        switch (mvxml::parseDate(text, &(o.*d.date))) {
        case mvxml::DateResult::Ok:
            break;
        case mvxml::DateResult::Unreadable:
            MVLog("Error parsing date %@", QString::fromUtf8(text));
            o.*d.date = QDateTime();
            break;
        case mvxml::DateResult::Unrepresentable:
            MVLog("Error creating date from %@", QString::fromUtf8(text));
            o.*d.date = QDateTime();
            break;
        }
        break;
    case MVFieldKind::Record:
        // A record-typed field met as plain text (its class is not known): nothing to bind.
        break;
    }
}

void MVRecordBinder::didStartElement(const char* name, qsizetype len, const char* const* atts)
{
    if (m_unknownDepth > 0) {
        ++m_unknownDepth;
        return;
    }
    if (m_deferred) {
        // Markup inside a plain value: skipped whole, the value keeps its own text.
        m_unknownDepth = 1;
        return;
    }
    if (m_stack.empty()) {
        m_stack.push_back({&m_root, &m_root.parsedProperties()});
        bindAttributes(m_stack.back(), atts);
        m_text.clear();
        return;
    }
    const Frame top = m_stack.back();
    const MVFieldRow* row = lookup(top.table, name, len);
    if (!row || row->attribute) {
        m_unknownDepth = 1;
        return;
    }
    if (row->recordClass && (row->field->kind == MVFieldKind::Record || row->multi)) {
        MVGeneratedObjectPtr child = row->recordClass->create();
        MVGeneratedObject* raw = child.get();
        if (row->multi)
            MVGeneratedObject::appendTo(top.object->*row->field->list, std::move(child));
        else
            top.object->*row->field->record = std::move(child);
        m_stack.push_back({raw, &row->recordClass->table()});
        bindAttributes(m_stack.back(), atts);
    } else {
        m_deferred = row;
        bindAttributes(top, atts);
    }
    m_text.clear();
}

void MVRecordBinder::didEndElement()
{
    if (m_unknownDepth > 0) {
        --m_unknownDepth;
        return;
    }
    if (m_stack.empty())
        return;
    const Frame& top = m_stack.back();
    if (m_deferred) {
        store(top, *m_deferred, QByteArrayView(m_text.data(), qsizetype(m_text.size())));
        m_deferred = nullptr;
        return;
    }
    if (top.table->hasSimpleContent && top.table->contents)
        store(top, *top.table->contents, QByteArrayView(m_text.data(), qsizetype(m_text.size())));
    m_stack.pop_back();
}

// ---- libxml2 SAX glue

namespace {

enum class SoapTag : std::uint8_t;

struct SaxState
{
    MVRecordBinder binder;
    bool soap = false;
    bool insideBody = false;
    QString errorMessage;
    bool failed = false;
    std::array<std::pair<const char*, SoapTag>, 64> soapCache{};
};

template <size_t N> bool endsWith(const char* s, qsizetype len, const char (&suffix)[N])
{
    constexpr qsizetype n = qsizetype(N - 1);
    return len >= n && std::memcmp(s + len - n, suffix, size_t(n)) == 0;
}

enum class SoapTag : std::uint8_t { Pass, Ignore, Body };

SoapTag classify(const char* name)
{
    const qsizetype len = qsizetype(std::strlen(name));
    if (endsWith(name, len, ":Envelope") || endsWith(name, len, ":Header"))
        return SoapTag::Ignore;
    if (endsWith(name, len, ":Body"))
        return SoapTag::Body;
    return SoapTag::Pass;
}

// Answers whether the SOAP filter lets the tag through to the binder. Names
// are libxml2 dictionary strings, so the answer is kept per pointer.
bool soapPass(SaxState& s, const char* name, bool start)
{
    auto& slot = s.soapCache[(reinterpret_cast<uintptr_t>(name) >> 3) % s.soapCache.size()];
    if (slot.first != name)
        slot = {name, classify(name)};
    switch (slot.second) {
    case SoapTag::Ignore:
        return false;
    case SoapTag::Body:
        s.insideBody = start;
        return false;
    case SoapTag::Pass:
        break;
    }
    return s.insideBody;
}

void onStart(void* ctx, const xmlChar* name, const xmlChar** atts)
{
    auto& s = *static_cast<SaxState*>(ctx);
    const char* n = reinterpret_cast<const char*>(name);
    if (s.soap && !soapPass(s, n, true))
        return;
    s.binder.didStartElement(n, -1, reinterpret_cast<const char* const*>(atts));
}

void onEnd(void* ctx, const xmlChar* name)
{
    auto& s = *static_cast<SaxState*>(ctx);
    if (s.soap && !soapPass(s, reinterpret_cast<const char*>(name), false))
        return;
    s.binder.didEndElement();
}

void onCharacters(void* ctx, const xmlChar* ch, int len)
{
    auto& s = *static_cast<SaxState*>(ctx);
    s.binder.foundCharacters(reinterpret_cast<const char*>(ch), len);
}

void onStateError(void* ctx, const char* msg, ...)
{
    auto& s = *static_cast<SaxState*>(ctx);
    if (s.failed)
        return;
    char buf[512];
    va_list ap;
    va_start(ap, msg);
    std::vsnprintf(buf, sizeof buf, msg, ap);
    va_end(ap);
    s.failed = true;
    s.errorMessage = QString::fromUtf8(buf).trimmed();
}

void onWarning(void*, const char*, ...) {}

} // namespace

bool MVGeneratedObjectXMLParser::parseData(const QByteArray& data, MVGeneratedObject& response, qv::Error* error)
{
    return parse(data, response, false, error);
}

bool MVGeneratedObjectSOAPParser::parseData(const QByteArray& data, MVGeneratedObject& response, qv::Error* error)
{
    return parse(data, response, true, error);
}

bool MVGeneratedObjectXMLParser::parse(const QByteArray& raw, MVGeneratedObject& response, bool soap, qv::Error* error)
{
    const QByteArray data = MVdataByRemovingNilCharacters(raw);
    auto fail = [&](const QString& text) {
        MVLog("parser found error: %@", text);
        qv::setError(error, qv::Error::withDescription(kMVLibXMLParserErrorDomain, 0, text));
        return false;
    };
    if (data.isEmpty())
        return fail(QStringLiteral("Document is empty"));
    if (data.size() > std::numeric_limits<int>::max())
        return fail(QStringLiteral("Document is too large"));

    SaxState state{MVRecordBinder(response, true), false, false, QString(), false};
    state.soap = soap;
    xmlParserCtxtPtr ctxt = xmlCreateMemoryParserCtxt(data.constData(), int(data.size()));
    if (!ctxt)
        return fail(QStringLiteral("Could not create the XML parser"));
    xmlSAXHandler h;
    std::memset(&h, 0, sizeof h);
    // SAX1 events: names as written, prefix included, no namespace processing.
    h.initialized = 1;
    h.startElement = onStart;
    h.endElement = onEnd;
    h.characters = onCharacters;
    h.cdataBlock = onCharacters;
    h.ignorableWhitespace = onCharacters;
    h.warning = onWarning;
    h.error = onStateError;
    h.fatalError = onStateError;
    // No entity declarations are kept and no external subset is read, so an
    // answer can neither expand entities nor reach the network.
    std::memcpy(ctxt->sax, &h, sizeof h);
    ctxt->userData = &state;
    xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_NOWARNING);
    ctxt->sax->error = onStateError;
    ctxt->sax->fatalError = onStateError;
    ctxt->sax->warning = onWarning;
    ctxt->vctxt.error = onWarning;
    ctxt->vctxt.warning = onWarning;

    const int rc = xmlParseDocument(ctxt);
    const bool wellFormed = rc == 0 && ctxt->wellFormed && !state.failed;
    QString message = state.errorMessage;
    if (!wellFormed && message.isEmpty()) {
        const xmlError* e = xmlCtxtGetLastError(ctxt);
        message = e && e->message ? QString::fromUtf8(e->message).trimmed() : QStringLiteral("XML parse error");
    }
    if (ctxt->myDoc)
        xmlFreeDoc(ctxt->myDoc);
    ctxt->myDoc = nullptr;
    xmlFreeParserCtxt(ctxt);
    if (!wellFormed)
        return fail(message);
    return true;
}
