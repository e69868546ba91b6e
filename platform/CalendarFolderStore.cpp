/*
 * Keeps every calendar of one folder in memory as a parsed iCalendar tree and writes changed trees
 * back as whole files. A save or removal edits the tree at once, so reads see it immediately, and
 * also records the edit as a Pending entry, so it can be replayed when the file turns out to have
 * changed on disk. commit() writes the files with outstanding edits and clears their lists.
 * Watcher signals lead through scheduleRescan() to rescan(), which compares file bytes with
 * diskBytes to tell real changes from echoes of our own writes. If the constructor cannot get its
 * folder, the map stays empty and m_accessError blocks saving, removing and committing.
 */
#include "CalendarFolderStore.h"

#include "AtomicFile.h"
#include "Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace qv {

namespace {

const QString kSuffix = QStringLiteral(".ics");

Error calendarError(CalendarErrorCode code, const QString& description)
{
    return Error::withDescription(CalendarErrorDomain, code, description);
}

// exists tells whether the file could be opened, so one without read permission counts as absent,
// while an empty file gives true with no bytes.
QByteArray readAll(const QString& path, bool* exists)
{
    QFile f(path);
    *exists = f.open(QIODevice::ReadOnly);
    return *exists ? f.readAll() : QByteArray();
}

// The window is half-open. For 10:00 to 12:00, an event from 09:00 to 10:00 is out, and one from
// 11:00 to 13:00 is in.
bool overlaps(const CalendarEvent& e, const QDateTime& start, const QDateTime& end)
{
    // An event without length needs its own test: at exactly 10:00 in a window starting at 10:00,
    // the general test below would fail, because its end is not after the window's start. At
    // 12:00, the window's end, it is out.
    if (e.endDate <= e.startDate)
        return e.startDate >= start && e.startDate < end;
    return e.startDate < end && e.endDate > start;
}

} // namespace

QString CalendarFolderStore::defaultFolder()
{
    return QDir(paths::dataDir()).filePath(QStringLiteral("Calendars"));
}

CalendarFolderStore::CalendarFolderStore(const QString& folder, QObject* parent)
    : CalendarStore(parent), m_folder(QDir::cleanPath(folder))
{
    const QFileInfo info(m_folder);
    // A folder that exists is taken as it is, and one that does not is made with its parents. A
    // plain file of that name is refused. The last test looks at the disk again after mkpath.
    if (!(info.isDir() || (!info.exists() && QDir().mkpath(m_folder))) || !QFileInfo(m_folder).isDir()) {
        m_accessError = calendarError(CalendarAccessDenied,
                                      QStringLiteral("The calendar folder %1 cannot be made").arg(m_folder));
        return;
    }
    // The first scan runs before the signals are connected and its result is dropped, so
    // construction raises no changed().
    rescan();
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { scheduleRescan(); });
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, [this] { scheduleRescan(); });
    watch();
}

CalendarFolderStore::~CalendarFolderStore() = default;

// Only the constructor sets m_accessError, so the answer stays the same for the life of the store.
CalendarAuthorizationStatus CalendarFolderStore::authorizationStatus() const
{
    return m_accessError ? CalendarAuthorizationStatus::Denied : CalendarAuthorizationStatus::Authorized;
}

QString CalendarFolderStore::filePath(const QString& calendarIdentifier) const
{
    const auto it = m_files.find(calendarIdentifier);
    return it == m_files.end() ? QString() : it->second.path;
}

// "Work/Home" becomes "Work_Home", and a title of nothing but spaces becomes "Calendar". The
// result is not unique by itself; saveCalendar() adds a number when the name is taken.
QString CalendarFolderStore::fileNameForTitle(const QString& title)
{
    QString name;
    for (const QChar c : title)
        name += (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control) ? QLatin1Char('_') : c;
    name = name.trimmed();
    // One replacement ends the loop, since the name then starts with an underscore: "..plan"
    // becomes "_.plan".
    while (name.startsWith(QLatin1Char('.')))
        name.replace(0, 1, QLatin1Char('_'));
    name.truncate(200);
    return name.isEmpty() ? QStringLiteral("Calendar") : name;
}

