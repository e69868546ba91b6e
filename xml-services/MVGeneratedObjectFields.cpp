#include "MVGeneratedObjectFields.h"

#include <platform/Assert.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// An old block kept alive by the one that replaced it (see the header): a
// value kind of its own, under a field index no record has.
constexpr std::uint8_t kRetired = 7;
static_assert(std::uint8_t(MVFieldKind::Bytes) < kRetired, "a field kind must fit beside the old-block mark");
constexpr std::uint16_t kRetiredIndex = 0xFFFF;
constexpr int kMaxUnits = (1 << 13) - 1;
constexpr int kMaxFields = 0xFFFE;

using Block = MVFieldStore::Block;

std::uint16_t indexOf(std::uint32_t e) { return Block::indexOf(e); }
std::uint8_t entryKind(std::uint32_t e) { return std::uint8_t((e >> 13) & 7); }
int offsetOf(std::uint32_t e) { return int(e & 0x1FFF); }
std::uint32_t entry(std::uint16_t index, std::uint8_t kind, int offset) { return Block::entry(index, kind, offset); }

// The size of each kind's value in 8-byte units (the last: an old block's pointer).
int units(std::uint8_t kind)
{
    static constexpr std::uint8_t kUnits[8] = {
        MVFieldStore::unitsOf<QString>(),    MVFieldStore::unitsOf<QDateTime>(),
        MVFieldStore::unitsOf<QVariant>(),   MVFieldStore::unitsOf<MVArrayPtr>(),
        MVFieldStore::unitsOf<MVGeneratedObjectPtr>(), MVFieldStore::unitsOf<QByteArray>(), 1, 1};
    return kUnits[kind & 7];
}

template <typename F> void withKind(std::uint8_t kind, F&& f)
{
    switch (kind) {
    case std::uint8_t(MVFieldKind::Text): f(static_cast<QString*>(nullptr)); break;
    case std::uint8_t(MVFieldKind::Date): f(static_cast<QDateTime*>(nullptr)); break;
    case std::uint8_t(MVFieldKind::Number): f(static_cast<QVariant*>(nullptr)); break;
    case std::uint8_t(MVFieldKind::List): f(static_cast<MVArrayPtr*>(nullptr)); break;
    case std::uint8_t(MVFieldKind::Record): f(static_cast<MVGeneratedObjectPtr*>(nullptr)); break;
    case std::uint8_t(MVFieldKind::Bytes): f(static_cast<QByteArray*>(nullptr)); break;
    default: break;
    }
}

void construct(std::uint8_t kind, void* at)
{
    withKind(kind, [at](auto* type) { new (at) std::remove_pointer_t<decltype(type)>(); });
}

void copyConstruct(std::uint8_t kind, void* at, const void* from)
{
    withKind(kind, [at, from](auto* type) {
        using T = std::remove_pointer_t<decltype(type)>;
        new (at) T(*static_cast<const T*>(from));
    });
}

void moveConstruct(std::uint8_t kind, void* at, void* from)
{
    withKind(kind, [at, from](auto* type) {
        using T = std::remove_pointer_t<decltype(type)>;
        T* src = static_cast<T*>(from);
        new (at) T(std::move(*src));
        src->~T();
    });
}

Block* allocate(int capacity, int room)
{
    QV_ASSERT_TEXT(capacity <= kMaxFields && room <= kMaxUnits, QStringLiteral("record storage too large"));
    void* p = std::malloc(MVFieldStore::Block::bytesFor(capacity, room));
    if (!p)
        throw std::bad_alloc();
    auto* b = static_cast<Block*>(p);
    b->count = 0;
    b->capacity = std::uint16_t(capacity);
    b->used = 0;
    b->room = std::uint16_t(room);
    b->borrowed = 0;
    return b;
}

// Binary search for the place of a field index: its entry, or where it goes.
int lowerBound(const std::uint32_t* entries, int count, std::uint16_t index)
{
    // Readers mostly ask for one of the last fields stored, and fill in order.
    if (count == 0 || indexOf(entries[count - 1]) < index)
        return count;
    int lo = 0, hi = count;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (indexOf(entries[mid]) < index)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

} // namespace

