#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace qv {

// A process-wide instance, made on first use. forget() drops it, so the
// next use makes a new one: tests start each from a new instance. Keep the
// SharedInstance itself in a never-destroyed static, since other threads may
// still use the instance while the program exits.
//
//     static auto* const shared = new qv::SharedInstance<RZCItemStorage>();
//     return shared->get();
template <typename T>
class SharedInstance
{
public:
    using Maker = std::function<std::shared_ptr<T>()>;
    explicit SharedInstance(Maker make = [] { return std::make_shared<T>(); }) : m_make(std::move(make)) {}
    SharedInstance(const SharedInstance&) = delete;
    SharedInstance& operator=(const SharedInstance&) = delete;

    std::shared_ptr<T> get()
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_value)
                return m_value;
        }
        // Made outside the lock: making it may reach other shared instances.
        std::shared_ptr<T> made = m_make();
        std::lock_guard lock(m_mutex);
        if (!m_value)
            m_value = std::move(made);
        return m_value;
    }

    // The instance made so far, without making one.
    std::shared_ptr<T> current() const
    {
        std::lock_guard lock(m_mutex);
        return m_value;
    }

    void forget()
    {
        std::shared_ptr<T> old;
        {
            std::lock_guard lock(m_mutex);
            old.swap(m_value);
        }
        // Destroyed here, outside the lock, when nobody else holds it.
    }

private:
    Maker m_make;
    mutable std::mutex m_mutex;
    std::shared_ptr<T> m_value;
};

} // namespace qv
