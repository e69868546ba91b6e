#pragma once

#include "JsonValues.h"
#include "ModelMapper.h"

#include <platform/Error.h>

#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QMetaType>
#include <QSet>
#include <QString>
#include <memory>
#include <mutex>
#include <optional>

namespace qv::rest {

template <class P> class Object;

// A model class found by its name: builds a model from a decoded JSON value.
template <class P> struct ModelClass
{
    QString name;
    std::shared_ptr<Object<P>> (*create)(const QJsonValue& value, qv::Error* error);
};

// Base of every model of one client (ERACObject and its twins): a record
// with one optional field per JSON member. Generated classes add typed
// fields with accessors, their key map (field name to JSON key), their
// optional-property test (every own field is optional), construction from a
// JSON object (fromJson) and their dictionary form (toJson). Models are
// plain values; results reach callers as shared pointers.
template <class P> class Object
{
public:
    virtual ~Object() = default;

    virtual QString className() const = 0;
    // The set fields under their JSON keys; unset fields are left out.
    virtual QJsonObject toDictionary() const = 0;
    // The compact JSON text of the dictionary form.
    QString description() const { return compactJson(toDictionary()); }

    // The model class of that name (without a trailing "*"), or nullptr.
    static const ModelClass<P>* classNamed(const QString& name) { return P::modelClass(name); }

    // A model of class T built from a decoded value, as the registry's factory.
    template <class T>
    static std::shared_ptr<Object<P>> createModel(const QJsonValue& value, qv::Error* error)
    {
        std::optional<T> model = T::fromJson(value, error);
        if (!model)
            return nullptr;
        return std::make_shared<T>(std::move(*model));
    }

    // Models have no state of their own here; generated classes compare their fields.
    bool operator==(const Object&) const = default;

protected:
    Object() = default;
    Object(const Object&) = default;
    Object& operator=(const Object&) = default;

    // The construction from a decoded value, through the model base: the first
    // construction of each class in the process runs under the class's
    // (recursive) lock; later ones run without it. A value that is not an
    // object fails with the mapper's error.
    template <class T>
    static std::optional<T> construct(const QString& className, std::recursive_mutex& classLock,
                                      const QJsonValue& value, const QString& path, qv::Error* error,
                                      std::optional<T> (*read)(const QJsonObject&, const QString&,
                                                               qv::Error*))
    {
        std::unique_lock<std::recursive_mutex> lock(classLock);
        if (!markConstructed(className))
            lock.unlock();
        if (value.isUndefined()) {
            setError(error, mapper::missingInput());
            return std::nullopt;
        }
        if (!value.isObject()) {
            setError(error, mapper::invalidData(path, QStringLiteral("an object was expected")));
            return std::nullopt;
        }
        return read(value.toObject(), path, error);
    }

private:
    // True the first time a class name is seen in the process.
    static bool markConstructed(const QString& className)
    {
        static std::mutex mutex;
        static QSet<QString> constructed;
        std::lock_guard<std::mutex> guard(mutex);
        if (constructed.contains(className))
            return false;
        constructed.insert(className);
        return true;
    }
};

// A model handed around as a value of unknown class (deserializer results,
// sanitizer input).
template <class P> using ObjectPtr = std::shared_ptr<Object<P>>;

template <class P> QVariant modelVariant(const ObjectPtr<P>& model)
{
    return QVariant::fromValue(model);
}

template <class P, class T> QVariant modelVariant(const T& model)
{
    return QVariant::fromValue(ObjectPtr<P>(std::make_shared<T>(model)));
}

template <class P> ObjectPtr<P> modelFromVariant(const QVariant& value)
{
    if (value.metaType() != QMetaType::fromType<ObjectPtr<P>>())
        return nullptr;
    return value.template value<ObjectPtr<P>>();
}

} // namespace qv::rest
