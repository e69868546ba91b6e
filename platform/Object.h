#pragma once

#include <QMetaType>
#include <QString>
#include <memory>

namespace qv {

// Base of the objects that travel as a notification's object or inside user
// info dictionaries (operations, envelopes, managers). Shared by reference
// counting, so a queued notification keeps its object alive until delivered.
class Object : public std::enable_shared_from_this<Object>
{
public:
    virtual ~Object();
    virtual QString className() const;
    virtual QString description() const;

protected:
    Object() = default;
    Object(const Object&) = default;
    Object& operator=(const Object&) = default;
};

using ObjectPtr = std::shared_ptr<Object>;

// Wraps an object for a QVariant (user info, relay dictionaries).
QVariant objectVariant(const ObjectPtr& o);
ObjectPtr objectFromVariant(const QVariant& v);

template <typename T> std::shared_ptr<T> objectCast(const QVariant& v)
{
    return std::dynamic_pointer_cast<T>(objectFromVariant(v));
}

// Demangled C++ class name without namespaces.
QString demangledClassName(const std::type_info& info);

} // namespace qv

// A handle is two pointers, neither into itself: it may be moved as bytes,
// so a QVariant holds it inside instead of in a heap block of its own.
Q_DECLARE_TYPEINFO(qv::ObjectPtr, Q_RELOCATABLE_TYPE);
Q_DECLARE_METATYPE(qv::ObjectPtr)
