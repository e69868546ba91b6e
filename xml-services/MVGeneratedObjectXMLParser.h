#pragma once

#include "MVGeneratedObject.h"

#include <QByteArray>
#include <string>
#include <vector>

// Binds parse events to the records on a stack, guided by the field tables.
// Shared by the answer parsers and the file parser.
class MVRecordBinder
{
public:
    // internedNames: the parser hands every name as a pointer that stands for
    // that name for the whole parse (libxml2's dictionary), so look-ups can be
    // cached by pointer.
    explicit MVRecordBinder(MVGeneratedObject& root, bool internedNames = false)
        : m_root(root), m_interned(internedNames)
    {
    }

    // len: the name's length, or -1 when not known. atts: name, value, ...,
    // nullptr (or nullptr for none).
    void didStartElement(const char* name, qsizetype len, const char* const* atts);
    void didEndElement();
    void foundCharacters(const char* s, qsizetype len)
    {
        if (m_unknownDepth == 0)
            m_text.append(s, len);
    }

private:
    struct Frame
    {
        MVGeneratedObject* object;
        const MVFieldTable* table;
    };
    void bindAttributes(const Frame& f, const char* const* atts);
    void store(const Frame& f, const MVFieldRow& row, QByteArrayView text);
    const MVFieldRow* lookup(const MVFieldTable* table, const char* name, qsizetype len);

    struct CacheEntry
    {
        const MVFieldTable* table = nullptr;
        const char* name = nullptr;
        const MVFieldRow* row = nullptr;
    };
    static constexpr size_t kCacheSize = 512;
    // Short texts repeat from record to record (currencies, countries, codes):
    // the last one of each field is reused, shared, instead of converted again.
    QString textFor(const MVFieldRow& row, QByteArrayView text);
    struct TextEntry
    {
        const MVFieldRow* row = nullptr;
        std::string bytes;
        QString text;
    };
    static constexpr size_t kTextCacheSize = 128;
    static constexpr qsizetype kShortText = 24;

    MVGeneratedObject& m_root;
    std::vector<Frame> m_stack;
    std::string m_text; // every text and CDATA piece since the last start tag, in order
    const MVFieldRow* m_deferred = nullptr;
    int m_unknownDepth = 0;
    bool m_interned = false;
    std::vector<CacheEntry> m_cache;
    std::vector<TextEntry> m_textCache;
};

// The plain answer reader on libxml2's SAX parser (no network, no DTD
// loading, no entity expansion).
class MVGeneratedObjectXMLParser
{
public:
    static bool parseData(const QByteArray& data, MVGeneratedObject& response, qv::Error* error = nullptr);

protected:
    static bool parse(const QByteArray& data, MVGeneratedObject& response, bool soap, qv::Error* error);
};

// SOAP answers: the envelope and header are passed over; the first element
// inside the body binds to the root record.
class MVGeneratedObjectSOAPParser : public MVGeneratedObjectXMLParser
{
public:
    static bool parseData(const QByteArray& data, MVGeneratedObject& response, qv::Error* error = nullptr);
};

// Domain of the parse errors.
extern const QString kMVLibXMLParserErrorDomain; // "com.tessarine.libxmlparser"

// A copy of the data without NUL bytes.
QByteArray MVdataByRemovingNilCharacters(const QByteArray& data);