void MVFieldStore::release(Block* b)
{
    char* values = b->values();
    const std::uint32_t* e = b->entries();
    for (int n = 0; n < b->count; ++n) {
        void* v = values + offsetOf(e[n]) * 8;
        const std::uint8_t k = entryKind(e[n]);
        if (k == kRetired)
            release(*static_cast<Block**>(v));
        else
            withKind(k, [v](auto* type) {
                using T = std::remove_pointer_t<decltype(type)>;
                static_cast<T*>(v)->~T();
            });
    }
    if (!b->borrowed)
        std::free(b);
}

size_t MVFieldStore::bytesFor(int fields, int units)
{
    return Block::bytesFor(fields, units);
}

void MVFieldStore::adopt(void* memory, int fields, int units)
{
    QV_ASSERT_TEXT(!m_block && fields <= kMaxFields && units <= kMaxUnits, QStringLiteral("record storage too large"));
    auto* b = static_cast<Block*>(memory);
    b->count = 0;
    b->capacity = std::uint16_t(fields);
    b->used = 0;
    b->room = std::uint16_t(units);
    b->borrowed = 1;
    m_block = b;
}

MVFieldStore::MVFieldStore(const MVFieldStore& other)
{
    *this = other;
}

MVFieldStore& MVFieldStore::operator=(const MVFieldStore& other)
{
    if (this == &other)
        return *this;
    Block* copy = nullptr;
    if (other.m_block && other.m_block->count > 0) {
        const Block& o = *other.m_block;
        int fields = 0, room = 0;
        for (int n = 0; n < o.count; ++n)
            if (entryKind(o.entries()[n]) != kRetired) {
                ++fields;
                room += units(entryKind(o.entries()[n]));
            }
        copy = allocate(fields, room);
        for (int n = 0; n < o.count; ++n) {
            const std::uint32_t e = o.entries()[n];
            const std::uint8_t k = entryKind(e);
            if (k == kRetired)
                continue;
            copyConstruct(k, copy->values() + copy->used * 8, o.values() + offsetOf(e) * 8);
            copy->entries()[copy->count++] = entry(indexOf(e), k, copy->used);
            copy->used = std::uint16_t(copy->used + units(k));
        }
    }
    if (m_block)
        release(m_block);
    m_block = copy;
    return *this;
}

const void* MVFieldStore::find(std::uint16_t index, MVFieldKind kind) const
{
    const Block* b = m_block;
    if (!b)
        return nullptr;
    const std::uint32_t* e = b->entries();
    const int n = lowerBound(e, b->count, index);
    if (n == b->count || indexOf(e[n]) != index || entryKind(e[n]) != std::uint8_t(kind))
        return nullptr;
    return b->values() + offsetOf(e[n]) * 8;
}

void* MVFieldStore::slot(std::uint16_t index, MVFieldKind kind)
{
    return insert(index, kind, false);
}

void* MVFieldStore::fillSlot(std::uint16_t index, MVFieldKind kind)
{
    return insert(index, kind, true);
}

void* MVFieldStore::placeAmongLast(std::uint16_t index, std::uint8_t kind, int units)
{
    // A reader meets the elements of a record in an order of their own, not
    // far from the schema's: the place is a few entries back. Values stay
    // where they are; only the entries after the place move up (there is
    // room for one more). Further back is left to insert().
    constexpr int kNearby = 8;
    Block* b = m_block;
    std::uint32_t* e = b->entries();
    const int count = b->count;
    // Entries order by field index in their high half.
    const std::uint32_t key = std::uint32_t(index) << 16;
    int n = count;
    for (; n > 0 && e[n - 1] >= key; --n) {
        if (e[n - 1] < key + 0x10000 || count - n == kNearby) {
            // Present, or far back: the entries go back as they were.
            for (; n < count; ++n)
                e[n] = e[n + 1];
            return nullptr;
        }
        e[n] = e[n - 1];
    }
    e[n] = entry(index, kind, b->used);
    void* v = b->values() + b->used * 8;
    b->used = std::uint16_t(b->used + units);
    b->count = std::uint16_t(count + 1);
    return v;
}

