#pragma once

#include <app/detail/RZWindowNotifications.h>
#include <platform/Object.h>

#include <QString>

// Notices the source list and the item list exchange (the selection notices
// are in RZWindowNotifications.h: the search options observe them too).
// The item list's notice that the shown search's unread count may have
// changed; object: an RZSearchRequestIDObject (none for a stage), the user
// info's "searchRequestID" the same ID as text.
inline const QString kRZItemListControllerUnreadCountChanged =
    QStringLiteral("kRZItemListControllerUnreadCountChanged");

// A search ID as a notification's object.
class RZSearchRequestIDObject : public qv::Object
{
public:
    explicit RZSearchRequestIDObject(QString searchRequestID) : m_searchRequestID(std::move(searchRequestID)) {}
    QString searchRequestID() const { return m_searchRequestID; }

private:
    QString m_searchRequestID;
};
