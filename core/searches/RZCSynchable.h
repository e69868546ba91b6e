#pragma once

#include <platform/Object.h>

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <memory>
#include <mutex>

// Keys of the synchronised records: the dictionary form of a synchable, the
// favourite payload and the saved-search entries.
inline const QString kRZCSynchronizerKeyStage = QStringLiteral("stage");
inline const QString kRZCSynchronizerKeyExpireDate = QStringLiteral("expire");
inline const QString kRZCSynchronizerKeyEbayname = QStringLiteral("ebayname");
inline const QString kRZCSynchronizerKeyTitle = QStringLiteral("title");
inline const QString kRZCSynchronizerKeyHasTransaction = QStringLiteral("hasTransaction");
inline const QString kRZCSynchronizerKeyMyEbayBuying = QStringLiteral("meb");
inline const QString kRZCSynchronizerKeyTimestampDate = QStringLiteral("timestamp");
inline const QString kRZCSynchronizerKeyDeleted = QStringLiteral("deld");
inline const QString kRZCSynchronizerKeyUID = QStringLiteral("uid");
inline const QString kRZCSynchronizerKeyStorageKey = QStringLiteral("storagekey");
inline const QString kRZCSynchronizerKeySearchReq = QStringLiteral("searchreq");
inline const QString kRZCSynchronizerKeyUnread = QStringLiteral("unread");

// The earliest date there is: the time of a record that must lose every
// comparison (a favourite made from the My eBay lists, a record whose time
// is missing or unreadable).
QDateTime RZCDistantPast();

class RZCSynchable;
using RZCSynchablePtr = std::shared_ptr<RZCSynchable>;
// Records by key: favourites by storage key, read-mark groups by their key.
using RZCSynchableMap = QMap<QString, RZCSynchablePtr>;

// The unit of cloud synchronisation: a key, the time this version was made,
// a tombstone flag and the payload (every other value). Shared by
// reference: the merge rules change the caller's records in place where they
// say so. Every accessor is indivisible, so any thread may read while
// another writes; nothing locks over several fields.
class RZCSynchable : public qv::Object
{
public:
    RZCSynchable() = default;
    RZCSynchable(QString key, QDateTime timestamp, bool isDeleted, QVariantMap payload = {});

    // From the dictionary form: "timestamp" (taken only when it is a date),
    // "deld" (NO when absent), the key from "storagekey", else "uid", and
    // every other entry into the payload. A dictionary without time or key
    // gives a record without them, which validation rejects.
    static RZCSynchablePtr synchableWithDictionary(const QVariantMap& dictionary);
    // Every value of the map that is a dictionary or a synchable, under its
    // key; other values are left out.
    static RZCSynchableMap synchablesWithDictionaries(const QVariantMap& dictionaries);
    // A synchable carried in a variant (qv::objectVariant), or the
    // conversion of a dictionary; null for anything else.
    static RZCSynchablePtr fromVariant(const QVariant& value);

    // The payload plus "timestamp", "deld", "uid" and "storagekey" (both the
    // key), these four overwriting payload values of the same keys.
    QVariantMap dictionary() const;

    QString key() const;
    void setKey(const QString& key);
    // Invalid when the record has none.
    QDateTime timestamp() const;
    void setTimestamp(const QDateTime& timestamp);
    bool isDeleted() const;
    void setIsDeleted(bool isDeleted);

    QVariantMap payload() const;
    void setPayload(const QVariantMap& payload);
    QVariant payloadValue(const QString& key) const;
    bool hasPayloadValue(const QString& key) const;
    void setPayloadValue(const QString& key, const QVariant& value);
    void removePayloadValue(const QString& key);

    // "<RZCSynchable: 0x... - k:<key> - ts:<time> - deld|live -- payload: {...}>"
    QString description() const override;

private:
    mutable std::mutex m_mutex;
    QString m_key;
    QDateTime m_timestamp;
    bool m_isDeleted = false;
    QVariantMap m_payload;
};