CalendarSource CalendarFolderStore::folderSource() const
{
    return {QStringLiteral("folder"), QStringLiteral("On This Computer"), CalendarSourceType::Local};
}

Calendar CalendarFolderStore::calendarOf(const File& file) const
{
    Calendar c;
    c.identifier = file.identifier;
    const QString name = ical::calendarName(file.root.get());
    c.title = name.isEmpty() ? file.identifier : name;
    c.type = CalendarType::Local;
    c.color = ical::calendarColor(file.root.get());
    c.source = folderSource();
    // A calendar not yet written has no file to ask about, so it counts as changeable. Otherwise
    // the file's permission is asked afresh on each call.
    c.allowsContentModifications = !file.onDisk || QFileInfo(file.path).isWritable();
    return c;
}

// The pointer leads into a std::map node, so adding other calendars does not move it. It dies when
// rescan() erases the entry, so do not keep it across a return to the event loop.
CalendarFolderStore::File* CalendarFolderStore::file(const QString& identifier)
{
    const auto it = m_files.find(identifier);
    return it == m_files.end() ? nullptr : &it->second;
}

QList<Calendar> CalendarFolderStore::calendars()
{
    QList<Calendar> r;
    for (const auto& [id, f] : m_files)
        r.append(calendarOf(f));
    return r;
}

QList<CalendarSource> CalendarFolderStore::sources()
{
    if (!isAccessGranted())
        return {};
    return {folderSource()};
}

bool CalendarFolderStore::saveCalendar(Calendar& calendar, bool commitNow, Error* error)
{
    if (!isAccessGranted()) {
        setError(error, m_accessError);
        return false;
    }
    // An empty identifier asks for a new calendar; any other must name one already loaded.
    if (calendar.identifier.isEmpty()) {
        if (calendar.source.identifier != folderSource().identifier) {
            setError(error, calendarError(CalendarSourceNotUsable,
                                          QStringLiteral("No calendar can be made in %1").arg(calendar.source.title)));
            return false;
        }
        const QString base = fileNameForTitle(calendar.title);
        QString id = base;
        // Both places are checked: the map holds calendars not yet written, and the folder may
        // hold files that did not parse and so are not in the map. With "Work" and "Work 2" taken,
        // the new one is "Work 3".
        for (int n = 2; m_files.count(id) || QFileInfo::exists(QDir(m_folder).filePath(id + kSuffix)); ++n)
            id = QStringLiteral("%1 %2").arg(base).arg(n);
        File f;
        f.identifier = id;
        f.path = QDir(m_folder).filePath(id + kSuffix);
        f.root = ical::newCalendarComponent(calendar.title, calendar.color);
        f.dirtyCalendar = true;
        m_files.emplace(id, std::move(f));
        calendar.identifier = id;
    } else {
        File* f = file(calendar.identifier);
        if (!f) {
            setError(error, calendarError(CalendarNotFound,
                                          QStringLiteral("No calendar %1").arg(calendar.identifier)));
            return false;
        }
        // Only the properties inside the file change. The identifier and file name stay, so a
        // renamed calendar can still be found under its old identifier.
        ical::setCalendarNameAndColor(f->root.get(), calendar.title, calendar.color);
        f->dirtyCalendar = true;
    }
    // Reads the result back from the tree, so the caller sees what was really stored: an empty
    // title comes back as the identifier, and a colour that is not in hex form comes back empty.
    const Calendar saved = calendarOf(*file(calendar.identifier));
    calendar = saved;
    return !commitNow || commit(error);
}

// Finds the event proper, passing over changed occurrences that share its UID. The walk uses the
// position libical keeps inside root, so do not call this from within another walk over the same
// root's components.
icalcomponent* CalendarFolderStore::master(icalcomponent* root, const QString& uid)
{
    for (icalcomponent* c = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT); c;
         c = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT)) {
        if (!ical::isDetachedOccurrence(c) && ical::uid(c) == uid)
            return c;
    }
    return nullptr;
}

