#include "MVRecordArena.h"

#include "MVGeneratedObject.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define QV_ARENA_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_ARENA_POISON 1
#endif
#endif
#ifdef QV_ARENA_POISON
#include <sanitizer/asan_interface.h>
#endif

namespace mvrecord {

namespace {

thread_local Arena* t_arena = nullptr;
thread_local Room t_room;

constexpr size_t kFirstPiece = 8 * 1024;
constexpr size_t kLargestPiece = 512 * 1024;
constexpr size_t kPieceHeader = 16;

size_t aligned(size_t n)
{
    return (n + 15) & ~size_t(15);
}

} // namespace

Arena* Arena::create()
{
    return new Arena();
}

void* Arena::allocate(size_t bytes)
{
    bytes = aligned(bytes);
    m_refs.fetch_add(1, std::memory_order_relaxed);
    if (size_t(m_end - m_next) >= bytes) {
        void* p = m_next;
        m_next += bytes;
        return p;
    }
    return allocateSlow(bytes);
}

void* Arena::allocateSlow(size_t bytes)
{
    // Pieces grow with the answer: a small answer takes little, a large one
    // few pieces. An allocation larger than a quarter piece gets its own.
    m_pieceSize = m_pieceSize ? std::min(m_pieceSize * 2, kLargestPiece) : kFirstPiece;
    const bool own = bytes > m_pieceSize / 4;
    const size_t size = own ? kPieceHeader + bytes : m_pieceSize;
    auto* piece = static_cast<Piece*>(std::malloc(size));
    if (!piece) {
        m_refs.fetch_sub(1, std::memory_order_relaxed);
        throw std::bad_alloc();
    }
    piece->next = m_pieces;
    piece->size = size;
    m_pieces = piece;
    char* p = reinterpret_cast<char*>(piece) + kPieceHeader;
    if (!own) {
        m_next = p + bytes;
        m_end = reinterpret_cast<char*>(piece) + size;
    }
    return p;
}

void Arena::destroy()
{
    for (Piece* p = m_pieces; p;) {
#ifdef QV_ARENA_POISON
        ASAN_UNPOISON_MEMORY_REGION(p, p->size);
#endif
        Piece* next = p->next;
        std::free(p);
        p = next;
    }
    delete this;
}

ArenaScope::ArenaScope() : m_arena(Arena::create()), m_previous(t_arena)
{
    t_arena = m_arena;
}

ArenaScope::~ArenaScope()
{
    t_arena = m_previous;
    m_arena->release();
}

// ---- the allocation calls of the generated records

Room& pendingRoom()
{
    return t_room;
}

Arena* beginRecord(int fields, int units)
{
    if (fields > 0 && units > 0)
        t_room = {MVFieldStore::bytesFor(fields, units), fields, units, nullptr};
    else
        t_room = {};
    return t_arena;
}

void endRecord()
{
    t_room = {};
}

void* allocateRecord(Arena* arena, size_t head)
{
    Room& r = t_room;
    head = aligned(head);
    void* p = arena ? arena->allocate(head + r.bytes) : std::malloc(head + r.bytes);
    if (!p)
        throw std::bad_alloc();
    r.memory = r.bytes ? static_cast<char*>(p) + head : nullptr;
    return p;
}

void freeRecord(Arena* arena, void* p, size_t head)
{
    if (arena) {
#ifdef QV_ARENA_POISON
        // The arena's memory stays allocated until its last record goes: a
        // freed record is marked so the sanitizer still catches its use.
        ASAN_POISON_MEMORY_REGION(p, head);
#else
        (void)head;
#endif
        arena->release();
    } else {
        std::free(p);
    }
}

} // namespace mvrecord
