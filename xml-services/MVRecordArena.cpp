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

constinit thread_local Arena* t_recordArena = nullptr;
constinit thread_local Room t_recordRoom;

namespace {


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
    if (size_t(m_end - m_next) >= bytes) {
        ++m_allocated;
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
    if (!piece)
        throw std::bad_alloc();
    ++m_allocated;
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

void Arena::endAllocating()
{
    // The bias goes, the allocations made count, and the maker's own
    // reference goes with the bias: zero left means every record is gone.
    const size_t settle = kBias - m_allocated;
    if (m_refs.fetch_sub(settle, std::memory_order_acq_rel) == settle)
        destroy();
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

ArenaScope::ArenaScope() : m_arena(Arena::create()), m_previous(t_recordArena)
{
    t_recordArena = m_arena;
}

ArenaScope::~ArenaScope()
{
    t_recordArena = m_previous;
    m_arena->endAllocating();
}

// ---- the allocation calls of the generated records

void* allocateRecord(Arena* arena, size_t head, size_t room)
{
    const size_t bytes = roomOffset(head) + room;
    void* p = arena ? arena->allocate(bytes) : std::malloc(bytes);
    if (!p)
        throw std::bad_alloc();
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
