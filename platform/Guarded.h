#pragma once

#include <mutex>
#include <utility>

namespace qv {

// A value that several threads read and replace: every access takes the
// value's own lock, and readers get a copy. For fields of objects that are
// configured on one thread and used on another (connectors, operations).
//
//     qv::Guarded<QString> m_accountID;
//     QString accountID() const { return m_accountID.get(); }
//     void setAccountID(const QString& id) { m_accountID.set(id); }
//
// with() runs a function on the value under the lock, for changes that read
// and write together; the function must not call back into the same value.
template <typename T>
class Guarded
{
public:
    Guarded() = default;
    explicit Guarded(T value) : m_value(std::move(value)) {}
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    T get() const
    {
        std::lock_guard lock(m_mutex);
        return m_value;
    }

    void set(T value)
    {
        std::lock_guard lock(m_mutex);
        m_value = std::move(value);
    }

    template <typename Fn>
    decltype(auto) with(Fn&& fn)
    {
        std::lock_guard lock(m_mutex);
        return std::forward<Fn>(fn)(m_value);
    }

    template <typename Fn>
    decltype(auto) with(Fn&& fn) const
    {
        std::lock_guard lock(m_mutex);
        return std::forward<Fn>(fn)(std::as_const(m_value));
    }

private:
    mutable std::mutex m_mutex;
    T m_value{};
};

} // namespace qv
