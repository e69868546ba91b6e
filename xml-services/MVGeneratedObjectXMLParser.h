#pragma once

#include "MVGeneratedObject.h"
#include "MVRecordArena.h"

#include <QByteArray>
#include <cstdlib>
#include <cstring>
#include <memory>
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
        m_text.reserve(256); // an empty text is empty, not null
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
    ~MVRecordBinder() { std::free(m_text.data); }
    MVRecordBinder(const MVRecordBinder&) = delete;
    MVRecordBinder& operator=(const MVRecordBinder&) = delete;

private:
    struct Frame
    {
        MVGeneratedObject* object;
        const MVFieldTable* table;
        const MVFieldRow* via; // the field that holds a record this binder made, else null
        // The list last added to: list items mostly come one after another.
        const MVFieldRow* listRow = nullptr;
        MVArray* list = nullptr;
    };
    void push(MVGeneratedObject* object, const MVFieldTable* table, const MVFieldRow* via);
    void pop();
    // The lengths of the lists made in the record on top, for the next ones.
    void settleLists();
    void bindAttributes(Frame& f, const char* const* atts);
    void store(Frame& f, const MVFieldRow& row, QByteArrayView text);
    template <typename T> T& slot(const Frame& f, const MVFieldRow& row);
    template <typename T> void put(const Frame& f, std::uint16_t index, T&& value);
    template <typename T> void put(const Frame& f, const MVFieldRow& row, T&& value) { put(f, row.index, std::forward<T>(value)); }
    MVArray& listOf(Frame& f, const MVFieldRow& row);
    // What an element is in its record, taken from its row once per parse,
    // so the common case never reads the row itself.
    enum class Role : std::uint8_t { Unknown, Text, Value, Record };
    struct Match
    {
        const MVFieldRow* row = nullptr;
        std::uint16_t index = 0; // the row's storage index
        Role role = Role::Unknown;
    };
    static Match matchFor(const MVFieldRow* row);
    Match lookup(const MVFieldTable* table, const char* name, qsizetype len);
    const MVFieldRow* lookupUncached(const MVFieldTable* table, const char* name, qsizetype len);

    struct CacheEntry
    {
        const MVFieldTable* table = nullptr;
        const char* name = nullptr;
        Match match;
    };
    Match remember(CacheEntry& e, const MVFieldTable* table, const char* name, qsizetype len);
    static constexpr size_t kCacheSize = 512; // a power of two
    // Texts of one fill share large UTF-16 blocks instead of one allocation
    // each: a text holds a reference on its block (Qt copies a text out of a
    // shared block before changing it), and a block goes with its last text.
    QString textFor(QByteArrayView utf8);
    QString newText(QByteArrayView utf8);
    struct ShortText
    {
        std::uint64_t key = 0;
        int length = 0; // none yet
        QString text;
    };
    static constexpr int kShortTextBits = 9;
    static constexpr size_t kShortTexts = size_t(1) << kShortTextBits;
    std::unique_ptr<ShortText[]> m_shortTexts;
    QString::DataPointer m_textBlock;
    qsizetype m_textBlockFree = 0;
    static constexpr qsizetype kLongText = 2048;
    static constexpr qsizetype kTextBlock = 256; // characters

    // The records made while filling come from one arena (the root is the caller's).
    mvrecord::ArenaScope m_arena;
    MVGeneratedObject& m_root;
    std::vector<Frame> m_stack;
    // The lists made in the records being filled, each record's after those
    // of the records below it: what pop() settles.
    struct MadeList
    {
        const MVFieldRow* row;
        MVArray* list; // stays put when the record's storage moves
        size_t depth;  // of its record's frame on the stack
    };
    std::vector<MadeList> m_lists;
    // Every text and CDATA piece since the last start tag, in order: most
    // come in one piece, so appending is kept to a copy.
    struct TextBuffer
    {
        char* data = nullptr;
        qsizetype size = 0, capacity = 0;
        void append(const char* s, qsizetype n)
        {
            if (size + n > capacity)
                reserve(size + n);
            std::memcpy(data + size, s, size_t(n));
            size += n;
        }
        void reserve(qsizetype n);
        void clear() { size = 0; }
        QByteArrayView view() const { return QByteArrayView(data, size); }
    };
    TextBuffer m_text;
    const MVFieldRow* m_deferred = nullptr; // the plain value being read
    std::uint16_t m_deferredIndex = 0;
    bool m_deferredText = false;
    int m_unknownDepth = 0;
    bool m_interned = false;
    std::vector<CacheEntry> m_cache = std::vector<CacheEntry>(kCacheSize);
    size_t m_cacheMask = kCacheSize - 1;
    size_t m_cacheUsed = 0;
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