void CalendarFolderStore::apply(icalcomponent* root, const Pending& op)
{
    if (op.remove) {
        // The event with every occurrence changed on its own.
        for (icalcomponent* c = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT); c;) {
            // The next component is fetched before this one is freed; afterwards there would be
            // nothing left to step on from.
            icalcomponent* next = icalcomponent_get_next_component(root, ICAL_VEVENT_COMPONENT);
            if (ical::uid(c) == op.uid) {
                icalcomponent_remove_component(root, c);
                icalcomponent_free(c);
            }
            c = next;
        }
        return;
    }
    // Parsed before the old event is taken out, so text that does not parse leaves the tree as it
    // was.
    ical::ComponentPtr fresh = ical::parse(op.vevent);
    if (!fresh)
        return;
    if (icalcomponent* old = master(root, op.uid)) {
        icalcomponent_remove_component(root, old);
        icalcomponent_free(old);
    }
    // Replacing by UID makes replay repeatable: applying the same entry twice still leaves one
    // event. release() hands the component to root, which frees it from then on.
    icalcomponent_add_component(root, fresh.release());
}

// On failure f is untouched. On success diskBytes holds the raw bytes without the pending changes,
// because later comparisons are made against the disk and not against the tree.
bool CalendarFolderStore::load(File& f, const QByteArray& bytes)
{
    ical::ComponentPtr root = ical::parse(bytes);
    if (!root || icalcomponent_isa(root.get()) != ICAL_VCALENDAR_COMPONENT)
        return false;
    // Replayed in the order they were made, so a save followed by a removal of the same UID ends
    // with the event gone.
    for (const Pending& op : f.pending)
        apply(root.get(), op);
    f.root = std::move(root);
    f.diskBytes = bytes;
    f.onDisk = true;
    return true;
}

bool CalendarFolderStore::rescan()
{
    bool changed = false;
    QSet<QString> seen;
    const QDir dir(m_folder);
    const QStringList names = dir.entryList({QStringLiteral("*") + kSuffix}, QDir::Files | QDir::Readable, QDir::Name);
    for (const QString& name : names) {
        const QString id = name.left(name.size() - kSuffix.size());
        if (id.isEmpty())
            continue;
        const QString path = dir.filePath(name);
        bool exists = false;
        const QByteArray bytes = readAll(path, &exists);
        if (!exists)
            continue;
        File* known = file(id);
        // Equal bytes mean nothing to do. This also covers our own writes, since writeFile()
        // records what it wrote, and it keeps the tree and its pending edits in place.
        if (known && known->onDisk && bytes == known->diskBytes) {
            seen.insert(id);
            continue;
        }
        File f;
        f.identifier = id;
        f.path = path;
        // The new entry takes over the uncommitted event edits, so that load() can lay them over
        // the new content.
        if (known) {
            f.pending = known->pending;
            f.dirtyCalendar = known->dirtyCalendar;
        }
        if (!load(f, bytes)) {
            qWarning("Calendar file %s is no iCalendar file; left alone", qPrintable(path));
            // A calendar that was listed until now is dropped as well, so that readers do not go
            // on seeing content its file no longer has.
            if (known) {
                m_files.erase(id);
                changed = true;
            }
            continue;
        }
        seen.insert(id);
        m_files.insert_or_assign(id, std::move(f));
        changed = true;
    }
    // Files gone from the folder; calendars made here and not yet written stay.
    for (auto it = m_files.begin(); it != m_files.end();) {
        if (!seen.contains(it->first) && it->second.onDisk) {
            it = m_files.erase(it);
            changed = true;
        } else {
            ++it;
        }
    }
    return changed;
}

void CalendarFolderStore::watch()
{
    // A file replaced by a rename is a new file to the watcher, which may have stopped following
    // the path. All file paths are therefore taken out and added again, while the folder watch
    // stays. The emptiness checks are there because Qt warns about empty lists.
    if (!m_watcher.files().isEmpty())
        m_watcher.removePaths(m_watcher.files());
    if (m_watcher.directories().isEmpty())
        m_watcher.addPath(m_folder);
    QStringList paths;
    for (const auto& [id, f] : m_files)
        if (f.onDisk)
            paths.append(f.path);
    if (!paths.isEmpty())
        m_watcher.addPaths(paths);
}

