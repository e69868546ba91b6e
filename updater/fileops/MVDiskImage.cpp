/*
 * Decides whether a path lies on a read-only file system mounted from a loop device with a backing
 * file. The test asks statvfs for the read-only flag, then looks up the mount source of the
 * resolved path in the mountinfo table, and last reads the backing file entry of that loop device.
 * A step that fails or does not fit ends the test with false, so true needs all three to agree.
 * What is read comes through MVMountTable, and the overload without one uses the system's.
 */
#include "MVDiskImage.h"

#include <MVKit/MVLog.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <sys/statvfs.h>

namespace {

// mountinfo writes blanks, tabs, line breaks and backslashes as \ooo.
QString unescape(const QByteArray& field)
{
    QByteArray out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        // Three digits must follow the backslash: \040 becomes a blank, while a shorter or
        // non-octal sequence is kept as it stands.
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int c = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out.append(char(c));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return QFile::decodeName(out);
}

bool isUnder(const QString& path, const QString& mountPoint)
{
    if (mountPoint == QLatin1String("/"))
        return true;
    // The added slash keeps /mnt/ab from counting as an item below /mnt/a.
    return path == mountPoint || path.startsWith(mountPoint + QLatin1Char('/'));
}

// The source of the mount that holds the path (the longest mount point above
// it; the last of equal ones, which hides the others).
QString mountSourceOf(const QString& path, const QString& mountInfoPath)
{
    QFile file(mountInfoPath);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QString best, bestPoint;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        const qsizetype separator = fields.indexOf("-");
        // The number of optional fields before the lone "-" varies, so the source is counted from
        // there: the file system type comes first, then the source.
        if (fields.size() < 5 || separator < 0 || separator + 2 >= fields.size())
            continue;
        const QString point = unescape(fields[4]);
        if (!isUnder(path, point) || point.size() < bestPoint.size())
            continue;
        bestPoint = point;
        best = unescape(fields[separator + 2]);
    }
    return best;
}

} // namespace

MVMountTable MVMountTable::system()
{
    MVMountTable table;
    table.statvfs = [](const char* p, struct statvfs* out) { return ::statvfs(p, out); };
    return table;
}

bool isReadOnlyDiskImageAtPath(const QString& path)
{
    return isReadOnlyDiskImageAtPath(path, MVMountTable::system());
}

bool isReadOnlyDiskImageAtPath(const QString& path, const MVMountTable& table)
{
    struct statvfs st;
    if (table.statvfs(QFile::encodeName(path).constData(), &st) != 0) {
        MVLogWrite(QStringLiteral("ERROR - statfs returned error: %1 -- for path: %2").arg(errno).arg(path));
        return false;
    }
    if (!(st.f_flag & ST_RDONLY))
        return false;
    // The table lists real mount points, so links in the path are resolved before the comparison.
    QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty())
        canonical = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QString source = mountSourceOf(canonical, table.mountInfoPath);
    // Only a whole loop device matches: /dev/loop7 gives loop7, but a partition such as
    // /dev/loop7p1 gives no match.
    static const QRegularExpression loop(QStringLiteral("^/dev/(loop[0-9]+)$"));
    const QRegularExpressionMatch m = loop.match(source);
    if (!m.hasMatch())
        return false; // a disk, a network share, a memory file system
    QFile backing(QStringLiteral("%1/%2/loop/backing_file").arg(table.sysBlockPath, m.captured(1)));
    if (!backing.open(QIODevice::ReadOnly)) {
        MVLogWrite(QStringLiteral("ERROR - could not get the backing file -- for volume: %1").arg(source));
        return false;
    }
    return !backing.readAll().trimmed().isEmpty();
}
