#include "RZCEditStamp.h"

namespace {

std::atomic<quint64> s_clock{0};

} // namespace

quint64 RZCEditStamp::clock()
{
    return s_clock.load();
}

void RZCEditStamp::touch()
{
    // After the change itself: a store that read the clock before this
    // stamp was taken archives the change or sees the stamp.
    const quint64 next = s_clock.fetch_add(1) + 1;
    quint64 current = m_stamp.load();
    while (current < next && !m_stamp.compare_exchange_weak(current, next)) {
    }
}
