#include "MVGeneratedObjectXMLParser.h"

#include "MVXMLValues.h"

#include <MVKit/MVXMLParserInit.h>
#include <MVKit/MVLog.h>

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstring>
#include <limits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

const MVFieldRow* MVRecordBinder::lookupUncached(const MVFieldTable* table, const char* name, qsizetype len)
{
    return table->rowForXmlName(name, len < 0 ? qsizetype(std::strlen(name)) : len);
}

MVRecordBinder::Match MVRecordBinder::matchFor(const MVFieldRow* row)
{
    if (!row || row->attribute)
        return {row, 0, Role::Unknown};
    if (row->recordClass && (row->field->kind == MVFieldKind::Record || row->multi))
        return {row, row->index, Role::Record};
    return {row, row->index, row->field->kind == MVFieldKind::Text ? Role::Text : Role::Value};
}

namespace {

std::uint64_t pairHash(const void* table, const char* name)
{
    std::uint64_t h = std::uint64_t(reinterpret_cast<uintptr_t>(table)) * 0x9E3779B97F4A7C15ull ^
                      std::uint64_t(reinterpret_cast<uintptr_t>(name)) * 0xC2B2AE3D27D4EB4Full;
    return h ^ (h >> 29);
}

} // namespace

inline MVRecordBinder::Match MVRecordBinder::lookup(const MVFieldTable* table, const char* name, qsizetype len)
{
    if (!m_interned)
        return matchFor(lookupUncached(table, name, len));
    // Open addressing that keeps every pair it met: an answer names a few
    // hundred (table, name) pairs at most, and a direct-mapped cache would
    // lose some of them to collisions that depend on where things were
    // allocated.
    for (size_t i = size_t(pairHash(table, name)) & m_cacheMask;; i = (i + 1) & m_cacheMask) {
        CacheEntry& e = m_cache[i];
        if (e.name == name && e.table == table)
            return e.match;
        if (!e.name)
            return remember(e, table, name, len);
    }
}

MVRecordBinder::Match MVRecordBinder::remember(CacheEntry& e, const MVFieldTable* table, const char* name,
                                               qsizetype len)
{
    const Match match = matchFor(lookupUncached(table, name, len));
    e = {table, name, match};
    if (++m_cacheUsed * 2 > m_cache.size()) {
        std::vector<CacheEntry> old(m_cache.size() * 2);
        old.swap(m_cache);
        m_cacheMask = m_cache.size() - 1;
        for (const CacheEntry& o : old) {
            if (!o.name)
                continue;
            size_t i = size_t(pairHash(o.table, o.name)) & m_cacheMask;
            while (m_cache[i].name)
                i = (i + 1) & m_cacheMask;
            m_cache[i] = o;
        }
    }
    return match;
}

void MVRecordBinder::TextBuffer::reserve(qsizetype n)
{
    const qsizetype c = std::max<qsizetype>({n, capacity * 2, 256});
    char* d = static_cast<char*>(std::realloc(data, size_t(c)));
    if (!d)
        throw std::bad_alloc();
    data = d;
    capacity = c;
}

namespace {

// Copies ASCII bytes as UTF-16; false when one is not ASCII.
bool widenAscii(const unsigned char* in, char16_t* out, qsizetype n)
{
    unsigned char high = 0;
    for (qsizetype i = 0; i < n; ++i) {
        high |= in[i];
        out[i] = in[i];
    }
    return !(high & 0x80);
}

} // namespace

namespace {

// The bytes of a text of 1 to 8 bytes as one word; with the length, it
// tells every such text from every other.
std::uint64_t shortKey(const char* p, qsizetype n)
{
    if (n >= 4) {
        std::uint32_t first, last;
        std::memcpy(&first, p, 4);
        std::memcpy(&last, p + n - 4, 4);
        return (std::uint64_t(last) << 32) | first;
    }
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return std::uint64_t(b[0]) | (std::uint64_t(b[n / 2]) << 8) | (std::uint64_t(b[n - 1]) << 16);
}

} // namespace

QString MVRecordBinder::textFor(QByteArrayView utf8)
{
    const qsizetype n = utf8.size();
    // Short texts repeat through an answer (currencies, countries, kinds,
    // flags): one copy serves them all.
    if (n > 0 && n <= 8) {
        if (!m_shortTexts) [[unlikely]]
            m_shortTexts = std::make_unique<ShortText[]>(kShortTexts);
        const std::uint64_t key = shortKey(utf8.data(), n);
        ShortText& e = m_shortTexts[(key * 0x9E3779B97F4A7C15ull) >> (64 - kShortTextBits)];
        if (e.key == key && e.length == n)
            return e.text;
        e.text = newText(utf8);
        e.key = key;
        e.length = int(n);
        return e.text;
    }
    return newText(utf8);
}