void CalendarFolderStore::scheduleRescan()
{
    // One write can raise several folder and file signals. The flag folds them into one rescan,
    // run when control returns to the event loop.
    if (m_rescanScheduled)
        return;
    m_rescanScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the scan, so a signal arriving later queues another one.
            m_rescanScheduled = false;
            const bool changed = rescan();
            watch();
            // Raised last, when the map and the watches are up to date and listeners can read the
            // store. The this-> is needed because the local variable hides the signal's name.
            if (changed)
                emit this->changed();
        },
        Qt::QueuedConnection);
}

std::optional<CalendarEvent> CalendarFolderStore::event(const QString& calendarIdentifier, const QString& uid)
{
    File* f = file(calendarIdentifier);
    if (!f || uid.isEmpty())
        return std::nullopt;
    // master() may return null here; eventFromComponent() turns that into no event.
    return ical::eventFromComponent(master(f->root.get(), uid), f->identifier);
}

QList<CalendarEvent> CalendarFolderStore::events(const QDateTime& start, const QDateTime& end,
                                                 const QStringList& calendarIdentifiers)
{
    QList<CalendarEvent> r;
    for (const auto& [id, f] : m_files) {
        // An empty list of identifiers means all calendars.
        if (!calendarIdentifiers.isEmpty() && !calendarIdentifiers.contains(id))
            continue;
        for (icalcomponent* c = icalcomponent_get_first_component(f.root.get(), ICAL_VEVENT_COMPONENT); c;
             c = icalcomponent_get_next_component(f.root.get(), ICAL_VEVENT_COMPONENT)) {
            const auto e = ical::eventFromComponent(c, id);
            if (e && overlaps(*e, start, end))
                r.append(*e);
        }
    }
    return r;
}

bool CalendarFolderStore::saveEvent(CalendarEvent& event, bool commitNow, Error* error)
{
    if (!isAccessGranted()) {
        setError(error, m_accessError);
        return false;
    }
    // An end that is not set is allowed and is later written as equal to the start. The checks
    // down to the read-only one come before any change, so a refused event leaves both the trees
    // and the caller's value alone.
    if (!event.startDate.isValid() || (event.endDate.isValid() && event.endDate < event.startDate)) {
        setError(error, calendarError(CalendarInvalidEvent, QStringLiteral("The event has no start, or ends before it starts")));
        return false;
    }
    File* target = file(event.calendarIdentifier);
    if (!target) {
        setError(error, calendarError(CalendarNotFound, QStringLiteral("No calendar %1").arg(event.calendarIdentifier)));
        return false;
    }
    if (!calendarOf(*target).allowsContentModifications) {
        setError(error, calendarError(CalendarReadOnly, QStringLiteral("The calendar %1 cannot be changed").arg(target->identifier)));
        return false;
    }
    if (event.identifier.isEmpty())
        event.identifier = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();

    // A move: written into the target, then taken out of the calendar it was read from.
    File* from = nullptr;
    icalcomponent* old = nullptr;
    // An event whose stored calendar or UID can no longer be found is not treated as a move; it is
    // simply saved into the target.
    if (!event.storedCalendarIdentifier.isEmpty() && event.storedCalendarIdentifier != target->identifier) {
        from = file(event.storedCalendarIdentifier);
        old = from ? master(from->root.get(), event.identifier) : nullptr;
        if (!old)
            from = nullptr;
    }
    icalcomponent* existing = master(target->root.get(), event.identifier);
    ical::ComponentPtr made;
    // A moved event starts as a clone of the old component, which keeps properties CalendarEvent
    // has no field for, such as a recurrence rule. An event the target already has under this UID
    // is edited in place instead.
    if (!existing)
        made = old ? ical::ComponentPtr(icalcomponent_new_clone(old)) : ical::newEventComponent(event);
    icalcomponent* comp = existing ? existing : made.get();
    ical::applyEvent(comp, event);
    // The text is a copy taken after the edit, because the tree that comp belongs to may be
    // replaced by a reload before the commit.
    const Pending op{false, event.identifier, ical::text(comp)};
    if (made)
        icalcomponent_add_component(target->root.get(), made.release());
    target->pending.append(op);
    if (from) {
        const Pending removal{true, event.identifier, {}};
        apply(from->root.get(), removal);
        from->pending.append(removal);
    }
    event.calendarIdentifier = target->identifier;
    event.storedCalendarIdentifier = target->identifier;
    return !commitNow || commit(error);
}

