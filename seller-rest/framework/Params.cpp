/*
 * Keeps named values in a list searched linearly, so first-set order is preserved. Every lookup
 * goes through indexOf, which applies the list's case rule.
 */
#include "Params.h"

namespace qv::rest {

Params::Params(std::initializer_list<Entry> entries, Qt::CaseSensitivity names) : m_names(names)
{
    // Going through set merges repeated names: the last value wins, in the first one's place.
    for (const Entry& e : entries)
        set(e.first, e.second);
}

qsizetype Params::indexOf(const QString& name) const
{
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].first.compare(name, m_names) == 0)
            return i;
    }
    return -1;
}

void Params::set(const QString& name, const QVariant& value)
{
    const qsizetype i = indexOf(name);
    // The name is replaced too, so a header takes its latest spelling.
    if (i >= 0)
        m_entries[i] = {name, value};
    else
        m_entries.append({name, value});
}

void Params::remove(const QString& name)
{
    const qsizetype i = indexOf(name);
    if (i >= 0)
        m_entries.removeAt(i);
}

QVariant Params::value(const QString& name) const
{
    const qsizetype i = indexOf(name);
    return i >= 0 ? m_entries[i].second : QVariant();
}

} // namespace qv::rest
