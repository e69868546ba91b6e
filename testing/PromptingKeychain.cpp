/*
 * Holds each keychain call in waitForAnswer() until a test answers, then passes it on to the
 * in-memory m_items. answer() and hold() set m_answered under m_mutex, which guards the counters
 * and records too. A held call blocks its own thread, so the answer has to come from another one.
 */
#include "PromptingKeychain.h"

#include <platform/MainThread.h>

namespace qv::test {

qint64 PromptingKeychain::accountNames(const QString& service, QStringList* names)
{
    waitForAnswer();
    return m_items.accountNames(service, names);
}

qint64 PromptingKeychain::entry(const QString& service, const QString& account, QByteArray* data)
{
    waitForAnswer();
    return m_items.entry(service, account, data);
}

qint64 PromptingKeychain::store(const QString& service, const QString& account, const QString& label,
                                const QByteArray& data)
{
    waitForAnswer();
    {
        // Noted after the wait, so a store still held is not yet in storedData(). The lock ends
        // with this block, before m_items is called.
        std::lock_guard lock(m_mutex);
        m_stored.append(data);
    }
    return m_items.store(service, account, label, data);
}

qint64 PromptingKeychain::remove(const QString& service, const QString& account)
{
    waitForAnswer();
    return m_items.remove(service, account);
}

void PromptingKeychain::answer()
{
    std::lock_guard lock(m_mutex);
    m_answered = true;
    m_changed.notify_all();
}

void PromptingKeychain::hold()
{
    std::lock_guard lock(m_mutex);
    m_answered = false;
}

bool PromptingKeychain::waiting() const
{
    std::lock_guard lock(m_mutex);
    return m_waiting > 0;
}

QList<bool> PromptingKeychain::callsOnMainThread() const
{
    std::lock_guard lock(m_mutex);
    return m_onMainThread;
}

QList<QByteArray> PromptingKeychain::storedData() const
{
    std::lock_guard lock(m_mutex);
    return m_stored;
}

void PromptingKeychain::waitForAnswer()
{
    std::unique_lock lock(m_mutex);
    // Noted before the wait, so a test can ask for the thread of a call that is still held.
    m_onMainThread.append(isMainThread());
    ++m_waiting;
    // The wait releases m_mutex while it blocks, which lets answer() and waiting() take it. The
    // condition is tested first, so a call after answer() does not block.
    m_changed.wait(lock, [this] { return m_answered; });
    --m_waiting;
}

} // namespace qv::test
