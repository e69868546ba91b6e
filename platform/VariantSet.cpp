/*
 * Keeps distinct QVariants in a plain list, with insert() turning equal values away, so lookups
 * scan the list and insertion order survives.
 */
#include "VariantSet.h"

namespace qv {

VariantSet::VariantSet(std::initializer_list<QVariant> values)
{
    for (const QVariant& v : values)
        insert(v);
}

VariantSet VariantSet::fromList(const QVariantList& values)
{
    VariantSet s;
    for (const QVariant& v : values)
        s.insert(v);
    return s;
}

VariantSet VariantSet::fromStrings(const QSet<QString>& values)
{
    VariantSet s;
    // A QSet has no duplicates, so these can skip insert()'s scan.
    for (const QString& v : values)
        s.m_values.append(v);
    return s;
}

bool VariantSet::insert(const QVariant& value)
{
    if (m_values.contains(value))
        return false;
    m_values.append(value);
    return true;
}

QSet<QString> VariantSet::toStringSet() const
{
    QSet<QString> r;
    for (const QVariant& v : m_values)
        if (v.metaType().id() == QMetaType::QString)
            r.insert(v.toString());
    return r;
}

bool VariantSet::operator==(const VariantSet& other) const
{
    if (m_values.size() != other.m_values.size())
        return false;
    // Sizes match and neither side repeats a value, so checking containment one way is enough.
    for (const QVariant& v : m_values)
        if (!other.m_values.contains(v))
            return false;
    return true;
}

} // namespace qv
