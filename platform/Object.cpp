/*
 * Gives shared objects a readable class name and description, and carries their handles in and out
 * of QVariant.
 */
#include "Object.h"

#include <QVariant>
#include <cxxabi.h>
#include <cstdlib>
#include <typeinfo>

namespace qv {

Object::~Object() = default;

QString Object::className() const
{
    return demangledClassName(typeid(*this));
}

QString Object::description() const
{
    return QStringLiteral("<%1: 0x%2>").arg(className()).arg(quintptr(this), 0, 16);
}

QVariant objectVariant(const ObjectPtr& o)
{
    if (!o)
        return {};
    return QVariant::fromValue(o);
}

ObjectPtr objectFromVariant(const QVariant& v)
{
    // Only an exact ObjectPtr is unwrapped; a variant of another type yields null, with no
    // conversion tried.
    if (v.metaType() == QMetaType::fromType<ObjectPtr>())
        return v.value<ObjectPtr>();
    return {};
}

QString demangledClassName(const std::type_info& info)
{
    int status = 0;
    char* name = abi::__cxa_demangle(info.name(), nullptr, nullptr, &status);
    QString result = QString::fromLatin1(status == 0 && name ? name : info.name());
    std::free(name);
    // Template names stay whole, since the last :: may sit inside the arguments: qv::Foo becomes
    // Foo, qv::Box<qv::Foo> is kept.
    const int colons = result.lastIndexOf(QLatin1String("::"));
    if (colons >= 0 && !result.contains(QLatin1Char('<')))
        result = result.mid(colons + 2);
    return result;
}

} // namespace qv
