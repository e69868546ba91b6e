#pragma once

// The two calendar backends as the shared store tests drive them: each makes
// its store in the test's temporary home and reads and writes what the
// backend stored behind the store's back, through libical (the folder) or
// libecal (Evolution Data Server), as another program would.

#include "CalendarEdsSession.h"

#include <platform/CalendarStore.h>
#include <testing/TempHome.h>

#include <QByteArray>
#include <QString>
#include <memory>

namespace qv::test {

class CalendarBackend
{
public:
    virtual ~CalendarBackend() = default;
    // Why the backend cannot run here; empty when it can.
    virtual QString unavailable() const { return {}; }
    // A new store on the backend's data (a second one is another writer).
    virtual CalendarStorePtr makeStore() = 0;
    // The event's VEVENT as the backend holds it; empty when it has none.
    virtual QByteArray storedEvent(const QString& calendarIdentifier, const QString& uid) = 0;
    // Replaces (or adds) an event behind the store's back, as another program.
    virtual void writeOutside(const QString& calendarIdentifier, const QByteArray& vevent) = 0;
};

class FolderBackend : public CalendarBackend
{
public:
    QString folder() const;
    CalendarStorePtr makeStore() override;
    QByteArray storedEvent(const QString& calendarIdentifier, const QString& uid) override;
    void writeOutside(const QString& calendarIdentifier, const QByteArray& vevent) override;

    TempHome home;
};

class EdsBackend : public CalendarBackend
{
public:
    EdsBackend();
    ~EdsBackend() override;
    QString unavailable() const override;
    CalendarStorePtr makeStore() override;
    QByteArray storedEvent(const QString& calendarIdentifier, const QString& uid) override;
    void writeOutside(const QString& calendarIdentifier, const QByteArray& vevent) override;

    TempHome home;
    CalendarEdsSession session;

private:
    struct Raw;
    std::unique_ptr<Raw> m_raw;
};

} // namespace qv::test