void* MVFieldStore::insert(std::uint16_t index, MVFieldKind kind, bool mayMove)
{
    QV_ASSERT_TEXT(index != kRetiredIndex, QStringLiteral("field index out of range"));
    const std::uint8_t k = std::uint8_t(kind);
    const int need = units(k);
    int n = 0;
    if (Block* b = m_block) {
        std::uint32_t* e = b->entries();
        n = lowerBound(e, b->count, index);
        if (n < b->count && indexOf(e[n]) == index) {
            QV_ASSERT_TEXT(entryKind(e[n]) == k, QStringLiteral("field stored with another kind"));
            return b->values() + offsetOf(e[n]) * 8;
        }
    }
    if (!m_block || m_block->count + 1 > m_block->capacity || m_block->used + need > m_block->room) {
        grow(1, need, mayMove, false);
        n = lowerBound(m_block->entries(), m_block->count, index);
    }
    Block* b = m_block;
    std::uint32_t* e = b->entries();
    if (n < b->count)
        std::memmove(e + n + 1, e + n, size_t(b->count - n) * 4);
    e[n] = entry(index, k, b->used);
    void* v = b->values() + b->used * 8;
    construct(k, v);
    b->used = std::uint16_t(b->used + need);
    ++b->count;
    return v;
}

void MVFieldStore::grow(int fields, int moreUnits, bool mayMove, bool exact)
{
    Block* old = m_block;
    const int count = old ? old->count : 0;
    const int used = old ? old->used : 0;
    // Keeping the old block takes one more entry and unit, to point at it.
    const int keep = mayMove || !old ? 0 : 1;
    // Records made field by field grow by doubling; a reader sizes them first.
    int capacity = count + fields + keep;
    int room = used + moreUnits + keep;
    if (!exact) {
        capacity = std::max(capacity, old ? count * 2 : 4);
        room = std::max(room, old ? used * 2 : 12);
    }
    capacity = std::min(capacity, kMaxFields);
    room = std::min(room, kMaxUnits);
    Block* b = allocate(capacity, room);
    if (old) {
        // Values keep their places, so entries are taken over as they are.
        // The index stays sorted: an old block's entry is the last one.
        b->used = old->used;
        for (int n = 0; n < count; ++n) {
            const std::uint32_t e = old->entries()[n];
            void* to = b->values() + offsetOf(e) * 8;
            void* from = old->values() + offsetOf(e) * 8;
            if (entryKind(e) == kRetired) {
                if (!mayMove)
                    continue; // the old block keeps what it kept
                *static_cast<Block**>(to) = *static_cast<Block**>(from);
            } else if (mayMove) {
                moveConstruct(entryKind(e), to, from);
            } else {
                copyConstruct(entryKind(e), to, from);
            }
            b->entries()[b->count++] = e;
        }
        if (mayMove) {
            if (!old->borrowed)
                std::free(old);
        } else {
            // References into the old block stay valid until the record goes.
            b->entries()[b->count++] = entry(kRetiredIndex, kRetired, b->used);
            *reinterpret_cast<Block**>(b->values() + b->used * 8) = old;
            b->used = std::uint16_t(b->used + 1);
        }
    }
    m_block = b;
}

std::pair<int, int> MVFieldStore::endFillMoving()
{
    Block* b = m_block;
    if (!b)
        return {0, 0};
    const int fields = b->count, used = b->used;
    const size_t tight = Block::bytesFor(fields, used);
    // A little room left is cheaper to keep than to move away from.
    if (Block::bytesFor(b->capacity, b->room) >= tight + 64) {
        Block* t = allocate(fields, used);
        std::memcpy(t->entries(), b->entries(), size_t(fields) * 4);
        t->count = b->count;
        t->used = b->used;
        for (int n = 0; n < fields; ++n) {
            const std::uint32_t e = b->entries()[n];
            if (entryKind(e) == kRetired)
                *reinterpret_cast<Block**>(t->values() + offsetOf(e) * 8) =
                    *reinterpret_cast<Block**>(b->values() + offsetOf(e) * 8);
            else
                moveConstruct(entryKind(e), t->values() + offsetOf(e) * 8, b->values() + offsetOf(e) * 8);
        }
        std::free(b);
        m_block = t;
    }
    return {fields, used};
}