QString MVRecordBinder::newText(QByteArrayView utf8)
{
    const qsizetype n = utf8.size();
    if (n == 0 || n > kLongText)
        return QString::fromUtf8(utf8);
    const qsizetype need = n + 1;
    if (m_textBlockFree < need) {
        // Small blocks: Qt grows a copy of a text by the room before the
        // text in its block too, so a larger block would make every text
        // that a caller appends to cost as much as the block.
        const qsizetype size = std::max(need, kTextBlock);
        m_textBlock = QString::DataPointer(QTypedArrayData<char16_t>::allocate(size));
        if (!m_textBlock.d)
            return QString::fromUtf8(utf8);
        m_textBlockFree = size;
    }
    // ASCII is widened straight into the block; other texts take Qt's
    // decoder and their own allocation.
    const auto* in = reinterpret_cast<const unsigned char*>(utf8.data());
    char16_t* out = m_textBlock.ptr + m_textBlock.size;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    auto widen16 = [&](const unsigned char* from, char16_t* to) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_unpacklo_epi8(bytes, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 8), _mm_unpackhi_epi8(bytes, zero));
        return _mm_movemask_epi8(bytes);
    };
    // Eight bytes at a time, the last eight overlapping those before.
    auto widen8 = [&](const unsigned char* from, char16_t* to) {
        std::uint64_t word;
        std::memcpy(&word, from, 8);
        const __m128i bytes = _mm_cvtsi64_si128(qint64(word));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_unpacklo_epi8(bytes, zero));
        return word & 0x8080808080808080ull;
    };
    if (n < 8) {
        if (!widenAscii(in, out, n))
            return QString::fromUtf8(utf8);
    } else if (n < 16) {
        if (widen8(in, out) | widen8(in + n - 8, out + n - 8))
            return QString::fromUtf8(utf8);
    } else {
        // The last 16 bytes overlap the ones before when n is not a multiple of 16.
        int high = 0;
        for (qsizetype i = 0; i + 16 <= n; i += 16)
            high |= widen16(in + i, out + i);
        high |= widen16(in + n - 16, out + n - 16);
        if (high)
            return QString::fromUtf8(utf8);
    }
#else
    if (!widenAscii(in, out, n))
        return QString::fromUtf8(utf8);
#endif
    out[n] = 0; // Qt's texts end in a NUL
    m_textBlock.size += n + 1;
    m_textBlockFree -= n + 1;
    m_textBlock.d->ref();
    return QString(QString::DataPointer(m_textBlock.d, out, n));
}

template <typename T> T& MVRecordBinder::slot(const Frame& f, const MVFieldRow& row)
{
    // A record this binder made is seen by no one else yet: its storage may move.
    MVFieldStore& s = f.object->m_fields;
    return f.via ? s.fillSlot<T>(row.index) : s.slot<T>(row.index);
}

template <typename T> void MVRecordBinder::put(const Frame& f, std::uint16_t index, T&& value)
{
    MVFieldStore& s = f.object->m_fields;
    if (f.via)
        s.fill(index, std::forward<T>(value));
    else
        s.slot<std::remove_cvref_t<T>>(index) = std::forward<T>(value);
}

MVArray& MVRecordBinder::listOf(Frame& f, const MVFieldRow& row)
{
    if (f.listRow == &row)
        return *f.list;
    MVArrayPtr& l = slot<MVArrayPtr>(f, row);
    if (!l) {
        l = std::allocate_shared<MVArray>(mvrecord::Allocator<MVArray>(m_arena.arena()));
        // As long as the last list of this field, which the next one mostly is.
        const std::uint32_t seen = row.listLengthSeen.load(std::memory_order_relaxed);
        l->items().reserve(qsizetype(std::clamp<std::uint32_t>(seen, 1, 1u << 16)));
        if (f.via)
            m_lists.push_back({&row, l.get(), m_stack.size()});
    }
    // The list itself stays where it is when the record's storage moves.
    f.listRow = &row;
    f.list = l.get();
    return *l;
}

void MVRecordBinder::push(MVGeneratedObject* object, const MVFieldTable* table, const MVFieldRow* via)
{
    m_stack.push_back({object, table, via});
}

void MVRecordBinder::pop()
{
    const Frame& f = m_stack.back();
    if (f.via) {
        // Lists are made for the record on top only, so its own are the last ones.
        if (!m_lists.empty() && m_lists.back().depth == m_stack.size())
            settleLists();
        const auto [fields, units] = f.object->m_fields.endFill();
        f.via->recordRoomSeen.store(std::uint32_t(fields) | (std::uint32_t(units) << 16), std::memory_order_relaxed);
    }
    m_stack.pop_back();
}

// Out of line: most records have no lists, and pop() stays small without it.
[[gnu::noinline]] void MVRecordBinder::settleLists()
{
    const size_t depth = m_stack.size();
    for (; !m_lists.empty() && m_lists.back().depth == depth; m_lists.pop_back()) {
        QList<QVariant>& items = m_lists.back().list->items();
        m_lists.back().row->listLengthSeen.store(std::uint32_t(items.size()), std::memory_order_relaxed);
        // A long list grown by doubling gives its unused room back.
        if (items.capacity() > items.size() + items.size() / 8 + 4)
            items.squeeze();
    }
}

