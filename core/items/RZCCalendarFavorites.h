#pragma once

#include "RZCItem.h"

#include <platform/Object.h>

#include <QList>
#include <QString>
#include <memory>

// What the calendar events follow of the favourites, kept narrow so the
// calendar does not need the favourites manager's class.

// Posted by the favourites manager, on the main thread, when a favourite
// was added, moved to another stage or removed; the object is an
// RZCFavoriteStorageKeyObject with the favourite's storage key, no user info.
inline const QString kRZCFavoritesManagerFavoriteDidChangeStage =
    QStringLiteral("kRZCFavoritesManagerFavoriteDidChangeStage");

// A storage key as a notification's object.
class RZCFavoriteStorageKeyObject : public qv::Object
{
public:
    explicit RZCFavoriteStorageKeyObject(QString storageKey) : m_storageKey(std::move(storageKey)) {}
    QString storageKey() const { return m_storageKey; }
    QString description() const override { return m_storageKey; }

private:
    QString m_storageKey;
};

// The favourites manager's answers the calendar needs. Main thread.
class RZCCalendarFavoritesProtocol
{
public:
    virtual ~RZCCalendarFavoritesProtocol();
    // A live (not removed) favourite record exists for the key.
    virtual bool isItemWithStorageKeyFavorite(const QString& storageKey) const = 0;
    // The items of all six favourite stages.
    virtual QList<RZCItemPtr> allFavoriteItems() const = 0;
    // The items of the running stages "Active", "Winning" and "Outbid".
    virtual QList<RZCItemPtr> runningFavoritesItems() const = 0;
};

// Where the favourites manager installs itself when it is made (tests
// install a double); null until then, and the calendar then writes no
// event for favourites. Any thread.
namespace RZCCalendarServices {

std::shared_ptr<RZCCalendarFavoritesProtocol> favorites();
void setFavorites(const std::shared_ptr<RZCCalendarFavoritesProtocol>& favorites);

} // namespace RZCCalendarServices
