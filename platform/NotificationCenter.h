#pragma once

#include "Object.h"

#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <mutex>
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
    quint64 add(const void* owner, const QString& name, const Object* object, Callback cb);
    void removeId(quint64 id);
    void removeIf(const std::function<bool(const Entry&)>& pred);

    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<Entry>> m_entries;
    quint64 m_nextId = 1;
};

} // namespace qv