void MVRecordBinder::bindAttributes(Frame& f, const char* const* atts)
{
    if (!atts || f.table->attributeRows.empty())
        return;
    for (; atts[0]; atts += 2) {
        const char* value = atts[1] ? atts[1] : "";
        const MVFieldRow* r = lookup(f.table, atts[0], -1).row;
        if (!r || !r->attribute || r->multi)
            continue;
        const QByteArrayView text(value, qsizetype(std::strlen(value)));
        // Attributes are mostly codes (a currency): texts.
        if (r->field->kind == MVFieldKind::Text)
            put(f, *r, textFor(text));
        else
            store(f, *r, text);
    }
}

void MVRecordBinder::store(Frame& f, const MVFieldRow& row, QByteArrayView text)
{
    const MVDeclaredField& d = *row.field;
    const MVFieldStore& present = f.object->m_fields;
    switch (d.kind) {
    case MVFieldKind::Text:
        put(f, row, textFor(text));
        break;
    case MVFieldKind::List:
        if (d.itemKind == MVFieldKind::Number)
            listOf(f, row).append(mvxml::convertText(text, row, true));
        else
            listOf(f, row).append(QVariant(textFor(text)));
        break;
    case MVFieldKind::Number: {
        QVariant v = mvxml::numberValue(text, row);
        // An unreadable number clears the field; an absent one stays absent.
        if (v.isValid() || present.get<QVariant>(row.index))
            put(f, row, std::move(v));
        break;
    }
    case MVFieldKind::Date: {
        QDateTime date;
        switch (mvxml::parseDate(text, &date)) {
        case mvxml::DateResult::Ok:
            put(f, row, std::move(date));
            return;
        case mvxml::DateResult::Unreadable:
            MVLog("Error parsing date %@", QString::fromUtf8(text));
            break;
        case mvxml::DateResult::Unrepresentable:
            MVLog("Error creating date from %@", QString::fromUtf8(text));
            break;
        }
        if (present.get<QDateTime>(row.index))
            slot<QDateTime>(f, row) = QDateTime();
        break;
    }
    case MVFieldKind::Record:
        // A record-typed field met as plain text (its class is not known): nothing to bind.
        break;
    case MVFieldKind::Bytes:
        if (auto b = mvxml::parseBase64(text)) {
            put(f, row, std::move(*b));
        } else {
            // Not Base64: the field stays unset rather than holding the text's bytes.
            MVLog("Could not read the Base64 data of %@ in %@", row.xmlName, f.object->className());
            if (present.get<QByteArray>(row.index))
                put(f, row, QByteArray());
        }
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
        // The caller's record may hold fields already: it is filled like any other.
        push(&m_root, &m_root.parsedProperties(), nullptr);
        if (atts)
            bindAttributes(m_stack.back(), atts);
        m_text.clear();
        return;
    }
    Frame& top = m_stack.back();
    const Match match = lookup(top.table, name, len);
    if (match.role == Role::Unknown) {
        m_unknownDepth = 1;
        return;
    }
    const MVFieldRow* row = match.row;
    if (match.role == Role::Record) {
        // The records met in one field are mostly alike (the selling status
        // of each listing), those of one class in different fields are not (a
        // seller and a high bidder): a new one gets the room the last one
        // in its field took.
        const std::uint32_t seen = row->recordRoomSeen.load(std::memory_order_relaxed);
        MVGeneratedObjectPtr child = row->recordClass->create(int(seen & 0xFFFF), int(seen >> 16));
        MVGeneratedObject* raw = child.get();
        if (row->multi)
            listOf(top, *row).append(std::move(child));
        else
            put(top, match.index, std::move(child));
        // (top is not used again: the push may move the stack.)
        const MVFieldTable* table = row->recordTable.load(std::memory_order_acquire);
        if (!table) {
            table = &row->recordClass->table();
            row->recordTable.store(table, std::memory_order_release);
        }
        push(raw, table, row);
        if (atts)
            bindAttributes(m_stack.back(), atts);
    } else {
        m_deferred = row;
        m_deferredIndex = match.index;
        m_deferredText = match.role == Role::Text;
        if (atts)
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
    Frame& top = m_stack.back();
    if (m_deferred) {
        const MVFieldRow& row = *m_deferred;
        m_deferred = nullptr;
        // Plain texts, the most common field, go straight in.
        if (m_deferredText)
            put(top, m_deferredIndex, textFor(m_text.view()));
        else
            store(top, row, m_text.view());
        return;
    }
    if (top.table->hasSimpleContent && top.table->contents)
        store(top, *top.table->contents, m_text.view());
    pop();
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
    MVInitXMLParser();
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