bool CalendarFolderStore::removeEvent(const CalendarEvent& event, bool commitNow, Error* error)
{
    if (!isAccessGranted()) {
        setError(error, m_accessError);
        return false;
    }
    // The calendar the event was read from wins, since the caller may have set calendarIdentifier
    // for a move that was never saved.
    const QString id = event.storedCalendarIdentifier.isEmpty() ? event.calendarIdentifier
                                                                : event.storedCalendarIdentifier;
    File* f = file(id);
    if (!f || event.identifier.isEmpty() || !master(f->root.get(), event.identifier)) {
        setError(error, calendarError(CalendarEventNotFound, QStringLiteral("No event %1 in calendar %2").arg(event.identifier, id)));
        return false;
    }
    if (!calendarOf(*f).allowsContentModifications) {
        setError(error, calendarError(CalendarReadOnly, QStringLiteral("The calendar %1 cannot be changed").arg(id)));
        return false;
    }
    const Pending removal{true, event.identifier, {}};
    apply(f->root.get(), removal);
    // Without this entry, a reload before the commit would bring the event back from the file.
    f->pending.append(removal);
    return !commitNow || commit(error);
}

// Pending edits and diskBytes change only after a successful write, so after a failure the edits
// stay queued and the next commit() compares and merges again.
bool CalendarFolderStore::writeFile(File& f, Error* error)
{
    bool exists = false;
    const QByteArray now = readAll(f.path, &exists);
    // A file that has vanished does not enter this branch and is written anew from the tree in
    // memory.
    if (f.onDisk && exists && now != f.diskBytes) {
        // Another program wrote the file since we read it: start from its
        // version, with our changes laid over it.
        File fresh;
        fresh.pending = f.pending;
        if (!load(fresh, now)) {
            setError(error, calendarError(CalendarWriteFailed,
                                          QStringLiteral("%1 is no iCalendar file any more; not written").arg(f.path)));
            return false;
        }
        // A new name or colour is not in the pending list, so it is copied from the old tree
        // before that tree is replaced.
        if (f.dirtyCalendar)
            ical::setCalendarNameAndColor(fresh.root.get(), ical::calendarName(f.root.get()),
                                          ical::calendarColor(f.root.get()));
        f.root = std::move(fresh.root);
    }
    const QByteArray bytes = ical::text(f.root.get());
    Error writeError;
    if (!writeFileAtomically(f.path, bytes, &writeError)) {
        setError(error, calendarError(CalendarWriteFailed, writeError.localizedDescription()));
        return false;
    }
    f.diskBytes = bytes;
    f.onDisk = true;
    f.pending.clear();
    f.dirtyCalendar = false;
    return true;
}

bool CalendarFolderStore::commit(Error* error)
{
    if (!isAccessGranted()) {
        setError(error, m_accessError);
        return false;
    }
    // Files that gain events first: a move cut short by a failure leaves the
    // event twice rather than nowhere.
    QList<File*> gaining, others;
    for (auto& [id, f] : m_files) {
        // Calendars with nothing to write are passed over. One that has never been written is
        // included even when it has no events.
        if (f.pending.isEmpty() && !f.dirtyCalendar && f.onDisk)
            continue;
        const bool gains = std::any_of(f.pending.begin(), f.pending.end(), [](const Pending& p) { return !p.remove; });
        (gains || !f.onDisk ? gaining : others).append(&f);
    }
    bool ok = true;
    for (File* f : gaining + others) {
        Error e;
        if (!writeFile(*f, &e)) {
            // Only the first failure is handed to the caller.
            if (ok)
                setError(error, e);
            ok = false;
        }
    }
    // The writes replaced files and may have created some, so the watches are renewed.
    watch();
    return ok;
}

} // namespace qv
