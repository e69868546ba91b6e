#pragma once
// The memory of the records one reader makes: taken from large pieces in
// turn and given back whole when the last of them is freed, so reading an
// answer of thousands of records makes a few dozen allocations and freeing
// it gives back a few dozen. Not for the generated record sources: they
// reach it only through the out-of-line allocation calls of
// MVGeneratedObject.h.

#include <atomic>
#include <cstddef>

namespace mvrecord {

class Arena
{
public:
    // A new arena holding one reference, its maker's, who alone allocates
    // from it until it calls endAllocating().
    static Arena* create();
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    // 16-byte aligned memory; each allocation holds a reference until it is
    // handed back with release(). Only the thread that made the arena
    // allocates; any thread releases.
    void* allocate(size_t bytes);
    void release()
    {
        if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            destroy();
    }
    // No more allocations: the maker's reference goes too.
    void endAllocating();

private:
    Arena() = default;
    ~Arena() = default;
    void* allocateSlow(size_t bytes);
    void destroy();

    struct Piece
    {
        Piece* next;
        size_t size;
    };
    // While the maker allocates, references are counted in m_allocated (its
    // thread alone) and m_refs holds a bias no number of releases reaches;
    // endAllocating() settles the two, so an allocation costs no atomic.
    static constexpr size_t kBias = size_t(1) << 62;
    std::atomic<size_t> m_refs{kBias};
    size_t m_allocated = 0;
    Piece* m_pieces = nullptr;
    char* m_next = nullptr;
    char* m_end = nullptr;
    size_t m_pieceSize = 0;
};

// While one lives, the records this thread makes come from a new arena
// (the one before is taken up again when it ends).
class ArenaScope
{
public:
    ArenaScope();
    ~ArenaScope();
    ArenaScope(const ArenaScope&) = delete;
    ArenaScope& operator=(const ArenaScope&) = delete;
    Arena* arena() const { return m_arena; }

private:
    Arena* m_arena;
    Arena* m_previous;
};

} // namespace mvrecord
