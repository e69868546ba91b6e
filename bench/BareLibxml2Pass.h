// A libxml2 pass with the record reader's parser set-up (SAX1, no network)
// and callbacks that do nothing: the floor under reading an answer.
#pragma once

#include <QByteArray>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <cstring>

namespace bench {

inline void noStart(void*, const xmlChar*, const xmlChar**) {}
inline void noEnd(void*, const xmlChar*) {}
inline void noChars(void*, const xmlChar*, int) {}
inline void noError(void*, const char*, ...) {}

// False when the bytes are not a well-formed document.
inline bool bareLibxml2Pass(const QByteArray& data)
{
    xmlParserCtxtPtr ctxt = xmlCreateMemoryParserCtxt(data.constData(), int(data.size()));
    if (!ctxt)
        return false;
    xmlSAXHandler h;
    std::memset(&h, 0, sizeof h);
    h.initialized = 1;
    h.startElement = noStart;
    h.endElement = noEnd;
    h.characters = noChars;
    h.cdataBlock = noChars;
    h.ignorableWhitespace = noChars;
    h.error = noError;
    h.warning = noError;
    std::memcpy(ctxt->sax, &h, sizeof h);
    ctxt->userData = nullptr;
    xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_NOWARNING);
    const bool ok = xmlParseDocument(ctxt) == 0 && ctxt->wellFormed;
    xmlFreeParserCtxt(ctxt);
    return ok;
}

} // namespace bench
