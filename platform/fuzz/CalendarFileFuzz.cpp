// Calendar files (.ics) in the calendar folder, which desktop calendars and
// other programs write too: the file is read by the folder store, its
// events listed, and the first of them changed and written back.
#include <platform/CalendarFolderStore.h>
#include <testing/fuzz/FuzzSupport.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

QTemporaryDir* g_folder = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qv::fuzz::prepareProcess(argc, argv);
    g_folder = new QTemporaryDir;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = QDir(g_folder->path()).filePath(QStringLiteral("Quorvane.ics"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(qv::fuzz::bytes(data, size));
    }
    qv::CalendarFolderStore store(g_folder->path());
    const QList<qv::Calendar> calendars = store.calendars();
    if (calendars.isEmpty())
        return 0;
    const QDateTime from(QDate(1900, 1, 1), QTime(0, 0), Qt::UTC);
    const QDateTime to(QDate(2200, 1, 1), QTime(0, 0), Qt::UTC);
    QList<qv::CalendarEvent> events = store.events(from, to);
    if (events.isEmpty())
        return 0;
    qv::CalendarEvent changed = events.first();
    if (auto again = store.event(changed.calendarIdentifier, changed.identifier))
        changed = *again;
    changed.title += QStringLiteral(" (ends soon)");
    qv::Error error;
    store.saveEvent(changed, true, &error);
    return 0;
}
