#pragma once

#include "CalendarICal.h"
#include "CalendarStore.h"

#include <QFileSystemWatcher>
#include <map>

namespace qv {

// Calendars as iCalendar files in one folder: <folder>/<name>.ics, one
// calendar per file (its title from X-WR-CALNAME, else the name; its colour
// from X-APPLE-CALENDAR-COLOR). Every write replaces a file atomically; the
// folder and its files are watched, so another program's change is read
// back (and raises changed()) while changes we have not committed yet are
// laid over it again. A file that does not read as a calendar is left alone
// and not listed. Main thread only.
class CalendarFolderStore final : public CalendarStore
{
    Q_OBJECT
public:
    // <data folder>/Calendars
    static QString defaultFolder();

    // Makes the folder when it is missing; when it cannot, access is denied.
    explicit CalendarFolderStore(const QString& folder = defaultFolder(), QObject* parent = nullptr);
    ~CalendarFolderStore() override;

    QString folder() const { return m_folder; }
    // The file of a calendar; empty for an unknown one.
    QString filePath(const QString& calendarIdentifier) const;
    // The file name a new calendar with this title gets (without ".ics"):
    // the title with path separators, control characters and leading dots
    // replaced, "Calendar" for nothing left.
    static QString fileNameForTitle(const QString& title);

    QString backendName() const override { return QStringLiteral("folder"); }
    CalendarAuthorizationStatus authorizationStatus() const override;
    Error accessError() const override { return m_accessError; }
    QList<Calendar> calendars() override;
    QList<CalendarSource> sources() override;
    bool saveCalendar(Calendar& calendar, bool commit, Error* error) override;
    std::optional<CalendarEvent> event(const QString& calendarIdentifier, const QString& uid) override;
    QList<CalendarEvent> events(const QDateTime& start, const QDateTime& end,
                                const QStringList& calendarIdentifiers = {}) override;
    bool saveEvent(CalendarEvent& event, bool commit, Error* error) override;
    bool removeEvent(const CalendarEvent& event, bool commit, Error* error) override;
    bool commit(Error* error) override;

private:
    struct Pending
    {
        bool remove = false;
        QString uid;
        QByteArray vevent; // the new text of the event (not for a removal)
    };
    struct File
    {
        QString identifier;
        QString path;
        QByteArray diskBytes; // what the file held when last read or written
        bool onDisk = false;
        ical::ComponentPtr root;
        QList<Pending> pending;
        bool dirtyCalendar = false; // name or colour changed
    };

    CalendarSource folderSource() const;
    Calendar calendarOf(const File& file) const;
    File* file(const QString& identifier);
    // Reads the folder again; answers whether the calendars or events changed.
    bool rescan();
    // Parses the bytes into the file and lays its pending changes over them.
    static bool load(File& file, const QByteArray& bytes);
    static void apply(icalcomponent* root, const Pending& op);
    static icalcomponent* master(icalcomponent* root, const QString& uid);
    bool writeFile(File& file, Error* error);
    void watch();
    void scheduleRescan();

    QString m_folder;
    Error m_accessError;
    std::map<QString, File> m_files; // by identifier, the file's base name
    QFileSystemWatcher m_watcher;
    bool m_rescanScheduled = false;
};

} // namespace qv
