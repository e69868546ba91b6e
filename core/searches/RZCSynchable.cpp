/*
 * Holds one synchronised record and converts it to and from a flat map. Maps come in through
 * fromVariant or synchableWithDictionary, which pick out the four reserved keys and leave the rest
 * as payload; dictionary() merges both again. Accessors lock the record's mutex for one call and
 * hand out copies. Reading the payload, changing the copy and setting it back can therefore lose
 * another thread's change, while setPayloadValue alters one entry under a single lock.
 */
#include "RZCSynchable.h"

#include <MVKit/MVFormat.h>

#include <QTimeZone>

QDateTime RZCDistantPast()
{
    static const QDateTime past(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc());
    return past;
}

RZCSynchable::RZCSynchable(QString key, QDateTime timestamp, bool isDeleted, QVariantMap payload)
    : m_key(std::move(key)), m_timestamp(std::move(timestamp)), m_isDeleted(isDeleted),
      m_payload(std::move(payload))
{
}

RZCSynchablePtr RZCSynchable::synchableWithDictionary(const QVariantMap& dictionary)
{
    // Fields are written without the lock, as no other thread can hold the new record yet.
    auto synchable = std::make_shared<RZCSynchable>();
    QVariant uid;
    QVariant storageKey;
    // One pass in key order; the payload is built at its end each time.
    for (auto it = dictionary.begin(); it != dictionary.end(); ++it) {
        const QString& key = it.key();
        if (key == kRZCSynchronizerKeyTimestampDate) {
            // The type must match exactly: a date given as text is not converted and leaves the
            // time invalid.
            if (it.value().metaType() == QMetaType::fromType<QDateTime>())
                synchable->m_timestamp = it.value().toDateTime();
        } else if (key == kRZCSynchronizerKeyDeleted) {
            // QVariant's conversion decides: the texts "0" and "false" give a live record, other
            // non-empty text a deleted one.
            synchable->m_isDeleted = it.value().toBool();
        } else if (key == kRZCSynchronizerKeyUID) {
            uid = it.value();
        } else if (key == kRZCSynchronizerKeyStorageKey) {
            storageKey = it.value();
        } else {
            synchable->m_payload.insert(synchable->m_payload.cend(), key, it.value());
        }
    }
    // The choice waits for the end of the loop, so map order plays no part. With "uid" = "a" and
    // "storagekey" = "b" the key is "b"; an empty "storagekey" string still wins, since validity
    // is tested, not content.
    if (storageKey.isValid())
        synchable->m_key = storageKey.toString();
    else if (uid.isValid())
        synchable->m_key = uid.toString();
    return synchable;
}

RZCSynchableMap RZCSynchable::synchablesWithDictionaries(const QVariantMap& dictionaries)
{
    RZCSynchableMap result;
    for (auto it = dictionaries.begin(); it != dictionaries.end(); ++it) {
        if (auto synchable = fromVariant(it.value()))
            result.insert(it.key(), synchable);
    }
    return result;
}

RZCSynchablePtr RZCSynchable::fromVariant(const QVariant& value)
{
    if (auto synchable = qv::objectCast<RZCSynchable>(value))
        return synchable;
    if (value.metaType() == QMetaType::fromType<QVariantMap>())
        return synchableWithDictionary(value.toMap());
    return nullptr;
}

QVariantMap RZCSynchable::dictionary() const
{
    // Members are read directly under this lock; calling key() or timestamp() here would lock the
    // same non-recursive mutex again.
    std::lock_guard lock(m_mutex);
    QVariantMap dictionary = m_payload;
    dictionary.insert(kRZCSynchronizerKeyTimestampDate, m_timestamp);
    dictionary.insert(kRZCSynchronizerKeyDeleted, m_isDeleted);
    dictionary.insert(kRZCSynchronizerKeyUID, m_key);
    dictionary.insert(kRZCSynchronizerKeyStorageKey, m_key);
    return dictionary;
}

QString RZCSynchable::key() const
{
    std::lock_guard lock(m_mutex);
    return m_key;
}

void RZCSynchable::setKey(const QString& key)
{
    std::lock_guard lock(m_mutex);
    m_key = key;
}

QDateTime RZCSynchable::timestamp() const
{
    std::lock_guard lock(m_mutex);
    return m_timestamp;
}

void RZCSynchable::setTimestamp(const QDateTime& timestamp)
{
    std::lock_guard lock(m_mutex);
    m_timestamp = timestamp;
}

bool RZCSynchable::isDeleted() const
{
    std::lock_guard lock(m_mutex);
    return m_isDeleted;
}

void RZCSynchable::setIsDeleted(bool isDeleted)
{
    std::lock_guard lock(m_mutex);
    m_isDeleted = isDeleted;
}

QVariantMap RZCSynchable::payload() const
{
    std::lock_guard lock(m_mutex);
    return m_payload;
}

void RZCSynchable::setPayload(const QVariantMap& payload)
{
    std::lock_guard lock(m_mutex);
    m_payload = payload;
}

QVariant RZCSynchable::payloadValue(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    // An absent key gives an invalid variant, just like an entry that stores one; hasPayloadValue
    // tells the two apart.
    return m_payload.value(key);
}

bool RZCSynchable::hasPayloadValue(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    return m_payload.contains(key);
}

void RZCSynchable::setPayloadValue(const QString& key, const QVariant& value)
{
    std::lock_guard lock(m_mutex);
    m_payload.insert(key, value);
}

void RZCSynchable::removePayloadValue(const QString& key)
{
    std::lock_guard lock(m_mutex);
    m_payload.remove(key);
}

QString RZCSynchable::description() const
{
    std::lock_guard lock(m_mutex);
    return mvFormat("<%@: %p - k:%@ - ts:%@ - %@ -- payload: %@>", className(),
                    static_cast<const void*>(this), m_key,
                    m_timestamp.isValid() ? QVariant(m_timestamp) : QVariant(), m_isDeleted ? "deld" : "live",
                    QVariant(m_payload));
}
