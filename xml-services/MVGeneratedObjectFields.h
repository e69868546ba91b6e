#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

class MVArray;
class MVGeneratedObject;
using MVArrayPtr = std::shared_ptr<MVArray>;
using MVGeneratedObjectPtr = std::shared_ptr<MVGeneratedObject>;

// Declared kinds of a record's serialisable fields (Bytes: Base64 in the XML).
enum class MVFieldKind : std::uint8_t { Text, Date, Number, List, Record, Bytes };

// The values of a record's fields that are present, and nothing for the
// others: an answer fills a few dozen of the hundreds of fields its schema
// declares. One heap block holds a sorted index (field index, kind, place of
// the value) and the values; an empty record holds no block at all.
//
// A field is addressed by its index, the row's place in the class's table.
// A reference answered for a present field stays valid for as long as the
// record lives: a block that must grow is copied and the old one is kept
// until the record goes (so a setter handed another field of the same record
// is safe). After the record has grown, such a reference shows the value as
// it was; a reference answered for an absent field is to a shared empty
// value. Read a field again after setting fields of the same record.
//
// Not thread-safe: one thread fills a record, then others may read it.
class MVFieldStore
{
    friend class MVRecordBinder;

public:
    // The header, `capacity` index entries of 32 bits (field index in the
    // high half, kind and place of the value in the low half, sorted by field
    // index), padding to 8 bytes, then `room` units of 8 bytes of values.
    struct Block
    {
        std::uint16_t count;
        std::uint16_t capacity;
        std::uint16_t used;
        std::uint16_t room : 15;
        std::uint16_t borrowed : 1; // memory of the record's own allocation: not freed here

        std::uint32_t* entries() { return reinterpret_cast<std::uint32_t*>(this + 1); }
        const std::uint32_t* entries() const { return reinterpret_cast<const std::uint32_t*>(this + 1); }
        static size_t entryBytes(int capacity) { return (size_t(capacity) * 4 + 7) & ~size_t(7); }
        char* values() { return reinterpret_cast<char*>(this + 1) + entryBytes(capacity); }
        const char* values() const { return reinterpret_cast<const char*>(this + 1) + entryBytes(capacity); }
        static size_t bytesFor(int capacity, int room)
        {
            return sizeof(Block) + entryBytes(capacity) + size_t(room) * 8;
        }
        static std::uint16_t indexOf(std::uint32_t e) { return std::uint16_t(e >> 16); }
        static std::uint32_t entry(std::uint16_t index, std::uint8_t kind, int offset)
        {
            return (std::uint32_t(index) << 16) | (std::uint32_t(kind) << 13) | std::uint32_t(offset);
        }
    };

    MVFieldStore() = default;
    ~MVFieldStore()
    {
        if (m_block)
            release(m_block);
    }
    MVFieldStore(const MVFieldStore& other);
    MVFieldStore& operator=(const MVFieldStore& other);

    // The value of a present field, or null.
    const void* find(std::uint16_t index, MVFieldKind kind) const;
    template <typename T> const T* get(std::uint16_t index) const
    {
        return static_cast<const T*>(find(index, kindOf<T>()));
    }
    // The field's value, made (empty) first when it is absent.
    void* slot(std::uint16_t index, MVFieldKind kind);
    template <typename T> T& slot(std::uint16_t index)
    {
        if (void* v = tryPlace(index, std::uint8_t(kindOf<T>()), unitsOf<T>()))
            return *::new (v) T();
        return *static_cast<T*>(slot(index, kindOf<T>()));
    }

    // The present fields in index order (an old block a grown one keeps
    // alive is the last entry, and no field).
    int count() const
    {
        if (!m_block)
            return 0;
        const int c = m_block->count;
        return c > 0 && Block::indexOf(m_block->entries()[c - 1]) == 0xFFFF ? c - 1 : c;
    }
    std::uint16_t indexAt(int n) const { return Block::indexOf(m_block->entries()[n]); }
    MVFieldKind kindAt(int n) const { return MVFieldKind((m_block->entries()[n] >> 13) & 7); }
    const void* valueAt(int n) const { return m_block->values() + (m_block->entries()[n] & 0x1FFF) * 8; }

    // Bytes of a block with room for the given fields and units.
    static size_t bytesFor(int fields, int units);
    // Starts with an empty block in memory the caller owns (for a record:
    // within its own allocation), which outlives the store and is not freed.
    void adopt(void* memory, int fields, int units);
    // For a reader filling a record no one else sees yet: the block may move
    // as it grows (no reference into it is out).
    void* fillSlot(std::uint16_t index, MVFieldKind kind);
    template <typename T> T& fillSlot(std::uint16_t index)
    {
        if (void* v = tryPlace(index, std::uint8_t(kindOf<T>()), unitsOf<T>()))
            return *::new (v) T();
        return *static_cast<T*>(fillSlot(index, kindOf<T>()));
    }
    // Stores a value while filling.
    template <typename T> void fill(std::uint16_t index, T&& value)
    {
        using V = std::remove_cvref_t<T>;
        if (void* v = tryPlace(index, std::uint8_t(kindOf<V>()), unitsOf<V>()))
            ::new (v) V(std::forward<T>(value));
        else
            *static_cast<V*>(fillSlot(index, kindOf<V>())) = std::forward<T>(value);
    }
    // The fill is over: a block with much room left moves to a tight one.
    // Answers the fields and units used, the room for the next fill.
    std::pair<int, int> endFill()
    {
        if (m_block && m_block->borrowed) // the record's own room: kept as it is
            return {m_block->count, m_block->used};
        return endFillMoving();
    }

    template <typename T> static constexpr int unitsOf() { return int((sizeof(T) + 7) / 8); }
    template <typename T> static constexpr MVFieldKind kindOf()
    {
        if constexpr (std::is_same_v<T, QString>)
            return MVFieldKind::Text;
        else if constexpr (std::is_same_v<T, QDateTime>)
            return MVFieldKind::Date;
        else if constexpr (std::is_same_v<T, QVariant>)
            return MVFieldKind::Number;
        else if constexpr (std::is_same_v<T, MVArrayPtr>)
            return MVFieldKind::List;
        else if constexpr (std::is_same_v<T, QByteArray>)
            return MVFieldKind::Bytes;
        else
            return MVFieldKind::Record;
    }

private:
    // A new field when the block has room for it, after the last one or,
    // when a reader meets elements in another order than the schema's,
    // among the last few. Null otherwise, also when the field is present.
    void* tryPlace(std::uint16_t index, std::uint8_t kind, int units)
    {
        Block* b = m_block;
        if (!b)
            return nullptr;
        const int count = b->count;
        std::uint32_t* e = b->entries();
        if (count >= b->capacity || b->used + units > b->room)
            return nullptr;
        if (count > 0 && Block::indexOf(e[count - 1]) >= index) [[unlikely]]
            return placeAmongLast(index, kind, units);
        e[count] = Block::entry(index, kind, b->used);
        void* v = b->values() + b->used * 8;
        b->used = std::uint16_t(b->used + units);
        b->count = std::uint16_t(count + 1);
        return v;
    }
    // tryPlace() for a field before the last one (out of line: rarer, and
    // kept out of the callers' registers).
    void* placeAmongLast(std::uint16_t index, std::uint8_t kind, int units);

    void* insert(std::uint16_t index, MVFieldKind kind, bool mayMove);
    void grow(int fields, int units, bool mayMove, bool exact);
    std::pair<int, int> endFillMoving();
    static void release(Block* b);

    Block* m_block = nullptr;
};
