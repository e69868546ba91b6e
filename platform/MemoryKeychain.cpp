/*
 * Keeps keychain items in a list, found by a linear search for the exact pair of service and
 * account. Public calls lock one mutex; reading, storing and removing then check the status set
 * through setFailure before they touch items or output, so a simulated failure leaves both
 * unchanged.
 */
#include "MemoryKeychain.h"

namespace qv {

// Does not lock: the caller holds m_mutex, which is not recursive, for as long as it uses the
// index. -1 means no such item.
qsizetype MemoryKeychain::indexOf(const QString& service, const QString& account) const
{
    for (qsizetype i = 0; i < m_items.size(); ++i)
        if (m_items[i].service == service && m_items[i].account == account)
            return i;
    return -1;
}

qint64 MemoryKeychain::accountNames(const QString& service, QStringList* names)
{
    std::lock_guard lock(m_mutex);
    if (m_failure != Success)
        return m_failure;
    QStringList found;
    for (const Item& item : m_items)
        if (item.service == service)
            found.append(item.account);
    if (found.isEmpty())
        return ItemNotFound;
    // Reached only with at least one name, so the caller's list keeps its old contents on
    // ItemNotFound. A null names asks just for the status.
    if (names)
        *names = found;
    return Success;
}

qint64 MemoryKeychain::entry(const QString& service, const QString& account, QByteArray* data)
{
    std::lock_guard lock(m_mutex);
    if (m_failure != Success)
        return m_failure;
    const qsizetype i = indexOf(service, account);
    if (i < 0)
        return ItemNotFound;
    if (data)
        *data = m_items[i].data;
    return Success;
}

qint64 MemoryKeychain::store(const QString& service, const QString& account, const QString& label,
                             const QByteArray& data)
{
    std::lock_guard lock(m_mutex);
    if (m_failure != Success)
        return m_failure;
    const qsizetype i = indexOf(service, account);
    if (i < 0) {
        m_items.append({service, account, label, data});
    } else {
        // Updating in place keeps one item per pair and its position in the list.
        m_items[i].label = label;
        m_items[i].data = data;
    }
    return Success;
}

qint64 MemoryKeychain::remove(const QString& service, const QString& account)
{
    std::lock_guard lock(m_mutex);
    if (m_failure != Success)
        return m_failure;
    const qsizetype i = indexOf(service, account);
    if (i < 0)
        return ItemNotFound;
    m_items.removeAt(i);
    return Success;
}

// Answers even while a failure is set, since it does not look at m_failure.
QString MemoryKeychain::label(const QString& service, const QString& account) const
{
    std::lock_guard lock(m_mutex);
    const qsizetype i = indexOf(service, account);
    return i < 0 ? QString() : m_items[i].label;
}

void MemoryKeychain::setFailure(qint64 status)
{
    std::lock_guard lock(m_mutex);
    m_failure = status;
}

} // namespace qv
