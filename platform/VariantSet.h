#pragma once

#include <QMetaType>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantList>

namespace qv {

// An unordered collection of distinct values, the set kind of the archives
// (QVariant has no set type of its own). Equality ignores order.
class VariantSet
{
public:
    VariantSet() = default;
    VariantSet(std::initializer_list<QVariant> values);
    static VariantSet fromList(const QVariantList& values);
    static VariantSet fromStrings(const QSet<QString>& values);

    // Adds the value unless an equal one is present; returns whether it was added.
    bool insert(const QVariant& value);
    bool contains(const QVariant& value) const { return m_values.contains(value); }
    bool remove(const QVariant& value) { return m_values.removeOne(value); }
    qsizetype size() const { return m_values.size(); }
    bool isEmpty() const { return m_values.isEmpty(); }
    // In insertion order.
    const QVariantList& values() const { return m_values; }
    QSet<QString> toStringSet() const;

    bool operator==(const VariantSet& other) const;
    bool operator!=(const VariantSet& other) const { return !(*this == other); }

private:
    QVariantList m_values;
};

} // namespace qv

Q_DECLARE_METATYPE(qv::VariantSet)

namespace qv {

inline QVariant variantSet(const VariantSet& s)
{
    return QVariant::fromValue(s);
}
inline bool isVariantSet(const QVariant& v)
{
    return v.metaType() == QMetaType::fromType<VariantSet>();
}

} // namespace qv
