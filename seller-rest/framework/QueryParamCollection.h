#pragma once

#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVariantList>

namespace qv::rest {

// A query parameter value that carries an array with the way it is written
// into the query string: "csv" (joined by ","), "tsv" (by a tab), "pipes"
// (by "|") or "multi" (one parameter per element). Immutable; nothing is
// checked. Put into a parameter list with QVariant::fromValue.
template <class P> class QueryParamCollection
{
public:
    QueryParamCollection() = default;
    QueryParamCollection(QVariantList values, QString format)
        : m_values(std::move(values)), m_format(std::move(format))
    {
    }

    const QVariantList& values() const { return m_values; }
    const QString& format() const { return m_format; }

    bool operator==(const QueryParamCollection& o) const
    {
        return m_values == o.m_values && m_format == o.m_format;
    }

private:
    QVariantList m_values;
    QString m_format;
};

} // namespace qv::rest
