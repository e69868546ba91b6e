/*
 * Unpacks a ZIP archive or a tar or ISO image through libarchive and takes back what it made when
 * a step fails. MVUnpack owns the record of new items; unpackInto adds each one before it is
 * written and can then return from any point, leaving the clean-up to its caller. Entries stream
 * from a reader to a disk writer under one byte budget for the whole archive. A stop flag, set by
 * MVUnpackStop, is polled between entries and blocks. The process's current folder and umask are
 * changed and not put back, so callers must allow for that.
 */
#include "MVUnpack.h"

#include <updater/fileops/MVFileTree.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <archive.h>
#include <archive_entry.h>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Frees the reader whichever return is taken; libarchive has separate calls for readers and
// writers, hence two deleters.
struct ReadFree
{
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteFree
{
    void operator()(archive* a) const { archive_write_free(a); }
};

// A type that a signal handler may write. It is not cleared again, so after a stop a later
// unpacking in the same process fails at its first entry too.
volatile sig_atomic_t g_stop = 0;

int failure(const QString& message)
{
    std::fprintf(stderr, "quorvane-update-helper: %s\n", qPrintable(message));
    return 1;
}

bool lexists(const QString& path)
{
    struct stat st;
    // lstat, so that a link with a missing target counts as present and is not recorded as new.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// What an unpacking made that was not there before: the topmost new item
// of every entry's path. A failed unpacking takes these away again (a full
// disk must not stay full); the archive itself and what was there stay.
struct Written
{
    // Full paths, oldest first. The topmost new item is enough, because removing it takes
    // everything below along.
    QStringList created;

    // path itself, or its topmost missing folder.
    void willCreate(const QString& path)
    {
        if (lexists(path))
            return;
        QString top = path;
        // Climbs until a parent exists: for /a/b/c with only /a present, /a/b is recorded. The
        // comparison with top ends the climb at the root, which is its own parent.
        for (QString up = QFileInfo(top).absolutePath(); up != top && !lexists(up);
             up = QFileInfo(top).absolutePath())
            top = up;
        created.append(top);
    }
    // An entry's path relative to the target folder; nothing outside it.
    void willCreateEntry(const QString& target, const QString& relative)
    {
        if (relative.isEmpty() || relative.startsWith(QLatin1Char('/')))
            return;
        const QStringList parts = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (parts.contains(QStringLiteral("..")))
            return; // refused by the writer anyway
        QString path = target;
        for (const QString& part : parts) {
            if (part == QLatin1String("."))
                continue;
            path += QLatin1Char('/') + part;
            // For "x/y/z" with x present, only x/y is recorded. Once x/y exists, a later "x/y/w"
            // is recorded by itself. An item that was there before is not recorded, so clean-up
            // leaves it.
            if (!lexists(path)) {
                created.append(path);
                return;
            }
        }
    }
    void removeAll() const
    {
        // Newest first, so items recorded inside a new folder go before the folder itself.
        for (auto it = created.crbegin(); it != created.crend(); ++it)
            MVFileTree::removeTree(*it);
    }
};

int unpackInto(const QString& kind, const QString& folder, const QString& file, qint64 limit,
               Written& written);

} // namespace

void MVUnpackStop()
{
    g_stop = 1;
}

int MVUnpack(const QString& kind, const QString& folder, const QString& file, qint64 limit)
{
    Written written;
    const int status = unpackInto(kind, folder, file, limit, written);
    // By now unpackInto has freed its writer, so the folder times and modes libarchive applies on
    // closing are done before the removal starts.
    if (status != 0)
        written.removeAll();
    return status;
}

QString MVUnpackedImageName(const QString& file)
{
    QString name = QFileInfo(file).fileName();
    for (const char* suffix : {".tar.gz", ".tar.xz", ".tar.bz2", ".tgz", ".txz", ".tbz2", ".tar", ".iso"}) {
        // The name must be longer than the suffix, or a file called just ".tar" would be cut to
        // nothing.
        if (name.endsWith(QLatin1String(suffix), Qt::CaseInsensitive) &&
            name.size() > qsizetype(strlen(suffix))) {
            name.chop(qsizetype(strlen(suffix)));
            return name;
        }
    }
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    name = dot > 0 ? name.left(dot) : name;
    // That ".tar" has its last dot at 0, keeps its name and, starting with a dot, becomes "image".
    // An unlisted extension just loses its last part: "Quorvane.img" gives "Quorvane".
    return name.isEmpty() || name.startsWith(QLatin1Char('.')) ? QStringLiteral("image") : name;
}

namespace {

int unpackInto(const QString& kind, const QString& folder, const QString& file, qint64 limit,
               Written& written)
{
    const bool zip = kind == QLatin1String("zip");
    if (!zip && kind != QLatin1String("image"))
        return failure(QStringLiteral("unknown kind %1").arg(kind));
    if (file.endsWith(QLatin1String(".dmg"), Qt::CaseInsensitive))
        return failure(QStringLiteral("%1 is a disk image, which cannot be opened here").arg(file));

    std::unique_ptr<archive, ReadFree> in(archive_read_new());
    // libarchive recognises only what is enabled here, so a tar passed as "zip" is not opened.
    if (zip) {
        archive_read_support_format_zip(in.get());
    } else {
        archive_read_support_filter_gzip(in.get());
        archive_read_support_filter_xz(in.get());
        archive_read_support_filter_bzip2(in.get());
        archive_read_support_format_tar(in.get());
        archive_read_support_format_gnutar(in.get());
        archive_read_support_format_iso9660(in.get());
    }
    const QByteArray path = QFile::encodeName(QFileInfo(file).absoluteFilePath());
    if (archive_read_open_filename(in.get(), path.constData(), 1 << 16) != ARCHIVE_OK)
        return failure(QStringLiteral("cannot read %1: %2")
                           .arg(file, QString::fromLocal8Bit(archive_error_string(in.get()))));

    // Made absolute before the chdir below; a relative path would afterwards point somewhere else,
    // both for the record and for the clean-up.
    QString target = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    if (!zip) {
        QString name = MVUnpackedImageName(file);
        if (name == QFileInfo(file).fileName())
            name += QStringLiteral(" volume"); // beside the image, never over it
        target += QLatin1Char('/') + name;
    }
    // Must come before mkpath: once the folders exist they no longer count as new.
    written.willCreate(target);
    if (!QDir().mkpath(target))
        return failure(QStringLiteral("cannot create %1").arg(target));
    // Entries are relative to the target; absolute ones are refused.
    if (::chdir(QFile::encodeName(target).constData()) != 0)
        return failure(QStringLiteral("cannot enter %1").arg(target));

    std::unique_ptr<archive, WriteFree> out(archive_write_disk_new());
    // Restoring owners is not asked for, so what is unpacked belongs to the user running this.
    archive_write_disk_set_options(
        out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                       ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS);
    ::umask(022);
    // Belongs to the reader, which reuses it for the next header; it must not be freed or kept.
    archive_entry* entry = nullptr;
    qint64 total = 0;
    for (;;) {
        const int r = archive_read_next_header(in.get(), &entry);
        if (r == ARCHIVE_EOF)
            break;
        // libarchive's codes fall as matters get worse, so a mere warning about a header passes
        // and anything below it fails.
        if (r < ARCHIVE_WARN)
            return failure(QStringLiteral("cannot read %1: %2")
                               .arg(file, QString::fromLocal8Bit(archive_error_string(in.get()))));
        // Tested after the end of the archive, so a stop arriving behind the last entry lets the
        // finished unpacking stand.
        if (g_stop)
            return failure(QStringLiteral("unpacking %1 was stopped").arg(file));
        const char* name = archive_entry_pathname(entry);
        const QString shown = QString::fromLocal8Bit(name ? name : "");
        const mode_t type = archive_entry_filetype(entry);
        const bool hardlink = archive_entry_hardlink(entry) != nullptr;
        // A hard link may carry no file type of its own, so it is recognised by its link field.
        // Devices, pipes and sockets end the unpacking.
        if (!hardlink && type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
            return failure(
                QStringLiteral("%1 holds %2, which is neither file, folder nor link").arg(file, shown));
        // Drops the set-user, set-group and sticky bits before the writer sees them: 04755 becomes
        // 0755.
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
        // Recorded before the header is written, since that call creates the item.
        written.willCreateEntry(target, shown);
        if (archive_write_header(out.get(), entry) != ARCHIVE_OK)
            return failure(QStringLiteral("refusing %1 of %2: %3")
                               .arg(shown, file, QString::fromLocal8Bit(archive_error_string(out.get()))));
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        qint64 end = 0; // of this entry, holes included
        for (;;) {
            const int d = archive_read_data_block(in.get(), &block, &size, &offset);
            if (d == ARCHIVE_EOF)
                break;
            if (g_stop)
                return failure(QStringLiteral("unpacking %1 was stopped").arg(file));
            if (d < ARCHIVE_WARN)
                return failure(QStringLiteral("cannot unpack %1 of %2: %3")
                                   .arg(shown, file, QString::fromLocal8Bit(archive_error_string(in.get()))));
            // What the entry grows by, a hole before the block included.
            const bool inRange = offset >= 0 && offset <= limit && qint64(size) <= limit - offset;
            // With limit 100, a first block of 10 at offset 50 grows the entry by 60, and 10 more
            // at 60 by 10. A block ending before end adds 0. With total at 70, growth of 31
            // exceeds the remaining 30 and fails. Comparing by subtraction keeps a huge offset or
            // size from overflowing.
            const qint64 grown = inRange ? qMax<qint64>(0, offset + qint64(size) - end) : 0;
            if (!inRange || grown > limit - total)
                return failure(QStringLiteral("%1 unpacks to more than %2 bytes").arg(file).arg(limit));
            total += grown;
            end += grown;
            // A warning here is a write that did not go through whole.
            if (archive_write_data_block(out.get(), block, size, offset) != ARCHIVE_OK)
                return failure(
                    QStringLiteral("cannot write %1 of %2: %3")
                        .arg(shown, file, QString::fromLocal8Bit(archive_error_string(out.get()))));
        }
        if (archive_write_finish_entry(out.get()) != ARCHIVE_OK)
            return failure(QStringLiteral("cannot finish %1 of %2: %3")
                               .arg(shown, file, QString::fromLocal8Bit(archive_error_string(out.get()))));
        // Names this point for the step hook, with which the helper's test build can pause here.
        MVFileTree::step("unpacked-entry");
    }
    // Closed explicitly because the deleter would discard the result, and folder times and modes
    // are applied only now.
    if (archive_write_close(out.get()) != ARCHIVE_OK)
        return failure(QStringLiteral("cannot finish unpacking %1").arg(file));
    return 0;
}

} // namespace
