#pragma once

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <mutex>
#include <utility>

// When the kept values of a saved search or of one of its filters (what the
// saved-search file holds of it) last changed. Every stamp comes from one
// clock for the whole process, so a store that read the clock before it
// archived its searches knows, without archiving them again, that none
// changed since: every stamp it finds is no newer. Any thread.
class RZCEditStamp
{
public:
    // The newest stamp given out so far.
    static quint64 clock();
    quint64 stamp() const { return m_stamp.load(); }
    // A change: the next stamp of the clock (the stamp never goes back when
    // two threads change the same object at once).
    void touch();

private:
    std::atomic<quint64> m_stamp{0};
};

// Null and empty texts are different kept values: one is written as absent.
template <typename T> bool RZCSameKeptValue(const T& a, const T& b)
{
    return a == b;
}
template <> inline bool RZCSameKeptValue<QString>(const QString& a, const QString& b)
{
    return a == b && a.isNull() == b.isNull();
}

// A kept number or flag word: read from any thread, changed only together
// with its owner's stamp (no other way to write it).
template <typename T> class RZCKeptAtomic
{
public:
    RZCKeptAtomic() = default;
    explicit RZCKeptAtomic(T value) : m_value(value) {}
    RZCKeptAtomic(const RZCKeptAtomic&) = delete;
    RZCKeptAtomic& operator=(const RZCKeptAtomic&) = delete;

    T load() const { return m_value.load(); }
    // True when the value changed.
    bool exchange(T value, RZCEditStamp& owner)
    {
        if (m_value.exchange(value) == value)
            return false;
        owner.touch();
        return true;
    }
    void fetchOr(T bits, RZCEditStamp& owner)
    {
        if ((m_value.fetch_or(bits) & bits) != bits)
            owner.touch();
    }
    void fetchAnd(T bits, RZCEditStamp& owner)
    {
        if ((m_value.fetch_and(bits) & ~bits) != 0)
            owner.touch();
    }

private:
    std::atomic<T> m_value{};
};

// A kept text, list, dictionary or record of them: read and replaced whole
// under its own lock, changed only together with its owner's stamp.
template <typename T> class RZCKeptGuarded
{
public:
    RZCKeptGuarded() = default;
    RZCKeptGuarded(const RZCKeptGuarded&) = delete;
    RZCKeptGuarded& operator=(const RZCKeptGuarded&) = delete;

    T get() const
    {
        std::lock_guard lock(m_mutex);
        return m_value;
    }
    // Runs fn on the value under the lock (fn must not call back into it).
    template <typename Fn> decltype(auto) read(Fn&& fn) const
    {
        std::lock_guard lock(m_mutex);
        return std::forward<Fn>(fn)(std::as_const(m_value));
    }
    // Runs fn on the value under the lock; fn answers whether it changed
    // it, and so does this.
    template <typename Fn> bool change(Fn&& fn, RZCEditStamp& owner)
    {
        bool changed = false;
        {
            std::lock_guard lock(m_mutex);
            changed = std::forward<Fn>(fn)(m_value);
        }
        if (changed)
            owner.touch();
        return changed;
    }
    // True when the value changed.
    bool set(T value, RZCEditStamp& owner)
    {
        {
            std::lock_guard lock(m_mutex);
            if (RZCSameKeptValue(m_value, value))
                return false;
            m_value = std::move(value);
        }
        owner.touch();
        return true;
    }

private:
    mutable std::mutex m_mutex;
    T m_value{};
};
