/*
 * Delivers posted notifications to callbacks registered by name and object. Each registration is
 * one shared entry, indexed by id, by name and object, and by owner, with m_mutex guarding these
 * indexes. A post collects the matching entries under that lock, then calls them with only the
 * entry's own callMutex held. Removal goes the same way: it unlinks under m_mutex, releases it,
 * then marks the entry dead under callMutex.
 */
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
    // Guarded by callMutex. A post may still hold this entry after it was unlinked, and this flag
    // is what stops the call.
    bool alive = true;
};

Observation& Observation::operator=(Observation&& o) noexcept
{
    if (this != &o) {
        // The registration held so far is removed first; clearing o.m_center below then leaves one
        // handle in charge of the moved id.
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

// Ids are handed out under the lock and rise, so sorting by id restores registration order.
// firstOfOwner is written only for a non-null owner, and is true when that owner has no other
// entry at that moment.
quint64 NotificationCenter::add(const void* owner, const QString& name, const Object* object, Callback cb,
                                bool* firstOfOwner)
{
    auto e = std::make_shared<Entry>();
    e->owner = owner;
    e->name = name;
    e->object = object;
    e->cb = std::move(cb);
    std::lock_guard lock(m_mutex);
    e->id = m_nextId++;
    m_byName[name].byObject[object].emplace(e->id, e);
    m_byId.emplace(e->id, e);
    if (owner) {
        auto& owned = m_byOwner[owner];
        if (firstOfOwner)
            *firstOfOwner = owned.empty();
        owned.insert(e->id);
    }
    return e->id;
}

Observation NotificationCenter::observe(const QString& name, const Object* object, Callback cb)
{
    return Observation(this, add(nullptr, name, object, std::move(cb), nullptr));
}

void NotificationCenter::addObserver(const void* owner, const QString& name, const Object* object, Callback cb)
{
    add(owner, name, object, std::move(cb), nullptr);
}

void NotificationCenter::addObserver(QObject* observer, const QString& name, const Object* object, Callback cb)
{
    bool first = false;
    add(observer, name, object, std::move(cb), &first);
    if (first) {
        const void* key = observer;
        // Captures the bare address, since the observer is already being destroyed when it is used
        // as the key. A null observer never gets here because first stays false.
        QObject::connect(observer, &QObject::destroyed, [this, key] { removeObserver(key); });
    }
}

// Needs m_mutex held. Drops the containers that become empty and returns the entry for retire();
// an unknown id gives an empty pointer, so removing twice does nothing.
NotificationCenter::EntryPtr NotificationCenter::unlinkLocked(quint64 id)
{
    const auto found = m_byId.find(id);
    if (found == m_byId.end())
        return {};
    EntryPtr e = found->second;
    m_byId.erase(found);
    const auto name = m_byName.find(e->name);
    if (name != m_byName.end()) {
        auto& byObject = name->second.byObject;
        const auto bucket = byObject.find(e->object);
        if (bucket != byObject.end()) {
            bucket->second.erase(id);
            if (bucket->second.empty())
                byObject.erase(bucket);
        }
        if (byObject.empty())
            m_byName.erase(name);
    }
    if (e->owner) {
        const auto owned = m_byOwner.find(e->owner);
        if (owned != m_byOwner.end()) {
            owned->second.erase(id);
            if (owned->second.empty())
                m_byOwner.erase(owned);
        }
    }
    return e;
}

// Call without m_mutex: this waits for a running callback, which may itself need that mutex to
// add, remove or post. A callback can remove itself because callMutex is recursive; its current
// call then finishes normally.
void NotificationCenter::retire(const std::vector<EntryPtr>& removed)
{
    for (const auto& e : removed) {
        std::lock_guard call(e->callMutex);
        e->alive = false;
    }
}

void NotificationCenter::removeId(quint64 id)
{
    EntryPtr removed;
    {
        std::lock_guard lock(m_mutex);
        removed = unlinkLocked(id);
    }
    if (removed)
        retire({removed});
}

void NotificationCenter::removeOwned(const void* owner, const std::function<bool(const Entry&)>& pred)
{
    std::vector<EntryPtr> removed;
    {
        std::lock_guard lock(m_mutex);
        const auto owned = m_byOwner.find(owner);
        if (owned == m_byOwner.end())
            return;
        // Ids are gathered first because unlinkLocked erases from the set being walked, and may
        // erase the set itself.
        std::vector<quint64> ids;
        for (quint64 id : owned->second) {
            const auto e = m_byId.find(id);
            if (e != m_byId.end() && pred(*e->second))
                ids.push_back(id);
        }
        for (quint64 id : ids)
            if (EntryPtr e = unlinkLocked(id))
                removed.push_back(std::move(e));
    }
    retire(removed);
}

void NotificationCenter::removeObserver(const void* owner)
{
    if (!owner)
        return;
    removeOwned(owner, [](const Entry&) { return true; });
}

void NotificationCenter::removeObserver(const void* owner, const QString& name, const Object* object)
{
    if (!owner)
        return;
    removeOwned(owner, [&](const Entry& e) {
        return (name.isEmpty() || e.name == name) && (!object || e.object == object);
    });
}

void NotificationCenter::collectLocked(const QString& name, const Object* object, std::vector<EntryPtr>* into) const
{
    const auto byName = m_byName.find(name);
    if (byName == m_byName.end())
        return;
    const auto& byObject = byName->second.byObject;
    auto take = [&](const Object* key) {
        const auto bucket = byObject.find(key);
        if (bucket != byObject.end())
            for (const auto& [id, e] : bucket->second)
                into->push_back(e);
    };
    // Entries registered with a null object match every object. A post without an object stops
    // here, or it would take this same bucket twice.
    take(nullptr);
    if (object)
        take(object);
}

void NotificationCenter::postNotification(const Notification& n)
{
    std::vector<EntryPtr> matching;
    {
        std::lock_guard lock(m_mutex);
        collectLocked(n.name, n.object.get(), &matching);
        // Entries with an empty name hear every name; an empty posted name has already found them,
        // so the second search is skipped. Runs with ids 2 7, 5 and 3 are called as 2, 3, 5, 7. A
        // single run needs no sorting.
        const size_t named = matching.size();
        if (!n.name.isEmpty())
            collectLocked(QString(), n.object.get(), &matching);
        // Up to four runs, each in registration order: merged into one.
        if (matching.size() > 1 && (named != matching.size() || n.object))
            std::sort(matching.begin(), matching.end(), [](const EntryPtr& a, const EntryPtr& b) { return a->id < b->id; });
    }
    for (const auto& e : matching) {
        // An entry removed since it was collected is skipped by the check below, while one added
        // during this post is first called by a later post.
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
    return int(m_byId.size());
}

} // namespace qv
