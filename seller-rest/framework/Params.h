#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <initializer_list>
#include <utility>

namespace qv::rest {

// Named values in the order they were first set: the path, query, form and
// header parameters of a call. Setting a name again replaces its value in
// place. Header lists compare names case-insensitively.
class Params
{
public:
    using Entry = std::pair<QString, QVariant>;

    Params() = default;
    explicit Params(Qt::CaseSensitivity names) : m_names(names) {}
    Params(std::initializer_list<Entry> entries, Qt::CaseSensitivity names = Qt::CaseSensitive);
    static Params headers() { return Params(Qt::CaseInsensitive); }

    void set(const QString& name, const QVariant& value);
    void remove(const QString& name);
    bool contains(const QString& name) const { return indexOf(name) >= 0; }
    // The value, or an invalid variant.
    QVariant value(const QString& name) const;

    bool isEmpty() const { return m_entries.isEmpty(); }
    qsizetype size() const { return m_entries.size(); }
    const QList<Entry>& entries() const { return m_entries; }
    QList<Entry>::const_iterator begin() const { return m_entries.begin(); }
    QList<Entry>::const_iterator end() const { return m_entries.end(); }
    Qt::CaseSensitivity nameSensitivity() const { return m_names; }

    bool operator==(const Params& o) const { return m_entries == o.m_entries; }

private:
    qsizetype indexOf(const QString& name) const;

    QList<Entry> m_entries;
    Qt::CaseSensitivity m_names = Qt::CaseSensitive;
};

} // namespace qv::rest
