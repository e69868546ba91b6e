#pragma once

#include <platform/Keychain.h>
#include <platform/MemoryKeychain.h>

#include <QByteArray>
#include <QList>
#include <condition_variable>
#include <mutex>

namespace qv::test {

// A keyring whose every call waits, as behind an open unlock or "choose a
// password" prompt, until the test answers it; holding again makes later
// calls wait once more. It keeps its items in memory and notes the thread
// of each call and the data of each store, in order.
class PromptingKeychain final : public Keychain
{
public:
    qint64 accountNames(const QString& service, QStringList* names) override;
    qint64 entry(const QString& service, const QString& account, QByteArray* data) override;
    qint64 store(const QString& service, const QString& account, const QString& label,
                 const QByteArray& data) override;
    qint64 remove(const QString& service, const QString& account) override;

    // Lets every waiting and later call through.
    void answer();
    // Makes later calls wait again until the next answer().
    void hold();
    // Some call is waiting for the answer now.
    bool waiting() const;
    QList<bool> callsOnMainThread() const;
    QList<QByteArray> storedData() const;

private:
    void waitForAnswer();

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_answered = false;
    int m_waiting = 0;
    QList<bool> m_onMainThread;
    QList<QByteArray> m_stored;
    MemoryKeychain m_items;
};

} // namespace qv::test
