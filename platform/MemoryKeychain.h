#pragma once

#include "Keychain.h"

#include <QList>
#include <mutex>

namespace qv {

// A keychain that lives in memory for the life of the object: for tests and
// for sessions that must leave the desktop keychain alone. Items keep the
// order they were first stored in.
class MemoryKeychain final : public Keychain
{
public:
    qint64 accountNames(const QString& service, QStringList* names) override;
    qint64 entry(const QString& service, const QString& account, QByteArray* data) override;
    qint64 store(const QString& service, const QString& account, const QString& label,
                 const QByteArray& data) override;
    qint64 remove(const QString& service, const QString& account) override;

    // The label of an item; null when there is none.
    QString label(const QString& service, const QString& account) const;
    // Makes every later call answer status (Success: back to normal).
    void setFailure(qint64 status);

private:
    struct Item
    {
        QString service, account, label;
        QByteArray data;
    };
    qsizetype indexOf(const QString& service, const QString& account) const;

    mutable std::mutex m_mutex;
    QList<Item> m_items;
    qint64 m_failure = Success;
};

} // namespace qv
