#pragma once

#include "Object.h"

#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <map>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class QObject;

namespace qv {

struct Notification
{
    QString name;
    ObjectPtr object;
    QVariantMap userInfo;
};

class NotificationCenter;

// Keeps an observation alive; removes it when destroyed or reset.
class Observation
{
public:
    Observation() = default;
    Observation(Observation&& o) noexcept : m_center(o.m_center), m_id(o.m_id) { o.m_center = nullptr; }
    Observation& operator=(Observation&& o) noexcept;
    Observation(const Observation&) = delete;
    Observation& operator=(const Observation&) = delete;
    ~Observation() { reset(); }
    void reset();
    bool isActive() const { return m_center != nullptr; }

private:
    friend class NotificationCenter;
    Observation(NotificationCenter* c, quint64 id) : m_center(c), m_id(id) {}
    NotificationCenter* m_center = nullptr;
    quint64 m_id = 0;
};

// Named notifications with an object and user info. Observers register for a
// name (empty: every name) and optionally one object; posting runs the
// observers on the poster's thread, in the order they registered.
// Observers are filed by name and object, so a post costs the observers it
// reaches (plus a few look-ups), not every observer of the centre; adding and
// removing one costs a logarithm of the observers it shares a name with.
class NotificationCenter
{
public:
    using Callback = std::function<void(const Notification&)>;

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    static NotificationCenter& defaultCenter();

    // Removed when the returned handle is destroyed.
    [[nodiscard]] Observation observe(const QString& name, const Object* object, Callback cb);
    // Removed by removeObserver(observer, ...) or when the QObject is destroyed.
    void addObserver(QObject* observer, const QString& name, const Object* object, Callback cb);
    // Removed by removeObserver(owner, ...).
    void addObserver(const void* owner, const QString& name, const Object* object, Callback cb);

    // Every observation of the owner; or those of one name and (optionally) object.
    void removeObserver(const void* owner);
    void removeObserver(const void* owner, const QString& name, const Object* object = nullptr);

    void postNotification(const Notification& n);
    void postNotificationName(const QString& name, const ObjectPtr& object = {}, const QVariantMap& userInfo = {});

    // Number of live observations (for tests).
    int observerCount() const;

private:
    friend class Observation;
    struct Entry;
    using EntryPtr = std::shared_ptr<Entry>;
    // The observers of one name and object, by registration order.
    using Bucket = std::map<quint64, EntryPtr>;
    struct NameBucket
    {
        std::unordered_map<const Object*, Bucket> byObject;
    };

    quint64 add(const void* owner, const QString& name, const Object* object, Callback cb, bool* firstOfOwner);
    void removeId(quint64 id);
    void removeOwned(const void* owner, const std::function<bool(const Entry&)>& pred);
    // Under m_mutex: unfiles one entry, answers it (null when unknown).
    EntryPtr unlinkLocked(quint64 id);
    static void retire(const std::vector<EntryPtr>& removed);
    void collectLocked(const QString& name, const Object* object, std::vector<EntryPtr>* into) const;

    mutable std::mutex m_mutex;
    std::unordered_map<QString, NameBucket> m_byName;
    std::unordered_map<quint64, EntryPtr> m_byId;
    std::unordered_map<const void*, std::unordered_set<quint64>> m_byOwner;
    quint64 m_nextId = 1;
};

} // namespace qv
