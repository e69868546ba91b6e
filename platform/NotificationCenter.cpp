#include "NotificationCenter.h"

#include <QObject>
#include <algorithm>

namespace qv {

struct NotificationCenter::Entry
{
    quint64 id;
    const void* owner;
    QString name;
    const Object* object;
    Callback cb;
    // Held while the callback runs; removal waits for a running callback on
    // another thread, so an observer is never called after its removal returned.
    std::recursive_mutex callMutex;
    bool alive = true;
};

Observation& Observation::operator=(Observation&& o) noexcept
{
    if (this != &o) {
        reset();
        m_center = o.m_center;
        m_id = o.m_id;
        o.m_center = nullptr;
    }
    return *this;
}

void Observation::reset()
{
    if (m_center) {
        m_center->removeId(m_id);
        m_center = nullptr;
    }
}

NotificationCenter::NotificationCenter() = default;
NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter()
{
    static NotificationCenter* center = new NotificationCenter; // lives for the process
    return *center;
}

quint64 NotificationCenter::add(const void* owner, const QString& name, const Object* object, Callback cb)
{
    auto e = std::make_shared<Entry>();
    e->owner = owner;
    e->name = name;
    e->object = object;
    e->cb = std::move(cb);
    std::lock_guard lock(m_mutex);
    e->id = m_nextId++;
    m_entries.push_back(e);
    return e->id;
}

Observation NotificationCenter::observe(const QString& name, const Object* object, Callback cb)
{
    return Observation(this, add(nullptr, name, object, std::move(cb)));
}

void NotificationCenter::addObserver(const void* owner, const QString& name, const Object* object, Callback cb)
{
    add(owner, name, object, std::move(cb));
}

void NotificationCenter::addObserver(QObject* observer, const QString& name, const Object* object, Callback cb)
{
    const bool first = [&] {
        std::lock_guard lock(m_mutex);
        return std::none_of(m_entries.begin(), m_entries.end(),
                            [observer](const auto& e) { return e->owner == observer; });
    }();
    add(observer, name, object, std::move(cb));
    if (first) {
        const void* key = observer;
        QObject::connect(observer, &QObject::destroyed, [this, key] { removeObserver(key); });
    }
}

void NotificationCenter::removeIf(const std::function<bool(const Entry&)>& pred)
{
    std::vector<std::shared_ptr<Entry>> removed;
    {
        std::lock_guard lock(m_mutex);
        auto it = std::stable_partition(m_entries.begin(), m_entries.end(),
                                        [&](const auto& e) { return !pred(*e); });
        removed.assign(it, m_entries.end());
        m_entries.erase(it, m_entries.end());
    }
    for (const auto& e : removed) {
        std::lock_guard call(e->callMutex);
        e->alive = false;
    }
}

void NotificationCenter::removeId(quint64 id)
{
    removeIf([id](const Entry& e) { return e.id == id; });
}

void NotificationCenter::removeObserver(const void* owner)
{
    if (!owner)
        return;
    removeIf([owner](const Entry& e) { return e.owner == owner; });
}

void NotificationCenter::removeObserver(const void* owner, const QString& name, const Object* object)
{
    if (!owner)
        return;
    removeIf([&](const Entry& e) {
        return e.owner == owner && (name.isEmpty() || e.name == name) && (!object || e.object == object);
    });
}

void NotificationCenter::postNotification(const Notification& n)
{
    std::vector<std::shared_ptr<Entry>> matching;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& e : m_entries) {
            if ((e->name.isEmpty() || e->name == n.name) && (!e->object || e->object == n.object.get()))
                matching.push_back(e);
        }
    }
    for (const auto& e : matching) {
        std::lock_guard call(e->callMutex);
        if (e->alive)
            e->cb(n);
    }
}

void NotificationCenter::postNotificationName(const QString& name, const ObjectPtr& object,
                                              const QVariantMap& userInfo)
{
    postNotification(Notification{name, object, userInfo});
}

int NotificationCenter::observerCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_entries.size());
}

} // namespace qv
